// Link matching: the methods and the per-record case of action 2386.
#include "engine/link_matching.h"

#include <strings.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/database_access.h"
#include "core/item.h"
#include "core/link_matching_info.h"
#include "core/messages.h"
#include "core/pool.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/append_chunk.h"
#include "engine/chunk.h"
#include "engine/keyword_cache.h"
#include "engine/match_clock.h"
#include "engine/target_types.h"
#include "generation/emit_text.h"
#include "generation/emit_text_envelope.h"
#include "generation/font_override.h"
#include "generation/link_builders.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/view.h"

// Finds the keywords of a database view in the text of a rich text item and turns each match into
// a link, a popup, other text or a list entry. LinkMatching checks its arguments, starts the
// formulas, builds or reuses the keyword lists and runs one engine action over the item. During
// that run RunLinkMatchingCase receives the records one by one and gives each eligible text record
// to a RecordMatcher, which writes the replacement pieces itself. The two sides share the call's
// state through current_run and the session's link_matching_info, so both must be in place before
// the run starts.
char delimited[81];
// Set for each match before its formulas are evaluated: delimited holds the keyword,
// delimited_NoteID its note, and delimited2 the text as it stands in the record, cut to 80
// characters.
char delimited2[81];
NOTEID delimited_NoteID;

namespace {

constexpr WORD kMergeText = 49;
constexpr WORD kDefaultMinLength = 3;
constexpr WORD kMinLengthMost = 132;
constexpr WORD kShortestSearched = 2;
constexpr DWORD kTextOffset = sizeof(CDTEXT);

// The one call running; the engine case reads its formulas and texts.
struct link_matching_run {
    LSXLsiSession* session;
    WORD mode;
    DBHANDLE db;
    // Started from the result argument whenever one is given, a plain field name included, because
    // such a name is itself a valid formula. It stays 0 when no result was asked for, and the
    // matched text then serves as the result.
    HCOMPUTE result;
    HCOMPUTE properties_formula;
    std::string properties;  // the text, or the formula's last result
    const char* result_field;
    // Set in the keyword mode only. LinkMatching allocates and frees it; the matcher just appends
    // to it.
    char* keyword_list;
    // A text envelope's BEGIN held back until its text is searched, and
    // whether the rest of a rewritten envelope (written again around each
    // piece) is being dropped up to its END.
    record_storage* envelope;
    bool dropping;
};
// Points at a local variable of LinkMatching, so it must be null again before that call returns.
// The engine case does nothing while it is null or belongs to another session.
link_matching_run* current_run = nullptr;

const char* MethodName(WORD mode) {
    switch (mode) {
    case MATCH_MODE_APPEND: return "AppendMatching";
    case MATCH_MODE_HIGHLIGHT: return "HighlightMatching";
    case MATCH_MODE_INSERT: return "InsertMatching";
    case MATCH_MODE_KEYWORD: return "KeywordMatching";
    case MATCH_MODE_POPUP: return "PopupMatching";
    case MATCH_MODE_REPLACE: return "ReplaceMatching";
    default: return "LinkMatching";
    }
}

// ASCII letters only. Digits, punctuation and accented characters all end a word, so "cat" is a
// whole word in "cat5" but not in "cats".
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The first character decides: "@Left(Title; 5)" is a formula, while "Title" is taken as a field
// name. Null and empty text are not formulas.
bool IsFormula(const char* text) { return text && (*text == '"' || *text == '@' || *text == '('); }

void SendMethodMessage(const char* format, const char* method) {
    char message[256];
    std::snprintf(message, sizeof message, format, method);
    SendToMessageHandler(message);
}

// Compiles and starts formula text; *compute is 0 on failure.
STATUS StartFormula(const char* text, HCOMPUTE* compute) {
    *compute = NULLHANDLE;
    const size_t length = std::strlen(text);
    // The compiler takes the length as a WORD, so a longer text would be compiled cut short.
    if (length > 0xFFFF) return ERR_FORMULA_TOO_LONG;
    FORMULAHANDLE formula = NULLHANDLE;
    WORD formulaLength = 0;
    STATUS status = NSFFormulaCompile(nullptr, 0, text, static_cast<WORD>(length), &formula, &formulaLength, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
    if (status != NOERROR) return status;
    const void* compiled = OSLockObject(formula);
    status = compiled ? NSFComputeStart(0, compiled, compute) : STATUS(STATUS_OUT_OF_MEMORY);
    // The compiled formula is needed only to start the computation. It is unlocked and freed on
    // success and failure alike, which leaves the caller just the compute handle to stop.
    if (compiled) OSUnlockObject(formula);
    OSMemFree(formula);
    return status;
}

// Clears the handle as well, so stopping a formula twice or one that never started does nothing.
void StopFormula(HCOMPUTE& compute) {
    if (compute) NSFComputeStop(compute);
    compute = NULLHANDLE;
}

// A missing key and an empty value both come back as an empty string, so callers apply their
// defaults to either.
std::string Property(const std::string& properties, const char* key) {
    char value[PROPERTY_BUFFER_SIZE] = "";
    if (!ExtractPropertySized(properties.c_str(), key, value, sizeof value)) return std::string();
    return value;
}

// Only the beginning of the value is compared, without regard to case: "StartsWith" and "starts"
// choose the same mode. A missing or unknown value means whole words.
WORD MatchModeOf(const std::string& properties) {
    const std::string value = Property(properties, "MatchText=");
    if (strncasecmp(value.c_str(), "Starts", 6) == 0) return MATCH_WORD_START;
    if (strncasecmp(value.c_str(), "Ends", 4) == 0) return MATCH_WORD_END;
    if (strncasecmp(value.c_str(), "Substr", 6) == 0) return MATCH_ANYWHERE;
    return MATCH_WHOLE_WORD;
}

bool Yes(const std::string& properties, const char* key) {
    return strcasecmp(Property(properties, key).c_str(), "Yes") == 0;
}

// Missing gives 3, and so does anything above 132: "200" becomes 3, not 132. Zero, negative and
// non-numeric values give 1, since strtol returns 0 for text such as "abc".
WORD MinLengthOf(const std::string& properties) {
    const std::string value = Property(properties, "MinLength=");
    if (value.empty()) return kDefaultMinLength;
    const long n = std::strtol(value.c_str(), nullptr, 10);
    if (n <= 0) return 1;
    if (n > kMinLengthMost) return kDefaultMinLength;
    return static_cast<WORD>(n);
}

bool Has(const char* text, char c) { return std::strchr(text, c) != nullptr; }

}  // namespace

namespace {

// The mode's test of an occurrence at p; [*start, *end) the match, widened
// with replaceExtra.
bool TestMatch(const char* text, DWORD textLength, DWORD p, DWORD length, DWORD floor, WORD mode, bool replaceExtra,
               DWORD* start, DWORD* end) {
    DWORD s = p, e = p + length;
    // Both neighbours are read from the whole record, even where the text before p has already
    // been written. A word boundary is therefore never seen merely because an earlier match ended
    // there.
    const bool before = s > 0 && IsLetter(text[s - 1]);
    const bool after = e < textLength && IsLetter(text[e]);
    switch (mode) {
    case MATCH_WHOLE_WORD:
        if (!replaceExtra && (before || after)) return false;
        // Widening takes in the rest of the word: "log" at 4 in "catalog" gives [0,7). The left
        // edge stops at floor, the end of the last match, so that text already written is not
        // taken again.
        if (replaceExtra) {
            while (s > floor && IsLetter(text[s - 1])) --s;
            while (e < textLength && IsLetter(text[e])) ++e;
        }
        break;
    case MATCH_WORD_START:
        // "cat" in "catalog" gives [0,3), or [0,7) when widened. In "bobcat" it is refused, since
        // a letter stands before it.
        if (before) return false;
        if (replaceExtra)
            while (e < textLength && IsLetter(text[e])) ++e;
        break;
    case MATCH_WORD_END:
        // The mirror of the word start case: "cat" in "bobcat" gives [3,6), or [0,6) when widened,
        // and "cats" is refused.
        if (after) return false;
        if (replaceExtra)
            while (s > floor && IsLetter(text[s - 1])) --s;
        break;
    default:
        break;
    }
    *start = s;
    *end = e;
    return true;
}

// The caller must have checked that p + length stays within the text. Comparing the first
// character alone rejects most places before the longer comparison is made.
bool SameAt(const char* text, DWORD p, const char* keyword, DWORD length) {
    return Lower(text[p]) == Lower(keyword[0]) && strncasecmp(text + p, keyword, length) == 0;
}

// Matches can begin only where a word begins.
bool StartsAtWord(WORD mode, bool replaceExtra) {
    // A widened whole-word match is left out because it may be found in the middle of a word and
    // only then grow to its edges.
    return mode == MATCH_WORD_START || (mode == MATCH_WHOLE_WORD && !replaceExtra);
}

}  // namespace

// Adds an entry whole or not at all. With a size of 10, "abc" plus "," plus "defgh" needs 3+1+5+1
// = 10 bytes and fits; one more character is refused and the list stays as it was. The first entry
// gets no separator.
bool AppendKeywordListEntry(char* list, DWORD size, const char* separator, const char* text, DWORD length) {
    if (!list || !size) return false;
    const DWORD used = static_cast<DWORD>(strnlen(list, size));
    // No NUL was found within size, so there is no end to append to.
    if (used >= size) return false;
    const DWORD separatorLength = used && separator ? static_cast<DWORD>(std::strlen(separator)) : 0;
    // The separator, the text and the NUL.
    if (static_cast<unsigned long long>(used) + separatorLength + length + 1 > size) return false;
    std::memcpy(list + used, separator, separatorLength);
    std::memcpy(list + used + separatorLength, text, length);
    list[used + separatorLength + length] = '\0';
    return true;
}

// GenerateHyperlinksFromNoteID has no database parameter, and a note ID has meaning only within
// its own database. The item's handle is therefore replaced by db for the call and put back
// whatever the status. Without an item or a db the call goes through unchanged.
STATUS DocLinkIn(DBHANDLE db, const char* linkText, const char* commentText, NOTEID note, const char* properties,
                 chunk_process_state* context) {
    TarvoRTItem* item = context ? context->sink.item : nullptr;
    if (!item || !db) return GenerateHyperlinksFromNoteID(linkText, commentText, note, properties, context);
    const DBHANDLE own = item->db_handle;
    item->db_handle = db;
    const STATUS status = GenerateHyperlinksFromNoteID(linkText, commentText, note, properties, context);
    item->db_handle = own;
    return status;
}

bool IsLinkMatchingAction(WORD action) { return action == ACTION_LINK_MATCHING_RUN; }

namespace {

// One text record being matched.
class RecordMatcher {
public:
    // The record must be longer than a bare CDTEXT, or the text length would wrap around;
    // RunLinkMatchingCase checks this first. The text is not copied, so the record must outlive
    // the matcher.
    RecordMatcher(chunk_process_state* context, link_matching_run* run, link_matching_info* info, const BYTE* record,
                  DWORD length)
        : context_(context), run_(run), info_(info), text_(reinterpret_cast<const char*>(record) + kTextOffset),
          length_(length - kTextOffset), session_(context->session) {
        std::memcpy(&font_, record, sizeof font_);
        // The copied header still counts the whole record's text. It is set back to the fixed part
        // because font_ now serves pieces of other lengths.
        font_.Header.Length = sizeof font_;
    }

