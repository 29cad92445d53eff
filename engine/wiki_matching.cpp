// Wiki matching: the method and the per-record case of action 2816.
#include "engine/wiki_matching.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/choose_delimiter.h"
#include "core/database_access.h"
#include "core/item.h"
#include "core/messages.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "core/view_selection.h"
#include "engine/chunk.h"
#include "engine/keyword_cache.h"
#include "engine/link_matching.h"
#include "generation/link_builders.h"
#include "generation/process_state.h"
#include "platform/id_table.h"
#include "platform/memory.h"
#include "platform/view.h"

// Turns delimited references in rich text, such as ((Home)), into links, after first turning the
// links of an earlier run back into delimited text. TarvoRTChunk::WikiMatching drives the passes:
// WikiUndo restores the text, a wildcard highlight puts the references into text records of their
// own, RunWikiMatchingCase replaces those it can resolve, and those left become hotspots that
// compose the missing page. current_wiki carries the open database from the method to the
// per-record case. The order matters because the passes recognise one another's output by its
// form: delimiters at both ends of a record, or an HTML class starting with WikiLink.
const char kWikiSearchHost[] = "https://www.google.com";
const char kWikiHelpHost[] = "https://www.dovra.com";

namespace {

constexpr DWORD kTextOffset = sizeof(CDTEXT);
constexpr size_t kTagMost = 31;
constexpr WORD kHotspotTextMost = 1024;
constexpr WORD kFormMost = 256;
constexpr const char* kDefaultPageView = "$ZNWL";
constexpr const char* kDefaultForm = "Document";
// What a link record holds beside its address.
constexpr size_t kLinkRecordOverhead = 64;
// Classes of the URL links a run makes and undoes.
const char* const kSchemeWords[] = {"", "google", "http", "https", "dovra", "file", "mailto"};

// The one call running: the database whose view holds the pages.
struct wiki_run {
    LSXLsiSession* session;
    DBHANDLE db;
};
// Points at a local of WikiMatching, so it is set just before the engine run and cleared right
// after it. PageLink takes a null pointer, or a run of another session, as page not found.
wiki_run* current_wiki = nullptr;

bool StartsWithNoCase(const std::string& text, const char* word) {
    return strncasecmp(text.c_str(), word, std::strlen(word)) == 0;
}

// Replaces blanks and the two quote characters and passes other bytes through. A replaced byte
// grows to three at most, hence the reserve.
std::string Escaped(const std::string& text, const char* blank) {
    std::string out;
    out.reserve(text.size() * 3);
    for (char c : text) {
        if (c == ' ')
            out += blank;
        else if (c == '"')
            out += "%22";
        else if (c == '\'')
            out += "%27";
        else
            out += c;
    }
    return out;
}

// A property value quoted so that ExtractProperty reads all of it back.
std::string Quoted(const std::string& value) {
    // The length parameter is a WORD, so a longer value is clamped to 65535; a bare cast would
    // wrap 65536 to 0.
    const char quote = ChooseDelimiter(value.c_str(), static_cast<WORD>(value.size() > 0xFFFF ? 0xFFFF : value.size()));
    return std::string(1, quote) + value + quote;
}

// The display text a URL link shows without one given.
std::string SchemeDisplay(const std::string& target) {
    size_t at = target.size() > 6 ? 6 : target.size();
    while (at < target.size() && (target[at] == '/' || target[at] == ':')) ++at;
    return target.substr(at);
}

}  // namespace

// Both outputs are set on either path. "Home|Start" gives target "Home" and display "Start";
// closing characters at the end of the display are dropped, so "Home|Start)" gives the same pair
// under "))".
void SplitWikiReference(const std::string& reference, char closing, std::string* target, std::string* display) {
    const size_t bar = reference.find('|');
    if (bar != std::string::npos) {
        *target = reference.substr(0, bar);
        *display = reference.substr(bar + 1);
        while (!display->empty() && display->back() == closing) display->pop_back();
        return;
    }
    *target = reference;
    // Without a bar the display loses its anchor: "Home#Top" shows "Home". A '#' in first place is
    // kept, since cutting there would leave nothing to show. The target keeps its anchor in either
    // case.
    const size_t hash = reference.rfind('#');
    *display = hash != std::string::npos && hash > 0 ? reference.substr(0, hash) : reference;
}

