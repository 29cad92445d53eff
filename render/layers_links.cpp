/*
 * Writes layers and layout regions as styled div elements, and doc links as a elements with an
 * optional icon image. Layers and regions start at the context's current record, put their closing
 * tags on the shared tag stack and pop them again when the construct ends; a layer hands its
 * contents to the stream writer, while a region walks its own records. A doc link is first decoded
 * into its parts, from the record itself or from the note's link table. Those parts then become a
 * path and an href, which the host may supply instead, and they also select the icon.
 */
#include "render/layers_links.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/database_access.h"
#include "core/item.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "engine/chunk.h"
#include "generation/length_values.h"
#include "core/graphic_files.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/messages.h"
#include "render/element_attributes.h"
#include "render/file_names.h"
#include "render/generation_context.h"
#include "render/link_icons.h"
#include "render/output_buffer.h"
#include "render/record_walk.h"
#include "render/tag_stack.h"
#include "render/text_runs.h"
#include "render/url_text.h"
#include "render/xml_stream.h"

namespace {

constexpr WORD kParagraph = 0x81;
constexpr WORD kParagraphRef = 0x83;
constexpr WORD kPabDefinition = 0xFF82;
constexpr WORD kParagraphFormula = 0xFFC3;
constexpr WORD kTextColor = 0xD2;
constexpr WORD kText = 0xFF85;
constexpr WORD kBidiText = 0xFFE4;
constexpr WORD kBegin = 0xDD;
constexpr WORD kEnd = 0xDE;
constexpr WORD kLayer = 0x6C;
constexpr WORD kLinkDataOther = 0xFF71;
constexpr WORD kLinkDataThird = 0xFF78;
constexpr WORD kLinkDataFourth = 0xFF5A;
constexpr WORD kDocLinkKind = 2;
constexpr DWORD kLinksHead = 4;  // type word, count word
constexpr DWORD kNoteLinkSize = sizeof(NOTELINK);
// Taken off the left offsets of regions and fields before they become pixels; smaller offsets are
// written as 0, which keeps the unsigned subtraction from wrapping.
constexpr DWORD kRegionTwips = 1440;
// Length of the digits that Hex4 produces. Cutting a path piece to it drops a suffix such as
// ?OpenDocument that follows the digits.
constexpr size_t kPartCut = 32;

const char kBrokenLinks[] = "DOVRA: Broken $Links reference";
const char kBrokenNotInList[] = "DOVRA: Broken $Links reference - not in list";

// 1440 twips make 96 pixels and the division rounds down: 720 gives 48, 100 gives 6.
unsigned Pixels(DWORD twips) { return static_cast<unsigned>(twips * 96u / 1440u); }

const char* Text(const char* text) { return text ? text : ""; }

bool Xhtml(const html_generation_context* context) { return context->flavour == FLAVOUR_XHTML; }

// For doc links this option shortens links into the same note to a bare fragment, ignores the
// server hint, leaves out the open suffix, and asks for title and alt texts.
bool MailClient(const html_generation_context* context) { return (context->options5 & OPT5_PRESET) != 0; }

// A p element cannot hold a div: an open paragraph of UsePTags= ends first.
STATUS CloseOpenParagraph(html_generation_context* context) {
    STATUS status = NOERROR;
    if (TagOnXMLStackBefore(context, 0, "</p>", "</div>", "</td>", "</li>"))
        PopXMLStack(context, 0, "</p>", 1, 1, 0, 0, 1, &status);
    return status;
}

// Searches from the top of the stack down. Both id and text must match, because regions and fields
// also push </div>, but without the layer id. Null when no layer is open.
const xml_stack_node* InnermostLayer(const html_generation_context* context) {
    for (const xml_stack_node* n = context->tag_stack; n; n = n->next)
        if (n->id == LAYER_STACK_ID && n->text && std::strcmp(n->text, "</div>") == 0) return n;
    return nullptr;
}

// ---- Layers ----

bool LayerStart(const record_storage* node) {
    // A layer may open with a BEGIN record of the layer construct or with a bare layer record;
    // both are accepted.
    return node && ((node->signature == kBegin && RecordConstruct(node) == kLayer) || node->signature == kLayer);
}

bool LayerEnd(const record_storage* node) { return node && node->signature == kEnd && RecordConstruct(node) == kLayer; }

// The value is copied out first because it lies at an arbitrary offset in the record's bytes. The
// trailing semicolon and blank let further declarations follow directly.
STATUS AppendLength(html_generation_context* context, const char* name, const BYTE* value) {
    LENGTH_VALUE length;
    std::memcpy(&length, value, sizeof length);
    char text[LENGTH_TEXT_SIZE] = {0};
    FormatLengthValue(&length, text);
    return AppendOutputFormat(context, "%s: %s; ", name, text);
}

// Turns one settings record into CSS declarations inside an already open style attribute. A record
// of another type, or one too short for the fields read, adds nothing and is not an error.
STATUS LayerDeclarations(html_generation_context* context, const record_storage* node) {
    STATUS status = NOERROR;
    if (node->signature == SIG_CD_POSITIONING && node->length >= offsetof(CDPOSITIONING, Bottom)) {
        static const char* const kSchemes[4] = {"static; ", "absolute; ", "relative; ", "fixed; "};
        const BYTE scheme = node->data[offsetof(CDPOSITIONING, Scheme)];
        // Kept signed so that a negative z-index is written with its minus sign.
        int32_t zIndex = 0;
        std::memcpy(&zIndex, node->data + offsetof(CDPOSITIONING, ZIndex), 4);
        // A scheme above 3 has no entry in the table and is written as absolute: 2 gives relative,
        // 7 gives absolute.
        status = AppendOutputFormat(context, "position: %s", kSchemes[scheme <= 3 ? scheme : 1]);
        if (status == NOERROR) status = AppendLength(context, "top", node->data + offsetof(CDPOSITIONING, Top));
        if (status == NOERROR) status = AppendLength(context, "left", node->data + offsetof(CDPOSITIONING, Left));
        if (status == NOERROR) status = AppendOutputFormat(context, "z-index: %ld; ", static_cast<long>(zIndex));
    } else if (node->signature == SIG_CD_BOXSIZE && node->length >= offsetof(CDBOXSIZE, Height) + sizeof(LENGTH_VALUE)) {
        status = AppendLength(context, "width", node->data + offsetof(CDBOXSIZE, Width));
        if (status == NOERROR) status = AppendLength(context, "height", node->data + offsetof(CDBOXSIZE, Height));
    } else if (node->signature == SIG_CD_LAYERBACKGROUNDCOLOR && node->length >= sizeof(CDCOLOR) &&
               (node->data[offsetof(CDCOLOR, Flags)] & COLOR_VALUE_FLAGS_ISRGB)) {
        status = AppendOutputFormat(context, "background-color: rgb(%d,%d,%d); ", node->data[offsetof(CDCOLOR, Red)],
                                    node->data[offsetof(CDCOLOR, Green)], node->data[offsetof(CDCOLOR, Blue)]);
    }
    return status;
}

// Only paragraph records and colours up to the layer's END.
bool LayerEmpty(const html_generation_context* context, const record_storage* node, const record_storage** end) {
    // The caller must set *end beforehand, since it is left untouched when content is found.
    bool empty = true;
    for (; InRenderRange(context, node); node = node->next) {
        if (LayerEnd(node)) {
            *end = node;
            return empty;
        }
        switch (node->signature) {
        case kParagraph:
        case kParagraphRef:
        case kPabDefinition:
        case kParagraphFormula:
        case kTextColor:
            break;
        default:
            empty = false;
        }
        // One record of any other kind settles the answer, so the rest of the layer is not
        // scanned.
        if (!empty) return false;
    }
    *end = nullptr;
    // The records ran out without an END and without content. The layer still counts as empty, and
    // the null end tells the caller to continue after the last record.
    return empty;
}

// ---- Layout regions ----

bool Field(const record_storage* node, DWORD offset, DWORD size, void* value) {
    // On a record that is too short the value is left alone, so callers preset it to the default
    // they want.
    if (!node->data || node->length < offset + size) return false;
    std::memcpy(value, node->data + offset, size);
    return true;
}

// Opens the region's div and leaves its closing tag on the stack for ProcessXMLLayout. The div is
// positioned relative so that the absolutely positioned field divs inside it are measured from the
// region's corner.
STATUS WriteRegion(html_generation_context* context, const record_storage* node) {
    WORD left = 0, width = 0, height = 0;
    Field(node, offsetof(CDLAYOUT, Left), 2, &left);
    Field(node, offsetof(CDLAYOUT, Width), 2, &width);
    Field(node, offsetof(CDLAYOUT, Height), 2, &height);
    STATUS status = CloseOpenParagraph(context);
    if (status == NOERROR) status = AppendOutputFormat(context, "<div style=\"%s", Text(context->inline_style_open));
    // A left offset of 2880 twips gives 1440 after the subtraction and so 96px; 720 gives 0px.
    if (status == NOERROR)
        status = AppendOutputFormat(context, "position:relative;top:0px;left:%upx;z-index:1; ",
                                    left >= kRegionTwips ? Pixels(left - kRegionTwips) : 0u);
    if (status == NOERROR) status = AppendOutputFormat(context, "width:%upx;height:%upx; ", Pixels(width), Pixels(height));
    if (status == NOERROR) status = AppendOutputFormat(context, "%s\">", Text(context->inline_style_close));
    if (status == NOERROR && !PushXMLStack(context, 0, "</div>")) status = STATUS_OUT_OF_MEMORY;
    return status;
}

// The value of the style attribute that the font markup holds, or "".
std::string FieldFontStyle(html_generation_context* context, DWORD font) {
    // The font markup is read back from the session's message text, so without a session there is
    // no style to return.
    if (!context->session) return std::string();
    // Remembers the stack before the font call. A null top means nothing was open, so everything
    // found on the stack afterwards came from that call and may be popped.
    xml_stack_node* top = context->tag_stack;
    const DWORD current = context->current_font;
    BYTE bytes[4];
    std::memcpy(bytes, &font, 4);
    CalculateXMLFontString(bytes, nullptr, context, 1, 0, 0);
    // Only the text is wanted: the closings it stacked and the font it set
    // are taken back.
    if (top)
        PopXMLStackToPointToBuffer(context, 0, top, nullptr, 0);
    else
        PopXMLStack(context, 0, "*", 0, 0, 0, 0, 0);
    context->current_font = current;
    const std::string markup(context->session->message_text);
    const size_t start = markup.find("style=\"");
    if (start == std::string::npos) return std::string();
    // The search starts 7 characters on, just behind the opening quote of the attribute. If the
    // closing quote is missing, the rest of the markup is taken.
    const size_t end = markup.find('"', start + 7);
    return markup.substr(start + 7, end == std::string::npos ? std::string::npos : end - start - 7);
}

// Opens the field's absolutely positioned div with all its styling and leaves the closing tag on
// the stack; ProcessXMLLayout pops it once the field's text is written.
STATUS WriteLayoutField(html_generation_context* context, const record_storage* node) {
    CDLAYOUTFIELD field;
    std::memset(&field, 0, sizeof field);
    // Copies no more than the record holds. Fields beyond its end stay zero, so a short record
    // still gives a valid div.
    if (node->data) std::memcpy(&field, node->data, node->length < sizeof field ? node->length : sizeof field);
    // The flags count only when the record holds them completely; a partly copied value would
    // switch on styles at random.
    const DWORD flags = node->length >= offsetof(CDLAYOUTFIELD, Flags) + 4 ? field.Flags : 0;
    STATUS status = AppendOutputFormat(context, "<div style=\"%s", Text(context->inline_style_open));
    if (status == NOERROR) {
        // Field offsets get the same correction as the region's: a Left of 2160 twips leaves 720,
        // which is 48px.
        if (field.Left >= kRegionTwips)
            status = AppendOutputFormat(context, "position:absolute;top:%upx;left:%upx;z-index:2; ",
                                        Pixels(field.Top), Pixels(field.Left - kRegionTwips));
        else
            status = AppendOutputFormat(context, "position:absolute;top:%upx;left:0px;z-index:2; ", Pixels(field.Top));
    }
    if (status == NOERROR)
        status = AppendOutputFormat(context, "width:%upx;height:%upx; ", Pixels(field.Width), Pixels(field.Height));
    // The font needs its own length check, because a zero left over from the clearing would
    // otherwise be formatted as if it were a real font.
    if (status == NOERROR && node->length >= offsetof(CDLAYOUTFIELD, Font) + 4) {
        const std::string style = FieldFontStyle(context, field.Font);
        if (!style.empty()) status = AppendOutputFormat(context, " %s ", style.c_str());
    }
    if (status == NOERROR && node->length >= offsetof(CDLAYOUTFIELD, Reserved23) &&
        (field.ColorFlags & COLOR_VALUE_FLAGS_ISRGB))
        status = AppendOutputFormat(context, "background-color:rgb(%d,%d,%d); ", field.Red, field.Green, field.Blue);
    // Centre wins when both centre and right are set; with neither, no alignment is written and
    // the inherited one applies.
    if (status == NOERROR && (flags & LAYOUTFIELD_CENTER)) status = AppendOutputString(context, "text-align:center; ");
    else if (status == NOERROR && (flags & LAYOUTFIELD_RIGHT)) status = AppendOutputString(context, "text-align:right; ");
    if (status == NOERROR && (flags & LAYOUTFIELD_VCENTER)) status = AppendOutputString(context, "vertical-align:middle; ");
    if (status == NOERROR && (flags & LAYOUTFIELD_LTR)) status = AppendOutputString(context, "direction: ltr;");
    else if (status == NOERROR && (flags & LAYOUTFIELD_RTL)) status = AppendOutputString(context, "direction: rtl;");
    // The no-border flag overrides the border flag when both are set.
    if (status == NOERROR && (flags & LAYOUTFIELD_BORDER) && !(flags & LAYOUTFIELD_NO_BORDER))
        status = AppendOutputString(context, "border:1px solid black;");
    if (status == NOERROR) status = AppendOutputFormat(context, "%s\">", Text(context->inline_style_close));
    if (status == NOERROR && !PushXMLStack(context, 0, "</div>")) status = STATUS_OUT_OF_MEMORY;
    return status;
}

// ---- Doc links ----

struct text_piece {
    // Points into the record's data, so it must not outlive the record. The text may lack a
    // closing NUL, so use it together with length; it is null when the record had no such text.
    const char* text;
    size_t length;
};

struct link_parts {
    // False marks a broken link, and link is then all zero. The texts may be filled in all the
    // same, so a broken link can still carry its comment as a title.
    bool have_link;
    NOTELINK link;
    text_piece comment;
    text_piece hint;
    text_piece anchor;
};

// Three NUL-ended texts from offset on: comment, server hint, anchor. The
// anchor is taken only when it ends inside the record.
void ReadThreeTexts(const record_storage* node, DWORD offset, link_parts* parts) {
    // A record that ends before the texts leaves the three pieces empty.
    if (node->length <= offset) return;
    const char* p = reinterpret_cast<const char*>(node->data) + offset;
    // For the bytes Hi NUL srv NUL a NUL, n is 9: the comment has length 2, the hint starts at 3
    // with length 3, and the anchor starts at 7.
    const size_t n = node->length - offset;
    const size_t comment = strnlen(p, n);
    parts->comment = {p, comment};
    // A text that reaches the record's end without a NUL has nothing behind it, so the pieces
    // after it stay empty.
    if (comment >= n) return;
    const size_t hintAt = comment + 1;
    const size_t hint = strnlen(p + hintAt, n - hintAt);
    parts->hint = {p + hintAt, hint};
    if (hintAt + hint >= n) return;
    const size_t anchorAt = hintAt + hint + 1;
    const size_t anchor = strnlen(p + anchorAt, n - anchorAt);
    // In the example 7 + 1 is below 9, so the anchor is taken. Without the last NUL n would be 8
    // and the anchor would be dropped as cut off.
    if (anchorAt + anchor < n) parts->anchor = {p + anchorAt, anchor};
}

// The entry of the note's link table ($Links, else $FormLinks).
void ReadLinkTable(html_generation_context* context, WORD index, link_parts* parts) {
    // Without a note the lookup counts as not found. Each failure below sends a message and
    // returns with have_link still false, which makes the caller write a broken link.
    const NOTEHANDLE note = context->item ? context->item->note_handle : NULLHANDLE;
    BLOCKID item, value;
    WORD type = 0;
    DWORD length = 0;
    STATUS status = note ? NSFItemInfo(note, "$Links", 6, &item, &type, &value, &length) : ERR_ITEM_NOT_FOUND;
    if (status != NOERROR && note) status = NSFItemInfo(note, "$FormLinks", 10, &item, &type, &value, &length);
    if (status == NOERROR && length < kLinksHead) {
        // A value without its count holds no link.
        SendToMessageHandler(kBrokenNotInList);
        return;
    }
    const BYTE* bytes = status == NOERROR ? static_cast<const BYTE*>(OSLockBlock(value)) : nullptr;
    if (!bytes) {
        SendToMessageHandler(kBrokenLinks);
        return;
    }
    WORD count = 0;
    // The count is the second word, behind the type word; entry 0 starts at byte 4.
    std::memcpy(&count, bytes + 2, 2);
    // The count is the value's word: the entry must be inside the value.
    if (index < count && kLinksHead + kNoteLinkSize * (static_cast<DWORD>(index) + 1) <= length) {
        std::memcpy(&parts->link, bytes + kLinksHead + kNoteLinkSize * index, kNoteLinkSize);
        parts->have_link = true;
    } else {
        SendToMessageHandler(kBrokenNotInList);
    }
    // Reached whether or not the entry was found, so that the lock taken above is released on both
    // paths.
    OSUnlockBlock(value);
}

// Behind the head come the hint, the comment, the link and the anchor. The link is either a whole
// NOTELINK or a two-byte index into the note's link table, as the flag tells.
void ReadLinkData(html_generation_context* context, const record_storage* node, link_parts* parts) {
    CDLINKDATA head;
    if (node->length < sizeof head) return;
    std::memcpy(&head, node->data, sizeof head);
    // Other kinds are not doc links; the parts stay empty and the link is treated as broken.
    if (head.Kind != kDocLinkKind) return;
    const bool inlineLink = (head.Flags & LINKDATA_FLAG_NOTELINK) != 0;
    const DWORD hintAt = sizeof head;
    // With Run1Length 5, Run2Length 3 and an index, the comment starts 5 bytes behind the head,
    // the link 8 and the anchor 10.
    const DWORD commentAt = hintAt + head.Run1Length;
    const DWORD linkAt = commentAt + head.Run2Length;
    const DWORD anchorAt = linkAt + (inlineLink ? kNoteLinkSize : 2);
    // A link whose texts run past the record is broken.
    if (anchorAt + head.DataLength > node->length) return;
    const char* data = reinterpret_cast<const char*>(node->data);
    // The lengths in the head are upper bounds: each text ends at its first NUL if that comes
    // earlier, so padding is not written out.
    parts->hint = {data + hintAt, strnlen(data + hintAt, head.Run1Length)};
    parts->comment = {data + commentAt, strnlen(data + commentAt, head.Run2Length)};
    parts->anchor = {data + anchorAt, strnlen(data + anchorAt, head.DataLength)};
    if (inlineLink) {
        std::memcpy(&parts->link, node->data + linkAt, kNoteLinkSize);
        parts->have_link = true;
    } else {
        WORD index = 0;
        std::memcpy(&index, node->data + linkAt, 2);
        ReadLinkTable(context, index, parts);
    }
}

link_parts ReadLink(html_generation_context* context, const record_storage* node) {
    // Cleared first, so a signature not listed below, or a record too short for its kind, comes
    // back as a broken link with no texts.
    link_parts parts{};
    switch (node->signature) {
    case SIG_CD_LINK: {
        WORD index = 0;
        if (!RecordWord(node, offsetof(CDLINK, LinkID), &index)) break;
        ReadThreeTexts(node, sizeof(CDLINK), &parts);
        // The texts are read before the table lookup and survive its failure.
        ReadLinkTable(context, index, &parts);
        break;
    }
    case SIG_CD_LINKEXPORT2:
        if (node->length < sizeof(CDLINKEXPORT2)) break;
        // This record carries the whole link itself, so the note's link table is not needed.
        std::memcpy(&parts.link, node->data + offsetof(CDLINKEXPORT2, NoteLink), kNoteLinkSize);
        parts.have_link = true;
        ReadThreeTexts(node, sizeof(CDLINKEXPORT2), &parts);
        break;
    case SIG_CD_LINKDATA:
    case kLinkDataOther:
    case kLinkDataThird:
    case kLinkDataFourth:
        ReadLinkData(context, node, &parts);
        break;
    default:
        break;
    }
    return parts;
}

// The first word of the view part decides: zero there means that the link names no view.
bool HasViewPart(const NOTELINK& link) {
    WORD word = 0;
    std::memcpy(&word, reinterpret_cast<const BYTE*>(&link) + offsetof(NOTELINK, ViewFile), 2);
    return word != 0;
}

bool HasNotePart(const NOTELINK& link) {
    WORD word = 0;
    std::memcpy(&word, reinterpret_cast<const BYTE*>(&link) + offsetof(NOTELINK, NoteFile), 2);
    return word != 0;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Gives 16 upper-case digits, the second Innards word first: Innards of 0x1A and 0x852 become
// 000008520000001A. The buffer holds those digits and the NUL.
std::string Hex2(const CD_TIMEDATE& a) {
    char text[17];
    std::snprintf(text, sizeof text, "%.8lx%.8lx", static_cast<unsigned long>(a.Innards[1]),
                  static_cast<unsigned long>(a.Innards[0]));
    return Upper(text);
}

// File and note halves side by side, 32 digits in all.
std::string Hex4(const CD_TIMEDATE& file, const CD_TIMEDATE& note) { return Hex2(file) + Hex2(note); }

// Either plain hex digits or a URL path, depending on the action; an unknown action gives an empty
// text. The path is the database, then a view, then a note, as far as the link names them. A
// nonzero noOpenSuffix leaves off the closing open command.
std::string LinkText(const NOTELINK* link, short action, const html_generation_context* context,
                     DWORD noOpenSuffix) {
    switch (action) {
    case NOTELINK_REPLICA_ID:
        return Hex2(link->File);
    case NOTELINK_VIEW_UNID:
        return Hex4(link->ViewFile, link->ViewNote);
    case NOTELINK_NOTE_UNID:
        return Hex4(link->NoteFile, link->NoteNote);
    case NOTELINK_URL_PATH:
    case NOTELINK_URL_PATH_2:
        break;
    default:
        return std::string();
    }
    std::string path;
    // A link into the database being rendered can use that database's own path. The first
    // character is tested because an empty base path would give a link to nowhere.
    if (context && context->base_pathname[0] &&
        std::memcmp(&link->File, &context->replica_id.ID, sizeof link->File) == 0) {
        path = "/";
        path.append(context->base_pathname, strnlen(context->base_pathname, sizeof context->base_pathname));
    } else {
        // Another database is addressed by its replica id, with the extension in upper case as
        // well: __000008520000001A.NSF.
        path = Upper("__" + Hex2(link->File) + ".nsf");
    }
    const char* openDatabase = context && context->open_database_string ? context->open_database_string : "?OpenDatabase";
    const char* openView = context && context->open_view_string ? context->open_view_string : "?OpenView";
    const char* openDocument = context && context->open_document_string ? context->open_document_string : "?OpenDocument";
    // A link with neither view nor note stands for the database itself.
    if (!HasViewPart(*link) && !HasNotePart(*link)) {
        if (!noOpenSuffix) path += openDatabase;
        return path;
    }
    path += "/";
    const BYTE* bytes = reinterpret_cast<const BYTE*>(link);
    WORD view8 = 0, view12 = 0;
    std::memcpy(&view8, bytes + 8, 2);
    std::memcpy(&view12, bytes + 12, 2);
    // The 0 holds the view's place when only a note is named, so that the note stays the third
    // piece of the path, as in database/0/note.
    path += view8 == 0 && view12 == 0 ? std::string("0") : Hex4(link->ViewFile, link->ViewNote);
    if (HasNotePart(*link)) {
        path += "/" + Hex4(link->NoteFile, link->NoteNote);
        if (!noOpenSuffix) path += openDocument;
    } else if (!noOpenSuffix) {
        path += openView;
    }
    return path;
}

// Blanks are the one character changed here; the rest is passed on as it is.
std::string BlanksEncoded(const char* text, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == ' ')
            out += "%20";
        else
            out += text[i];
    }
    return out;
}

