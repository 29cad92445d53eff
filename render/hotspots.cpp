#include "render/hotspots.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/database_access.h"
#include "core/item.h"
#include "core/lmbcs_characters.h"
#include "core/pool.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "core/attachment_extract.h"
#include "platform/database.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "render/element_attributes.h"
#include "render/file_names.h"
#include "render/generation_context.h"
#include "render/layers_links.h"
#include "render/note_identity.h"
#include "render/output_buffer.h"
#include "render/record_walk.h"
#include "render/section_bars.h"
#include "render/tag_stack.h"
#include "render/text_runs.h"
#include "render/url_text.h"
#include "render/xml_stream.h"

namespace {

constexpr WORD kText = 0xFF85;
constexpr WORD kBidiText = 0xFFE4;
constexpr WORD kBegin = 0xDD;
constexpr WORD kEnd = 0xDE;
constexpr WORD kHotspotBegin = 0xFFA9;
constexpr WORD kV4HotspotBegin = 0xFFAD;
constexpr WORD kHotspotEnd = 0xAA;
constexpr WORD kV4HotspotEnd = 0xAE;
constexpr WORD kContinuationEnd = 0x7F;
constexpr WORD kLinkData = 0xFFF6;
constexpr WORD kTarget = 0xFFF2;
constexpr WORD kIDName = 0xFF7A;
constexpr WORD kEvent = 0xFFF9;
constexpr WORD kScriptPart = 0xFFDC;
constexpr WORD kDocLink = 0xFF91;
constexpr WORD kDocLink2 = 0xFF92;
constexpr WORD kTitleBar = 0xFFAC;
constexpr WORD kTableEnd = 0xA5;
constexpr WORD kNestedTableEnd = 0xD1;

// Hotspot types and flags of the begin record.
constexpr WORD kPopup = 1;
constexpr WORD kLinkHotspot = 2;
constexpr WORD kAttachment = 4;
constexpr WORD kLink = 11;
constexpr WORD kNoAnchor = 12;
constexpr WORD kNoAnchor2 = 13;
constexpr WORD kPopup2 = 22;
constexpr DWORD kFlagDocLinkInside = 0x01;
constexpr DWORD kFlagFormula = 0x10;
constexpr DWORD kFlagURL = 0x1000;
constexpr DWORD kFlagPopupForm = 0x40000;
constexpr DWORD kFlagEvents = 0x200000;
constexpr WORD kJavaScript = 4;

constexpr DWORD kTextLength = 4095;  // URLs and pop-up texts
constexpr DWORD kTextHeader = 8;
constexpr const char* kCloseAnchor = "</a>";

const char* const kEventNames[] = {"OnClick",   "OnClick",    "OnDblClick", "OnMouseDown", "OnMouseUp", "OnMouseOver",
                                   "OnMouseMove", "OnMouseOut", "OnKeyPress", "OnKeyDown", "OnKeyUp", "OnFocus",
                                   "OnBlur",    "OnLoad",     "OnUnload",   "Header",      "OnSubmit",  "OnReset",
                                   "OnChange",  "OnError",    "OnHelp",     "OnSelect"};

bool IsHotspotEnd(WORD signature) {
    return signature == kHotspotEnd || signature == kV4HotspotEnd || signature == kContinuationEnd;
}

bool IsDocLink(WORD signature) { return signature == kDocLink || signature == kDocLink2; }

bool IsText(WORD signature) { return signature == kText || signature == kBidiText; }

// length bytes at offset of the record, when the record holds them.
const char* Field(const record_storage* node, DWORD offset, DWORD length) {
    if (!node->data || offset > node->length || length > node->length - offset) return nullptr;
    return reinterpret_cast<const char*>(node->data) + offset;
}

bool AnchorOpen(const html_generation_context* context) { return TagOnXMLStack(context, 0, kCloseAnchor, 0); }

// Text escaped for markup (attributeMode drops line breaks), in pieces the
// escaper takes, each ending on a whole character.
STATUS AppendEscaped(html_generation_context* context, const char* text, DWORD length, DWORD attributeMode) {
    STATUS status = NOERROR;
    while (length && status == NOERROR) {
        DWORD piece = WholeCharacterBytes(reinterpret_cast<const BYTE*>(text), length, 0xFFFF);
        if (!piece) piece = length < 0xFFFF ? length : 0xFFFF;
        status = CopyTranslatedText(context, text, static_cast<WORD>(piece), nullptr, attributeMode, 0, 0);
        text += piece;
        length -= piece;
    }
    return status;
}

// Text for a string of a script inside a double-quoted attribute: the
// script's own escapes first (the escaper then writes the quotes as
// entities); multi-byte characters are kept whole.
std::string ScriptString(const char* text, size_t length) {
    std::string out;
    for (size_t pos = 0; pos < length;) {
        const DWORD n = LmbcsCharacterBytes(reinterpret_cast<const BYTE*>(text + pos), static_cast<DWORD>(length - pos));
        if (n > 1) {
            out.append(text + pos, n);
            pos += n;
            continue;
        }
        const char c = text[pos++];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\'': out += "\\'"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\0': out += "\\n"; break;
        default: out += c; break;
        }
    }
    return out;
}

