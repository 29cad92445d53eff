#include "render/document_head.h"

#include <stdio.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/property.h"
#include "core/status.h"
#include "generation/colour_tables.h"
#include "render/generation_context.h"
#include "render/list_helpers.h"
#include "render/output_buffer.h"

namespace {

constexpr double kTwipsPerInch = 1440.0;
constexpr WORD kNumberedList = 0x1000;
constexpr WORD kBulletedList = 0x0400;

bool Word(const record_storage* node, DWORD offset, WORD* value) {
    if (!node || !node->data || node->length < offset + 2) return false;
    *value = static_cast<WORD>(node->data[offset] | node->data[offset + 1] << 8);
    return true;
}

bool Byte(const record_storage* node, DWORD offset, BYTE* value) {
    if (!node || !node->data || node->length < offset + 1) return false;
    *value = node->data[offset];
    return true;
}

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
    if (!context->properties) return false;
    std::vector<char> text(PROPERTY_BUFFER_SIZE, '\0');
    if (!ExtractPropertySized(context->properties, key, text.data(), text.size())) return false;
    value->assign(text.data());
    return true;
}

const char* BulletStyle(const html_generation_context* context, const char** graphic) {
    *graphic = context->css_bullet_graphic;
    return "disc";
}

// The four border widths of a cell (top, right, bottom, left): the 4-bit
// version-4.2 word when the cell says so, else the 2-bit fields.
bool CellBorders(const record_storage* cell, int side[4]) {
    BYTE flags = 0;
    if (!Byte(cell, 11, &flags)) return false;
    if (flags & 0x02) {
        WORD border = 0;
        if (!Word(cell, 12, &border)) return false;
        side[0] = (border >> 8) & 0xF;
        side[1] = (border >> 4) & 0xF;
        side[2] = (border >> 12) & 0xF;
        side[3] = border & 0xF;
    } else {
        BYTE border = 0;
        Byte(cell, 10, &border);
        side[0] = (border >> 4) & 0x3;
        side[1] = (border >> 2) & 0x3;
        side[2] = (border >> 6) & 0x3;
        side[3] = border & 0x3;
    }
    return true;
}

STATUS WriteBorderRule(html_generation_context* context, const record_storage* cell, const std::string& code) {
    int side[4] = {};
    CellBorders(cell, side);
    std::string rule = "td.brdr" + code + " {";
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
    rule += "}";
    if (LineEnds(context)) rule += "\n";
    return AppendOutput(context, rule.data(), static_cast<DWORD>(rule.size()));
}

STATUS WriteDefinitionRules(html_generation_context* context, const record_storage* definition) {
    WORD id = 0;
    if (!Word(definition, 4, &id)) return NOERROR;  // too short to name anything
    // A definition that the consolidation maps onto another id shares its rule.
    if (ConvertPABIDToMapping(context, id) != id) return NOERROR;
    const int kind = DefinitionListKind(definition);
    if (kind) AddToOrderedList(context, const_cast<record_storage*>(definition));
    std::string style;
    std::string itemStyle;
    DefinitionStyle(context, definition, &style, &itemStyle);
    const char* element = kind == 1 ? "ol" : kind == 2 ? "ul" : (context->options4 & OPT4_USE_P_TAGS) ? "p" : "div";
    char head[32];
    snprintf(head, sizeof head, "%s.pabid%d {", element, id);
    std::string rule = head + style + "}";
    if (LineEnds(context)) rule += "\n";
    if (kind && !itemStyle.empty()) {
        snprintf(head, sizeof head, "%s.pabid%d LI {", element, id);
        rule += head + itemStyle + "}";
        if (LineEnds(context)) rule += "\n";
    }
    return AppendOutput(context, rule.data(), static_cast<DWORD>(rule.size()));
}

// Palette colour used by most text of the range, or -1 when there is none.
int MostUsedColour(const html_generation_context* context) {
    DWORD counts[256] = {};
    bool any = false;
    for (const record_storage* node = context->current_record; node; node = node->next) {
        BYTE colour = 0;
        if (node->signature == SIG_CD_TEXT && Byte(node, 6, &colour)) {
            ++counts[colour];
            any = true;
        }
        if (node == context->last_record) break;
    }
    if (!any) return -1;
    int best = 0;
    for (int i = 1; i < 256; ++i)
        if (counts[i] > counts[best]) best = i;
    return best;
}

}  // namespace

