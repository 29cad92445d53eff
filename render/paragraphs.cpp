#include "render/paragraphs.h"

#include <cstring>
#include <string>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/status.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "render/document_head.h"
#include "render/generation_context.h"
#include "render/layers_links.h"
#include "render/list_helpers.h"
#include "render/output_buffer.h"
#include "render/paragraph_index.h"
#include "render/record_walk.h"
#include "render/tag_stack.h"

namespace {

constexpr WORD kParagraph = 0x81;
constexpr WORD kText = 0xFF85;
constexpr WORD kBidiText = 0xFFE4;
constexpr WORD kLargeParagraph = 0xFF68;
constexpr WORD kTextColor = 0xD2;
constexpr WORD kBegin = 0xDD;
constexpr WORD kEnd = 0xDE;
constexpr WORD kHotspotEnd = 0xAA;
constexpr WORD kV4HotspotEnd = 0xAE;
// The bytes of a FONTID that a link sets: the underline bit and the colour.
constexpr DWORD kLinkLook = 0x00FF0400;
constexpr WORD kPabHide = 0xFFBB;
constexpr WORD kStyleName = 0xA6;
constexpr DWORD kPabHideText = sizeof(CDPABHIDE);

constexpr WORD kHiddenReading = 0x10;
constexpr WORD kHiddenPreview = 0x40;
constexpr WORD kHideWhen = 0x800;
constexpr WORD kHiddenWeb = 0x8000;

constexpr WORD kMappingByName = 0x1;
constexpr WORD kMappingPassed = 0x4;

bool Xhtml(const html_generation_context* context) { return context->flavour == FLAVOUR_XHTML; }

// The number of slots in use of a prepass list (entry 0 stays empty).
WORD CappedCount(WORD count) { return count < GENERATION_RECORD_LISTS ? count : WORD(GENERATION_RECORD_LISTS); }

// Records that carry a paragraph's text: a hidden paragraph skips them.
bool ParagraphContent(const record_storage* node) {
    switch (node->signature) {
    case kText:
    case kBidiText:
    case 0xFFE5:
    case 0xFFC3:
    case kTextColor:
    case kParagraph:
    case kLargeParagraph:
        return true;
    case kBegin:
    case kEnd: {
        WORD construct = 0;
        return RecordWord(node, 4, &construct) && (construct == kText || construct == kBidiText);
    }
    default:
        return false;
    }
}

// The number a formula result stands for; false for other types.
bool ResultNumber(const BYTE* value, WORD length, double* number) {
    if (!value || length < 2) return false;
    const WORD type = static_cast<WORD>(value[0] | value[1] << 8);
    DWORD at = 2;
    if (type == 0x0301)
        at += 4;  // a range starts with its counts
    else if (type != 0x0300)
        return false;
    if (length < at + sizeof(double)) return false;
    std::memcpy(number, value + at, sizeof(double));
    return true;
}

STATUS EvaluateHideWhen(html_generation_context* context, const std::string& formula, bool* hidden) {
    HCOMPUTE compute = NULLHANDLE;
    STATUS status = NSFComputeStart(0, formula.c_str(), &compute);
    if (status != NOERROR) return status;
    DHANDLE result = NULLHANDLE;
    WORD length = 0;
    const NOTEHANDLE note = context->item ? context->item->note_handle : NULLHANDLE;
    status = NSFComputeEvaluate(compute, note, &result, &length, nullptr, nullptr, nullptr);
    if (status == NOERROR && result != NULLHANDLE) {
        double number = 0.0;
        const BYTE* value = static_cast<const BYTE*>(OSLockObject(result));
        *hidden = ResultNumber(value, length, &number) && number != 0.0;
        OSUnlockObject(result);
        OSMemFree(result);
    }
    NSFComputeStop(compute);
    return status;
}

// Which of the block closings is innermost on the stack; null when none.
const char* InnermostBlock(const html_generation_context* context) {
    static const char* const kBlocks[4] = {"</div>", "</p>", "</ol>", "</ul>"};
    for (int i = 0; i < 4; ++i) {
        const char* others[3];
        int n = 0;
        for (int j = 0; j < 4; ++j)
            if (j != i) others[n++] = kBlocks[j];
        if (TagOnXMLStackBefore(context, 0, kBlocks[i], others[0], others[1], others[2])) return kBlocks[i];
    }
    return nullptr;
}

bool IsList(const char* block) { return block && (!std::strcmp(block, "</ol>") || !std::strcmp(block, "</ul>")); }

// The innermost open list, when no paragraph, layer or table element lies
// above it on the stack; null otherwise.
const xml_stack_node* InnermostList(const html_generation_context* context) {
    for (const xml_stack_node* n = context->tag_stack; n; n = n->next) {
        if (IsList(n->text)) return n;
        if (!std::strcmp(n->text, "</div>") || !std::strcmp(n->text, "</p>") || !std::strcmp(n->text, "</td>") ||
            !std::strcmp(n->text, "</table>"))
            return nullptr;
    }
    return nullptr;
}

// Whether an open list of the id lies among the lists around the cursor.
bool ListOpen(const html_generation_context* context, WORD id) {
    for (const xml_stack_node* n = context->tag_stack; n; n = n->next) {
        if (IsList(n->text) && n->id == id) return true;
        if (!std::strcmp(n->text, "</div>") || !std::strcmp(n->text, "</p>") || !std::strcmp(n->text, "</td>") ||
            !std::strcmp(n->text, "</table>"))
            return false;
    }
    return false;
}

// A list paragraph indented further than the open list nests in its item.
bool NestsIn(const html_generation_context* context, const record_storage* definition, WORD openId) {
    const record_storage* open = OrderedList(context, openId);
    if (!open) open = UnorderedList(context, openId);
    return open && ListIndent(definition) > ListIndent(open);
}

// Inside a section body the section's own division (stacked with an id)
// stays open; only a paragraph element above it closes.
STATUS CloseInSectionBody(html_generation_context* context, bool pTags) {
    for (const xml_stack_node* n = context->tag_stack; n; n = n->next) {
        const bool division = !std::strcmp(n->text, "</div>");
        if (division && n->id == 0 && LayerDivInnermost(context)) return NOERROR;
        if ((division && n->id == 0) || (pTags && !std::strcmp(n->text, "</p>"))) {
            STATUS status = NOERROR;
            PopXMLStack(context, 0, n->text, 1, 1, 0, 0, 1, &status);
            return status;
        }
        if (division || !std::strcmp(n->text, "</p>") || IsList(n->text) || !std::strcmp(n->text, "</td>") ||
            !std::strcmp(n->text, "</th>") || !std::strcmp(n->text, "</table>"))
            return NOERROR;
    }
    return NOERROR;
}

// An anchor still open when a paragraph's block opens would hold the
// block: it closes first, within the cell, as a closed paragraph element
// closes it.
STATUS CloseAnchorBeforeBlock(html_generation_context* context) {
    for (const xml_stack_node* n = context->tag_stack; n; n = n->next) {
        if (!std::strcmp(n->text, "</a>")) {
            STATUS status = NOERROR;
            PopXMLStack(context, 0, "</a>", 1, 1, 0, 0, 1, &status);
            return status;
        }
        if (!std::strcmp(n->text, "</div>") || !std::strcmp(n->text, "</p>") || !std::strcmp(n->text, "</li>") ||
            IsList(n->text) || !std::strcmp(n->text, "</td>") || !std::strcmp(n->text, "</th>") ||
            !std::strcmp(n->text, "</tr>") || !std::strcmp(n->text, "</table>"))
            return NOERROR;
    }
    return NOERROR;
}

// A paragraph that is no list item but whose definition is that of the
// open list without its list kind, list indent (word 72) and all, goes on
// in the open item: more of the item's content, at its indent (after a
// nested list or a table in it).
bool ContinuesItem(const html_generation_context* context, const record_storage* definition, WORD openId) {
    constexpr WORD kIndentInWord72 = 0x0004;
    WORD flags2 = 0;
    if (!definition || DefinitionListKind(definition) || !definition->data || !RecordWord(definition, 68, &flags2) ||
        !(flags2 & kIndentInWord72))
        return false;
    const record_storage* open = OrderedList(context, openId);
    if (!open) open = UnorderedList(context, openId);
    if (!open || !open->data || open->length != definition->length || definition->length < 70) return false;
    constexpr WORD kListFlags = 0x1000 | 0x0400;
    constexpr WORD kListFlags2 = 0x3802;
    for (DWORD at = 0; at + 1 < definition->length; at += 2) {
        if (at == 4) continue;  // the id
        WORD mine = 0;
        WORD theirs = 0;
        RecordWord(definition, at, &mine);
        RecordWord(open, at, &theirs);
        if (at == 62) {
            mine &= static_cast<WORD>(~kListFlags);
            theirs &= static_cast<WORD>(~kListFlags);
        } else if (at == 68) {
            mine &= static_cast<WORD>(~kListFlags2);
            theirs &= static_cast<WORD>(~kListFlags2);
        }
        if (mine != theirs) return false;
    }
    return true;
}

bool IsTableBegin(WORD signature) { return signature == SIG_CD_TABLEBEGIN || signature == SIG_CD_NESTEDTABLEBEGIN; }
bool IsTableEnd(WORD signature) { return signature == SIG_CD_TABLEEND || signature == SIG_CD_NESTEDTABLEEND; }

// The paragraph of the reference stands right after a table or holds one
// before any text of its own.
bool BesideTable(const record_storage* reference) {
    if (!reference) return false;
    for (const record_storage* n = reference->prev; n; n = n->prev) {
        if (IsTableEnd(n->signature)) return true;
        const bool emptyText = (n->signature == kText || n->signature == kBidiText) && n->length <= 8;
        if (n->signature != kParagraph && n->signature != SIG_CD_PABDEFINITION && !emptyText) break;
    }
    for (const record_storage* n = reference->next; n; n = n->next) {
        if (IsTableBegin(n->signature)) return true;
        if (n->signature == kText || n->signature == kBidiText || n->signature == kParagraph ||
            n->signature == SIG_CD_PABREFERENCE)
            return false;
    }
    return false;
}

// reference is the paragraph's own: an item goes on with a paragraph of the
// continuing kind only after a nested list or a paragraph that went on in
// it, or beside a table; one of that kind right after the item's own line
// is a line of its own (a list item without a marker).
STATUS ClosePrevious(html_generation_context* context, WORD mapped, const record_storage* list,
                     const record_storage* definition, const record_storage* reference) {
    bool pastInner = BesideTable(reference);
    const bool pTags = (context->options4 & OPT4_USE_P_TAGS) != 0;
    if ((context->options2 & OPT2_SECTIONS_IN_CSS) && TagOnXMLStackWithID(context, 0, "</div>", 0))
        return CloseInSectionBody(context, pTags);
    STATUS status = NOERROR;
    for (;;) {
        const char* block = InnermostBlock(context);
        if (!block) return NOERROR;
        // A layer's div is closed by the layer, never by its paragraphs.
        if (!std::strcmp(block, "</div>") && LayerDivInnermost(context)) return NOERROR;
        if (!std::strcmp(block, "</div>") || (pTags && !std::strcmp(block, "</p>"))) {
            PopXMLStack(context, 0, block, 1, 1, 0, 0, 1, &status);
            // A paragraph that went on in an item closes; whether the item
            // goes on is the list's to say.
            if (status != NOERROR || !TagOnXMLStack(context, 0, "</li>", 1)) return status;
            pastInner = true;
            continue;
        }
        if (!IsList(block)) return NOERROR;
        const xml_stack_node* open = InnermostList(context);
        if (!list && open && pastInner && ContinuesItem(context, definition, open->id)) return NOERROR;
        if (list && open) {
            // The open list goes on when the paragraph is its next item.
            if (open->id == mapped) {
                PopXMLStack(context, 0, "</li>", 1, 1, 0, 0, 1, &status);
                return status;
            }
            // A deeper list opens inside the open item.
            if (!ListOpen(context, mapped) && NestsIn(context, list, open->id)) return NOERROR;
        }
        if (!PopXMLStack(context, 0, block, 1, 1, 0, 0, 1, &status) || status != NOERROR) return status;
        pastInner = true;
    }
}

// A table cell's first paragraph that opens no element of its own.
bool UselessCellParagraph(const html_generation_context* context, const record_storage* reference) {
    if (context->options1 & OPT1_FORCE_PARAGRAPHS) return false;
    const record_storage* node = reference->prev;
    if (node && node->signature == SIG_CD_PABDEFINITION) node = node->prev;
    if (node && node->signature == kParagraph) node = node->prev;
    if (node && node->signature == kLargeParagraph) node = node->prev;
    if (!node || (node->signature != SIG_CD_TABLECELL && node->signature != SIG_CD_NESTEDTABLECELL)) return false;
    if (context->options1 & OPT1_STANDARD_FONT_TAGS) return true;
    if (FirstTablecellParagraphUseless(context, node)) return true;
    return node->length > 11 && (node->data[11] & 0x0C) != 0;
}

// The type attribute of a numbered list under StandardFontTags=.
const char* ListType(const record_storage* definition) {
    const char* type = DefinitionListStyleType(definition, nullptr);
    if (!type) return "";
    static const struct {
        const char* style;
        const char* attribute;
    } kTypes[] = {{"decimal", " type=\"1\""}, {"upper-alpha", " type=\"A\""}, {"lower-alpha", " type=\"a\""},
                  {"upper-roman", " type=\"I\""}, {"lower-roman", " type=\"i\""}};
    for (const auto& t : kTypes)
        if (!std::strcmp(type, t.style)) return t.attribute;
    return "";
}

// The records just before a reference that belong to no paragraph's
// content; true when a PARAGRAPH is among them.
bool ParagraphRecordBefore(const record_storage* reference) {
    for (const record_storage* n = reference->prev; n; n = n->prev) {
        if (n->signature == kParagraph) return true;
        const bool emptyText = (n->signature == kText || n->signature == kBidiText) && n->length <= 8;
        if (n->signature != kLargeParagraph && n->signature != SIG_CD_PABDEFINITION && n->signature != kStyleName &&
            n->signature != 0xBC && !emptyText)
            return false;
    }
    return false;
}

// An empty first paragraph leaves no trace: a buffer that holds nothing but
// its closed element is emptied.
void DropEmptyFirstParagraph(html_generation_context* context, const record_storage* reference) {
    static const char kEmpty[] = "<div></div>";
    const DWORD length = sizeof kEmpty - 1;
    if (context->buffer_used != length || context->buffer_processed != 0 ||
        std::memcmp(context->buffer, kEmpty, length) != 0 || ParagraphRecordBefore(reference))
        return;
    TruncateOutput(context, length);
}

// The highest entry of the prepass's style names that lies before the
// reference and names its id; 0 when none.
WORD StyleNameIndex(const html_generation_context* context, const record_storage* reference, WORD id) {
    const WORD count = context->stylename_count < GENERATION_RECORD_LISTS ? context->stylename_count
                                                                           : GENERATION_RECORD_LISTS;
    for (WORD i = static_cast<WORD>(count ? count - 1 : 0); i >= 1; --i) {
        const record_storage* style = context->stylenames[i];
        WORD styleId = 0;
        if (style && style->count < reference->count && RecordWord(style, 8, &styleId) && styleId == id) return i;
    }
    return 0;
}

// The padding and margin of a nested list; a reference whose definition is
// no list gets none.
STATUS NestingStyle(html_generation_context* context, const record_storage* reference, const std::string& style) {
    const STATUS status = HandleSpecialListNesting(context, reference, style.c_str());
    return status == STATUS_BAD_ARGUMENT ? STATUS(NOERROR) : status;
}

// The first text with characters of the paragraph that starts at reference;
// *inLink tells whether a hotspot (a link) holds it.
const record_storage* FirstText(const record_storage* reference, bool* inLink) {
    int open = 0;
    for (const record_storage* n = reference->next; n; n = n->next) {
        const WORD signature = n->signature;
        if (signature == SIG_CD_PABREFERENCE || signature == kParagraph) return nullptr;
        if (signature == SIG_CD_HOTSPOTBEGIN || signature == SIG_CD_V4HOTSPOTBEGIN) {
            ++open;
        } else if ((signature == kHotspotEnd || signature == kV4HotspotEnd) && open > 0) {
            --open;
        } else if ((signature == kText || signature == kBidiText) && n->data && n->length > 8) {
            *inLink = open > 0;
            return n;
        }
    }
    return nullptr;
}

STATUS OpenListItem(html_generation_context* context, const record_storage* reference,
                    const record_storage* definition, WORD mapped, bool numbered) {
    STATUS status = NOERROR;
    const char* closing = numbered ? "</ol>" : "</ul>";
    const xml_stack_node* open = InnermostList(context);
    if (!open || open->id != mapped || std::strcmp(open->text, closing)) {
        // Inside an open item the list is nested: its indent is taken
        // against the enclosing list's.
        const bool nested = open && TagOnXMLStack(context, 0, "</li>", 1);
        std::string style;
        std::string itemStyle;
        DefinitionStyle(context, definition, &style, &itemStyle);
        const char* element = numbered ? "ol" : "ul";
        if (context->options1 & OPT1_STANDARD_FONT_TAGS) {
            status = numbered ? AppendOutputFormat(context, "<ol%s>", ListType(definition))
                              : AppendOutputString(context, "<ul>");
        } else if (context->options2 & OPT2_MOVE_STYLES_INLINE) {
            status = AppendOutputFormat(context, "<%s style=\"", element);
            if (status == NOERROR && nested) status = NestingStyle(context, reference, style);
            if (status == NOERROR) status = AppendOutputFormat(context, "%s\">", style.c_str());
        } else {
            status = AppendOutputFormat(context, "<%s class=\"pabid%d\"", element, mapped);
            if (status == NOERROR && nested) {
                static const char kStyle[] = " style=\"";
                status = AppendOutputString(context, kStyle);
                if (status == NOERROR) status = NestingStyle(context, reference, std::string());
                if (status == NOERROR && OutputEndsWith(context, kStyle, false))
                    TruncateOutput(context, sizeof kStyle - 1);
                else if (status == NOERROR)
                    status = AppendOutputString(context, "\"");
            }
            if (status == NOERROR) status = AppendOutputString(context, ">");
        }
        if (status != NOERROR) return status;
        if (!PushXMLStackWithID(context, 0, closing, mapped)) return ERR_MEMORY;
    }
    std::string style;
    std::string itemStyle;
    DefinitionStyle(context, definition, &style, &itemStyle);
    if (!(context->options2 & OPT2_MOVE_STYLES_INLINE)) itemStyle.clear();
    // The item takes the font of its first text, so that its marker looks
    // like the text.
    std::string font;
    if (!(context->options1 & OPT1_STANDARD_FONT_TAGS)) {
        bool inLink = false;
        const record_storage* text = FirstText(reference, &inLink);
        if (text) {
            DWORD fontId = 0;
            std::memcpy(&fontId, text->data + 4, 4);
            const record_storage* next = text->next;
            const BYTE* colour = next && next->signature == kTextColor && next->data && next->length >= sizeof(CDCOLOR)
                                     ? next->data + 2
                                     : nullptr;
            // A link's colour and underline are the link's own: on the
            // item they would fall on all of its text.
            if (inLink) {
                fontId = (fontId & ~kLinkLook) | (context->base_font & kLinkLook);
                colour = nullptr;
            }
            status = FontDeclarations(context, fontId, colour, text->signature == kBidiText, &font);
            if (status != NOERROR) return status;
        }
    }
    if (itemStyle.empty() && font.empty()) {
        status = AppendOutputString(context, "<li>");
    } else {
        std::string attribute;
        if (context->inline_style_open) attribute += context->inline_style_open;
        attribute += itemStyle + font;
        if (context->inline_style_close) attribute += context->inline_style_close;
        status = AppendOutputFormat(context, "<li style=\"%s\">", attribute.c_str());
    }
    if (status == NOERROR && !PushXMLStack(context, 0, "</li>")) status = ERR_MEMORY;
    return status;
}

STATUS OpenParagraphElement(html_generation_context* context, const record_storage* definition, WORD mapped) {
    WORD justify = 0;
    if (definition) RecordWord(definition, 6, &justify);
    STATUS status = NOERROR;
    if (context->options1 & OPT1_STANDARD_FONT_TAGS) {
        static const char* const kAligned[4] = {nullptr, "<div align='right'>", "<div align='justify'>",
                                                "<div align='center'>"};
        if (justify >= 1 && justify <= 3) {
            status = AppendOutputString(context, kAligned[justify]);
            if (status == NOERROR && !PushXMLStack(context, 0, "</div>")) status = ERR_MEMORY;
            return status;
        }
        return AppendOutputString(context, Xhtml(context) ? "<br />" : "<br>");
    }
    const bool pTags = (context->options4 & OPT4_USE_P_TAGS) != 0;
    std::string style;
    std::string itemStyle;
    if (context->options2 & OPT2_MOVE_STYLES_INLINE) DefinitionStyle(context, definition, &style, &itemStyle);
    std::string attribute;
    if (context->inline_style_open) attribute += context->inline_style_open;
    attribute += style;
    if (context->inline_style_close) attribute += context->inline_style_close;
    // Without AllowEmptyDivs= a paragraph with nothing of its own to say
    // opens no element.
    if (!(context->options4 & OPT4_ALLOW_EMPTY_DIVS) && attribute.empty() && (justify == 0 || justify > 3) &&
        (context->options4 & OPT4_SUPPRESS_DIV_INFO))
        return NOERROR;
    status = AppendOutputString(context, pTags ? "<p" : "<div");
    // An empty style attribute says nothing; it is left out.
    if (status == NOERROR && !attribute.empty())
        status = AppendOutputFormat(context, " style=\"%s\"", attribute.c_str());
    static const char* const kAlign[4] = {"", " align='right'", " align='justify'", " align='center'"};
    if (status == NOERROR && justify <= 3) status = AppendOutputString(context, kAlign[justify]);
    if (status == NOERROR) {
        if (context->options4 & OPT4_SUPPRESS_DIV_INFO)
            status = AppendOutputString(context, ">");
        else
            status = AppendOutputFormat(context, " class=\"pabid%d\">", mapped);
    }
    if (status == NOERROR && !PushXMLStack(context, 0, pTags ? "</p>" : "</div>")) status = ERR_MEMORY;
    return status;
}

const record_storage* DefinitionOf(html_generation_context* context, const record_storage* reference,
                                   WORD mapped);

}  // namespace