// The text of a NUL-terminated text stored in a record's data: up to its
// NUL, or the whole data when it has none.
DWORD TextBeforeNul(const char* text, DWORD length) {
    const void* nul = text ? std::memchr(text, 0, length) : nullptr;
    return nul ? static_cast<DWORD>(static_cast<const char*>(nul) - text) : length;
}

// The text of a formula's result, or the formula itself when it does not
// compile or evaluate; either way capped as URLs and pop-up texts are. The
// formula itself is evaluated whole (the evaluation bounds it).
std::string FormulaOrText(html_generation_context* context, const char* text, DWORD length, bool formula) {
    std::string result;
    if (!text) return result;
    length = TextBeforeNul(text, length);
    if (!formula || !EvaluateFormulaText(context, text, static_cast<WORD>(length < 0xFFFF ? length : 0xFFFF),
                                         &result))
        result.assign(text, length);
    if (result.size() > kTextLength)
        result.resize(WholeCharacterBytes(reinterpret_cast<const BYTE*>(result.data()),
                                          static_cast<DWORD>(result.size()), kTextLength));
    return result;
}

class HotspotWriter {
public:
    HotspotWriter(html_generation_context* context, WORD stopSignature, WORD depth)
        : c_(context), stop_(stopSignature), depth_(depth), pushes_(context->tag_pushes) {}
    STATUS Walk();

private:
    record_storage* EndOf(record_storage* begin) const;
    record_storage* BeginOf(record_storage* node) const;
    bool InRange(const record_storage* node) const { return InRenderRange(c_, node); }
    bool Level() const;
    void Content(record_storage* node);
    void Begin(record_storage* node);
    void RaiseDepth();
    bool ReadBegin(const record_storage* node, WORD* type, DWORD* flags, const char** data, WORD* length) const;
    void OlderBegin(record_storage* node);
    bool Finish(record_storage* end);
    void SkipToEnd(record_storage* begin);

    void Put(const char* text) {
        if (status_ == NOERROR) status_ = AppendOutputString(c_, text);
    }
    void Escaped(const char* text, DWORD length, DWORD attributeMode = 1) {
        if (status_ == NOERROR) status_ = AppendEscaped(c_, text, length, attributeMode);
    }
    void Url(const char* text, DWORD length, DWORD flags) {
        if (status_ == NOERROR) status_ = AppendURLText(c_, text, length, flags);
    }
    void PushAnchor() {
        PushXMLStack(c_, 0, kCloseAnchor);
        anchor_ = true;
    }
    std::string EventName(WORD kind) const;

    void AttributeList(record_storage* from);
    void Attributes(record_storage* from);
    void Target(const record_storage* node);
    void UrlLink(record_storage* begin, const char* url, DWORD length, bool formula);
    bool HostUrl(const std::string& url);
    void DocLinkInside(record_storage* begin);
    void Events(record_storage* begin);
    bool WikiLink(record_storage* begin);
    void Popup(record_storage* begin, WORD type, DWORD flags, const char* data, WORD length);
    bool Attachment(record_storage* begin, const char* data, WORD length);
    void AttachmentLink(const std::string& internal);
    void DiskAttachment(const std::string& internal, const std::string& external);
    void AttachmentGraphicAndText(const std::string& external);
    void LinkRecord(record_storage* node);
    void DocLinkRecord(record_storage* node, bool withAttributes);
    void CloseDocLinkTag();

    html_generation_context* c_;
    WORD stop_;
    WORD depth_;
    DWORD pushes_;  // the tag stack's push count where the hotspot began
    STATUS status_ = NOERROR;
    bool anchor_ = false;  // an anchor was written in this hotspot
    DWORD current_note_ = 0;
    bool target_seen_ = false;
    bool done_ = false;
};