    // 0 or the first failing record's status; matched() tells whether the
    // record was rewritten. Matches are taken in the order of the text, the
    // earliest first (on a tie the keyword read first), so that every test
    // sees the record's whole text.
    WORD Run() {
        // Held until Run returns, because the candidates keep pointers into the locked lists.
        LockedKeywordLists lists(info_);
        // Offsets are kept as WORDs with 0xFFFF as the end mark. A text of at most 0xFFFF bytes
        // has 0xFFFE as its last offset, so no real place can be mistaken for the mark.
        if (!info_->index || length_ > 0xFFFF) return NOERROR;
        BuildChains();
        // Counts on across all lists, so that one number finds a keyword's note ID, first letter
        // and used flag in the parallel arrays. It must go up for skipped keywords too.
        DWORD number = 0;
        for (int l = 0; l < lists.lists(); ++l) {
            const WORD count = lists.count(l);
            for (WORD entry = 0; entry < count && number < KEYWORD_MAX; ++entry, ++number) Consider(lists, l, entry, number);
        }
        // Each candidate holds its own next match; the loop below takes the leftmost, then renews
        // only those it has overtaken.
        for (candidate& c : candidates_) Advance(c, 0);
        while (from_ < length_) {
            candidate* next = nullptr;
            for (candidate& c : candidates_)
                if (c.found && (!next || c.start < next->start)) next = &c;
            if (!next) break;
            std::memcpy(delimited, next->keyword, next->length);
            delimited[next->length] = '\0';
            // Set before Match, which evaluates the formulas for this note.
            delimited_NoteID = info_->index[next->number];
            bool made = false;
            const WORD status = Match(next->start, next->end, delimited_NoteID, &made);
            if (info_->used_flags) info_->used_flags[next->number] = 1;
            if (status != NOERROR && !made) return status;
            if (!made) {
                Advance(*next, next->position + 1);
                continue;
            }
            matched_ = true;
            if (context_->chunk && context_->chunk->internal) context_->chunk->internal->repeat_pass = 1;
            // The next piece of text starts here, after the widened end. In "a catalog" with "cat"
            // widened to [2,9), from_ becomes 9 and the rest of the word is not written a second
            // time.
            from_ = next->end;
            // Ends this keyword for the current record; its used flag keeps it out of the later
            // ones.
            if (info_->single_match) next->found = false;
            for (candidate& c : candidates_)
                if (c.found && c.position < from_) Advance(c, from_);
        }
        return NOERROR;
    }