std::string WikiSearchAddress(const std::string& rest) {
    return std::string(kWikiSearchHost) + "/search?q=" + Escaped(rest, "%20");
}

std::string WikiHelpAddress(const std::string& rest) {
    return std::string(kWikiHelpHost) + "/showcase.nsf/DovraHelp?ReadForm&Focus=" + Escaped(rest, "+");
}

// Puts a backslash before backslashes and double quotes, so the text cannot end the formula string
// literal it is placed in.
std::string FormulaQuoted(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

std::string WikiComposeFormula(const std::string& server, const std::string& database, const std::string& form,
                               const std::string& target) {
    std::string formula = "@Command([Compose]; ";
    // A server text starting with '@' goes in unquoted, as an expression that yields server and
    // database together; the database argument is then not used.
    if (!server.empty() && server[0] == '@') {
        // A formula that names the database.
        formula += server + "; ";
    } else {
        formula += "\"" + FormulaQuoted(server) + "\":\"" + FormulaQuoted(database) + "\"; ";
    }
    formula += "\"" + FormulaQuoted(form) + "\"); ";
    formula += "@Command([EditGoToField]; \"Subject\"); ";
    // The new page's Subject is the target without its anchor, so "Home#Top" inserts "Home", the
    // same key PageLink looks up on a later run. Without a '#' the substr takes the whole target.
    const size_t hash = target.find('#');
    formula += "@Command([EditInsertText]; \"" + FormulaQuoted(target.substr(0, hash)) + "\")";
    return formula;
}

bool IsWikiMatchingAction(WORD action) { return action == ACTION_WIKI_MATCHING_RUN; }

namespace {

// The record's reference between the delimiters, after the tag and ':';
// false when the record is no wiki reference.
bool RecordReference(const chunk_process_state* context, const char* text, DWORD length, std::string* reference) {
    // An empty tag counts as no tag, which also keeps the ':' from being required.
    const char* tag = context->text2 && *context->text2 ? context->text2 : nullptr;
    const size_t tagLength = tag ? std::strlen(tag) : 0;
    // With the 8 bytes of CDTEXT added, 13 means at least five bytes of text: two delimiter pairs
    // and one character between. A tag adds its own length and the colon. The second test keeps
    // the reads at both ends inside the text.
    if (length + kTextOffset < (tag ? tagLength + 14 : 13) || length < 4) return false;
    // The record must be the reference and nothing else. That holds after the highlight pass,
    // which writes a match as a text piece of its own.
    if (std::memcmp(text, context->wiki_open, 2) != 0 || std::memcmp(text + length - 2, context->wiki_close, 2) != 0)
        return false;
    size_t start = 2;
    if (tag) {
        if (length < 4 + tagLength + 1 || strncasecmp(text + 2, tag, tagLength) != 0 || text[2 + tagLength] != ':')
            return false;
        // For "((wiki:Home))" with the tag "wiki", start becomes 2 + 5 = 7 and the reference is 13
        // - 2 - 7 = 4 bytes, "Home".
        start += tagLength + 1;
    }
    if (start > length - 2) return false;
    reference->assign(text + start, length - 2 - start);
    return true;
}

// Writes a URL link in place of a reference. An address or display that does not fit the limits
// gives STATUS_NOT_FOUND, which makes the caller leave the text as it stands.
WORD UrlLink(chunk_process_state* context, const std::string& display, const std::string& address,
             const std::string& word, const std::string& target) {
    if (address.empty() || address.size() + kLinkRecordOverhead > WIKI_ADDRESS_MAX || display.size() > 0xFFFF)
        return STATUS_NOT_FOUND;
    _internal_SESS* internal = context->session->internal;
    // WikiUndo depends on both values: the class marks the link as made here, and the title keeps
    // the target as it was written.
    const std::string properties = "HTMLClass=" + Quoted("WikiLink" + word) + " HTMLTitle=" + Quoted(target);
    const char* saved = internal->operation_properties;
    // Points into the local string above, so the saved pointer must be put back before this
    // function returns, whatever the status.
    internal->operation_properties = properties.c_str();
    const std::string shown = display.empty() ? address : display;
    const WORD status = GenerateURLFromReference(shown.c_str(), static_cast<WORD>(shown.size()), address.c_str(),
                                                 static_cast<WORD>(address.size()), context);
    internal->operation_properties = saved;
    return status;
}

// A doc link to the first page of the view whose key is the target; 546
// when there is none.
WORD PageLink(chunk_process_state* context, const std::string& target, const std::string& display) {
    wiki_run* run = current_wiki;
    if (!run || run->session != context->session || !run->db) return STATUS_NOT_FOUND;
    // The view is searched for the part before the first '#', while the part after it becomes the
    // anchor. "Home#My part" looks up "Home" and later gives the anchor "My_part".
    const size_t hash = target.find('#');
    const std::string page = target.substr(0, hash);
    const char* view = context->text1 && *context->text1 ? context->text1 : kDefaultPageView;
    _internal_SESS* internal = context->session->internal;
    // The session field holds one collection handle. One left from before is closed here, so that
    // the lookup cannot overwrite it, and one the lookup opens is closed below.
    if (internal->open_view_collection) {
        NIFCloseCollection(internal->open_view_collection);
        internal->open_view_collection = 0;
    }
    DHANDLE table = NULLHANDLE;
    STATUS status = ViewSelection(context->session, run->db, view, page.c_str(), &table, 0);
    if (internal->open_view_collection) {
        NIFCloseCollection(internal->open_view_collection);
        internal->open_view_collection = 0;
    }
    // Stays 0 when the lookup gives no table or an empty one, and 0 is read below as no page.
    NOTEID first = 0;
    if (status == NOERROR && table) IDScan(table, TRUE, &first);
    if (table) OSMemFree(table);
    // Tested after the table is freed, so the early return leaks nothing. An empty page, as in
    // "#Top", is refused whatever the view returned.
    if (status != NOERROR || !first || page.empty()) return STATUS_NOT_FOUND;
    std::string properties = "Class='WikiLink$3' Title=" + Quoted(target) + " ";
    if (hash != std::string::npos) {
        std::string anchor = target.substr(hash + 1);
        for (char& c : anchor)
            if (c == ' ' || c == ':' || c == '"' || c == '\'') c = '_';
        properties += "Anchor=" + Quoted(anchor);
    }
    const std::string shown = display.empty() ? page : display;
    status = DocLinkIn(run->db, shown.c_str(), nullptr, first, properties.c_str(), context);
    if (status == NOERROR) MarkModified(context);
    return status;
}

}  // namespace

// Ends in one of three ways: the record is left untouched to be copied, it is dropped because a
// link took its place, or leave is set with an error status. STATUS_NOT_FOUND is no error here; it
// leaves the reference as text for the hotspot pass of WikiMatching.
void RunWikiMatchingCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length,
                         tarvo_allocation*&, bool& leave, WORD& status) {
    if (signature != SIG_CD_TEXT || length < kTextOffset) return;
    if (context->current_record && (context->current_record->flags & RECORD_SINK_MARKED)) return;
    // Text already inside a link or popup is left alone, so that links are not nested.
    if (context->sink.link_open || context->sink.popup_open) return;
    const char* text = reinterpret_cast<const char*>(record) + kTextOffset;
    std::string reference;
    if (!RecordReference(context, text, length - kTextOffset, &reference)) return;
    std::string target, display;
    SplitWikiReference(reference, context->wiki_close[0], &target, &display);
    // SplitWikiReference fills display even without a bar, so the bar itself tells whether the
    // writer gave a text. The URL branches need this to choose their own default.
    const bool hasDisplay = reference.find('|') != std::string::npos;

    WORD result = STATUS_NOT_FOUND;
    // The minimum lengths send a bare "http:" or "file:" on to PageLink, as an ordinary page name.
    if (((StartsWithNoCase(target, "http:") || StartsWithNoCase(target, "https:") ||
          StartsWithNoCase(target, "file:")) && target.size() >= 6) ||
        (StartsWithNoCase(target, "mailto:") && target.size() >= 7)) {
        const std::string word = target.substr(0, target.find(':'));
        std::string lower = word;
        // WikiUndo compares the class with lower-case scheme words, case-sensitively, so a target
        // starting "HTTP:" must still get the class WikiLinkhttp.
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        result = UrlLink(context, hasDisplay ? display : SchemeDisplay(target), target, lower, target);
    } else if (StartsWithNoCase(target, "google:") && target.size() >= 8) {
        const std::string rest = target.substr(7);
        result = UrlLink(context, hasDisplay ? display : rest, WikiSearchAddress(rest), "google", target);
    } else if (StartsWithNoCase(target, "dovra:") && target.size() >= 7) {
        const std::string rest = target.substr(6);
        result = UrlLink(context, hasDisplay ? display : rest, WikiHelpAddress(rest), "dovra", target);
    } else {
        result = PageLink(context, target, display);
    }
    if (result == STATUS_NOT_FOUND) return;  // copied as it is
    if (result != NOERROR) {
        leave = true;
        status = result;
        return;
    }
    MarkModified(context);
    // The link has already been written, so the text record is dropped; copying it too would leave
    // the reference beside its link.
    length = 0;
}