STATUS AppendURL(html_generation_context* context, const std::string& text) {
    return text.empty() ? STATUS(NOERROR) : AppendURLText(context, text.data(), static_cast<DWORD>(text.size()), 0);
}

std::string Cut(const std::string& text, size_t length) { return text.substr(0, length); }

// Splits "a/b/c" at its first two slashes.
void SplitPath(const std::string& path, std::string* database, std::string* view, std::string* note) {
    // For db.nsf/0/ABC?OpenDocument the pieces are db.nsf, 0 and ABC?OpenDocument. Further slashes
    // stay in the note. Pieces that are absent are not assigned, so the caller passes empty
    // strings.
    const size_t first = path.find('/');
    *database = path.substr(0, first);
    if (first == std::string::npos) return;
    const size_t second = path.find('/', first + 1);
    *view = path.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (second != std::string::npos) *note = path.substr(second + 1);
}

std::string Piece(const text_piece& piece) { return std::string(piece.text ? piece.text : "", piece.length); }

// Slots are counted from 1 here, while the array starts at 0. A missing chunk or an unset slot
// reads as empty text.
const char* Slot(const TarvoRTChunk* chunk, int slot) {
    return chunk && chunk->event_slots[slot - 1] ? chunk->event_slots[slot - 1] : "";
}