const record_storage* ParagraphDefinitionBefore(const record_storage* node, WORD id) {
    for (const record_storage* n = node ? node->prev : nullptr; n; n = n->prev) {
        WORD definitionId = 0;
        if (n->signature == SIG_CD_PABDEFINITION && RecordWord(n, 4, &definitionId) && definitionId == id) return n;
    }
    return nullptr;
}

namespace {

// The name a STYLENAME record holds; a record that ends before its name
// names nothing.
const char* StyleNameText(const record_storage* style, DWORD* length) {
    *length = 0;
    if (!style || !style->data || style->length <= CDSTYLENAME_NAME_OFFSET) return nullptr;
    const char* name = reinterpret_cast<const char*>(style->data + CDSTYLENAME_NAME_OFFSET);
    const DWORD room = style->length - static_cast<DWORD>(CDSTYLENAME_NAME_OFFSET);
    const void* end = std::memchr(name, 0, room);
    *length = end ? static_cast<DWORD>(static_cast<const char*>(end) - name) : room;
    return name;
}

}  // namespace

const char* ParagraphStyleNameBefore(const record_storage* node, WORD id, DWORD* length) {
    *length = 0;
    for (const record_storage* n = node ? node->prev : nullptr; n; n = n->prev) {
        WORD styleId = 0;
        if (n->signature == kStyleName && RecordWord(n, 8, &styleId) && styleId == id) return StyleNameText(n, length);
    }
    return nullptr;
}