namespace {

// The undo of one kind of wiki target (action hotspots or links): each
// whose class says a run made it becomes delimited text again.
class WikiUndo {
public:
    WikiUndo(TarvoRTChunk* chunk, const std::string& open, const std::string& close, const std::string& tag)
        : chunk_(chunk), open_(open), close_(close), tag_(tag) {}

    // 0 or the status of the first step that failed.
    WORD Run(const char* kind, bool links) {
        // The count is taken once, before anything changes; both the step limit and the progress
        // check below are measured against it.
        const int count = chunk_->GetCount(const_cast<char*>(kind));
        if (count <= 0) return NOERROR;
        const std::string definition = std::string(kind) + " 1";
        TarvoRTChunk* target = chunk_->DefineSubChunk(definition.c_str());
        // The method's own error is preferred; the bad-argument status makes sure that a missing
        // target is not reported as success.
        if (!target) return chunk_->last_error ? chunk_->last_error : WORD(STATUS_BAD_ARGUMENT);
        WORD status = NOERROR;
        // Each step removes a target or passes one: twice the count bounds
        // the walk even when a step changes nothing.
        for (int step = 0; step < 2 * count + 2 && target->Exists(); ++step) {
            const std::string cls = Html(target, "CLASS");
            if (!Ours(cls, links)) {
                if (!target->GetNextTarget(0)) break;
                continue;
            }
            const std::string title = Html(target, "TITLE");
            char buffer[kHotspotTextMost + 1] = "";
            target->GetPropertyText("Text", buffer, sizeof buffer);
            const std::string text = buffer;
            std::string delimitedText = open_;
            if (!tag_.empty()) delimitedText += tag_ + ":";
            // A title that differs from the text is the reference, and the text is added after a
            // bar unless it is just the title without its anchor. Title "Home#Top" with text
            // "Home" gives ((Home#Top)); title "Home" with text "Start" gives ((Home|Start)).
            // Equal or missing titles leave the text alone between the delimiters.
            const bool titleUsed = !title.empty() && title != text;
            delimitedText += titleUsed ? title : text;
            const std::string cut = title.substr(0, title.find('#'));
            if (titleUsed && cut != text && !cut.empty()) delimitedText += "|" + text;
            delimitedText += close_;
            // The text is rewritten while the link or hotspot still exists to be addressed; its
            // removal comes after. The length test guards the WORD cast.
            if (delimitedText.size() > 0xFFFF ||
                !target->SetPropertyText("Text", delimitedText.c_str(), static_cast<WORD>(delimitedText.size()))) {
                status = target->last_error ? target->last_error : WORD(STATUS_BAD_ARGUMENT);
                break;
            }
            status = links ? target->RemoveLinks(0) : target->RemoveHotspots();
            if (status != NOERROR) break;
            // The same target back after its removal: stop.
            if (chunk_->GetCount(const_cast<char*>(kind)) >= count - removed_) break;
            ++removed_;
        }
        delete target;
        return status;
    }

private:
    // Turns a missing attribute into an empty string, so that callers can compare without a null
    // test.
    static std::string Html(TarvoRTChunk* target, const char* attribute) {
        const char* value = target->GetHTMLValue(const_cast<char*>(attribute), nullptr);
        return value ? value : "";
    }