// Lets the host decide the href. It raises the event with the link's parts and then reads the
// answer from the chunk's data kind and slots.
STATUS WriteHostHref(html_generation_context* context, const link_parts& parts, const std::string& path) {
    size_t skip = 0;
    while (skip < path.size() && path[skip] == '/') ++skip;
    std::string database, view, note;
    SplitPath(path.substr(skip), &database, &view, &note);
    // The path may end in an open command; the cut leaves the bare digits for the host.
    view = Cut(view, kPartCut);
    note = Cut(note, kPartCut);
    std::string comment = Piece(parts.comment), hint = Piece(parts.hint), anchor = Piece(parts.anchor);
    TarvoRTChunk* chunk = context->chunk;
    // Each string has its own writable buffer, and an empty one still gives a pointer to its NUL,
    // so no argument taken from a string is null.
    if (chunk)
        chunk->RaiseQueryLinkData(nullptr, 0, 0, &database[0], &view[0], &note[0], &comment[0], &hint[0],
                                  &anchor[0]);
    const WORD kind = chunk ? chunk->event_data_kind : 0;
    // With kind 2 or 4 the first slot holds the complete URL, and neither directory, suffix nor
    // anchor is added.
    if ((kind == 2 || kind == 4) && chunk->event_slots[0]) return AppendURL(context, chunk->event_slots[0]);
    // With any other nonzero kind, or with 2 or 4 and an empty first slot, nothing is written and
    // the href stays empty.
    if (kind != 0) return NOERROR;
    const std::string directory = Text(context->link_url_directory);
    // Brings the start to exactly one slash at the join: no directory gives /, and both /d and /d/
    // give /d/.
    std::string href = directory.empty() ? "/" : directory;
    if (!directory.empty() && directory.back() != '/') href += "/";
    href += Slot(chunk, 1);
    // The link's own parts choose the form, while the slots supply the text. With directory /d and
    // slots x.nsf, V and N, a note link becomes /d/x.nsf/V/N?OpenDocument.
    if (!note.empty())
        href += std::string("/") + Slot(chunk, 2) + "/" + Slot(chunk, 3) +
                (context->open_document_string ? context->open_document_string : "?OpenDocument");
    else if (!view.empty())
        href += std::string("/") + Slot(chunk, 2) +
                (context->open_view_string ? context->open_view_string : "?OpenView");
    else
        href += context->open_database_string ? context->open_database_string : "?OpenDatabase";
    if (parts.anchor.length) href += "#" + BlanksEncoded(parts.anchor.text, parts.anchor.length);
    return AppendURL(context, href);
}