const style_mapping* FindParagraphStyleMapping(const style_mapping* mappings, const char* styleName,
                                               DWORD styleNameLength) {
    for (const style_mapping* m = mappings; m; m = m->next) {
        if (m->flags & kMappingPassed) continue;
        if ((m->flags & kMappingByName) && styleName && std::strlen(m->style_name) == styleNameLength &&
            std::memcmp(m->style_name, styleName, styleNameLength) == 0)
            return m;
        // Matching by paragraph format needs format fields the node does not
        // carry, so such mappings never apply.
    }
    return nullptr;
}

STATUS ParagraphHidden(html_generation_context* context, const record_storage* reference, WORD id,
                       const record_storage* definition, bool* hidden) {
    *hidden = false;
    if (!(context->options2 & OPT2_RESPECT_HIDDEN_FORMULAS) || !definition) return NOERROR;
    WORD flags = 0;
    RecordWord(definition, 62, &flags);
    const bool preview = (context->options3 & OPT3_PREVIEW_MODE) != 0;
    if ((!preview && (flags & kHiddenReading)) || (preview && (flags & kHiddenPreview))) {
        *hidden = true;
        return NOERROR;
    }
    if (context->options3 & OPT3_WEB_MODE) {
        WORD flags2 = 0;
        if (RecordWord(definition, 68, &flags2) && (flags2 & 0x1)) {
            *hidden = true;
            return NOERROR;
        }
    } else if (flags & kHiddenWeb) {
        *hidden = true;
        return NOERROR;
    }
    if (!(flags & kHideWhen)) return NOERROR;
    for (const record_storage* n = reference->prev; n; n = n->prev) {
        WORD hideId = 0;
        if (n->signature != kPabHide || !RecordWord(n, 4, &hideId) || hideId != id) continue;
        // A record that ends before its formula hides nothing.
        if (n->length <= kPabHideText) return NOERROR;
        std::string formula(reinterpret_cast<const char*>(n->data + kPabHideText), n->length - kPabHideText);
        const size_t nul = formula.find('\0');
        if (nul != std::string::npos) formula.resize(nul);
        if (formula.empty()) return NOERROR;
        return EvaluateHideWhen(context, formula, hidden);
    }
    return NOERROR;
}