// The hotspot end that closes the hotspot begun at begin, or null.
record_storage* HotspotWriter::EndOf(record_storage* begin) const {
    for (record_storage* node = begin ? begin->next : nullptr; InRange(node); node = node->next)
        if (IsHotspotEnd(node->signature)) return node;
    return nullptr;
}

// The hotspot begin that a link record belongs to (its attributes are the
// records after it), or the record itself when none stands before it.
record_storage* HotspotWriter::BeginOf(record_storage* node) const {
    for (record_storage* before = node->prev; before; before = before->prev) {
        if (before->signature == kV4HotspotBegin || before->signature == kHotspotBegin) return before;
        if (IsHotspotEnd(before->signature)) break;
    }
    return node;
}

// The level end test after a content call.
bool HotspotWriter::Level() const {
    const record_storage* cursor = c_->current_record;
    return stop_ != 0 && depth_ != 0 && cursor && cursor->prev && cursor->prev->signature == kEnd &&
           RecordConstruct(cursor->prev) == stop_;
}

void HotspotWriter::Content(record_storage* node) {
    status_ = ProcessXMLStream(c_, stop_, static_cast<WORD>(depth_ + 1), 0);
    // A writer always moves on.
    if (c_->current_record == node) c_->current_record = node->next;
    if (status_ == NOERROR && Level()) done_ = true;
}

STATUS HotspotWriter::Walk() {
    RenderTrace("PXMLH - IN");
    c_->attachment_in_hotspot = 0;
    while (status_ == NOERROR && !done_ && InRange(c_->current_record)) {
        record_storage* node = c_->current_record;
        switch (node->signature) {
        case kHotspotEnd:
        case kV4HotspotEnd:
        case kContinuationEnd:
            Finish(node);
            done_ = true;
            break;
        case kTableEnd:
        case kNestedTableEnd:
        case SIG_CD_TABLECELL:
        case SIG_CD_NESTEDTABLECELL:
            // Nested tables are the content calls' own: an end or a cell
            // met here belongs to the table the hotspot began in, whose
            // writer goes on with it. The anchor closes with the cell.
            if (depth_ && (node->signature == kTableEnd || node->signature == kNestedTableEnd ||
                           c_->table_level != 0)) {
                done_ = true;
                break;
            }
            c_->current_record = node->next;
            break;
        case 0x81:
        case 0x83:
        case 0x99:
        case 0xA3:
        case 0xA6:
        case 0xCF:
        case 0xFF82:
        case 0xFFFB:
            Content(node);
            break;
        case kText:
        case kBidiText:
            if (node->length == kTextHeader)
                c_->current_record = node->next;
            else
                Content(node);
            break;
        case kBegin:
            if (IsDocLink(RecordConstruct(node)))
                c_->current_record = node->next;
            else
                Content(node);
            break;
        case kEnd:
            if (!IsDocLink(RecordConstruct(node))) {
                done_ = true;
                break;
            }
            c_->current_record = node->next;
            break;
        case kDocLink:
        case kDocLink2:
            DocLinkRecord(node, false);
            break;
        case kV4HotspotBegin:
            Begin(node);
            break;
        case kHotspotBegin:
            OlderBegin(node);
            break;
        case kLinkData:
            LinkRecord(node);
            break;
        case kTitleBar:
            status_ = ProcessXMLSectionBar(c_, depth_, 1);
            if (c_->current_record == node) c_->current_record = node->next;
            break;
        default:
            c_->current_record = node->next;
            break;
        }
    }
    RenderTrace("PXMLH - OUT");
    return status_;
}