    // The text after the last match, when something matched.
    WORD Finish() {
        // An unmatched record writes nothing here, since the caller lets the engine copy it. With
        // a match at the very end of the text there is no tail left.
        if (!matched_ || !context_->rewrites || from_ >= length_) return NOERROR;
        return Text(text_ + from_, length_ - from_, font_);
    }

    bool matched() const { return matched_; }
    // The BEGIN of the text envelope the record stands in.
    void set_envelope(record_storage* begin) { envelope_ = begin; }

private:
    struct candidate {
        const char* keyword;
        WORD length;
        DWORD number;
        int letter;       // 0-25, or -1
        bool found;       // start and end hold its next match
        DWORD position;   // where the occurrence was found
        DWORD start, end;
        DWORD cursor;     // chain place the next search starts from
    };

    WORD Text(const char* text, DWORD length, const CDTEXT& font) {
        // The fonts are compared by address, not by content. The highlight's changed copy
        // therefore always becomes a plain text record, and only text in the record's own font
        // goes back into the envelope.
        if (!envelope_ || &font != &font_)
            return GenerateCDText(reinterpret_cast<const BYTE*>(text), static_cast<LONG>(length), &font,
                                  &context_->sink);
        // A piece of the record's own text goes inside its own envelope.
        record_storage* saved = context_->text_run_start;
        // The envelope is lent to the context for this one call. The former value is put back even
        // on failure.
        context_->text_run_start = envelope_;
        const WORD status = GenerateTextEnvelopeData(reinterpret_cast<const BYTE*>(text), static_cast<LONG>(length),
                                                     &font, context_);
        context_->text_run_start = saved;
        return status;
    }