STATUS ProcessParagraphReference(html_generation_context* context) {
    if (!context || !context->current_record) return STATUS_BAD_ARGUMENT;
    record_storage* node = context->current_record;
    context->current_record = node->next;
    if (context->large_paragraph_open) return NOERROR;
    const DWORD breakPending = context->pending_break;
    context->pending_break = 0;
    context->previous_pabdef = context->current_pabdef;
    context->current_pabdef = 0;
    WORD id = 0;
    if (!RecordWord(node, 2, &id)) return NOERROR;  // too short to name a definition
    const WORD mapped = ConvertPABIDToMapping(context, id);
    const record_storage* definition = DefinitionOf(context, node, mapped);
    context->current_definition = definition;

    bool hidden = false;
    STATUS status = ParagraphHidden(context, node, id, definition, &hidden);
    if (status != NOERROR) return status;
    if (hidden) {
        record_storage* next = node->next;
        while (next && ParagraphContent(next) && next != context->last_record) next = next->next;
        if (next && next == context->last_record && ParagraphContent(next)) next = next->next;
        context->current_record = next;
        return NOERROR;
    }

    record_storage* numbered = OrderedList(context, id);
    record_storage* bulleted = numbered ? nullptr : UnorderedList(context, mapped);
    const record_storage* list = numbered ? numbered : bulleted;
    const DWORD beforeClosing = context->buffer_used;
    status = ClosePrevious(context, mapped, list, definition, node);
    if (status == NOERROR && (context->options1 & OPT1_FORCE_PARAGRAPHS) && TagOnXMLStack(context, 0, "</p>", 0))
        PopXMLStack(context, 0, "</p>", 1, 1, 0, 0, 1, &status);
    if (status != NOERROR) return status;
    const bool closedBlock = context->buffer_used != beforeClosing;
    DropEmptyFirstParagraph(context, node);

    DWORD nameLength = 0;
    const char* name = nullptr;
    if (HaveParagraphIndex(context)) {
        DWORD ordinal = 0;
        const record_storage* style = IndexedStyleNameBefore(context, node, id, &ordinal);
        context->current_stylename = style && ordinal < CappedCount(context->stylename_count)
                                         ? static_cast<WORD>(ordinal)
                                         : 0;
        name = StyleNameText(style, &nameLength);
    } else {
        context->current_stylename = StyleNameIndex(context, node, id);
        // The engine's list tells when the item has no style names at all
        // (its slot 0 stays empty): no walk back over the records then.
        if (context->stylename_count != 1) name = ParagraphStyleNameBefore(node, id, &nameLength);
    }
    // The item's paragraph style mappings (its first list) would replace the
    // element; their nodes carry no texts of their own, so a match still
    // writes the default element and is only remembered.
    const style_mapping* mappings =
        context->item && context->item->internal ? context->item->internal->style_mappings[0] : nullptr;
    context->paragraph_style_mapping =
        const_cast<style_mapping*>(FindParagraphStyleMapping(mappings, name, nameLength));

    if (!UselessCellParagraph(context, node)) {
        status = CloseAnchorBeforeBlock(context);
        if (status != NOERROR) return status;
        const DWORD beforeOpening = context->buffer_used;
        if (list) {
            status = OpenListItem(context, node, definition ? definition : list, mapped, numbered != nullptr);
        } else {
            status = OpenParagraphElement(context, definition, mapped);
            // A paragraph that opened nothing after one that closed nothing
            // still starts on a line of its own.
            if (status == NOERROR && context->buffer_used == beforeOpening && breakPending && !closedBlock)
                context->pending_break = 1;
        }
    }
    context->last_pabid = mapped;
    return status;
}