// Hotspot end: lists opened inside the hotspot close (one it began in goes
// on after it, with the rest of its paragraph), the depth comes down, the anchor and the
// section bodies of this depth close, the cursor moves past the end (and an
// END after it).
bool HotspotWriter::Finish(record_storage* end) {
    RenderTrace("PXMLH - #5");
    for (bool popped = true; popped && status_ == NOERROR;) {
        popped = false;
        for (const char* list : {"</ul>", "</ol>"}) {
            if (TagOnXMLStackSince(c_, 0, list, pushes_) &&
                TagOnXMLStackBefore(c_, 0, list, "</div>", "</p>", "</blockquote>") &&
                TagOnXMLStackBefore(c_, 0, list, "</td>", "</th>", nullptr) &&
                PopXMLStack(c_, 0, list, 1, 1, 0, 0, 0, &status_))
                popped = true;
        }
    }
    if (status_ == NOERROR) status_ = WriteSectionClosingRules(c_);
    if (c_->section_stack_id < GENERATION_SECTION_BARS) c_->section_bars[c_->section_stack_id] = nullptr;
    // A section's body was stacked under the depth of its own hotspot; a
    // link, button or pop-up inside the body is one deeper.
    const WORD own = c_->section_stack_id;
    if (c_->section_stack_id > 0) --c_->section_stack_id;
    // A paragraph break inside the link may have closed it already; a pop
    // of a text that is not stacked would empty the whole stack.
    if (anchor_ && status_ == NOERROR) PopXMLStack(c_, 0, kCloseAnchor, 1, 1, 0, 0, 0, &status_);
    if ((c_->options2 & OPT2_SECTIONS_IN_CSS) && !c_->attachment_in_hotspot) {
        while (status_ == NOERROR && own != 0 && TagOnXMLStackWithID(c_, 0, "</div>", 0) == own)
            if (!PopXMLStack(c_, 0, "</div>", 1, 1, 0, 0, 0, &status_)) break;
    }
    c_->attachment_in_hotspot = 0;
    c_->in_link = 0;
    record_storage* next = end ? end->next : nullptr;
    if (next && next->signature == kEnd && InRange(next)) next = next->next;
    c_->current_record = next;
    return true;
}

// Skips the hotspot's records up to its end, where the end steps run; with
// no end the walk goes on after the begin record.
void HotspotWriter::SkipToEnd(record_storage* begin) {
    record_storage* end = nullptr;
    for (record_storage* node = begin->next; InRange(node); node = node->next)
        if (node->signature == kHotspotEnd) {
            end = node;
            break;
        }
    if (!end) {
        c_->current_record = begin->next;
        return;
    }
    Finish(end);
    done_ = true;
}

std::string HotspotWriter::EventName(WORD kind) const {
    std::string name = kind < sizeof kEventNames / sizeof kEventNames[0] ? kEventNames[kind] : kEventNames[0];
    // XHTML attribute names are lower case.
    if (c_->flavour != FLAVOUR_HTML)
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return name;
}

void HotspotWriter::Target(const record_storage* node) {
    WORD length = 0;
    if (!RecordWord(node, 4, &length)) return;
    const char* name = Field(node, sizeof(CDTARGET), length);
    if (!name) return;
    target_seen_ = true;
    Put(" target=\"");
    Escaped(name, TextBeforeNul(name, length));
    Put("\"");
}

// The target and id/class attributes of the records after from, up to the
// hotspot's end.
void HotspotWriter::AttributeList(record_storage* from) {
    for (record_storage* node = from->next; status_ == NOERROR && InRange(node) && !IsHotspotEnd(node->signature);
         node = node->next) {
        if (node->signature == kTarget)
            Target(node);
        else if (node->signature == kIDName)
            status_ = CalculateXMLIDName(node, c_, nullptr);
    }
}

void HotspotWriter::Attributes(record_storage* from) {
    AttributeList(from);
    Put(">");
}

// Asks the host for the URL's target; true when it gave one, which is then
// written.
bool HotspotWriter::HostUrl(const std::string& url) {
    if (!(c_->options1 & OPT1_LINK_EVENT_URL) || !c_->chunk) return false;
    std::string text = url;
    c_->chunk->RaiseQueryLinkData(nullptr, 0, 2, &text[0], nullptr, nullptr, nullptr, nullptr, nullptr);
    const char* answer = c_->chunk->event_slots[0];
    if (!answer) return false;
    Put("<a href=\"");
    Url(answer, static_cast<DWORD>(std::strlen(answer)), URL_TEXT_PATH);
    Put("\"");
    return true;
}

// A URL hotspot's anchor; an empty URL still links (to the page itself).
void HotspotWriter::UrlLink(record_storage* begin, const char* data, DWORD length, bool formula) {
    const std::string url = FormulaOrText(c_, data, length, formula);
    if (!HostUrl(url)) {
        Put("<a href=\"");
        Url(url.data(), static_cast<DWORD>(url.size()), URL_TEXT_PATH);
        Put("\"");
    }
    c_->in_link = 1;
    PushAnchor();
    Attributes(begin);
}

// Ends a doc link's start tag whose attributes are written.
void HotspotWriter::CloseDocLinkTag() {
    if (current_note_ && !target_seen_) Put(" target=\"_self\"");
    Put(">");
}