std::string TemporaryDirectory() {
    const char* directory = std::getenv("TMPDIR");
    // A variable that is set but empty counts as unset.
    return directory && *directory ? directory : "/tmp";
}

// The built-in icon of the kind, written once per call into the image
// directory. 1028 when the file cannot be written.
STATUS WriteLinkIcon(html_generation_context* context, int kind, const char* graphic) {
    if (context->mime_counters[kind]) return NOERROR;
    // Marked before the attempt, so a kind whose file could not be written is not tried again for
    // later links.
    context->mime_counters[kind] = 1;
    if (!context->local_symbols) return NOERROR;
    const std::string directory = context->image_directory ? context->image_directory : TemporaryDirectory();
    if (!context->image_directory_made) {
        // A directory that cannot be made is no error for the link: the markup still goes out,
        // just without the file. The made flag stays off, so the next kind tries again.
        if (!MakeDirectoryIfNecessary(directory.c_str())) return NOERROR;
        context->image_directory_made = 1;
    }
    const link_icon* icon = LinkIcon(kind);
    const std::string path = JoinFilePath(directory, FileNameComponent(graphic, std::strlen(graphic), icon->file_name));
    return GenerateGraphicFileFromData(path.c_str(), icon->bytes, icon->size) == NOERROR ? STATUS(NOERROR)
                                                                                       : STATUS(STATUS_BAD_ARGUMENT);
}