    // Hotspots count when the class ends in exactly this run's tag. Links also count with a scheme
    // word or a bare WikiLink, whatever the tag. With the tag "wiki", a hotspot of class
    // WikiLinkother stays as it is, while a link of class WikiLinkhttp is undone.
    bool Ours(const std::string& cls, bool links) const {
        if (cls.compare(0, 8, "WikiLink") != 0) return false;
        const std::string rest = cls.substr(8);
        if (rest == tag_) return true;
        if (!links) return false;
        for (const char* word : kSchemeWords)
            if (rest == word) return true;
        return false;
    }

    TarvoRTChunk* chunk_;
    std::string open_, close_, tag_;
    // Carries over from one Run to the next and would falsify the progress check of a second kind,
    // so an object is good for one Run.
    int removed_ = 0;
};

}  // namespace

// Missing arguments are reported through the message handler and returned as MATCH_BAD_ARGUMENT
// before anything is opened. After that, a failing step skips the later passes and the commit, but
// the settings are still restored and the database closed.
WORD TarvoRTChunk::WikiMatching(char* server, char* database, char* view, char* referenceField, char* resultField,
                                char* properties) {
    if (!session || !session->internal || !item || !internal) return STATUS_BAD_ARGUMENT;
    LSXLsiSession* s = session;
    const char* refusal = nullptr;
    if (!database || !*database)
        refusal = "DOVRA: WikiMatching method passed an invalid database filepath.";
    else if (!view || !*view)
        refusal = "DOVRA: WikiMatching method passed an invalid view name.";
    else if (!referenceField || !*referenceField)
        refusal = "DOVRA: WikiMatching missing reference fieldname.";
    if (refusal) {
        SendToMessageHandler(refusal);
        KeywordCacheInvalidate(s);
        return MATCH_BAD_ARGUMENT;
    }

    const std::string props = properties ? properties : "";
    char value[PROPERTY_BUFFER_SIZE] = "";
    std::string tag;
    if (ExtractPropertySized(props.c_str(), "Tag=", value, sizeof value)) {
        tag = value;
        // The colon is added wherever the tag is used, so "wiki:" and "wiki" must mean the same.
        if (!tag.empty() && tag.back() == ':') tag.pop_back();
        if (tag.size() > kTagMost) tag.resize(kTagMost);
    }
    std::string open = "((", close = "))";
    value[0] = '\0';
    // Four characters are two pairs: "[[]]" gives "[[" and "]]". Any other length keeps the
    // default, since RecordReference compares exactly two bytes at either end.
    if (ExtractPropertySized(props.c_str(), "WikiDelimiters=", value, sizeof value) && std::strlen(value) == 4) {
        open.assign(value, 2);
        close.assign(value + 2, 2);
    }
    value[0] = '\0';
    // Resolving is on when the property is absent and off when it has a value other than yes, in
    // either case of letters.
    const bool resolve = !ExtractPropertySized(props.c_str(), "ResolveTags=", value, sizeof value) ||
                         strcasecmp(value, "yes") == 0;
    std::string form;
    value[0] = '\0';
    if (ExtractPropertySized(props.c_str(), "Form=", value, sizeof value)) form = value;

    const std::string serverText = server ? server : "";
    const bool serverFormula = !serverText.empty() && serverText[0] == '@';
    DBHANDLE db = NULLHANDLE;
    // A server formula is not a server name, so the database is opened without one; the formula
    // text is kept for the compose command. From here on, a return must close db.
    STATUS status = OpenDB(s, serverFormula ? nullptr : server, database, &db);
    if (status != NOERROR) {
        last_error = status;
        return status;
    }
    // Without a result field the view must exist: its universal ID goes into the session's note
    // link, and a failure ends the call before the item is changed.
    if (!resultField || !*resultField) {
        DBREPLICAINFO replica = {};
        NOTEID viewNote = 0;
        ORIGINATORID originator = {};
        status = NSFDbReplicaInfoGet(db, &replica);
        if (status == NOERROR) status = NIFFindDesignNote(db, view, NOTE_CLASS_VIEW, &viewNote);
        if (status == NOERROR) status = NSFDbGetNoteInfo(db, viewNote, &originator, nullptr, nullptr);
        if (status != NOERROR) {
            NSFDbClose(db);
            KeywordCacheDelete(s);
            return status;
        }
        NOTELINK& link = s->internal->note_link;
        std::memcpy(&link.ViewFile, &originator.File, sizeof link.ViewFile);
        std::memcpy(&link.ViewNote, &originator.Note, sizeof link.ViewNote);
    }

    last_error = 0;
    // These settings are put back at the end of the method. A return added in between would leave
    // them changed for the caller.
    const WORD autoMerge = item->AutoMergeText;
    const WORD cacheRecords = item->CacheRecords;
    const WORD wildcards = TextWildcards;
    item->CacheRecords = 1;
    item->AutoMergeText = 0;

    // Undoing first lets the highlight pattern find old references again, so a page created since
    // the last run now gets a real link instead of its compose hotspot.
    WikiUndo undo(this, open, close, tag);
    status = undo.Run("ActionHotspot", false);
    // A fresh object, because the removal count of the first would upset the check for this kind.
    if (status == NOERROR) status = WikiUndo(this, open, close, tag).Run("Hyperlink", true);

    if (status == NOERROR) {
        // The '*' in the pattern below has to act as a wildcard; taken literally, it would match
        // just a star between the delimiters.
        TextWildcards = 1;
        char* savedFont = item->HighlightFont;
        char underline[] = "-Underline Black";
        // The item points at a local array for the length of this call, so the old pointer is
        // restored before the status is looked at.
        item->HighlightFont = underline;
        std::string pattern = open + "*" + close;
        status = HighlightText(&pattern[0], static_cast<WORD>(pattern.size()));
        item->HighlightFont = savedFont;
        TextWildcards = wildcards;
    }

    if (status == NOERROR && resolve) {
        // The engine reads the delimiters from the session's property text.
        char savedProperties[SESSION_TEXT_SIZE];
        // The whole buffer is saved and put back, so what the session held there survives the
        // engine run.
        std::memcpy(savedProperties, s->property_text, sizeof savedProperties);
        std::snprintf(s->property_text, sizeof s->property_text, "WikiDelimiters=%s%s", open.c_str(), close.c_str());
        wiki_run run{s, db};
        current_wiki = &run;
        std::string pageView = view;
        // The view and the tag are what PageLink and RecordReference read as text1 and text2. An
        // empty tag is passed as null.
        status = AlterRichText(ACTION_WIKI_MATCHING_RUN, ACTION_WIKI_MATCHING_RUN, 0, 0, 0, &pageView[0],
                               tag.empty() ? nullptr : &tag[0], nullptr, nullptr);
        current_wiki = nullptr;
        std::memcpy(s->property_text, savedProperties, sizeof savedProperties);

        if (status == NOERROR) {
            // The form is the Form property, else the tag, else the Form field of the item's own
            // note, else the default.
            if (form.empty()) form = tag;
            if (form.empty()) {
                char noteForm[kFormMost] = "";
                if (NSFItemGetText(item->note_handle, "Form", noteForm, sizeof noteForm)) form = noteForm;
            }
            if (form.empty()) form = kDefaultForm;
            // No more references than texts that start with the pair.
            std::string runs = "Text starts '" + open + "'";
            const int openings = GetCount(&runs[0]);
            const std::string definition = runs + " 1";
            TarvoRTChunk* reference = openings > 0 ? DefineSubChunk(definition.c_str()) : nullptr;
            // A step either replaces a reference or passes one, so twice the count, plus two,
            // bounds the walk even if a step changes nothing.
            for (int step = 0; reference && step < 2 * openings + 2 && reference->Exists(); ++step) {
                char buffer[kHotspotTextMost + 1] = "";
                const int got = reference->GetText(nullptr, buffer, sizeof buffer, 0, nullptr);
                // A zero or negative result gives an empty text, which fails the size test below
                // and is passed over.
                const std::string text(buffer, got > 0 ? static_cast<size_t>(got) : 0);
                const std::string head = tag.empty() ? open : open + tag + ":";
                // The size test comes before the comparisons, so the closing pair is not read from
                // inside the head: "(())" passes with an empty reference, while "(()" does not.
                const bool fits = reference->GetPropertyNumber("InsideHotspot") == 0 && text.size() >= head.size() + 2 &&
                                  strncasecmp(text.c_str(), head.c_str(), head.size()) == 0 &&
                                  text.compare(text.size() - 2, 2, close) == 0 && text.size() - 2 >= head.size();
                if (!fits) {
                    if (!reference->GetNextTarget(0)) break;
                    continue;
                }
                std::string target, display;
                SplitWikiReference(text.substr(head.size(), text.size() - 2 - head.size()), close[0], &target,
                                   &display);
                const std::string formula = WikiComposeFormula(serverText, database, form, target);
                // The class and title let the next run's WikiUndo find this hotspot and rebuild
                // the reference from it.
                const std::string hotspotProperties =
                    "HotspotHTMLClass=" + Quoted("WikiLink" + tag) + " HotspotHTMLTitle=" + Quoted(target);
                // A reference such as "((Home|))" has a bar but no display text, and the hotspot
                // must show something.
                if (display.empty()) display = target;
                if (formula.size() > 0xFFFF || display.size() > 0xFFFF) {
                    if (!reference->GetNextTarget(0)) break;
                    continue;
                }
                // The hotspot is added while the reference still marks the place, and the
                // reference is removed once that has worked. If adding fails, the original text is
                // still there.
                status = reference->AppendHotspot(const_cast<char*>("FORMULA ACTION"), const_cast<char*>(formula.c_str()),
                                                  static_cast<WORD>(formula.size()),
                                                  const_cast<char*>(hotspotProperties.c_str()),
                                                  const_cast<char*>(display.c_str()), static_cast<WORD>(display.size()));
                if (status == NOERROR) status = reference->Remove();
                if (status != NOERROR) break;
            }
            delete reference;
        }
    }

    item->AutoMergeText = autoMerge;
    TextWildcards = wildcards;
    // Commit runs while CacheRecords is still on, so the setting is restored after it; a failed
    // pass is not committed.
    if (status == NOERROR) status = item->Commit();
    item->CacheRecords = cacheRecords;
    NSFDbClose(db);
    last_error = status;
    return status;
}