// A link carried by a doc-link record inside the hotspot: the first doc
// link opens the anchor, the hotspot's texts are its text.
void HotspotWriter::DocLinkInside(record_storage* begin) {
    record_storage* end = EndOf(begin);
    bool opened = false;
    for (record_storage* node = begin->next; status_ == NOERROR && InRange(node) && node != end; node = node->next) {
        if (!opened && (IsDocLink(node->signature) || node->signature == kLinkData)) {
            record_storage* cursor = c_->current_record;
            c_->current_record = node;
            RenderTrace("PXMLH - About to ProcessXMLDoclink #2");
            status_ = ProcessXMLDoclink(c_, stop_, depth_, 0, &current_note_);
            c_->current_record = cursor;
            if (status_ == NOERROR && OutputEndsWith(c_, ">", false)) TruncateOutput(c_, 1);
            opened = status_ == NOERROR;
        } else if (opened && node->signature == kTarget) {
            Target(node);
        } else if (opened && node->signature == kIDName) {
            status_ = CalculateXMLIDName(node, c_, nullptr);
        }
    }
    if (opened) CloseDocLinkTag();
    for (record_storage* node = begin->next; status_ == NOERROR && InRange(node) && node != end;) {
        if (!IsText(node->signature)) {
            node = node->next;
            continue;
        }
        c_->current_record = node;
        status_ = ProcessXMLText(c_, kV4HotspotBegin, 0);
        node = c_->current_record == node ? node->next : c_->current_record;
    }
    if (opened) Put(kCloseAnchor);
    // The end's bookkeeping, so that the depth and the link state do not
    // outlive the hotspot.
    if (c_->section_stack_id > 0) --c_->section_stack_id;
    c_->in_link = 0;
    c_->attachment_in_hotspot = 0;
    c_->current_record = end ? end->next : nullptr;
    done_ = true;
}

void HotspotWriter::Events(record_storage* begin) {
    for (record_storage* node = begin->next; status_ == NOERROR && InRange(node) && !IsHotspotEnd(node->signature);
         node = node->next) {
        WORD kind = 0, action = 0;
        DWORD total = 0;
        if (node->signature != kEvent || !RecordWord(node, 8, &kind) || !RecordWord(node, 10, &action) ||
            !RecordDword(node, 12, &total) || action != kJavaScript)
            continue;
        if (!anchor_) {
            Put("<a href=\"\" ");
            c_->in_link = 1;
            PushAnchor();
        } else {
            Put(" ");
        }
        Put(EventName(kind).c_str());
        Put("=\"");
        DWORD left = total;
        for (record_storage* part = node->next; left && InRange(part) && part->signature == kScriptPart;
             part = part->next) {
            DWORD length = 0;
            if (!RecordDword(part, 12, &length)) continue;
            const DWORD stored = part->length > sizeof(CDBLOBPART) ? part->length - sizeof(CDBLOBPART) : 0;
            DWORD take = length < stored ? length : stored;
            if (take > left) take = left;
            Escaped(reinterpret_cast<const char*>(part->data) + sizeof(CDBLOBPART), take);
            left -= take;
        }
        if (!OutputEndsWith(c_, ";", false)) Put("; ");
        Put("return false;\"");
    }
    if (anchor_) Put(">");
}

// The wiki link of a hotspot whose first id/class record has the class
// "WikiLink" and a title; false when there is none.
bool HotspotWriter::WikiLink(record_storage* begin) {
    idname_texts texts{};
    bool found = false;
    for (record_storage* node = begin->next; InRange(node) && !IsHotspotEnd(node->signature); node = node->next) {
        if (node->signature != kIDName) continue;
        found = ReadIDNameTexts(node->data, node->length, &texts);
        break;
    }
    if (!found || texts.class_length != 8 || strncasecmp(texts.class_name, "WikiLink", 8) != 0 ||
        !texts.title_length)
        return false;
    // The resolver is kept as markup ("&amp;" between its arguments): it is
    // escaped once, below.
    std::string resolver = c_->resolve_wiki;
    for (size_t at = resolver.find("&amp;"); at != std::string::npos; at = resolver.find("&amp;", at + 1))
        resolver.replace(at, 5, "&");
    char useScript[PROPERTY_BUFFER_SIZE];
    const bool script = c_->properties &&
                        ExtractPropertySized(c_->properties, "UseJavaScript", useScript, sizeof useScript) &&
                        strcasecmp(useScript, "no") != 0;
    if (script) {
        const std::string code = "var newWin = window.open(\"" + ScriptString(resolver.data(), resolver.size()) +
                                 "\"); newWin.document.getElementsByName(\"Subject\")[0].value = \"" +
                                 ScriptString(texts.title, texts.title_length) + "\";";
        Put(c_->flavour == FLAVOUR_HTML ? "<a href=\"\" class=\"WikiLink\" onClick=\""
                                        : "<a href=\"\" class=\"WikiLink\" onclick=\"");
        Escaped(code.data(), static_cast<DWORD>(code.size()));
        Put("; return false;\">");
    } else {
        std::string url = "http:" + resolver + std::string(texts.title, texts.title_length);
        for (size_t i = resolver.size() + 6; i < url.size(); ++i)
            if (url[i] == ' ') url[i] = '+';
        Put("<a href=\"");
        Url(url.data(), static_cast<DWORD>(url.size()), 0);
        Put("\" class=\"WikiLink\" target=\"_top\">");
    }
    c_->in_link = 1;
    PushAnchor();
    return true;
}