// Matches parts of the graphic's name regardless of case and otherwise falls back to the file
// name. /icons/doclink.gif gives doclink, /icons/actn116.gif gives actn116.gif; the caller adds
// the word icon.
const char* AltText(const char* graphic) {
    struct {
        const char* part;
        const char* alt;
    } static const kAlts[] = {
        {"doclink", "doclink"}, {"textlink", "anchor link"}, {"dblink", "database link"}, {"viewlink", "viewbase link"}};
    for (const auto& a : kAlts)
        if (stristr(graphic, a.part)) return a.alt;
    const char* slash = std::strrchr(graphic, '/');
    return slash ? slash + 1 : graphic;
}

}  // namespace

// The first </div> from the top decides. A region or field div opened inside a layer therefore
// gives false, even though a layer is open further out.
bool LayerDivInnermost(const html_generation_context* context) {
    if (!context) return false;
    for (const xml_stack_node* n = context->tag_stack; n; n = n->next)
        if (n->text && std::strcmp(n->text, "</div>") == 0) return n->id == LAYER_STACK_ID;
    return false;
}

// Pops the tags opened inside the innermost layer and, if including is set, the layer's div too.
// With no layer open nothing is popped, so tags of the surrounding text stay open.
STATUS CloseToLayer(html_generation_context* context, bool including) {
    const xml_stack_node* layer = InnermostLayer(context);
    if (!layer) return NOERROR;
    STATUS status = NOERROR;
    // The layer's node is compared by address; a pop that fails or removes nothing ends the loop
    // instead of spinning.
    while (status == NOERROR && context->tag_stack && context->tag_stack != layer)
        if (!PopXMLStack(context, 0, nullptr, 1, 0, 0, 0, 0, &status)) break;
    if (status == NOERROR && including && context->tag_stack == layer)
        PopXMLStack(context, 0, nullptr, 1, 0, 0, 0, 0, &status);
    return status;
}

