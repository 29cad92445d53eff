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
#include "render/list_helpers.h"
#include "render/output_buffer.h"
#include "render/tag_stack.h"

namespace {

constexpr WORD kParagraph = 0x81;
constexpr WORD kText = 0xFF85;
constexpr WORD kBidiText = 0xFFE4;
constexpr WORD kLargeParagraph = 0xFF68;
constexpr WORD kTextColor = 0xD2;
constexpr WORD kBegin = 0xDD;
constexpr WORD kEnd = 0xDE;
constexpr WORD kPabHide = 0xFFBB;
constexpr WORD kStyleName = 0xA6;
constexpr DWORD kPabHideText = sizeof(CDPABHIDE);

constexpr WORD kHiddenReading = 0x10;
constexpr WORD kHiddenPreview = 0x40;
constexpr WORD kHideWhen = 0x800;
constexpr WORD kHiddenWeb = 0x8000;

constexpr WORD kMappingByName = 0x1;
constexpr WORD kMappingPassed = 0x4;

bool Word(const record_storage* node, DWORD offset, WORD* value) {
    if (!node || !node->data || node->length < offset + 2) return false;
    *value = static_cast<WORD>(node->data[offset] | node->data[offset + 1] << 8);
    return true;
}

bool Xhtml(const html_generation_context* context) { return context->flavour == FLAVOUR_XHTML; }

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
        return Word(node, 4, &construct) && (construct == kText || construct == kBidiText);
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

STATUS ClosePrevious(html_generation_context* context, WORD mapped, const record_storage* list) {
    if ((context->options2 & OPT2_SECTIONS_IN_CSS) && TagOnXMLStackWithID(context, 0, "</div>", 0)) return NOERROR;
    STATUS status = NOERROR;
    const bool pTags = (context->options4 & OPT4_USE_P_TAGS) != 0;
    for (;;) {
        const char* block = InnermostBlock(context);
        if (!block) return NOERROR;
        if (!std::strcmp(block, "</div>") || (pTags && !std::strcmp(block, "</p>"))) {
            PopXMLStack(context, 0, block, 1, 1, 0, 0, 1, &status);
            return status;
        }
        if (!IsList(block)) return NOERROR;
        // The open list goes on when the paragraph is its next item.
        if (list && mapped == context->last_pabid) {
            PopXMLStack(context, 0, "</li>", 1, 1, 0, 0, 1, &status);
            return status;
        }
        if (!PopXMLStack(context, 0, block, 1, 1, 0, 0, 1, &status) || status != NOERROR) return status;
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

const char* ListType(const record_storage*) { return " type=\"1\""; }

STATUS OpenListItem(html_generation_context* context, const record_storage* definition, WORD mapped,
                    bool numbered) {
    STATUS status = NOERROR;
    const char* closing = numbered ? "</ol>" : "</ul>";
    if (!TagOnXMLStack(context, 0, closing, 0) || mapped != context->last_pabid) {
        std::string style;
        std::string itemStyle;
        DefinitionStyle(context, definition, &style, &itemStyle);
        const char* element = numbered ? "ol" : "ul";
        if (context->options1 & OPT1_STANDARD_FONT_TAGS)
            status = numbered ? AppendOutputFormat(context, "<ol%s>", ListType(definition))
                              : AppendOutputString(context, "<ul>");
        else if (context->options2 & OPT2_MOVE_STYLES_INLINE)
            status = AppendOutputFormat(context, "<%s style=\"%s\">", element, style.c_str());
        else
            status = AppendOutputFormat(context, "<%s class=\"pabid%d\">", element, mapped);
        if (status != NOERROR) return status;
        if (!PushXMLStackWithID(context, 0, closing, mapped)) return ERR_MEMORY;
    }
    std::string style;
    std::string itemStyle;
    DefinitionStyle(context, definition, &style, &itemStyle);
    if ((context->options2 & OPT2_MOVE_STYLES_INLINE) && !itemStyle.empty())
        status = AppendOutputFormat(context, "<li style=\"%s\">", itemStyle.c_str());
    else
        status = AppendOutputString(context, "<li>");
    if (status == NOERROR && !PushXMLStack(context, 0, "</li>")) status = ERR_MEMORY;
    return status;
}

STATUS OpenParagraphElement(html_generation_context* context, const record_storage* definition, WORD mapped) {
    WORD justify = 0;
    if (definition) Word(definition, 6, &justify);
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
        if (n->signature == SIG_CD_PABDEFINITION && Word(n, 4, &definitionId) && definitionId == id) return n;
    }
    return nullptr;
}

const char* ParagraphStyleNameBefore(const record_storage* node, WORD id, DWORD* length) {
    *length = 0;
    for (const record_storage* n = node ? node->prev : nullptr; n; n = n->prev) {
        WORD styleId = 0;
        if (n->signature != kStyleName || !Word(n, 8, &styleId) || styleId != id) continue;
        // A record that ends before its name names nothing.
        if (n->length <= CDSTYLENAME_NAME_OFFSET) return nullptr;
        const char* name = reinterpret_cast<const char*>(n->data + CDSTYLENAME_NAME_OFFSET);
        const DWORD room = n->length - static_cast<DWORD>(CDSTYLENAME_NAME_OFFSET);
        const void* end = std::memchr(name, 0, room);
        *length = end ? static_cast<DWORD>(static_cast<const char*>(end) - name) : room;
        return name;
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
    Word(definition, 62, &flags);
    const bool preview = (context->options3 & OPT3_PREVIEW_MODE) != 0;
    if ((!preview && (flags & kHiddenReading)) || (preview && (flags & kHiddenPreview))) {
        *hidden = true;
        return NOERROR;
    }
    if (context->options3 & OPT3_WEB_MODE) {
        WORD flags2 = 0;
        if (Word(definition, 68, &flags2) && (flags2 & 0x1)) {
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
        if (n->signature != kPabHide || !Word(n, 4, &hideId) || hideId != id) continue;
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
    context->pending_break = 0;
    context->previous_pabdef = context->current_pabdef;
    context->current_pabdef = 0;
    WORD id = 0;
    if (!Word(node, 2, &id)) return NOERROR;  // too short to name a definition
    const WORD mapped = ConvertPABIDToMapping(context, id);
    const record_storage* definition = DefinitionOf(context, node, mapped);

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
    status = ClosePrevious(context, mapped, list);
    if (status == NOERROR && (context->options1 & OPT1_FORCE_PARAGRAPHS) && TagOnXMLStack(context, 0, "</p>", 0))
        PopXMLStack(context, 0, "</p>", 1, 1, 0, 0, 1, &status);
    if (status != NOERROR) return status;

    DWORD nameLength = 0;
    const char* name = ParagraphStyleNameBefore(node, id, &nameLength);
    // The item's paragraph style mappings (its first list) would replace the
    // element; their nodes carry no texts of their own, so a match still
    // writes the default element and is only remembered.
    const style_mapping* mappings =
        context->item && context->item->internal ? context->item->internal->style_mappings[0] : nullptr;
    context->paragraph_style_mapping =
        const_cast<style_mapping*>(FindParagraphStyleMapping(mappings, name, nameLength));

    if (!UselessCellParagraph(context, node)) {
        if (list)
            status = OpenListItem(context, definition ? definition : list, mapped, numbered != nullptr);
        else
            status = OpenParagraphElement(context, definition, mapped);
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
    const WORD count = context->pabdef_count < GENERATION_RECORD_LISTS ? context->pabdef_count
                                                                       : GENERATION_RECORD_LISTS;
    for (WORD i = static_cast<WORD>(count ? count - 1 : 0); i >= 1; --i) {
        const record_storage* definition = context->pabdefs[i];
        WORD id = 0;
        if (definition && definition->count < reference->count && Word(definition, 4, &id) && id == mapped) {
            context->current_pabdef = i;
            return definition;
        }
    }
    if (count != 0 && count < GENERATION_RECORD_LISTS - 1) return nullptr;
    return ParagraphDefinitionBefore(reference, mapped);
}

}  // namespace