// One hotspot deeper; the new depth has no title bar yet.
void HotspotWriter::RaiseDepth() {
    ++c_->section_stack_id;
    if (c_->section_stack_id < GENERATION_SECTION_BARS) c_->section_bars[c_->section_stack_id] = nullptr;
}

// The begin record's type, flags and data (null, with length 0, when the
// data runs past the record); false for a record too short for its fields.
bool HotspotWriter::ReadBegin(const record_storage* node, WORD* type, DWORD* flags, const char** data,
                              WORD* length) const {
    if (!RecordWord(node, 4, type) || !RecordDword(node, 8, flags) || !RecordWord(node, 12, length)) return false;
    *data = Field(node, sizeof(CDHOTSPOTBEGIN), *length);
    if (!*data) *length = 0;
    return true;
}

// 0xFFAD: raises the depth, then the link the hotspot carries.
void HotspotWriter::Begin(record_storage* node) {
    c_->current_record = node->next;
    RaiseDepth();
    WORD type = 0, length = 0;
    DWORD flags = 0;
    const char* data = nullptr;
    if (!ReadBegin(node, &type, &flags, &data, &length)) return;
    if (type == kNoAnchor || type == kNoAnchor2 || anchor_ || (c_->options3 & OPT3_SUPPRESS_LINKS)) return;
    // The text is inside an anchor already: a second one would nest.
    const bool open = AnchorOpen(c_);
    if (type == kLink && (flags & kFlagURL)) {
        // Data running past the record links to nothing.
        if (!open && data) UrlLink(node, data, length, flags & kFlagFormula);
    } else if (type == kLink && (flags & kFlagDocLinkInside)) {
        if (!open) DocLinkInside(node);
    } else if (type == kLinkHotspot && (flags & kFlagEvents)) {
        if (!open) Events(node);
    } else if (type == kLinkHotspot && (flags & kFlagFormula) && c_->resolve_wiki) {
        if (!open) WikiLink(node);
    }
}

void HotspotWriter::Popup(record_storage* begin, WORD type, DWORD flags, const char* data, WORD length) {
    if ((flags & kFlagFormula) && (flags & kFlagPopupForm)) {
        const std::string text = FormulaOrText(c_, data, length, true);
        Escaped(text.data(), static_cast<DWORD>(text.size()));
        return;
    }
    if (!(flags & kFlagPopupForm)) {
        if (!TextBeforeNul(data, length) || AnchorOpen(c_)) return;
        const std::string text = FormulaOrText(c_, data, length, flags & kFlagFormula);
        Put("<a onclick=\"return false;\" title=\"");
        Escaped(text.data(), static_cast<DWORD>(text.size()));
        Put((c_->options1 & OPT1_STANDARD_FONT_TAGS) ? "\" href=\"\">"
                                                     : "\" style=\"text-decoration: none; background: #ffffc2\">");
        PushAnchor();
        return;
    }
    if (type == kPopup) SkipToEnd(begin);
}

// 0xFFA9: the depth rises unless it follows a 0xFFAD begin; pop-ups and
// attachments.
void HotspotWriter::OlderBegin(record_storage* node) {
    c_->current_record = node->next;
    if (node->prev && node->prev->signature != kV4HotspotBegin) RaiseDepth();
    WORD type = 0, length = 0;
    DWORD flags = 0;
    const char* data = nullptr;
    if (!ReadBegin(node, &type, &flags, &data, &length)) return;
    if (type == kPopup || type == kPopup2)
        Popup(node, type, flags, data, length);
    else if (type == kAttachment)
        Attachment(node, data, length);
}