int DefinitionListKind(const record_storage* definition) {
    WORD flags = 0;
    if (!Word(definition, 62, &flags)) return 0;
    if (flags & kNumberedList) return 1;
    if (flags & kBulletedList) return 2;
    return 0;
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
    const bool hasLeft = Word(definition, 14, &left);
    const bool hasFirst = Word(definition, 18, &first);
    if (hasLeft && left != 1440) {
        if (relative) {
            // About a tenth of a page width per inch of margin.
            const int percent = static_cast<int>(left / kTwipsPerInch * 10.0);
            *style += Format("margin-left: %3d%%; ", percent);
        } else if (kind) {
            const double margin = (left > 1440 ? left - 1440 : 0) / kTwipsPerInch;
            *style += Format("margin-left: %4.2fin; ", margin);
        } else {
            *style += Format("margin-left: %4.2fin; ", left / kTwipsPerInch);
        }
    }
    WORD rightPercent = 0;
    if (Word(definition, 82, &rightPercent) && rightPercent >= 1 && rightPercent <= 99)
        *style += Format("margin-right: %3d%%; ", rightPercent);
    if (hasLeft && hasFirst && first != left && !kind) {
        const int indent = static_cast<int>(first) - static_cast<int>(left);
        *style += relative ? Format("text-indent: %3d%%; ", static_cast<int>(indent / kTwipsPerInch * 10.0))
                           : Format("text-indent: %4.2fin; ", indent / kTwipsPerInch);
    }
    if (kind == 1) {
        *style += "list-style-type: decimal; ";
    } else if (kind == 2) {
        const char* graphic = nullptr;
        const char* type = BulletStyle(context, &graphic);
        if (graphic && *graphic) {
            *style += "list-style: url('";
            *style += graphic;
            *style += "') ";
            *style += type;
            *style += "; ";
        } else {
            *style += std::string("list-style-type: ") + type + "; ";
        }
    }
    if (kind) {
        *style += "margin-top: 0; margin-bottom: 0; ";
        WORD spacing = 0;
        if (Word(definition, 8, &spacing)) {
            if (spacing == 2) *itemStyle += "line-height: 2em; ";
            if (spacing == 1) *itemStyle += "line-height: 1.5em; ";
        }
        if (Word(definition, 10, &spacing)) {
            if (spacing == 2) *itemStyle += "margin-top: 1em; ";
            if (spacing == 1) *itemStyle += "margin-top: 0.5em; ";
        }
        if (Word(definition, 12, &spacing)) {
            if (spacing == 2) *itemStyle += "margin-bottom: 1em; ";
            if (spacing == 1) *itemStyle += "margin-bottom: 0.5em; ";
        }
    }
}

std::string CellBorderCode(const record_storage* cell) {
    int side[4];
    if (!CellBorders(cell, side)) return std::string();
    if (side[0] == 1 && side[1] == 1 && side[2] == 1 && side[3] == 1) return std::string();
    // One hex digit per side: a 4-bit width always fits, so codes never
    // collide or lose a side.
    char code[8];
    snprintf(code, sizeof code, "%X%X%X%X", side[0], side[1], side[2], side[3]);
    return code;
}

STATUS WriteStyleSheet(html_generation_context* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    const bool inlineStyles = (context->options2 & OPT2_MOVE_STYLES_INLINE) != 0;
    static const char kOpen[] = "<style type=\"text/css\">";
    const DWORD start = context->buffer_used;
    STATUS status = inlineStyles ? NOERROR : AppendOutputString(context, kOpen);
    const DWORD body = context->buffer_used;
    const bool borders = (context->options1 & OPT1_CSS_BORDERS) && !(context->options1 & OPT1_STANDARD_FONT_TAGS);
    std::vector<std::string> codes;
    for (record_storage* node = context->current_record; node && status == NOERROR; node = node->next) {
        if ((node->signature == SIG_CD_TABLECELL || node->signature == SIG_CD_NESTEDTABLECELL) && borders) {
            const std::string code = CellBorderCode(node);
            bool known = code.empty();
            for (const std::string& seen : codes) known = known || seen == code;
            if (!known) {
                codes.push_back(code);
                status = WriteBorderRule(context, node, code);
            }
        } else if (node->signature == SIG_CD_PABDEFINITION) {
            if (inlineStyles) {
                if (DefinitionListKind(node)) AddToOrderedList(context, node);
            } else {
                status = WriteDefinitionRules(context, node);
            }
        }
        if (node == context->last_record) break;
    }
    std::string extra;
    if (status == NOERROR && Property(context, "AddStyleSheetInfo=", &extra) && !extra.empty())
        status = AppendOutputString(context, extra.c_str());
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
    if (Property(context, "OpeningBody=", &opening)) return AppendOutputString(context, opening.c_str());
    if (context->options1 & OPT1_STANDARD_FONT_TAGS) return AppendOutputString(context, "<body bgcolor='#ffffff'>");
    const int colour = MostUsedColour(context);
    if (colour >= 1 && colour <= static_cast<int>(PALETTE_INDEX_MAX)) {
        const DWORD rgb = RGB_TABLE[colour];
        return AppendOutputFormat(context, "<body text='#%02x%02x%02x' bgcolor='#ffffff'>", rgb & 0xFF,
                                  (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
    }
    return AppendOutputString(context, "<body text='#000000' bgcolor='#ffffff'>");
}

STATUS WriteDocumentHead(html_generation_context* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    if (context->head_written || context->flavour == FLAVOUR_PLAIN || (context->options1 & OPT1_FRAGMENT))
        return NOERROR;
    STATUS status = WriteStyleSheet(context);
    if (status == NOERROR) status = WriteHeadEnd(context);
    if (status == NOERROR) status = WriteBodyTag(context);
    if (status == NOERROR) context->head_written = 1;
    return status;
}
