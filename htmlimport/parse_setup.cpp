#include "htmlimport/parse_setup.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <tidy/tidy.h>
#include <tidy/tidybuffio.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/pool.h"
#include "core/property.h"
#include "core/status.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/parse_switches.h"
#include "htmlimport/parser_input.h"
#include "htmlimport/tag_table.h"
#include "htmlimport/tidy_allocator.h"
#include "htmlimport/tree_copy.h"
#include "htmlimport/tree_passes.h"
#include "htmlimport/word2000_notes.h"
#include "htmlimport/word2000_rules.h"
#include "htmlimport/word2000_sections.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "render/delimited_html.h"

namespace {

constexpr const char* kPanicMessage = "Panic - HTML tree has lost its integrity";
constexpr const char* kRemoteImagesMessage = "Ostrel: Rendering skipped due to URL images";
constexpr const char* kTooLargeMessage = "HTML import: the page is larger than 16 MB; it is not imported";
constexpr const char* kTooComplexMessage =
    "HTML import: the page would build a document tree too large for its size; it is not imported";

html_parse_trace trace;

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// To the server log and the user's status line.
void Tell(const char* text) {
    AddInLogMessageText("%s", NOERROR, text);
    if (auto handler = reinterpret_cast<OSSIGMSGPROC>(OSGetSignalHandler(OS_SIGNAL_MESSAGE)))
        handler(text, MSG_TYPE_NOTICE);
}

// ---- What libtidy is fed: the byte source's characters as UTF-8. ----

// In raw encoding each byte above 127 and each control character the
// source kept goes as a private-use code point that libtidy leaves alone
// (it would drop the controls and re-encode the bytes); the copy maps them
// back.
int EncodeForTidy(int c, bool raw, BYTE* out) {
    DWORD code = static_cast<DWORD>(c);
    if (raw && (code >= 0x80 || (code < 0x20 && code != '\n'))) code = RawByteCodePoint(static_cast<BYTE>(code));
    if (code < 0x80) {
        out[0] = static_cast<BYTE>(code);
        return 1;
    }
    const int count = code <= 0x7FF ? 2 : code <= 0xFFFF ? 3 : code <= 0x1FFFFF ? 4 : code <= 0x3FFFFFF ? 5 : 6;
    static const BYTE kLeadMark[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    for (int i = count - 1; i > 0; i--) {
        out[i] = static_cast<BYTE>(0x80 | (code & 0x3F));
        code >>= 6;
    }
    out[0] = static_cast<BYTE>(kLeadMark[count] | code);
    return count;
}

// ---- The nesting the input reaches, counted on its characters. ----

bool InList(const char* name, const char* const* list) {
    // Every tag of the page is looked up: most names differ at the first
    // letter.
    for (; *list; list++)
        if ((*list)[0] == name[0] && strcmp(name, *list) == 0) return true;
    return false;
}

// Empty elements, and elements whose end tag may be left out (they close
// when a sibling starts, so they do not nest by themselves).
const char* const kUncounted[] = {
    "area",  "base",   "basefont", "br",     "col",   "frame",       "hr",     "img",   "input",
    "isindex", "link", "meta",     "param",  "wbr",   "spacer",      "embed",  "keygen", "bgsound",
    "nextid", "source", "track",   "v:imagedata", "w:wrap", "body", "colgroup", "dd",   "dt",
    "head",  "html",   "li",       "option", "optgroup", "p",       "rb",     "rp",    "rt",
    "tbody", "td",     "tfoot",    "th",     "thead", "tr",          nullptr,
};
// Their content is text up to their own end tag. libtidy parses elements
// inside title, textarea and xmp, so those count.
const char* const kRawText[] = {"script", "style", nullptr};

// What a start tag of a name does to the nesting.
enum class NameKind { kCounted, kUncounted, kRawText };

// The elements open by name, with what each name is (worked out once a
// name): open addressing over a table that doubles with the names, so that
// a page of many different names stays linear.
class OpenByName {
public:
    struct entry {
        uint32_t hash;
        std::string name;
        long open;
        NameKind kind;
    };

    // The hash a name's bytes build up one by one, from kHashStart.
    static constexpr uint32_t kHashStart = 2166136261u;
    static uint32_t HashOn(uint32_t hash, char c) { return (hash ^ static_cast<BYTE>(c)) * 16777619u; }

    // name is NUL-terminated at length; hash is HashOn over its bytes from
    // kHashStart.
    entry* Find(const char* name, size_t length, uint32_t hash, bool make) {
        if (!slots_.empty()) {
            for (size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
                const int index = slots_[at];
                if (index < 0) break;
                entry& e = entries_[static_cast<size_t>(index)];
                if (e.hash == hash && e.name.size() == length && SameBytes(e.name.data(), name, length)) return &e;
            }
        }
        return make ? Make(name, length, hash) : nullptr;
    }

private:
    // A name met for the first time; what it is, worked out once.
    [[gnu::noinline]] entry* Make(const char* name, size_t length, uint32_t hash) {
        if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
        const NameKind kind = InList(name, kRawText)     ? NameKind::kRawText
                              : InList(name, kUncounted) ? NameKind::kUncounted
                                                         : NameKind::kCounted;
        entries_.push_back({hash, std::string(name, length), 0, kind});
        Place(entries_.size() - 1);
        return &entries_.back();
    }

    // Tag names are short: compared here rather than by a call.
    static bool SameBytes(const char* a, const char* b, size_t length) {
        for (size_t i = 0; i < length; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    void Grow() {
        slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, -1);
        for (size_t i = 0; i < entries_.size(); ++i) Place(i);
    }
    void Place(size_t index) {
        size_t at = entries_[index].hash & (slots_.size() - 1);
        while (slots_[at] >= 0) at = (at + 1) & (slots_.size() - 1);
        slots_[at] = static_cast<int>(index);
    }
    std::vector<entry> entries_;
    std::vector<int> slots_;
};

class NestingCounter {
public:
    void Add(int c) {
        const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        const bool letter = (lower >= 'a' && lower <= 'z');
        switch (state_) {
            case kText:
                if (c == '<') state_ = kOpen;
                break;
            case kOpen:
                if (letter) {
                    StartName(false, lower);
                } else if (c == '/') {
                    state_ = kEndOpen;
                } else if (c == '!') {
                    state_ = kBang;
                } else if (c == '?') {
                    state_ = kDeclaration;
                } else if (c != '<') {
                    state_ = kText;
                }
                break;
            case kEndOpen:
                // "</" and no letter is text to libtidy.
                if (letter)
                    StartName(true, lower);
                else
                    state_ = c == '<' ? kOpen : kText;
                break;
            case kBang:
                state_ = c == '-' ? kBangDash : c == '>' ? kText : kDeclaration;
                break;
            case kBangDash:
                state_ = c == '-' ? kComment : c == '>' ? kText : kDeclaration;
                dashes_ = 0;
                break;
            case kComment:
                if (c == '>' && dashes_ >= 2) state_ = kText;
                dashes_ = c == '-' ? dashes_ + 1 : 0;
                break;
            case kDeclaration:
                if (c == '>') state_ = kText;
                break;
            case kName:
                if (letter || (c >= '0' && c <= '9') || c == ':' || c == '-' || c == '_' || c == '.') {
                    if (name_length_ < kNameRoom) {
                        name_[name_length_++] = lower;
                        hash_ = OpenByName::HashOn(hash_, lower);
                    }
                    break;
                }
                state_ = kInTag;
                slash_ = false;
                quote_ = 0;
                InTag(c);
                break;
            case kInTag:
                InTag(c);
                break;
            case kRaw:
                // Only the element's own end tag ends its text; libtidy takes
                // any tag that begins with its name ("</scriptx>") as one.
                if (lower == raw_end_[raw_matched_]) {
                    if (++raw_matched_ == raw_end_length_) {
                        raw_matched_ = 0;
                        state_ = kDeclaration;
                    }
                } else {
                    raw_matched_ = c == '<' ? 1 : 0;
                }
                break;
        }
    }

    // Text outside tags matters only at its next "<".
    void AddRun(const BYTE* bytes, size_t count) {
        const BYTE* const end = bytes + count;
        while (bytes < end) {
            if (state_ == kText) {
                // A short text (a cell's) is looked through here, the rest
                // of a long one by memchr.
                const BYTE* const near = end - bytes > 16 ? bytes + 16 : end;
                while (bytes < near && *bytes != '<') ++bytes;
                if (bytes == near) {
                    if (near == end) return;
                    const void* open = memchr(bytes, '<', static_cast<size_t>(end - bytes));
                    if (!open) return;
                    bytes = static_cast<const BYTE*>(open);
                }
            }
            Add(*bytes++);
        }
    }

    long deepest() const { return deepest_; }

private:
    enum State { kText, kOpen, kEndOpen, kBang, kBangDash, kComment, kDeclaration, kName, kInTag, kRaw };

    void StartName(bool end, char first) {
        end_tag_ = end;
        name_[0] = first;
        name_length_ = 1;
        hash_ = OpenByName::HashOn(OpenByName::kHashStart, first);
        state_ = kName;
    }

    void InTag(int c) {
        if (quote_) {
            if (c == quote_) {
                quote_ = 0;
            } else if (c == '<') {
                // An unclosed quote: count what follows as libtidy might.
                quote_ = 0;
                Finish();
                state_ = kOpen;
            }
            return;
        }
        if (c == '"' || c == '\'') {
            quote_ = c;
        } else if (c == '/') {
            slash_ = true;
        } else if (c == '>') {
            Finish();
        } else if (c == '<') {
            Finish();
            state_ = kOpen;
        } else if (c != ' ' && c != '\n') {
            slash_ = false;
        }
    }

    void Finish() {
        state_ = kText;
        name_[name_length_] = '\0';
        if (end_tag_) {
            OpenByName::entry* open = open_.Find(name_, name_length_, hash_, false);
            if (open && open->open > 0) {
                --open->open;
                depth_--;
            }
            return;
        }
        if (slash_) return;  // <x/> opens nothing
        OpenByName::entry* opened = open_.Find(name_, name_length_, hash_, true);
        if (opened->kind == NameKind::kRawText) {
            raw_end_[0] = '<';
            raw_end_[1] = '/';
            memcpy(raw_end_ + 2, name_, name_length_);
            raw_end_length_ = name_length_ + 2;
            raw_matched_ = 0;
            state_ = kRaw;
            return;
        }
        if (opened->kind == NameKind::kUncounted) return;
        ++opened->open;
        if (++depth_ > deepest_) deepest_ = depth_;
    }

    State state_ = kText;
    static constexpr size_t kNameRoom = 64;
    char name_[kNameRoom + 1] = {};
    size_t name_length_ = 0;
    uint32_t hash_ = 0;  // of the name so far
    bool end_tag_ = false;
    bool slash_ = false;
    int quote_ = 0;
    int dashes_ = 0;
    char raw_end_[kNameRoom + 3] = {};
    size_t raw_end_length_ = 0;
    size_t raw_matched_ = 0;
    long depth_ = 0;
    long deepest_ = 0;
    OpenByName open_;
};

// ---- One parse. ----

struct source_spec {
    html_source_kind kind;
    FILE* file;
    const BYTE* text;
    DWORD length;
    body_context* body;
    body_context* companion;
};

html_input_stream* OpenSource(const source_spec& source) {
    switch (source.kind) {
        case HTML_SOURCE_FILE:
            return OpenInput(source.file);
        case HTML_SOURCE_MEMORY:
            return OpenInputFromText(source.text, source.length);
        case HTML_SOURCE_BODY_CONTEXT:
            break;
    }
    return OpenInputFromBodyContext(source.body, static_cast<DWORD>(reinterpret_cast<uintptr_t>(source.companion)));
}

// The input as libtidy is fed it, read once before the parse so that its
// size and nesting are known before libtidy sees any of it.
struct fed_input {
    BYTE* bytes = nullptr;  // from MemAlloc
    size_t length = 0;
    size_t capacity = 0;
    long nesting = 0;
    bool over_cap = false;
};

// Reads the stream to its end (or past the cap) into input. 0 or 263.
STATUS ReadInput(html_input_stream* in, fed_input* input) {
    const bool raw = in->encoding == HTML_INPUT_RAW;
    NestingCounter counter;
    BYTE encoded[6];
    for (;;) {
        // Runs of printable ASCII go as they are, as far as the buffer
        // reaches; the rest (and what grows the buffer) one character at a
        // time below.
        size_t room = input->capacity - input->length;
        if (room > HTML_INPUT_CAP - input->length) room = HTML_INPUT_CAP - input->length;
        if (room) {
            BYTE* run = input->bytes + input->length;
            const DWORD taken = ReadPlainRun(in, run, static_cast<DWORD>(room));
            counter.AddRun(run, taken);
            input->length += taken;
            if (taken == room) continue;
        }
        const int c = ReadChar(in);
        if (c == HTML_END_OF_STREAM) break;
        // Most characters go as the one byte they are: no call to copy it.
        const bool plain = c >= 0x20 ? c < 0x80 : c >= 0 && (c == '\n' || !raw);
        const int count = plain ? 1 : EncodeForTidy(c, raw, encoded);
        if (input->length + static_cast<size_t>(count) > HTML_INPUT_CAP) {
            input->over_cap = true;  // refused anyway
            break;
        }
        if (input->capacity - input->length < static_cast<size_t>(count)) {
            const size_t capacity = input->capacity < 4096 ? 8192 : input->capacity * 2;
            BYTE* grown = static_cast<BYTE*>(MemRealloc(input->bytes, capacity));
            if (!grown) return STATUS_OUT_OF_MEMORY;
            input->bytes = grown;
            input->capacity = capacity;
        }
        BYTE* to = input->bytes + input->length;
        if (plain)
            *to = static_cast<BYTE>(c);
        else
            for (int i = 0; i < count; ++i) to[i] = encoded[i];
        input->length += static_cast<size_t>(count);
        counter.Add(c);
    }
    input->nesting = counter.deepest();
    return NOERROR;
}

// What libtidy reads: the bytes read before, until the allocator refuses a
// block (libtidy then finishes quickly).
struct tidy_feed {
    const BYTE* bytes;
    size_t length;
    size_t position;
    tidy_allocator* allocator;
    BYTE pushed[16];  // bytes libtidy gave back, last first
    int pushed_count;
};

int TIDY_CALL FeedByte(void* data) {
    tidy_feed* feed = static_cast<tidy_feed*>(data);
    if (feed->pushed_count) return feed->pushed[--feed->pushed_count];
    if (feed->position >= feed->length || TidyRefused(feed->allocator)) return static_cast<int>(EndOfStream);
    return feed->bytes[feed->position++];
}

void TIDY_CALL UngetFeedByte(void* data, byte value) {
    tidy_feed* feed = static_cast<tidy_feed*>(data);
    if (feed->pushed_count < static_cast<int>(sizeof feed->pushed)) feed->pushed[feed->pushed_count++] = value;
}

Bool TIDY_CALL FeedEnded(void* data) {
    tidy_feed* feed = static_cast<tidy_feed*>(data);
    if (feed->pushed_count) return no;
    return feed->position >= feed->length || TidyRefused(feed->allocator) ? yes : no;
}

// libtidy drops an element it does not know and keeps its text, a sound
// tree, yet counts an error: Office's prefixed elements ("o:p"), smart tags
// ("st1:place") and custom elements in mail. Those errors are counted apart
// so that they do not refuse the page. Nothing is printed.
Bool TIDY_CALL CountUnknownElements(TidyMessage message) {
    if (tidyGetMessageLevel(message) != TidyError) return no;
    ctmbstr key = tidyGetMessageKey(message);
    if (key && (strcmp(key, "UNKNOWN_ELEMENT") == 0 || strcmp(key, "UNKNOWN_ELEMENT_LOOKS_CUSTOM") == 0)) {
        if (DWORD* unknown = static_cast<DWORD*>(tidyGetAppData(tidyGetMessageDoc(message)))) ++*unknown;
    }
    return no;
}

bool SetOption(TidyDoc doc, const char* name, const char* value) { return tidyOptParseValue(doc, name, value) == yes; }

const char* YesNo(DWORD on) { return on ? "yes" : "no"; }

// libtidy's options for every parse: its own steps, switched on or pinned.
bool PinOptions(TidyDoc doc) {
    const html_parse_switches& s = ParseSwitches();
    char tab_size[16];
    snprintf(tab_size, sizeof tab_size, "%u", static_cast<unsigned>(s.tab_size ? s.tab_size : HTML_TAB_SIZE));
    const struct {
        const char* name;
        const char* value;
    } kOptions[] = {
        {"doctype", "loose"},
        {"merge-emphasis", "yes"},
        {"merge-spans", "no"},
        {"merge-divs", "yes"},
        {"enclose-text", "no"},
        {"enclose-block-text", "no"},
        {"fix-uri", "no"},
        {"tidy-mark", "no"},
        {"fix-style-tags", "no"},
        {"drop-empty-elements", "yes"},
        {"drop-empty-paras", "yes"},
        {"fix-bad-comments", "yes"},
        {"fix-backslash", "yes"},
        // Character references are libtidy's to decode, in texts and
        // attribute values alike.
        {"preserve-entities", "no"},
        {"quiet", "yes"},
        {"tab-size", tab_size},
        {"new-empty-tags", "v:imagedata, w:wrap"},
        // The first of repeated attributes is the one the import reads.
        {"repeated-attributes", "keep-first"},
        {"logical-emphasis", YesNo(s.logical_emphasis)},
        {"word-2000", YesNo(s.word2000)},
        {"clean", YesNo(s.clean)},
        {"output-xhtml", YesNo(s.xhtml)},
        {"input-xml", YesNo(s.xml_input)},
    };
    // Each name is looked up once a process; a value is still read as
    // libtidy reads it from a configuration.
    constexpr size_t kCount = sizeof kOptions / sizeof kOptions[0];
    static const std::vector<TidyOptionId> ids = [&kOptions] {
        std::vector<TidyOptionId> found;
        for (const auto& option : kOptions) found.push_back(tidyOptGetIdForName(option.name));
        return found;
    }();
    for (size_t i = 0; i < kCount; ++i) {
        const bool set = ids[i] != N_TIDY_OPTIONS ? tidyOptSetValue(doc, ids[i], kOptions[i].value) == yes
                                                  : SetOption(doc, kOptions[i].name, kOptions[i].value);
        if (!set) return false;
    }
    return tidySetInCharEncoding(doc, "utf8") == 0 && tidySetOutCharEncoding(doc, "raw") == 0 &&
           tidySetMessageCallback(doc, CountUnknownElements) == yes;
}

bool IsTidyElement(TidyNode node) {
    const TidyNodeType type = tidyNodeGetType(node);
    return type == TidyNode_Start || type == TidyNode_StartEnd;
}

bool RemoteSource(const char* value) { return value && strncasecmp(value, "cid:", 4) != 0; }

// The image test on libtidy's tree, before the clean-up can drop images.
bool TidyIncludesRemoteImages(TidyDoc doc) {
    TidyNode root = tidyGetRoot(doc);
    TidyNode node = tidyGetChild(root);
    while (node) {
        if (IsTidyElement(node)) {
            ctmbstr name = tidyNodeGetName(node);
            if (name && strcasecmp(name, "img") == 0) {
                for (TidyAttr attr = tidyAttrFirst(node); attr; attr = tidyAttrNext(attr)) {
                    ctmbstr attr_name = tidyAttrName(attr);
                    if (!attr_name || strcasecmp(attr_name, "src") != 0) continue;
                    if (RemoteSource(tidyAttrValue(attr))) return true;
                    break;  // only the first src
                }
            }
        }
        if (TidyNode child = tidyGetChild(node)) {
            node = child;
            continue;
        }
        while (node && node != root && !tidyGetNext(node)) node = tidyGetParent(node);
        node = node && node != root ? tidyGetNext(node) : nullptr;
    }
    return false;
}

STATUS RunPass(html_tree_pass pass, html_import_context* context, html_node* root, html_source_kind kind) {
    return pass ? pass(context, root, kind) : NOERROR;
}

// The calls into libtidy that may take memory, each run with the
// allocator's escape armed.
struct tidy_steps {
    tidy_allocator* allocator;
    tidy_feed* feed;
    TidyDoc doc;
    DWORD* unknown_elements;  // counted by the message callback
    TidyInputSource input;
    bool ready;
};

void TIDY_CALL DropByte(void*, byte) {}
// libtidy writes its reports to the standard error stream unless told
// otherwise; the import keeps none of them.
TidyOutputSink dropped_reports = {nullptr, DropByte};

void CreateStep(void* data) {
    tidy_steps* s = static_cast<tidy_steps*>(data);
    s->doc = tidyCreateWithAllocator(&s->allocator->base);
    if (s->doc) {
        tidySetErrorSink(s->doc, &dropped_reports);
        tidySetAppData(s->doc, s->unknown_elements);
    }
    s->ready = !TidyRefused(s->allocator) && PinOptions(s->doc) &&
               tidyInitSource(&s->input, s->feed, FeedByte, UngetFeedByte, FeedEnded) == yes;
}

void ParseStep(void* data) {
    tidy_steps* s = static_cast<tidy_steps*>(data);
    tidyParseSource(s->doc, &s->input);
}

void CleanStep(void* data) { tidyCleanAndRepair(static_cast<tidy_steps*>(data)->doc); }

STATUS RunPasses(html_import_context* context, html_node* root, html_source_kind kind, bool word2000) {
    const html_parse_passes& p = html_parse_pass_slots;
    STATUS status = NOERROR;
    // The Word 2000 rules give back the class and style that libtidy's
    // clean-up took, so that the passes see the elements as written: a
    // styled division is no bare one to raise.
    if (word2000) status = RunPass(p.word2000_rules, context, root, kind);
    if (status == NOERROR && kind == HTML_SOURCE_MEMORY) status = RunPass(p.nested_div_p, context, root, kind);
    // The three table and line-break passes walk the tree once when they
    // are the system's own.
    if (p.clean_tgroup == CleanTGROUP && p.strip_trailing_br == StripTrailingBR && p.clean_row_span == CleanRowSpan) {
        if (status == NOERROR) status = CleanTablesAndBreaks(context, root, kind);
    } else {
        if (status == NOERROR) status = RunPass(p.clean_tgroup, context, root, kind);
        if (status == NOERROR) status = RunPass(p.strip_trailing_br, context, root, kind);
        if (status == NOERROR) status = RunPass(p.clean_row_span, context, root, kind);
    }
    if (status == NOERROR && kind == HTML_SOURCE_FILE) status = RunPass(p.clean_form_and_input, context, root, kind);
    if (status == NOERROR && ParseSwitches().clean) status = RunPass(p.space_after_span, context, root, kind);
    return status;
}

// Pool copy of a non-empty property value; null when absent, empty or
// refused.
char* PropertyCopy(html_import_context* context, const char* key) {
    char value[PROPERTY_BUFFER_SIZE];
    if (!context->properties || !ExtractPropertySized(context->properties, key, value, sizeof value) || !value[0])
        return nullptr;
    return POOL_COPY(context->session, value, 0);
}

// The pass-thru HTML of a rich-text import marked before it is read.
STATUS MarkPassthru(html_import_context* context, body_context* body) {
    char value[PROPERTY_BUFFER_SIZE];
    if (!context->properties ||
        !ExtractPropertySized(context->properties, "MarkPassthruHTML=", value, sizeof value) ||
        strcasecmp(value, "Yes") != 0)
        return NOERROR;
    context->passthru_start = PropertyCopy(context, "PassthruHTMLStart=");
    context->passthru_end = PropertyCopy(context, "PassthruHTMLEnd=");
    STATUS status = STATUS_OUT_OF_MEMORY;
    if (context->passthru_start && context->passthru_end) {
        // Only a lack of memory stops the import: a partly marked list
        // would import wrongly.
        if (EncodePassthruHTML(context->session, body, context->passthru_start, context->passthru_end) !=
            STATUS_OUT_OF_MEMORY)
            status = NOERROR;
    }
    POOL_FREE(context->session, context->passthru_start);
    POOL_FREE(context->session, context->passthru_end);
    context->passthru_start = context->passthru_end = nullptr;
    return status;
}

STATUS TakeDocLinkText(html_import_context* context) {
    char text[HTML_DOCLINK_TEXT_MAX + 1];
    ReadDocLinkText(text);
    if (context->doclink_text) {
        POOL_FREE(context->session, context->doclink_text);
        context->doclink_text = nullptr;
    }
    if (!text[0]) return NOERROR;
    context->doclink_text = POOL_COPY(context->session, text, 0);
    if (!context->doclink_text) return STATUS_OUT_OF_MEMORY;
    return NOERROR;
}

void DropDocLinkText(html_import_context* context) {
    POOL_FREE(context->session, context->doclink_text);
    context->doclink_text = nullptr;
}

// What one parse holds until it ends.
struct parse_run {
    html_import_context* context = nullptr;
    html_input_stream* in = nullptr;
    html_lexer* lexer = nullptr;
    html_node* root = nullptr;
    fed_input input;
    TidyDoc doc = nullptr;
    DWORD unknown_elements = 0;  // errors of elements libtidy dropped
    tidy_allocator allocator = {};
    bool allocator_ready = false;

    void ReleaseTidy() {
        // Every block libtidy holds for the document came from the
        // allocator, which frees them all at once: the document is not
        // taken apart block by block (after an escape its structures may
        // be half made as well).
        doc = nullptr;
        if (allocator_ready) {
            trace.reserve_used = static_cast<DWORD>(allocator.reserve_used);
            trace.tidy_peak = static_cast<DWORD>(allocator.peak_bytes);
            trace.escaped = allocator.escaped;
            trace.past_reserve = allocator.past_reserve;
            DoneTidyAllocator(&allocator);
        }
        allocator_ready = false;
    }
    // Gives up: nothing of the parse stays in the context.
    void FreeInput() {
        MemFree(input.bytes);
        input.bytes = nullptr;
        input.length = input.capacity = 0;
    }
    // A lack of memory is told by its status alone: a library inside a
    // server writes to no stream of the process.
    STATUS Fail(STATUS status) {
        if (status == STATUS_HTML_TOO_LARGE) Tell(kTooLargeMessage);
        if (status == STATUS_HTML_TOO_COMPLEX) Tell(kTooComplexMessage);
        ReleaseTidy();
        FreeInput();
        FreeHtmlTree(root);
        root = nullptr;
        ClearWord2000Notes();
        FreeInputStream(in);
        in = nullptr;
        FreeLexer(lexer);
        lexer = nullptr;
        return status;
    }
};

STATUS Parse(const source_spec& source, const char* options, html_import_context* context) {
    trace = {};
    InitHTMLExtract(1);
    InitHTMLExtract(0);
    ApplyParseOptionWords(options);
    if (source.kind == HTML_SOURCE_MEMORY)
        SelectMemoryTextEncoding(context->properties, options);
    else
        SelectFileEncoding(options);
    if (source.kind == HTML_SOURCE_BODY_CONTEXT) {
        STATUS status = MarkPassthru(context, source.body);
        if (status != NOERROR) return status;
    }
    if (source.kind == HTML_SOURCE_MEMORY) {
        STATUS status = TakeDocLinkText(context);
        if (status != NOERROR) return status;
    }
    const bool memory = source.kind == HTML_SOURCE_MEMORY;
    if ((source.kind == HTML_SOURCE_FILE && !source.file) || (source.kind == HTML_SOURCE_BODY_CONTEXT && !source.body) ||
        (memory && !source.text))
        return STATUS_NOT_OPENED;

    // A parse left in the context (a context used again) goes first.
    if (context->document || context->lexer) {
        FreeHtmlTree(context->document);
        FreeLexer(context->lexer);
        context->document = nullptr;
        context->lexer = nullptr;
    }
    parse_run run;
    run.context = context;
    Clock::time_point start = Clock::now();
    run.in = OpenSource(source);
    if (!run.in) return run.Fail(STATUS_OUT_OF_MEMORY);
    // The lexer counts the byte source's warnings and later holds the texts.
    run.lexer = NewLexer(run.in);
    if (!run.lexer) return run.Fail(STATUS_OUT_OF_MEMORY);
    if (ReadInput(run.in, &run.input) != NOERROR) return run.Fail(STATUS_OUT_OF_MEMORY);
    FreeInputStream(run.in);
    run.in = nullptr;
    trace.measure_seconds = Since(start);
    const size_t fed = run.input.length;
    trace.fed_bytes = static_cast<DWORD>(fed);
    trace.nesting = run.input.nesting;
    if (run.input.over_cap) return run.Fail(STATUS_HTML_TOO_LARGE);
    if (run.input.nesting > HTML_NESTING_LIMIT) {
        AddInLogMessageText("HTML import: the page nests elements more than %ld deep; it is not imported",
                            NOERROR, HTML_NESTING_LIMIT);
        return run.Fail(STATUS_INTERRUPTED);
    }
    if (InitTidyAllocator(&run.allocator, fed) != NOERROR) return run.Fail(STATUS_OUT_OF_MEMORY);
    run.allocator_ready = true;
    run.allocator.budget = HtmlTidyBudget(fed);

    tidy_feed feed = {};
    feed.bytes = run.input.bytes;
    feed.length = run.input.length;
    feed.allocator = &run.allocator;
    tidy_steps steps = {};
    steps.allocator = &run.allocator;
    steps.feed = &feed;
    steps.unknown_elements = &run.unknown_elements;
    bool ready = RunTidyStep(&run.allocator, CreateStep, &steps) && steps.ready;
    run.doc = steps.doc;
    if (ready && !TidyRefused(&run.allocator)) {
        trace.tidy_called = 1;
        start = Clock::now();
        RunTidyStep(&run.allocator, ParseStep, &steps);
        trace.parse_seconds = Since(start);
    }
    run.FreeInput();
    const bool xml = ParseSwitches().xml_input != 0;
    bool word2000 = false;
    if (ready && !TidyRefused(&run.allocator) && !run.allocator.panicked && !xml) {
        if (memory && !OSGetEnvironmentLong("OstrelNoImageSkip") && TidyIncludesRemoteImages(run.doc)) {
            Tell(kRemoteImagesMessage);
            DropDocLinkText(context);
            return run.Fail(STATUS_IMAGES_SKIPPED);
        }
        const bool word2000_page = IsWord2000Page(run.doc);
        trace.word2000_page = word2000_page ? 1 : 0;
        if (memory) context->word2000_document = word2000_page ? 1 : 0;
        word2000 = word2000_page && ParseSwitches().word2000;
        // Sections libtidy's Word 2000 clean-up would crash on: the page is
        // cleaned as any other.
        if (word2000 && !Word2000SectionsPrunable(run.doc)) {
            if (tidyOptSetBool(run.doc, TidyWord2000, no) != yes) return run.Fail(STATUS_BAD_ARGUMENT);
            word2000 = false;
        }
        if (word2000) {
            // Noted before the clean-up takes them; found again by address.
            NoteWord2000Page(run.doc, source.kind != HTML_SOURCE_FILE);
            run.allocator.hold_frees = 1;
        }
        start = Clock::now();
        RunTidyStep(&run.allocator, CleanStep, &steps);
        trace.clean_seconds = Since(start);
    }
    if (run.allocator.over_budget) return run.Fail(STATUS_HTML_TOO_COMPLEX);
    if (run.allocator.failed || run.allocator.escaped) return run.Fail(STATUS_OUT_OF_MEMORY);
    if (!ready) return run.Fail(STATUS_BAD_ARGUMENT);
    if (run.allocator.panicked) {
        Tell(kPanicMessage);
        return run.Fail(STATUS_INTERRUPTED);
    }
    const DWORD errors = tidyErrorCount(run.doc);
    trace.tidy_errors = errors > run.unknown_elements ? errors - run.unknown_elements : 0;
    trace.tidy_warnings = tidyWarningCount(run.doc);

    // The copy reads texts through a buffer from the same allocator.
    html_copy_options copy = {};
    copy.allocator = &run.allocator.base;
    copy.copied = word2000 ? Word2000NodeCopied : nullptr;
    copy.refusals = &run.allocator;
    // No page reaches this bound today: every node of libtidy's tree is a
    // block of at least 80 bytes held against its budget, so the tree has
    // at most about 3.2 nodes per byte and 26,000 more. It stays as the
    // copy's own bound should libtidy's budget change.
    copy.node_limit = fed > (SIZE_MAX - HTML_NODES_BASE) / HTML_NODES_PER_BYTE
                          ? 0
                          : fed * HTML_NODES_PER_BYTE + HTML_NODES_BASE;
    start = Clock::now();
    context->lexer = run.lexer;
    STATUS status = CopyTidyTree(run.doc, context, &run.root, &copy);
    context->lexer = nullptr;
    if (run.allocator.over_budget) status = STATUS_HTML_TOO_COMPLEX;
    else if (status == NOERROR && TidyRefused(&run.allocator)) status = STATUS_OUT_OF_MEMORY;
    if (status != NOERROR) return run.Fail(status);
    run.ReleaseTidy();

    if (!CheckHtmlTree(run.root, run.lexer->length)) {
        Tell(kPanicMessage);
        return run.Fail(STATUS_INTERRUPTED);
    }
    if (!xml) {
        context->lexer = run.lexer;
        status = RunPasses(context, run.root, source.kind, word2000);
        context->lexer = nullptr;
        if (status != NOERROR) return run.Fail(status);
        if (!CheckHtmlTree(run.root, run.lexer->length)) {
            Tell(kPanicMessage);
            return run.Fail(STATUS_INTERRUPTED);
        }
    }
    trace.copy_seconds = Since(start);
    html_parse_process_totals& totals = ParseProcessTotals();
    totals.errors += trace.tidy_errors;
    totals.warnings += trace.tidy_warnings + run.lexer->warnings;

    context->lexer = run.lexer;
    context->document = run.root;
    return NOERROR;
}

}  // namespace

html_parse_passes html_parse_pass_slots = {NestedDivP,   Word2000Rules,     CleanTGROUP,   StripTrailingBR,
                                            CleanRowSpan, CleanFormAndInput, SpaceAfterSpan};

const html_parse_trace& LastParseTrace() { return trace; }

size_t HtmlTidyBudget(size_t fed) {
    if (fed > (SIZE_MAX - HTML_TIDY_BYTES_BASE) / HTML_TIDY_BYTES_PER_BYTE) return 0;
    return fed * HTML_TIDY_BYTES_PER_BYTE + HTML_TIDY_BYTES_BASE;
}

STATUS LoadAndParseHTML(const char* path, const char* options, html_import_context* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    source_spec source = {};
    source.kind = HTML_SOURCE_FILE;
    // Opened only after the switches are read, as the other sources are.
    FILE* file = path ? fopen(path, "rb") : nullptr;
    source.file = file;
    STATUS status = Parse(source, options, context);
    if (file) fclose(file);
    return status;
}

STATUS LoadAndParseHTMLFromBodyContext(body_context* source_body, body_context* companion, const char* options,
                                       html_import_context* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    source_spec source = {};
    source.kind = HTML_SOURCE_BODY_CONTEXT;
    source.body = source_body;
    source.companion = companion;
    return Parse(source, options, context);
}

STATUS LoadAndParseHTMLInline(const char* text, DWORD length, const char* options, html_import_context* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    source_spec source = {};
    source.kind = HTML_SOURCE_MEMORY;
    source.text = reinterpret_cast<const BYTE*>(text);
    source.length = length;
    return Parse(source, options, context);
}

int IncludesRemoteImages(const html_node* node) {
    if (!node) return 0;
    const html_node* stop = node->parent;
    const html_node* at = node;
    while (at) {
        if (IsHtmlElement(at) && at->element && strcasecmp(at->element, "img") == 0) {
            const html_attr* src = FindHtmlAttr(at, "src");
            if (src && RemoteSource(src->value)) return 1;
        }
        if (at->content) {
            at = at->content;
            continue;
        }
        while (at && at != stop && !at->next) at = at->parent;
        if (!at || at == stop) break;
        at = at->next;
    }
    return 0;
}

void InitHTMLExtract(int build) {
    if (build) {
        InitTags();
        InitEntities();
        return;
    }
    ResetPerRunParseSwitches();
}

void DeInitHTMLExtract() {
    FreeEntities();
    FreeTags();
}

void FatalError(const char* message) { AddInLogMessageText("Fatal error: %s", NOERROR, message ? message : ""); }

void* ClearMemory(void* block, size_t length) {
    if (block && length) memset(block, 0, length);
    return block;
}
