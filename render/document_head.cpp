/*
 * Writes what stands before the body text of a generated document: style rules, base font,
 * scripts, the head's end and the body tag, or for a fragment just the base font.
 * WriteDocumentHead runs the steps in order, once per context, and each scans the records from
 * current_record to last_record for what it needs. The steps share the context: its output buffer,
 * the registered lists and border classes, and base_font and current_font. The base font has to be
 * settled before the font style mappings are made, because FontDeclarations states a font only as
 * its difference from base_font.
 */
#include "render/document_head.h"

#include <stdio.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/property.h"
#include "core/status.h"
#include "generation/colour_tables.h"
#include "render/generation_context.h"
#include "render/head_scripts.h"
#include "render/list_helpers.h"
#include "render/output_buffer.h"
#include "render/record_walk.h"
#include "render/tag_stack.h"
#include "render/text_runs.h"
#include "render/tables.h"

namespace {

constexpr double kTwipsPerInch = 1440.0;
// List bits of the definition's flag word at offset 62; the right-to-left bit belongs to the word
// at offset 68.
constexpr WORD kNumberedList = 0x1000;
constexpr WORD kBulletedList = 0x0400;
constexpr WORD kRightToLeft = 0x4000;  // second flag word
constexpr WORD kBidiText = 0xFFE4;
constexpr WORD kColour = 0xD2;

// On failure the value is left alone, so callers set it to 0 beforehand. offset + 1 is the length
// the record must at least have.
bool Byte(const record_storage* node, DWORD offset, BYTE* value) {
    if (!node || !node->data || node->length < offset + 1) return false;
    *value = node->data[offset];
    return true;
}

// The overload is chosen by the argument's type and has to match the format: a double for %f here,
// an int for %d below. Results longer than 63 characters are cut.
std::string Format(const char* format, double value) {
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

std::string Format(const char* format, int value) {
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

bool LineEnds(const html_generation_context* context) {
    return (context->options1 & (OPT1_CRLF_LINES | OPT1_NUL_LINES)) != 0;
}

// A property value of the caller's options; false when the key is absent.
bool Property(const html_generation_context* context, const char* key, std::string* value) {
    // On false the value is not touched. A key that is present with an empty value still gives
    // true, and WriteBodyTag relies on that difference.
    if (!context->properties) return false;
    std::vector<char> text(PROPERTY_BUFFER_SIZE, '\0');
    if (!ExtractPropertySized(context->properties, key, text.data(), text.size())) return false;
    value->assign(text.data());
    return true;
}

// A graphic's address inside url('...'): characters that would end the
// quoted address, the style attribute or the style element are escaped.
std::string CssUrl(const char* address) {
    std::string out;
    for (const char* p = address; p && *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // Escaped as % and two hex digits: a'b becomes a%27b. Spaces and bytes from 0x80 up pass
        // unchanged, and a null address gives an empty string.
        if (c < 0x20 || c == '\'' || c == '"' || c == '<' || c == '>' || c == '&' || c == '\\' || c == 0x7F) {
            char escaped[4];
            snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Twips as a percentage of the page width the indents are measured on.
int Percent(long twips) { return static_cast<int>(twips * 100 / 12024); }

// The four border widths of a cell (top, right, bottom, left): the 4-bit
// version-4.2 word when the cell says so, else the 2-bit fields.
bool CellBorders(const record_storage* cell, int side[4]) {
    BYTE flags = 0;
    if (!Byte(cell, 11, &flags)) return false;
    // In the word the highest digit is the bottom: 0x1234 gives bottom 1, top 2, right 3 and left
    // 4, so side[] holds 2, 3, 1, 4. The byte form has the same order in 2-bit fields.
    if (flags & 0x02) {
        WORD border = 0;
        if (!RecordWord(cell, 12, &border)) return false;
        side[0] = (border >> 8) & 0xF;
        side[1] = (border >> 4) & 0xF;
        side[2] = (border >> 12) & 0xF;
        side[3] = border & 0xF;
    } else {
        BYTE border = 0;
        // Needs no check of its own: the byte at offset 11 was read above, so the one at 10 is
        // there too.
        Byte(cell, 10, &border);
        side[0] = (border >> 4) & 0x3;
        side[1] = (border >> 2) & 0x3;
        side[2] = (border >> 6) & 0x3;
        side[3] = border & 0x3;
    }
    return true;
}

// The caller passes a code that CellBorderCode made from the same cell and that has no class yet.
// Widths of 2, 2, 2, 2 take the single border declaration; once one side differs, each side gets
// its own, with none for a width of 0.
STATUS WriteBorderRule(html_generation_context* context, const record_storage* cell, const std::string& code) {
    int side[4] = {};
    CellBorders(cell, side);
    std::string rule;
    if (side[0] == 0 && side[1] == 0 && side[2] == 0 && side[3] == 0) {
        rule += "border:none; ";
    } else if (side[0] == side[1] && side[1] == side[2] && side[2] == side[3]) {
        rule += Format("border:%dpx solid black", side[0]);
    } else {
        rule += side[0] ? Format("border-top:%dpx solid black; ", side[0]) : "border-top:none; ";
        rule += side[3] ? Format("border-left:%dpx solid black; ", side[3]) : "border-left:none; ";
        rule += side[1] ? Format("border-right: %dpx solid black; ", side[1]) : "border-right:none; ";
        rule += side[2] ? Format("border-bottom: %dpx solid black; ", side[2]) : "border-bottom:none; ";
    }
    // Every code is kept with its declarations: MoveStylesInline= puts them
    // on the cells instead of writing the rule.
    STATUS status = AddBorderClass(context, code.c_str(), rule.c_str());
    // Checked only after the class is registered, because the inline mode needs the registered
    // declarations although it writes no rule.
    if (status != NOERROR || (context->options2 & OPT2_MOVE_STYLES_INLINE)) return status;
    rule = "td.brdr" + code + " {" + rule + "}";
    if (LineEnds(context)) rule += "\n";
    return AppendOutput(context, rule.data(), static_cast<DWORD>(rule.size()));
}

STATUS WriteDefinitionRules(html_generation_context* context, const record_storage* definition) {
    WORD id = 0;
    if (!RecordWord(definition, 4, &id)) return NOERROR;  // too short to name anything
    // A definition that the consolidation maps onto another id shares its rule.
    if (ConvertPABIDToMapping(context, id) != id) return NOERROR;
    const int kind = DefinitionListKind(definition);
    // Registered only past the mapping test, so a list that shares another id's rule is not added
    // here.
    if (kind) AddToOrderedList(context, const_cast<record_storage*>(definition));
    std::string style;
    std::string itemStyle;
    DefinitionStyle(context, definition, &style, &itemStyle);
    // The class is tied to the element the kind calls for: a numbered definition with id 5 gives
    // ol.pabid5. Plain paragraphs use p or div as the options say.
    const char* element = kind == 1 ? "ol" : kind == 2 ? "ul" : (context->options4 & OPT4_USE_P_TAGS) ? "p" : "div";
    char head[32];
    snprintf(head, sizeof head, "%s.pabid%d {", element, id);
    std::string rule = head + style + "}";
    if (LineEnds(context)) rule += "\n";
    // Spacing belongs to the entries, not to the list as a whole, so it goes into a second rule
    // for the LI elements inside it.
    if (kind && !itemStyle.empty()) {
        snprintf(head, sizeof head, "%s.pabid%d LI {", element, id);
        rule += head + itemStyle + "}";
        if (LineEnds(context)) rule += "\n";
    }
    return AppendOutput(context, rule.data(), static_cast<DWORD>(rule.size()));
}

// Byte 0 is the lowest. CountBaseFont takes byte 0 as the face, byte 2 as the colour and byte 3 as
// the size: 0x0A040001 has face 1, colour 4 and size 10.
BYTE FontByte(DWORD font, int index) { return static_cast<BYTE>(font >> (8 * index)); }

bool IsText(const record_storage* node) {
    return node->signature == SIG_CD_TEXT || node->signature == kBidiText;
}

// The font the item writes text in when nothing says otherwise: its
// default font, not the current font that the walk over its records left
// at the last text.
DWORD DefaultFont(const html_generation_context* context) {
    if (context->item) return context->item->default_font;
    return context->base_font;
}

}  // namespace

// CalculateXMLFontString's span is written, read back and taken out again
// with the closings it stacked; the font is measured against the base font
// alone (current_font is the base font meanwhile).
STATUS FontDeclarations(html_generation_context* context, DWORD font, const BYTE* colour, bool rightToLeft,
                        std::string* declarations) {
    if (!context || !declarations) return STATUS_BAD_ARGUMENT;
    declarations->clear();
    // All fields changed below are saved here and put back before the status is looked at, so a
    // failed call leaves them as they were too.
    const DWORD currentFont = context->current_font;
    char* const styleOpen = context->inline_style_open;
    char* const styleClose = context->inline_style_close;
    const DWORD options1 = context->options1;
    const DWORD options4 = context->options4;
    const DWORD direction = context->force_direction;
    // An empty stack of its own: nothing the caller has open can be popped.
    xml_stack_node* const stack = context->tag_stack;
    context->tag_stack = nullptr;
    context->inline_style_open = nullptr;
    context->inline_style_close = nullptr;
    // With both kinds of font tags switched off, the font comes out as a span with a style
    // attribute, which is the form searched for below.
    context->options1 &= ~OPT1_STANDARD_FONT_TAGS;
    context->options4 &= ~OPT4_HYBRID_FONT_TAGS;
    context->current_font = context->base_font;
    const DWORD before = context->buffer_used;
    BYTE bytes[4];
    std::memcpy(bytes, &font, 4);
    const STATUS status = CalculateXMLFontString(bytes, colour, context, 0, 0, rightToLeft ? 1 : 0);
    // The markup is copied before the output is cut back to where it stood, so nothing of the
    // measuring stays in the document.
    const std::string markup(context->buffer + before, context->buffer_used - before);
    TruncateOutput(context, context->buffer_used - before);
    while (context->tag_stack) PopXMLStack(context, 0, nullptr, 0, 0, 0, 0, 0);
    context->tag_stack = stack;
    context->inline_style_open = styleOpen;
    context->inline_style_close = styleClose;
    context->options1 = options1;
    context->options4 = options4;
    context->force_direction = direction;
    context->current_font = currentFont;
    if (status != NOERROR) return status;
    static const char kSpan[] = "<span style=\"";
    const size_t start = markup.find(kSpan);
    // No span means that the font does not differ from the base font in anything that needs
    // stating: the declarations stay empty and the call succeeds.
    if (start == std::string::npos) return NOERROR;
    const size_t from = start + sizeof kSpan - 1;
    const size_t end = markup.find("\">", from);
    if (end != std::string::npos) declarations->assign(markup, from, end - from);
    return NOERROR;
}

namespace {

// The most counted value, the default's on a tie.
BYTE MostCounted(const std::vector<DWORD>& counts, BYTE fallback) {
    // Only a strictly higher count replaces the best so far. With 40 for value 1, 40 for value 2
    // and 10 for the default 3, value 1 wins; were 2 the default, it would stay.
    BYTE best = fallback;
    for (int i = 0; i < 256; ++i)
        if (counts[i] > counts[best]) best = static_cast<BYTE>(i);
    return best;
}

}  // namespace

int DefinitionListKind(const record_storage* definition) {
    WORD flags = 0;
    if (!RecordWord(definition, 62, &flags)) return 0;
    // A definition with both bits set counts as numbered, and a record too short for the word is
    // no list.
    if (flags & kNumberedList) return 1;
    if (flags & kBulletedList) return 2;
    return 0;
}

const char* DefinitionListStyleType(const record_storage* definition, const char** graphicKind) {
    if (graphicKind) *graphicKind = nullptr;
    const int kind = DefinitionListKind(definition);
    if (!kind) return nullptr;
    WORD flags2 = 0;
    RecordWord(definition, 68, &flags2);
    // The numbering styles are pairs of bits, so every bit of a pair must be set. The three-bit
    // value has to be tested first: 0x1802 also contains 0x1002 and would otherwise come out as
    // lower-roman. One bit alone gives decimal.
    auto all = [flags2](WORD bits) { return (flags2 & bits) == bits; };
    if (kind == 1) {
        if (all(0x1802)) return "lower-alpha";
        if (all(0x1002)) return "lower-roman";
        if (all(0x1800)) return "upper-alpha";
        if (all(0x0802)) return "upper-roman";
        return "decimal";
    }
    // For bullets one bit decides, and the first match wins. A check mark changes only the graphic
    // kind; its list style type stays disc, so that is what shows without a graphic.
    const char* graphic = "disc";
    const char* type = "disc";
    if (flags2 & 0x0002) {
        graphic = "check";
    } else if (flags2 & 0x0800) {
        graphic = type = "circle";
    } else if (flags2 & 0x1000) {
        graphic = type = "square";
    }
    if (graphicKind) *graphicKind = graphic;
    return type;
}

void DefinitionStyle(const html_generation_context* context, const record_storage* definition, std::string* style,
                     std::string* itemStyle) {
    style->clear();
    itemStyle->clear();
    if (!definition) return;
    const int kind = DefinitionListKind(definition);
    const bool relative = (context->options4 & OPT4_RELATIVE_INDENTS) != 0;
    WORD left = 0;
    WORD first = 0;
    const bool hasLeft = RecordWord(definition, 14, &left);
    const bool hasFirst = RecordWord(definition, 18, &first);
    // A left indent of exactly 1440 twips, one inch, is the normal position and gets no margin
    // declaration.
    if (hasLeft && left != 1440) {
        // A list's own indent starts one inch in.
        const long margin = kind ? (left > 1440 ? left - 1440 : 0) : left;
        // How far the first line stands out to the left of the rest; 0 when it does not, or when
        // the record has no first-line value.
        const long hanging = hasFirst && first < left ? left - first : 0;
        if (relative) {
            // Percentages are cut to whole numbers. A list with left at 2880 has a margin of 1440,
            // 144000 / 12024 = 11, and gets a 4% margin and 7% padding. Smaller indents go into
            // the padding alone, and at 2% or less a fixed 2% margin is used.
            const int percent = Percent(margin);
            if (!kind)
                *style += Format("margin-left: %3d%%; ", percent);
            else if (percent <= 2)
                *style += "margin-left: 2%; ";
            else if (percent <= 6)
                *style += Format("margin-left: 0%%; padding-left: %3d%%; ", percent);
            else
                *style += Format("margin-left: %3d%%; padding-left: 7%%; ", percent - 7);
        } else if (kind && hanging > 359) {
            // The marker hangs in the padding: a quarter inch of it when the
            // margin leaves room, the whole margin otherwise.
            if (left >= 1800)
                *style += Format("padding-left: 0.25in; margin-left: %4.2fin; ", (left - 1800) / kTwipsPerInch);
            else
                *style += Format("margin-left: 0.0in; padding-left: %4.2fin; ", margin / kTwipsPerInch);
        } else {
            *style += Format("margin-left: %4.2fin; ", margin / kTwipsPerInch);
        }
    }
    WORD rightPercent = 0;
    // Values outside 1 to 99 write nothing.
    if (RecordWord(definition, 82, &rightPercent) && rightPercent >= 1 && rightPercent <= 99)
        *style += Format("margin-right: %3d%%; ", rightPercent);
    if (hasLeft && hasFirst && first != left && !kind) {
        // Signed, because a hanging first line needs a negative indent: first at 1440 and left at
        // 1800 give -360 twips, written as -0.25in or, in percent, as -2. Lists are left out since
        // their marker is placed by margin and padding.
        const int indent = static_cast<int>(first) - static_cast<int>(left);
        *style += relative ? Format("text-indent: %3d%%; ", Percent(indent))
                           : Format("text-indent: %4.2fin; ", indent / kTwipsPerInch);
    }
    WORD flags2 = 0;
    RecordWord(definition, 68, &flags2);
    // Right-to-left is stated whenever the definition has the bit. Left-to-right is the usual
    // direction and is stated only when the context forces a direction.
    if (flags2 & kRightToLeft)
        *style += " direction: rtl;";
    else if (context->force_direction)
        *style += " direction: ltr;";
    const char* graphicKind = nullptr;
    const char* type = DefinitionListStyleType(definition, &graphicKind);
    if (kind == 2) {
        // The two arrays run in parallel, so a graphic and its kind must stand at the same index.
        // graphicKind is not null here, because DefinitionListStyleType sets it for every bulleted
        // definition.
        const char* graphics[4] = {context->css_bullet_graphic, context->css_circle_bullet_graphic,
                                   context->css_square_bullet_graphic, context->css_check_bullet_graphic};
        const char* const kinds[4] = {"disc", "circle", "square", "check"};
        const char* graphic = nullptr;
        bool anyGraphic = false;
        for (int i = 0; i < 4; ++i) {
            anyGraphic = anyGraphic || (graphics[i] && *graphics[i]);
            if (!std::strcmp(kinds[i], graphicKind)) graphic = graphics[i];
        }
        if (anyGraphic)
            *style += "list-style: url('" + CssUrl(graphic) + "') " + type + "; ";
        else
            *style += std::string("list-style-type: ") + type + "; ";
    } else if (kind == 1) {
        *style += std::string("list-style-type: ") + type + "; ";
    }
    if (kind) {
        *style += "margin-top: 0; margin-bottom: 0; ";
        // The words at 8, 10 and 12 are the spacing between lines, above and below. 1 stands for
        // one and a half lines and 2 for double, so a value of 2 above adds 1em; other values
        // write nothing.
        WORD spacing = 0;
        if (RecordWord(definition, 8, &spacing)) {
            if (spacing == 2) *itemStyle += "line-height: 2em; ";
            if (spacing == 1) *itemStyle += "line-height: 1.5em; ";
        }
        if (RecordWord(definition, 10, &spacing)) {
            if (spacing == 2) *itemStyle += "margin-top: 1em; ";
            if (spacing == 1) *itemStyle += "margin-top: 0.5em; ";
        }
        if (RecordWord(definition, 12, &spacing)) {
            if (spacing == 2) *itemStyle += "margin-bottom: 1em; ";
            if (spacing == 1) *itemStyle += "margin-bottom: 0.5em; ";
        }
    }
}

std::string CellBorderCode(const record_storage* cell) {
    int side[4];
    // An empty code means that the cell needs no class: either the record is too short to tell, or
    // all four sides have the usual width of 1. A cell without borders is not such a case; its
    // code is 0000.
    if (!CellBorders(cell, side)) return std::string();
    if (side[0] == 1 && side[1] == 1 && side[2] == 1 && side[3] == 1) return std::string();
    // One hex digit per side: a 4-bit width always fits, so codes never
    // collide or lose a side.
    char code[8];
    // The digits go top, right, bottom, left: widths of 2 above and below and none at the sides
    // give 2020.
    snprintf(code, sizeof code, "%X%X%X%X", side[0], side[1], side[2], side[3]);
    return code;
}

STATUS WriteStyleSheet(html_generation_context* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    const bool inlineStyles = (context->options2 & OPT2_MOVE_STYLES_INLINE) != 0;
    static const char kOpen[] = "<style type=\"text/css\">";
    // Two marks are kept: start lies before the opening tag and body after it. If the output still
    // ends at body when the records are done, the tag is taken out again from start.
    const DWORD start = context->buffer_used;
    STATUS status = inlineStyles ? NOERROR : AppendOutputString(context, kOpen);
    const DWORD body = context->buffer_used;
    const bool borders = (context->options1 & OPT1_CSS_BORDERS) && !(context->options1 & OPT1_STANDARD_FONT_TAGS);
    for (record_storage* node = context->current_record; node && status == NOERROR; node = node->next) {
        if ((node->signature == SIG_CD_TABLECELL || node->signature == SIG_CD_NESTEDTABLECELL) && borders) {
            const std::string code = CellBorderCode(node);
            // The registered classes also serve as the list of rules already written, so cells
            // with the same borders share one rule.
            if (!code.empty() && !FindBorderClass(context, code.c_str())) status = WriteBorderRule(context, node, code);
        } else if (node->signature == SIG_CD_PABDEFINITION) {
            if (inlineStyles) {
                // Inline mode writes no rule for a definition, but its lists still have to be
                // registered.
                if (DefinitionListKind(node)) AddToOrderedList(context, node);
            } else {
                status = WriteDefinitionRules(context, node);
            }
        }
        // last_record is part of the range, so the test comes after the node's work; without a
        // match the walk runs to the end of the list.
        if (node == context->last_record) break;
    }
    std::string extra;
    if (status == NOERROR && Property(context, "AddStyleSheetInfo=", &extra) && !extra.empty()) {
        // Rules never stand in the head bare: with inline styles they get
        // an element of their own.
        if (inlineStyles) extra = kOpen + extra + "</style>";
        status = AppendOutputString(context, extra.c_str());
    }
    if (status != NOERROR || inlineStyles) return status;
    if (context->buffer_used == body) {
        // Nothing went in: no empty element.
        TruncateOutput(context, context->buffer_used - start);
        return NOERROR;
    }
    return AppendOutputString(context, "</style>");
}

STATUS WriteHeadEnd(html_generation_context* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    // A caller's head tag without any head element leaves the head to the
    // caller. One that closes the head had its "</head>" taken off by the
    // frame, so that it is written here again rather than lost.
    std::string head;
    // Only a head tag with neither the opening nor the closing head element counts as the caller's
    // own; then the closing tag is left out, though the line end below may still be written.
    const bool callersHead = Property(context, "HeadTag=", &head) && head.find("<head>") == std::string::npos &&
                             head.find("</head>") == std::string::npos;
    STATUS status = callersHead ? NOERROR : AppendOutputString(context, "</head>");
    if (status == NOERROR && LineEnds(context) && !(context->encoding & ENCODING_QUOTED_PRINTABLE))
        status = AppendOutputString(context, "\n");
    return status;
}

STATUS WriteBodyTag(html_generation_context* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    std::string opening;
    // A given value replaces the whole tag, even an empty one, which leaves the document without a
    // body tag from here.
    if (Property(context, "OpeningBody=", &opening)) return AppendOutputString(context, opening.c_str());
    if (context->options1 & OPT1_STANDARD_FONT_TAGS) return AppendOutputString(context, "<body bgcolor='#ffffff'>");
    // Takes the most used text colour, counted as WriteBaseFont does. An index of 0 or beyond the
    // palette falls through to black.
    const int colour = FontByte(CountBaseFont(context, DefaultFont(context)), 2);
    if (colour >= 1 && colour <= static_cast<int>(PALETTE_INDEX_MAX)) {
        const DWORD rgb = RGB_TABLE[colour];
        // The table keeps red in the lowest byte, so the bytes are written from low to high:
        // 0x00FF8000 comes out as #0080ff.
        return AppendOutputFormat(context, "<body text='#%02x%02x%02x' bgcolor='#ffffff'>", rgb & 0xFF,
                                  (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
    }
    return AppendOutputString(context, "<body text='#000000' bgcolor='#ffffff'>");
}

DWORD CountBaseFont(const html_generation_context* context, DWORD defaultFont) {
    // Each property is counted by itself, weighted by text length, so the result may be a mix that
    // no run uses. With 100 characters in face 1 at size 10, 60 in face 2 and 50 in face 3, both
    // at size 12, it is face 1 at size 12.
    std::vector<DWORD> faces(256, 0), colours(256, 0), sizes(256, 0);
    bool any = false;
    for (const record_storage* node = context->current_record; node; node = node->next) {
        // Only runs with text after the 8-byte head count, so the subtraction below cannot wrap
        // around.
        if (IsText(node) && node->data && node->length > 8) {
            DWORD font = 0;
            std::memcpy(&font, node->data + 4, 4);
            const DWORD characters = node->length - 8;
            faces[FontByte(font, 0)] += characters;
            // Text that a colour record colours does not show its palette colour.
            if (!node->next || node->next->signature != kColour) colours[FontByte(font, 2)] += characters;
            sizes[FontByte(font, 3)] += characters;
            any = true;
        }
        if (node == context->last_record) break;
    }
    // Without text there is nothing to choose by. Otherwise byte 1 is taken over from the default,
    // as it is not counted.
    if (!any) return defaultFont;
    return static_cast<DWORD>(MostCounted(faces, FontByte(defaultFont, 0))) |
           static_cast<DWORD>(FontByte(defaultFont, 1)) << 8 |
           static_cast<DWORD>(MostCounted(colours, FontByte(defaultFont, 2))) << 16 |
           static_cast<DWORD>(MostCounted(sizes, FontByte(defaultFont, 3))) << 24;
}

STATUS WriteBaseFont(html_generation_context* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    const DWORD defaultFont = DefaultFont(context);
    // Set before anything is measured, because the font is stated as its difference from
    // base_font. It moves on to the chosen font only once output that carries that font has been
    // written.
    context->base_font = defaultFont;
    const DWORD chosen = CountBaseFont(context, defaultFont);
    const bool differs = chosen != defaultFont || FontByte(chosen, 2) == 4;
    const bool fragment = (context->options1 & OPT1_FRAGMENT) != 0;
    if (context->options1 & OPT1_STANDARD_FONT_TAGS) {
        // Outside a fragment there is no tag that could carry it: the runs
        // keep stating their fonts against the default.
        if (!fragment || !differs) return NOERROR;
        const DWORD before = context->buffer_used;
        BYTE bytes[4];
        std::memcpy(bytes, &chosen, 4);
        const STATUS status = CalculateXMLFontString(bytes, nullptr, context, 0, 0, 0);
        if (status != NOERROR) return status;
        // Output of six bytes or less is taken back and the base font stays the default. Otherwise
        // the font tag stays open and closing_text holds its end; that is a string literal, which
        // must be neither changed nor freed.
        if (context->buffer_used - before > 6) {
            context->closing_text = const_cast<char*>("</font>");
            context->base_font = chosen;
        } else {
            TruncateOutput(context, context->buffer_used - before);
        }
        context->current_font = 0;
        return NOERROR;
    }
    // A fragment without font tags has no head for a body rule, so its base font stays the
    // default.
    if (fragment) return NOERROR;
    std::string global;
    if (!Property(context, "OpeningGlobalStyle=", &global)) global.clear();
    std::string declarations;
    if (differs) {
        const STATUS status = FontDeclarations(context, chosen, nullptr, false, &declarations);
        if (status != NOERROR) return status;
    }
    context->current_font = 0;
    if (declarations.empty() && global.empty()) return NOERROR;
    // A long value in braces is the whole rule body.
    const bool wholeBody = global.size() > 20 && global[0] == '{';
    // A caller's value without braces of its own is put in front of the font declarations, so
    // where both set a property the counted font comes last and wins.
    std::string rule = "<style type=\"text/css\">body ";
    rule += wholeBody ? global : "{" + global + declarations + "}";
    rule += "</style>";
    const STATUS status = AppendOutput(context, rule.data(), static_cast<DWORD>(rule.size()));
    if (status == NOERROR && differs) context->base_font = chosen;
    return status;
}

STATUS MakeFontStyleMappings(html_generation_context* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    TarvoRTItem* item = context->item;
    if (!item || !item->internal) return NOERROR;
    for (const record_storage* node = context->current_record; node; node = node->next) {
        DWORD font = 0;
        if (IsText(node) && node->data && node->length >= 8) {
            // One mapping per font value: a font that has one is passed over, so the declarations
            // are worked out only for a font's first run.
            std::memcpy(&font, node->data + 4, 4);
            if (!item->GetStyleMappingByFontID(font, 1)) {
                const record_storage* next = node->next;
                // The colour is taken only from a record that directly follows the run and is long
                // enough; the pointer skips its two-byte signature. Without one the font's own
                // colour applies.
                const BYTE* colour = next && next->signature == kColour && next->data &&
                                             next->length >= sizeof(CDCOLOR)
                                         ? next->data + 2
                                         : nullptr;
                std::string declarations;
                if (FontDeclarations(context, font, colour, node->signature == kBidiText, &declarations) != NOERROR)
                    return STATUS_INTERRUPTED;
                char name[16];
                // The name is built from the whole font value, so different fonts get different
                // names: 0x0A040001 becomes font0a040001.
                snprintf(name, sizeof name, "font%08lx", static_cast<unsigned long>(font));
                item->CreateInternalStyleMapping(declarations.c_str(), name, font);
                // The new mapping is looked up again, and finding it is what counts as success.
                if (!item->GetStyleMappingByFontID(font, 1)) return STATUS_INTERRUPTED;
                // The body's first run states its font in full.
                context->current_font = 0;
            }
        }
        if (node == context->last_record) break;
    }
    return NOERROR;
}

namespace {

// Lists of a fragment: registered as the style sheet pass would, with
// nothing written.
void RegisterLists(html_generation_context* context) {
    for (record_storage* node = context->current_record; node; node = node->next) {
        if (node->signature == SIG_CD_PABDEFINITION && DefinitionListKind(node)) AddToOrderedList(context, node);
        if (node == context->last_record) break;
    }
}

}  // namespace

STATUS WriteDocumentHead(html_generation_context* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    // A second call, or plain output, writes nothing and still succeeds.
    if (context->head_written || context->flavour == FLAVOUR_PLAIN) return NOERROR;
    STATUS status = NOERROR;
    if (context->options1 & OPT1_FRAGMENT) {
        RegisterLists(context);
        status = WriteBaseFont(context);
    } else {
        // The order is that of the document: rules, base font and scripts stand inside the head,
        // then the head is closed and the body opened. Each step runs only when the one before it
        // succeeded.
        status = WriteStyleSheet(context);
        if (status == NOERROR) status = WriteBaseFont(context);
        if (status == NOERROR) status = WriteHeadScripts(context);
        if (status == NOERROR) status = WriteHeadEnd(context);
        if (status == NOERROR) status = WriteBodyTag(context);
    }
    // Has to follow WriteBaseFont in both branches, as the mappings are measured against the base
    // font it leaves.
    if (status == NOERROR) status = MakeFontStyleMappings(context);
    // Set only when every step succeeded, so after a failure the head does not count as written.
    if (status == NOERROR) context->head_written = 1;
    return status;
}