    // Per letter the places a match of a keyword beginning with it can
    // start, each linked to the next: word starts, or every occurrence
    // when a match may begin inside a word.
    void BuildChains() {
        const bool words = StartsAtWord(info_->match_mode, info_->replace_extra != 0);
        next_.assign(length_, 0xFFFF);
        WORD last[LINK_LETTERS];
        for (WORD& l : last) l = 0xFFFF;
        // Running backwards makes each chain ascend. For word starts in "to the top" the places of
        // "t" are met as 7, 3, 0, giving the chain 0, 3, 7 with first_ at 0.
        for (DWORD i = length_; i-- > 0;) {
            if (!IsLetter(text_[i]) || (words && i > 0 && IsLetter(text_[i - 1]))) continue;
            const int letter = Lower(text_[i]) - 'a';
            next_[i] = last[letter];
            last[letter] = static_cast<WORD>(i);
        }
        for (int l = 0; l < LINK_LETTERS; ++l) {
            first_[l] = last[l];
            // Here a letter that does not occur is given as the text length, whereas first_ uses
            // 0xFFFF for it.
            info_->first_positions[l] = static_cast<WORD>(last[l] == 0xFFFF ? length_ : last[l]);
        }
    }

    // Takes a keyword into the search unless it cannot match this record or, under single match,
    // was already used in this call. Keywords that do not begin with a letter a-z have no chain
    // and are searched for place by place.
    void Consider(const LockedKeywordLists& lists, int list, WORD entry, DWORD number) {
        const BYTE letter = info_->first_letters ? info_->first_letters[number] : 0;
        const bool lettered = letter >= 'a' && letter <= 'z';
        // A keyword whose letter begins no word of the record.
        if (lettered && first_[letter - 'a'] == 0xFFFF) return;
        if (info_->single_match && info_->used_flags && info_->used_flags[number]) return;
        const char* keyword = nullptr;
        WORD keywordLength = 0;
        if (!lists.text(list, entry, &keyword, &keywordLength)) return;
        if (keywordLength > length_) return;
        // A longer keyword is searched for by its leading part only. The cut comes after the
        // comparison with the record length, so the full keyword still has to be no longer than
        // the text.
        if (keywordLength > KEYWORD_LENGTH_MAX) keywordLength = KEYWORD_LENGTH_MAX;
        // Applies whatever MinLength= says: one-character keywords are never searched for.
        if (keywordLength < kShortestSearched) return;
        const int index = lettered ? letter - 'a' : -1;
        candidates_.push_back({keyword, keywordLength, number, index, false, 0, 0, 0, index < 0 ? 0u : DWORD(first_[index])});
    }

    // The keyword's next match from search on.
    void Advance(candidate& c, DWORD search) {
        c.found = false;
        // No letter chain exists for this keyword, so every offset is tried.
        if (c.letter < 0) {
            DWORD s = 0, e = 0;
            for (DWORD p = search; p + c.length <= length_; ++p) {
                if (SameAt(text_, p, c.keyword, c.length) &&
                    TestMatch(text_, length_, p, c.length, from_, info_->match_mode, info_->replace_extra != 0, &s, &e)) {
                    c.found = true;
                    c.position = p;
                    c.start = s;
                    c.end = e;
                    return;
                }
            }
            return;
        }
        // Along the letter's chain; searches only move forward.
        DWORD p = c.cursor;
        while (p != 0xFFFF && p < search) p = next_[p];
        // The chain ascends, so the first place too near the end of the text rules out all later
        // ones.
        for (; p != 0xFFFF && p + c.length <= length_; p = next_[p]) {
            DWORD s = 0, e = 0;
            if (SameAt(text_, p, c.keyword, c.length) &&
                TestMatch(text_, length_, p, c.length, from_, info_->match_mode, info_->replace_extra != 0, &s, &e)) {
                c.found = true;
                c.position = p;
                c.cursor = p;
                c.start = s;
                c.end = e;
                return;
            }
        }
        // Marks the chain as used up, so a later call for this keyword ends at once.
        c.cursor = 0xFFFF;
    }