// Works in three steps: the opening div from the settings records, a check for an empty layer,
// then the contents through the stream writer. The settings run from the start record to the first
// END or paragraph.
STATUS ProcessXMLLayer(html_generation_context* context, WORD, WORD depth) {
    if (!context || !LayerStart(context->current_record)) return NOERROR;
    RenderTrace("PXMLL - IN");
    const record_storage* start = context->current_record;
    STATUS status = CloseOpenParagraph(context);
    if (status == NOERROR) status = AppendOutputString(context, "<div");
    // The settings are walked twice, because the id has to be written as its own attribute before
    // the style attribute opens, wherever its record stands among the others.
    for (const record_storage* r = start->next; status == NOERROR && InRenderRange(context, r) &&
                                                r->signature != kEnd && r->signature != kParagraph;
         r = r->next) {
        if (r->signature == SIG_CD_IDNAME) {
            status = CalculateXMLIDName(r, context, nullptr);
            break;
        }
    }
    if (status == NOERROR) status = AppendOutputFormat(context, " style=\"%s", Text(context->inline_style_open));
    record_storage* r = start->next;
    // This pass leaves r on the record that ended the settings, and the contents are looked for
    // from there.
    for (; status == NOERROR && InRenderRange(context, r) && r->signature != kEnd && r->signature != kParagraph; r = r->next)
        status = LayerDeclarations(context, r);
    if (status == NOERROR) status = AppendOutputFormat(context, "%s\">", Text(context->inline_style_close));
    if (status == NOERROR && !PushXMLStackWithID(context, 0, "</div>", LAYER_STACK_ID)) status = STATUS_OUT_OF_MEMORY;
    if (status != NOERROR) return status;

    // Kept to find out after the stream call whether the count was already lowered for this
    // layer's END.
    const WORD depthBefore = context->layer_depth;
    const record_storage* end = nullptr;
    bool empty;
    if (InRenderRange(context, r) && LayerEnd(r)) {
        // The layer ends where its settings end.
        end = r;
        empty = true;
    } else {
        // This END closes the settings and not the layer, so the contents begin behind it.
        if (InRenderRange(context, r) && r->signature == kEnd) r = r->next;
        context->current_record = r;
        empty = LayerEmpty(context, r, &end);
    }
    // An empty layer keeps its div, since its size or background may still show, but the stream
    // writer is not started for it.
    if (empty) {
        status = CloseToLayer(context, true);
        if (context->layer_depth) --context->layer_depth;
        // Continues behind the layer's END, or behind the last record when no END was found.
        context->current_record = end ? end->next : (context->last_record ? context->last_record->next : nullptr);
        RenderTrace("PXMLL - OUT");
        return status;
    }
    status = ProcessXMLStream(context, kLayer, depth, XML_STREAM_WHOLE);
    const STATUS closed = CloseToLayer(context, true);
    // A failure in the contents is reported ahead of one in closing the tags.
    if (status == NOERROR) status = closed;
    // A layer without its END is closed here all the same.
    if (context->layer_depth == depthBefore && context->layer_depth) --context->layer_depth;
    RenderTrace("PXMLL - OUT");
    return status;
}