namespace {

// The definition of a reference: from the prepass's list while it holds
// every definition of the item; the records themselves are searched when
// the list is full (it keeps only the first ones) or no prepass ran.
const record_storage* DefinitionOf(html_generation_context* context, const record_storage* reference,
                                   WORD mapped) {
    if (HaveParagraphIndex(context)) {
        DWORD ordinal = 0;
        const record_storage* definition = IndexedDefinitionBefore(context, reference, mapped, &ordinal);
        if (definition && ordinal < CappedCount(context->pabdef_count))
            context->current_pabdef = static_cast<WORD>(ordinal);
        return definition;
    }
    const WORD count = context->pabdef_count < GENERATION_RECORD_LISTS ? context->pabdef_count
                                                                       : GENERATION_RECORD_LISTS;
    for (WORD i = static_cast<WORD>(count ? count - 1 : 0); i >= 1; --i) {
        const record_storage* definition = context->pabdefs[i];
        WORD id = 0;
        if (definition && definition->count < reference->count && RecordWord(definition, 4, &id) && id == mapped) {
            context->current_pabdef = i;
            return definition;
        }
    }
    if (count != 0 && count < GENERATION_RECORD_LISTS - 1) return nullptr;
    return ParagraphDefinitionBefore(reference, mapped);
}

}  // namespace

const record_storage* ParagraphDefinitionInForce(html_generation_context* context, const record_storage* reference,
                                                 WORD mapped) {
    return context && reference ? DefinitionOf(context, reference, mapped) : nullptr;
}