    // The outcome of one match; *made when it was written (or listed).
    WORD Match(DWORD start, DWORD end, NOTEID note, bool* made) {
        const std::string matchedText(text_ + start, end - start);
        // The process-wide copy is bounded: a widened match may pass 80.
        const size_t copied = matchedText.size() < sizeof delimited2 - 1 ? matchedText.size() : sizeof delimited2 - 1;
        std::memcpy(delimited2, matchedText.data(), copied);
        delimited2[copied] = '\0';

        NOTEHANDLE document = NULLHANDLE;
        // The note is opened only when a formula needs it. If opening fails, document stays null
        // and the formulas are evaluated without a note.
        if ((run_->result || run_->properties_formula) && run_->db) NSFNoteOpen(run_->db, note, 0, &document);
        // Evaluated anew for each match, so Separator=, Hotspot= and the popup's properties can
        // differ from note to note. When the evaluation fails, the text of the match before stays
        // in force.
        if (run_->properties_formula) {
            WORD length = 0;
            if (FormulaResultText(run_->properties_formula, document, session_->main_scratch,
                                  sizeof session_->main_scratch, &length) == NOERROR)
                run_->properties.assign(session_->main_scratch, length);
        }
        WORD resultLength = 0;
        if (run_->result) {
            if (FormulaResultText(run_->result, document, session_->return_text, sizeof session_->return_text,
                                  &resultLength) != NOERROR)
                resultLength = 0;
        } else {
            resultLength = static_cast<WORD>(matchedText.size());
            std::memcpy(session_->return_text, matchedText.data(), matchedText.size());
            session_->return_text[resultLength] = '\0';
        }
        session_->return_text_length = resultLength;
        // The rest of the match works on its own copy, since return_text is a buffer shared by the
        // whole session.
        const std::string result(session_->return_text, resultLength);

        WORD status = NOERROR;
        if (run_->mode == MATCH_MODE_KEYWORD) {
            std::string separator = Property(run_->properties, "Separator=");
            if (separator.empty()) separator = ",";
            // An entry that no longer fits is left out and the search goes on, so a shorter one
            // may still be added later.
            if (run_->keyword_list)
                AppendKeywordListEntry(run_->keyword_list, KEYWORD_LIST_SIZE, separator.c_str(), result.data(),
                                       static_cast<DWORD>(result.size()));
            from_ = start;
            *made = true;
        } else {
            // The untouched text since the last match goes out first, in the record's own font.
            // For "see cat now" with "cat" at 4, this writes "see " before the outcome.
            if (context_->rewrites && start > from_) status = Text(text_ + from_, start - from_, font_);
            if (status == NOERROR) {
                from_ = start;
                engine_generation_state& generation = session_->internal->generation;
                // On only while the outcome is written. RunLinkMatchingCase passes marked records
                // through, which keeps the keywords in a result from being matched again.
                generation.marking_switch = 1;
                status = Outcome(matchedText, result, note, document);
                generation.marking_switch = 0;
                MarkModified(context_);
                *made = status == NOERROR;
                if (status != NOERROR) from_ = start;
            }
        }
        if (document) NSFNoteClose(document);
        return status;
    }

    // Writes the result in one of two forms. A plain field name with an open document brings in
    // that item's own records; a formula, recognised by a space, @, quote or plus sign, or a
    // missing document gives the evaluated text.
    WORD Result(const std::string& result, NOTEHANDLE document) {
        const char* field = run_->result_field ? run_->result_field : "";
        if (Has(field, ' ') || Has(field, '@') || Has(field, '"') || Has(field, '+') || !document)
            return Text(result.data(), static_cast<DWORD>(result.size()), font_);
        // The source is reached through a shared pointer. It is filled for this one append and
        // restored afterwards, so that the previous setting is not lost.
        append_item_source* source = AppendItemSource();
        const append_item_source saved = *source;
        source->db = run_->db;
        source->note = document;
        source->item_name = field;
        // AppendChunk works on the same context that is walking the current item. The position and
        // the paragraph reference are saved, so that the walk goes on from this text record.
        const WORD number = context_->record_number;
        record_storage* current = context_->current_record;
        const CDPABREFERENCE reference = context_->sink.current_pabref;
        const WORD status = AppendChunk(context_->chunk, context_, 0);
        context_->record_number = number;
        context_->current_record = current;
        context_->sink.current_pabref = reference;
        *source = saved;
        return status;
    }

    // The modes differ in order and form: append writes the matched text before the result, insert
    // after it, and replace writes the result alone. The link and popup modes leave the switch and
    // choose a hotspot below. The keyword mode never gets here, as Match deals with it itself.
    WORD Outcome(const std::string& matchedText, const std::string& result, NOTEID note, NOTEHANDLE document) {
        const DWORD matchedLength = static_cast<DWORD>(matchedText.size());
        switch (run_->mode) {
        case MATCH_MODE_APPEND: {
            WORD status = Text(matchedText.data(), matchedLength, font_);
            return status != NOERROR ? status : Result(result, document);
        }
        case MATCH_MODE_INSERT: {
            WORD status = Result(result, document);
            return status != NOERROR ? status : Text(matchedText.data(), matchedLength, font_);
        }
        case MATCH_MODE_REPLACE:
            return Result(result, document);
        case MATCH_MODE_HIGHLIGHT: {
            // Works on a copy, so that the text around the match keeps its font. Without a result
            // field the result is the matched text, which is then simply written again in the new
            // font.
            CDTEXT font = font_;
            ApplyFontOverride(&font.FontID, nullptr, nullptr, &context_->parsed_font[0],
                              context_->parsed_font_flags[0]);
            return Text(result.data(), static_cast<DWORD>(result.size()), font);
        }
        default:
            break;
        }
        if (!run_->result) {
            // The doc link names the matching view.
            NOTELINK& link = session_->internal->note_link;
            // The view's originator begins with the two parts that name the view, in the order in
            // which the link wants them. LinkMatching stored it when it built the lists.
            std::memcpy(&link.ViewFile, session_->internal->link_view_originator, sizeof link.ViewFile);
            std::memcpy(&link.ViewNote, session_->internal->link_view_originator + sizeof link.ViewFile,
                        sizeof link.ViewNote);
            return DocLinkIn(run_->db, matchedText.c_str(), nullptr, note, nullptr, context_);
        }
        std::string kind = run_->mode == MATCH_MODE_POPUP ? "POPUP" : Property(run_->properties, "Hotspot=");
        // Without Hotspot= the result is taken as a URL; any value other than URL leads to a
        // popup.
        if (kind.empty()) kind = "URL";
        if (strcasecmp(kind.c_str(), "URL") == 0) {
            // This status ends the whole run, not just the match: an empty formula result for one
            // keyword stops the call.
            if (result.empty() || result.size() > 0xFFFF || matchedLength > 0xFFFF) return STATUS_BAD_ARGUMENT;
            return GenerateURLFromReference(matchedText.c_str(), static_cast<WORD>(matchedLength), result.c_str(),
                                            static_cast<WORD>(result.size()), context_);
        }
        return GeneratePopupFromReference(matchedText.c_str(), result.c_str(), run_->properties.c_str(), context_);
    }