// Attachment steps; false when the hotspot was skipped.
bool HotspotWriter::Attachment(record_storage* begin, const char* data, WORD length) {
    if (c_->options3 & OPT3_SUPPRESS_ATTACHMENTS) {
        if (debug_level) AddInLogMessageText("%s", 0, "Attachment suppressed due to SuppressAttachments setting");
        SkipToEnd(begin);
        return false;
    }
    const WORD handling = c_->attachment_handling;
    if (c_->mime_mode && c_->out_file && handling != 2 && handling != 4) {
        SkipToEnd(begin);
        return false;
    }
    if (!data || !length) return true;
    // The internal name, a NUL, the stored name: neither read past the data.
    const char* nul = static_cast<const char*>(std::memchr(data, 0, length));
    const std::string internal(data, nul ? static_cast<size_t>(nul - data) : length);
    std::string external;
    if (nul) {
        const char* start = nul + 1;
        const size_t left = length - static_cast<size_t>(start - data);
        const char* end = static_cast<const char*>(std::memchr(start, 0, left));
        external.assign(start, end ? static_cast<size_t>(end - start) : left);
    }
    if (handling != 1 && handling != 2 && handling != 4) return true;
    c_->attachment_in_hotspot = 1;
    if (c_->options5 & OPT5_PRESET) {
        Put("<i>(");
        // The quote goes with the message, so that its blank is not the
        // last of a text (which the escaper would make hard).
        const std::string lead = std::string(c_->see_attached_msg ? c_->see_attached_msg : "See attached file: ") + "'";
        Escaped(lead.data(), static_cast<DWORD>(lead.size()), 0);
        Escaped(external.data(), static_cast<DWORD>(external.size()), 0);
        Put("')</i>");
        return true;
    }
    if (handling == 1) {
        AttachmentLink(internal);
    } else if (handling == 2) {
        DiskAttachment(internal, external);
    } else {
        Put("<a name=\"");
        Escaped(external.data(), static_cast<DWORD>(external.size()));
        Put("\"></a>");
        AttachmentGraphicAndText(external);
    }
    return true;
}

// The default link: the web server's path of the attachment.
void HotspotWriter::AttachmentLink(const std::string& internal) {
    std::string base;
    if (c_->inplace_attachment_url_directory) {
        base = c_->inplace_attachment_url_directory;
    } else {
        base = std::string("/") + (c_->item && c_->item->database ? c_->item->database : "");
        char data[MAXPATH + 1] = {0};
        OSGetDataDirectory(data);
        const size_t n = std::strlen(data);
        if (n && base.size() >= n && strncasecmp(base.c_str(), data, n) == 0)
            base.erase(0, n);
        else if (n && base.size() > n && strncasecmp(base.c_str() + 1, data, n) == 0)
            base.erase(0, n + 1);
    }
    for (char& ch : base)
        if (ch == '\\') ch = '/';
    if (c_->file_names_field && c_->file_names_field[0] && c_->item && c_->item->note_handle)
        NSFItemAppendTextList(c_->item->note_handle, c_->file_names_field, internal.data(),
                              static_cast<WORD>(internal.size() < 0xFFFF ? internal.size() : 0xFFFF), TRUE);
    // The base is a URL; the name is one segment of it, whatever it holds.
    const std::string href = base + "/0/" + RenderedNoteUnid(c_) + "/$FILE/";
    Put("<a href=\"");
    Url(href.data(), static_cast<DWORD>(href.size()), URL_TEXT_PATH);
    Put(LmbcsPathSegmentInURL(internal.data(), internal.size()).c_str());
    Put("\">");
    PushAnchor();
}