// Walks the records from the region's start to its end record. Regions are counted in open, so
// that exactly the divs written here are closed again, and each field's div is closed before the
// next record is handled.
STATUS ProcessXMLLayout(html_generation_context* context, WORD) {
    if (!context || !context->current_record || context->current_record->signature != SIG_CD_LAYOUT) return NOERROR;
    STATUS status = NOERROR;
    STATUS textStatus = NOERROR;
    int open = 0;
    record_storage* r = context->current_record;
    while (status == NOERROR && InRenderRange(context, r)) {
        if (r->signature == SIG_CD_LAYOUT) {
            status = WriteRegion(context, r);
            if (status == NOERROR) ++open;
            r = r->next;
        } else if (r->signature == SIG_CD_LAYOUTFIELD) {
            status = WriteLayoutField(context, r);
            // Looks ahead for the field's text, but not beyond the next field, layout text or
            // region end, so that a field without text does not take its neighbour's.
            record_storage* text = r->next;
            while (InRenderRange(context, text) && text->signature != kText && text->signature != kBidiText &&
                   text->signature != SIG_CD_LAYOUTTEXT && text->signature != SIG_CD_LAYOUTFIELD &&
                   text->signature != SIG_CD_LAYOUTEND)
                text = text->next;
            r = r->next;
            if (status == NOERROR && InRenderRange(context, text) && (text->signature == kText || text->signature == kBidiText)) {
                context->current_record = text;
                textStatus = ProcessXMLText(context, SIG_CD_LAYOUT, 1);
                status = textStatus;
                // If the text writer did not move the cursor, the walk steps over the text record
                // itself; otherwise it goes on where the writer stopped.
                r = context->current_record == text ? text->next : context->current_record;
            }
            // Closes the field's div whether or not a text was found, so that the following field
            // is not nested inside it.
            if (status == NOERROR) PopXMLStack(context, 0, "</div>", 1, 1, 0, 0, 0, &status);
        } else if (r->signature == SIG_CD_LAYOUTEND) {
            r = r->next;
            if (open) {
                PopXMLStack(context, 0, "</div>", 1, 1, 0, 0, 0, &status);
                --open;
            }
            // The first end record finishes the walk; regions still open at that point are closed
            // after the loop.
            break;
        } else {
            r = r->next;
        }
    }
    // A region without its end record is closed where the records end.
    while (status == NOERROR && open-- > 0) PopXMLStack(context, 0, "</div>", 1, 1, 0, 0, 0, &status);
    context->current_record = r;
    return status != NOERROR ? status : textStatus;
}

// Returns 1 when the link's note half equals the note's own id or, failing that, the one stored in
// its $KeepSent item. The database half is not compared. Without a note or a link the answer is 0.
DWORD NotelinkIsCurrentNote(NOTEHANDLE note, const NOTELINK* link) {
    if (!note || !link) return 0;
    OID oid;
    std::memset(&oid, 0, sizeof oid);
    NSFNoteGetInfo(note, _NOTE_OID, &oid);
    if (std::memcmp(&oid.Note, &link->NoteNote, sizeof link->NoteNote) == 0) return 1;
    BLOCKID item, value;
    WORD type = 0;
    DWORD length = 0;
    if (NSFItemInfo(note, "$KeepSent", 9, &item, &type, &value, &length) != NOERROR) return 0;
    // Type word, a further word, then a UNID: a shorter value names nothing.
    constexpr DWORD kUnidAt = 4;
    if (length < kUnidAt + sizeof(UNID)) return 0;
    const BYTE* bytes = static_cast<const BYTE*>(OSLockBlock(value));
    if (!bytes) return 0;
    UNID unid;
    std::memcpy(&unid, bytes + kUnidAt, sizeof unid);
    OSUnlockBlock(value);
    return std::memcmp(&unid.Note, &link->NoteNote, sizeof link->NoteNote) == 0 ? 1 : 0;
}

// The text goes into out, and the return value is 0 in all cases. A null link gives an empty text,
// provided that there is a buffer.
short DumpNotelink(const NOTELINK* link, char* out, size_t outSize, short action, DWORD,
                   const html_generation_context* context, DWORD noOpenSuffix) {
    if (!out || outSize == 0) return 0;
    out[0] = 0;
    if (!link) return 0;
    const std::string text = LinkText(link, action, context, noOpenSuffix);
    // Leaves room for the NUL: with outSize 8, a text of 16 digits is cut to 7.
    const size_t take = text.size() < outSize ? text.size() : outSize - 1;
    std::memcpy(out, text.data(), take);
    out[take] = 0;
    return 0;
}