    chunk_process_state* context_;
    link_matching_run* run_;
    link_matching_info* info_;
    const char* text_;
    DWORD length_;
    LSXLsiSession* session_;
    CDTEXT font_;
    record_storage* envelope_ = nullptr;
    DWORD from_ = 0;
    bool matched_ = false;
    std::vector<candidate> candidates_;
    std::vector<WORD> next_;  // by offset: the next place of the same chain
    WORD first_[LINK_LETTERS];
};

}  // namespace

namespace {

bool WrapsText(const BYTE* record, DWORD length) {
    WORD wrapped = 0;
    // The wrapped signature may be absent from a short BEGIN, so the length is checked before it
    // is read.
    if (length < offsetof(CDBEGINRECORD, Signature) + sizeof wrapped) return false;
    std::memcpy(&wrapped, record + offsetof(CDBEGINRECORD, Signature), sizeof wrapped);
    return wrapped == SIG_CD_TEXT;
}

// Writes a held-back BEGIN where it stood: its text is copied as it is.
WORD ReleaseEnvelope(chunk_process_state* context, link_matching_run* run) {
    record_storage* begin = run->envelope;
    // Cleared before the copy, so the same BEGIN cannot be written twice.
    run->envelope = nullptr;
    return begin ? CopyCDUpdated(begin->data, begin->signature, begin->length, &context->sink) : WORD(NOERROR);
}

}  // namespace

void RunLinkMatchingCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length,
                         tarvo_allocation*&, bool& leave, WORD& status) {
    link_matching_info* info = context->link_cache;
    link_matching_run* run = current_run;
    if (!info || !run || run->session != context->session) return;
    record_storage* node = context->current_record;
    // Records the matching itself wrote pass through.
    const bool marked = node && (node->flags & RECORD_SINK_MARKED);
    // This comes before all other tests, because everything up to and including the END belongs to
    // an envelope already written around each piece. Setting length to 0 keeps the engine from
    // copying a record.
    if (context->rewrites && run->dropping) {
        if (signature == SIG_CD_END) run->dropping = false;
        length = 0;
        return;
    }
    // Only over the whole item: a chunk that ended inside the envelope would
    // lose its BEGIN or write its END twice.
    const bool wholeItem = context->chunk && context->chunk->target_type == TARGETTYPE_EVERYTHING;
    if (context->rewrites && wholeItem && !marked && signature == SIG_CD_BEGIN && WrapsText(record, length) && node &&
        node->next && node->next->signature == SIG_CD_TEXT && !(node->next->flags & RECORD_SINK_MARKED) &&
        !(node->next->next && node->next->next->signature == SIG_CD_TEXT)) {
        // One text in the envelope: each piece of it is written again inside
        // a copy of the envelope.
        run->envelope = node;
        length = 0;
        return;
    }
    if (signature != SIG_CD_TEXT) return;
    record_storage* envelope = run->envelope;
    auto passOn = [&]() {
        const WORD released = ReleaseEnvelope(context, run);
        if (released != NOERROR) {
            leave = true;
            status = released;
        }
    };
    // Passed on unchanged are marked records, texts shorter than the shortest keyword, and text
    // inside an open link or popup, where a new hotspot would be nested in another one.
    if (marked || length < kTextOffset + info->shortest || length <= kTextOffset || context->sink.link_open ||
        context->sink.popup_open)
        return passOn();
    RecordMatcher matcher(context, run, info, record, length);
    matcher.set_envelope(envelope);
    WORD result = matcher.Run();
    if (result == NOERROR) result = matcher.Finish();
    if (result != NOERROR) {
        leave = true;
        status = result;
        return;
    }
    if (!matcher.matched() || !context->rewrites) return passOn();
    // A rewritten record is not copied, nor the rest of its envelope.
    run->envelope = nullptr;
    // Without an envelope there is no END to wait for, and dropping would swallow the records that
    // follow.
    run->dropping = envelope != nullptr;
    length = 0;
}