// DISK: the file is extracted into the attachment directory under a name
// that cannot leave it, and linked by that name.
void HotspotWriter::DiskAttachment(const std::string& internal, const std::string& external) {
    if (!c_->attachment_url_directory) {
        std::string temp = temp_directory;
        for (char& ch : temp)
            if (ch == '\\') ch = '/';
        while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
        c_->attachment_url_directory = TarvoAllocatePtrAndCopy(c_->session, __LINE__, DOVRA_SOURCE_FILE,
                                                               temp.c_str(), 0);
        if (!c_->attachment_url_directory) {
            status_ = STATUS_OUT_OF_MEMORY;
            return;
        }
    }
    std::string directory = c_->attachment_directory ? c_->attachment_directory : "";
    for (char& ch : directory)
        if (ch == '\\') ch = '/';
    bool made = c_->attachment_directory_made != 0;
    if (!made && !directory.empty() && MakeDirectoryIfNecessary(directory.c_str())) {
        made = true;
        c_->attachment_directory_made = 1;
    }
    if (made) {
        const std::string file = FileNameComponent(external.data(), external.size(), "attachment");
        if (c_->item && c_->item->note_handle)
            ExtractFileGivenName(c_->item->note_handle, internal.c_str(), JoinFilePath(directory, file).c_str());
        Put("<a href=\"");
        Url(c_->attachment_url_directory, static_cast<DWORD>(std::strlen(c_->attachment_url_directory)),
            URL_TEXT_PATH);
        Put("/");
        Put(PathSegmentInURL(file).c_str());
        Put("\">");
        PushAnchor();
    }
    AttachmentGraphicAndText(external);
}

void HotspotWriter::AttachmentGraphicAndText(const std::string& external) {
    if (c_->attachment_graphic) {
        Put("<img src=\"");
        Url(c_->attachment_graphic, static_cast<DWORD>(std::strlen(c_->attachment_graphic)), URL_TEXT_PATH);
        Put("\" alt=\" ");
        Escaped(external.data(), static_cast<DWORD>(external.size()));
        Put(c_->flavour == FLAVOUR_HTML ? " \" border=\"0\">" : " \" border=\"0\" />");
    }
    if (!c_->attachment_text_in_link) return;
    const bool mime = c_->mime_mode && c_->attachment_handling == 4;
    if (mime) Put("&lt;attachment: ");
    Escaped(external.data(), static_cast<DWORD>(external.size()), 0);
    if (mime) Put("&gt;");
}

// A link record met in the walk.
void HotspotWriter::LinkRecord(record_storage* node) {
    c_->current_record = node->next;
    if (c_->options3 & OPT3_SUPPRESS_LINKS) return;
    WORD kind = 0, urlLength = 0, first = 0, second = 0;
    DWORD flags = 0;
    if (!RecordDword(node, 4, &flags) || !RecordWord(node, 8, &kind) || !RecordWord(node, 12, &urlLength) ||
        !RecordWord(node, 14, &first) || !RecordWord(node, 16, &second))
        return;
    if (kind == 1) {
        if (AnchorOpen(c_)) return;
        const char* url = Field(node, sizeof(CDLINKDATA) + first + second, urlLength);
        if (!url) return;
        const std::string text = FormulaOrText(c_, url, urlLength, flags & LINKDATA_FLAG_FORMULA);
        if (!HostUrl(text)) {
            if (text.empty()) return;
            Put("<a href=\"");
            Url(text.data(), static_cast<DWORD>(text.size()), URL_TEXT_PATH);
            Put("\"");
        }
        c_->in_link = 1;
        PushAnchor();
        Attributes(BeginOf(node));
        return;
    }
    if (kind != 2) return;
    c_->in_link = 1;
    // The wiki link reads the id/class record of this hotspot.
    if (c_->resolve_wiki && !anchor_ && !AnchorOpen(c_) && WikiLink(BeginOf(node))) return;
    if (anchor_ && TagOnXMLStack(c_, 0, kCloseAnchor, 1)) return;
    DocLinkRecord(node, true);
}

// A doc link met in the walk: its anchor, unless this hotspot wrote one.
// withAttributes: the link record's target and id/class records follow it.
void HotspotWriter::DocLinkRecord(record_storage* node, bool withAttributes) {
    c_->current_record = node->next;
    if (anchor_ || AnchorOpen(c_)) return;
    record_storage* cursor = c_->current_record;
    c_->current_record = node;
    RenderTrace("PXMLH - About to ProcessXMLDoclink #3");
    const DWORD before = c_->buffer_used;
    status_ = ProcessXMLDoclink(c_, stop_, depth_, 0, &current_note_);
    c_->current_record = cursor;
    if (status_ != NOERROR || c_->buffer_used == before) return;
    PushAnchor();
    c_->in_link = 1;
    if (!OutputEndsWith(c_, ">", false) || (!withAttributes && !current_note_)) return;
    TruncateOutput(c_, 1);
    if (withAttributes) AttributeList(BeginOf(node));
    CloseDocLinkTag();
}

}  // namespace

STATUS ProcessXMLHotspot(html_generation_context* context, WORD stopSignature, WORD depth) {
    if (!context || !context->current_record) return NOERROR;
    HotspotWriter writer(context, stopSignature, depth);
    return writer.Walk();
}