// Writes the a element for the current record and does not move the cursor. With a graphic the
// element is completed here; without one the start tag is left open for the caller's text, and the
// caller has to write the end tag.
STATUS ProcessXMLDoclink(html_generation_context* context, WORD, WORD, DWORD withGraphic, DWORD* currentNote) {
    if (!context || !context->current_record) return NOERROR;
    // HTML does not allow one a element inside another, so a URL that is still open ends first.
    STATUS status = context->open_url_start ? CloseOpenURL(context) : STATUS(NOERROR);
    if (status == NOERROR) status = AppendOutputString(context, "<a href=\"");
    if (status != NOERROR) return status;
    const link_parts parts = ReadLink(context, context->current_record);
    const bool mail = MailClient(context);
    int kind = -1;  // broken
    if (parts.have_link) {
        const NOTELINK& link = parts.link;
        const NOTEHANDLE note = context->item ? context->item->note_handle : NULLHANDLE;
        // The most specific part of the link picks the icon: an anchor within a note, then a note,
        // a view, and last the database.
        kind = HasNotePart(link) ? (parts.anchor.length ? LINK_ICON_ANCHOR : LINK_ICON_NOTE)
               : HasViewPart(link) ? LINK_ICON_VIEW
                                   : LINK_ICON_DATABASE;
        if (mail && parts.anchor.length && NotelinkIsCurrentNote(note, &link)) {
            status = AppendURL(context, "#" + BlanksEncoded(parts.anchor.text, parts.anchor.length));
            // Set to 1 here and never cleared, so the caller must start it at 0.
            if (currentNote) *currentNote = 1;
            kind = LINK_ICON_ANCHOR;
        } else {
            std::string path;
            // What stands before the database path: nothing for relative links, the server hint as
            // the first piece, or two slashes. A hint of Srv 1 gives /Srv%201/.
            if (context->options2 & OPT2_DOCLINKS_RELATIVE)
                path = "";
            else if (parts.hint.length && !mail)
                path = "/" + BlanksEncoded(parts.hint.text, parts.hint.length) + "/";
            else
                path = "//";
            path += LinkText(&link, NOTELINK_URL_PATH, context, mail ? 1 : 0);
            if (!(context->options1 & OPT1_LINK_EVENT_DOC)) {
                const char* directory = Text(context->link_url_directory);
                const size_t length = std::strlen(directory);
                std::string href = directory;
                // Drops one slash where both sides have one: /d/ and /Srv/x give /d/Srv/x.
                if (length && directory[length - 1] == '/' && !path.empty() && path[0] == '/')
                    href += path.substr(1);
                else
                    href += path;
                if (parts.anchor.length) href += "#" + BlanksEncoded(parts.anchor.text, parts.anchor.length);
                status = AppendURL(context, href);
            } else {
                // The host is asked for the link's own parts; the server
                // hint is its own argument, never taken for the database.
                const std::string own = "//" + LinkText(&link, NOTELINK_URL_PATH, context, mail ? 1 : 0);
                status = WriteHostHref(context, parts, own);
            }
        }
    } else {
        // A broken link still becomes an a element, so the tags written later have something to
        // close.
        status = AppendURL(context, context->broken_link_url ? context->broken_link_url : "/");
    }
    if (status != NOERROR) return status;

    const char* graphic = nullptr;
    switch (kind) {
    case LINK_ICON_ANCHOR:
        graphic = context->anchorlink_graphic ? context->anchorlink_graphic : "/icons/textlink.gif";
        break;
    case LINK_ICON_NOTE:
        graphic = context->doclink_graphic ? context->doclink_graphic : "/icons/doclink.gif";
        break;
    case LINK_ICON_VIEW:
        graphic = context->viewlink_graphic ? context->viewlink_graphic : "/icons/viewlink.gif";
        break;
    case LINK_ICON_DATABASE:
        graphic = context->dblink_graphic ? context->dblink_graphic : "/icons/dblink.gif";
        break;
    default:
        graphic = context->broken_link_graphic ? context->broken_link_graphic : "/icons/actn116.gif";
        break;
    }
    // An icon file that cannot be written does not stop the markup; its status is held back and
    // returned at the end if nothing else failed.
    const STATUS iconStatus = kind >= 0 ? WriteLinkIcon(context, kind, graphic) : STATUS(NOERROR);

    const bool described = (context->options1 & OPT1_WAI_COMPLIANT) || mail;
    if (parts.comment.length && described) {
        // The leading quote closes the href. Each later piece likewise closes the attribute before
        // it, so the order of these writes matters and the closing quote comes from whichever
        // piece follows.
        status = AppendOutputString(context, "\" title=\"");
        if (status == NOERROR)
            status = CopyTranslatedText(context, parts.comment.text, static_cast<WORD>(parts.comment.length), nullptr,
                                        1, 0, 0);
    }
    if (status == NOERROR && withGraphic) {
        status = AppendOutputString(context, "\"><img src=\"");
        if (status == NOERROR) status = AppendURL(context, graphic);
        if (status == NOERROR && described) {
            status = AppendOutputString(context, "\" alt=\"");
            const char* alt = AltText(graphic);
            if (status == NOERROR) status = AppendOutputEscaped(context, alt, static_cast<DWORD>(std::strlen(alt)));
            if (status == NOERROR) status = AppendOutputString(context, " icon");
        }
        // XHTML requires the empty img element to be closed in its own tag.
        if (status == NOERROR) status = AppendOutputString(context, Xhtml(context) ? "\" border=\"0\" /></a>"
                                                                                   : "\" border=\"0\"></a>");
    } else if (status == NOERROR) {
        status = AppendOutputString(context, "\">");
    }
    return status != NOERROR ? status : iconStatus;
}