WORD TarvoRTChunk::LinkMatching(char* server, char* database, char* view, char* referenceField, char* resultField,
                                char* properties, WORD mode) {
    // Any unknown mode is treated as link matching.
    switch (mode) {
    case MATCH_MODE_APPEND:
    case MATCH_MODE_HIGHLIGHT:
    case MATCH_MODE_INSERT:
    case MATCH_MODE_KEYWORD:
    case MATCH_MODE_POPUP:
    case MATCH_MODE_REPLACE:
        break;
    default:
        mode = MATCH_MODE_LINK;
    }
    const char* method = MethodName(mode);
    if (!session || !session->internal || !item || !internal) return STATUS_BAD_ARGUMENT;
    LSXLsiSession* s = session;
    const bool keywords = mode == MATCH_MODE_KEYWORD;

    char* keywordList = nullptr;
    if (keywords) {
        keywordList = static_cast<char*>(POOL_ALLOC(s, KEYWORD_LIST_SIZE, 1));
        if (!keywordList) return STATUS_OUT_OF_MEMORY;
    }
    // Every return after the allocation goes through here, so that the keyword list is freed once
    // on each path.
    auto finish = [&](WORD status) {
        if (keywordList) POOL_FREE(s, keywordList);
        return status;
    };
    const char* refusal = nullptr;
    if (!database || !*database)
        refusal = "DOVRA: %s method passed an invalid database filepath.";
    else if (!view || !*view)
        refusal = "DOVRA: %s method passed an invalid view name.";
    else if (!referenceField || !*referenceField)
        refusal = "DOVRA: %s missing reference fieldname.";
    if (refusal) {
        SendMethodMessage(refusal, method);
        KeywordCacheInvalidate(s);
        return finish(MATCH_BAD_ARGUMENT);
    }

    // Value-initialised, so the formula handles start at 0 and stopAll can be called at any point,
    // whichever formulas were started.
    link_matching_run run{};
    run.session = s;
    run.mode = mode;
    run.result_field = resultField && *resultField ? resultField : nullptr;
    run.keyword_list = keywordList;
    HCOMPUTE reference = NULLHANDLE;
    auto stopAll = [&]() {
        StopFormula(reference);
        StopFormula(run.result);
        StopFormula(run.properties_formula);
    };
    if (IsFormula(referenceField)) {
        STATUS status = StartFormula(referenceField, &reference);
        if (status != NOERROR) {
            SendMethodMessage(mode == MATCH_MODE_LINK ? "DOVRA: %s URL fieldname formula failed to compile."
                                                      : "DOVRA: %s result fieldname formula failed to compile.",
                              method);
            last_error = status;
            KeywordCacheInvalidate(s);
            return finish(MATCH_BAD_ARGUMENT);
        }
    }
    if (run.result_field) {
        STATUS status = StartFormula(resultField, &run.result);
        if (status != NOERROR) {
            SendMethodMessage("DOVRA: %s properties formula failed to compile.", method);
            last_error = status;
            stopAll();
            return finish(MATCH_FORMULA_FAILED);
        }
    }
    if (IsFormula(properties)) {
        STATUS status = StartFormula(properties, &run.properties_formula);
        if (status != NOERROR) {
            SendToMessageHandler("DOVRA: LinkMatching properties formula failed to compile.");
            last_error = status;
            stopAll();
            return finish(MATCH_FORMULA_FAILED);
        }
    }
    // A formula's source text is stored first. MinLength=, MatchText=, ReplaceExtra= and
    // SingleMatch= are read from this text before the run; only the per-match evaluation replaces
    // it.
    run.properties = properties ? properties : "";
    const WORD minLength = MinLengthOf(run.properties);

    // The cache.
    const keyword_cache_key key{server, database, view, referenceField, run.result_field};
    // Taken once, so the reuse test and the stored entry go by the same time.
    const time_t now = MatchClockNow();
    const bool reuse = KeywordCacheReusable(s, key, item->CacheLinkMatching != 0, now);
    if (!reuse) KeywordCacheDelete(s);

    DBHANDLE db = NULLHANDLE;
    STATUS status = OpenDB(s, server, database, &db);
    if (status != NOERROR) {
        last_error = status;
        KeywordCacheInvalidate(s);
        stopAll();
        return finish(status);
    }
    run.db = db;
    ORIGINATORID originator = {};
    // On reuse the lists and the view's originator are already in the session, and only the
    // database has to be open.
    if (!reuse) {
        const keyword_build_options options{referenceField, reference, minLength, SearchWordBoundaries != 0};
        status = KeywordCacheBuild(s, db, view, options);
        // Only a call without a result field writes doc links, which need the view's identity. If
        // that cannot be read, the lists just built are deleted, so a later call cannot reuse them
        // without it.
        if (status == NOERROR && !run.result_field) {
            DBREPLICAINFO replica = {};
            NOTEID viewNote = 0;
            status = NSFDbReplicaInfoGet(db, &replica);
            if (status == NOERROR) status = NIFFindDesignNote(db, view, NOTE_CLASS_VIEW, &viewNote);
            if (status == NOERROR) status = NSFDbGetNoteInfo(db, viewNote, &originator, nullptr, nullptr);
            if (status == NOERROR) std::memcpy(s->internal->link_view_originator, &originator, sizeof originator);
            if (status != NOERROR) KeywordCacheDelete(s);
        }
    } else {
        std::memcpy(&originator, s->internal->link_view_originator, sizeof originator);
    }
    // Read after the build, so that it shows the lists the run will use.
    link_matching_info* info = s->internal->link_matching;
    if (status == NOERROR && !info) status = STATUS_BAD_ARGUMENT;
    const WORD total = s->internal->link_keyword_total;
    if (status == NOERROR && total) {
        // One flag per keyword, new for each call: single match covers all records of this call
        // but does not carry over into the next.
        info->used_flags = static_cast<DWORD*>(POOL_ALLOC(s, DWORD(total) * sizeof(DWORD), 1));
        if (!info->used_flags) status = STATUS_OUT_OF_MEMORY;
    }
    if (status != NOERROR) {
        NSFDbClose(db);
        stopAll();
        return finish(status);
    }
    info->match_mode = MatchModeOf(run.properties);
    info->replace_extra = Yes(run.properties, "ReplaceExtra=");
    // The keyword mode always takes each keyword once, so the list does not repeat one for every
    // occurrence.
    info->single_match = keywords || Yes(run.properties, "SingleMatch=");

    // The runs.
    last_error = 0;
    const WORD autoMerge = item->AutoMergeText;
    const WORD cacheRecords = item->CacheRecords;
    // Records are cached and merging is off during the run, whatever the item's own settings. Both
    // are saved above and put back afterwards.
    item->CacheRecords = 1;
    item->AutoMergeText = 0;
    // Set just before the run and cleared right after it, since the engine case depends on it.
    current_run = &run;
    WORD runStatus = NOERROR;
    // One run finds every match: each record is searched whole, in the
    // order of its text. A further run would search the pieces of a
    // rewritten record apart from their neighbours and find word
    // boundaries that are not there.
    if (total)
        runStatus = AlterRichText(ACTION_LINK_MATCHING_RUN, mode, 0, 0, 0, resultField, keywordList, nullptr, nullptr);
    // A match sets this flag; clearing it keeps it from reaching the merge run below.
    internal->repeat_pass = 0;
    current_run = nullptr;
    item->AutoMergeText = autoMerge;
    // The merge held off during matching is made up for here, in a run of its own and only if the
    // item asked for it. It also takes place when the view gave no keywords.
    if (runStatus == NOERROR && autoMerge && !keywords)
        runStatus = AlterRichText(kMergeText, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    item->CacheRecords = cacheRecords;
    // The item is committed only if its owner was not caching records already. A keyword call
    // leaves the item alone, as its outcome is the list.
    if (runStatus == NOERROR && !cacheRecords && !keywords) runStatus = item->Commit();

    // The end of the call.
    if (s->internal->open_view_collection) {
        // The collection belongs to the open database, so it is closed before the database is.
        NIFCloseCollection(s->internal->open_view_collection);
        s->internal->open_view_collection = 0;
    }
    stopAll();
    if (info->used_flags) POOL_FREE(s, info->used_flags);
    // The info can outlive this call in the cache, so it must not keep a pointer to freed flags.
    info->used_flags = nullptr;
    if (!reuse) {
        // Newly built lists are kept only if the item allows caching. Reused lists are left as
        // they are, so their stored time is not renewed here.
        if (item->CacheLinkMatching)
            KeywordCacheStore(s, key, &originator, now);
        else
            KeywordCacheDelete(s);
    }
    NSFDbClose(db);
    if (keywords) {
        // Cut to the session buffer if necessary, and copied before finish frees the list. This
        // happens after a failed run too, so the keywords found up to then are returned.
        const size_t length = strnlen(keywordList, SESSION_RETURN_TEXT_SIZE - 1);
        std::memcpy(s->return_text, keywordList, length);
        s->return_text[length] = '\0';
        s->return_text_length = static_cast<WORD>(length);
    }
    last_error = runStatus;
    return finish(runStatus);
}

// This method and the five below differ only in the mode they pass on; the argument checks, the
// messages and the returned status all come from LinkMatching.
WORD TarvoRTChunk::AppendMatching(char* server, char* database, char* view, char* referenceField, char* resultField,
                                  char* properties) {
    return LinkMatching(server, database, view, referenceField, resultField, properties, MATCH_MODE_APPEND);
}
WORD TarvoRTChunk::HighlightMatching(char* server, char* database, char* view, char* referenceField,
                                     char* resultField, char* properties) {
    return LinkMatching(server, database, view, referenceField, resultField, properties, MATCH_MODE_HIGHLIGHT);
}
WORD TarvoRTChunk::InsertMatching(char* server, char* database, char* view, char* referenceField, char* resultField,
                                  char* properties) {
    return LinkMatching(server, database, view, referenceField, resultField, properties, MATCH_MODE_INSERT);
}
WORD TarvoRTChunk::KeywordMatching(char* server, char* database, char* view, char* referenceField,
                                   char* resultField, char* properties) {
    return LinkMatching(server, database, view, referenceField, resultField, properties, MATCH_MODE_KEYWORD);
}
WORD TarvoRTChunk::PopupMatching(char* server, char* database, char* view, char* referenceField, char* resultField,
                                 char* properties) {
    return LinkMatching(server, database, view, referenceField, resultField, properties, MATCH_MODE_POPUP);
}
WORD TarvoRTChunk::ReplaceMatching(char* server, char* database, char* view, char* referenceField,
                                   char* resultField, char* properties) {
    return LinkMatching(server, database, view, referenceField, resultField, properties, MATCH_MODE_REPLACE);
}
