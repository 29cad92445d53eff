/*
 * Writes the HTML that surrounds a table whose rows are shown one at a time: a list of tab links
 * with a division per row, a drawn tab above the rows, or an accordion of panels. Titles come from
 * label records, which ReadTabLabel decodes and the other functions find by walking forward while
 * counting nested tables. Ids are built from the table number and a row number starting at 1, and
 * the script calls rely on them, so the formats must stay in step. Divisions left open are put on
 * the context's tag stack; for an accordion the order is WriteAccordionBegin,
 * WriteAccordionRowStart for each row, then WriteAccordionEnd.
 */
#include "render/tabbed_tables.h"

#include <cstdio>
#include <cstring>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/lmbcs_characters.h"
#include "core/status.h"
#include "generation/colour_tables.h"
#include "render/generation_context.h"
#include "render/head_scripts.h"
#include "render/option_text.h"
#include "render/output_buffer.h"
#include "render/table_navigation.h"
#include "render/tag_stack.h"
#include "render/text_runs.h"

namespace {

// The flag bit that makes a label record a tab label; ReadTabLabel turns down records without it.
constexpr WORD kTabLabelFlag = 0x0002;
constexpr WORD kCellColour = SIG_CD_CELLCOLOR;

// Every flavour other than HTML gets the XHTML spelling.
bool Xhtml(const html_generation_context* context) { return context->flavour != FLAVOUR_HTML; }

// An empty label writes nothing and counts as success.
STATUS Label(html_generation_context* context, const char* text, WORD length) {
    return length ? CopyTranslatedText(context, text, length, nullptr, 0, 0, 0) : NOERROR;
}

// The labels of the table at depth 0, from its begin to its end.
template <typename Visit>
void EachLabel(const record_storage* tableBegin, Visit visit) {
    // The walk starts after the table's begin, so depth 0 is the table itself. For begin, label A,
    // nested begin, label B, nested end, label C, end, visit gets A and C. A null begin visits
    // nothing.
    int depth = 0;
    for (const record_storage* node = tableBegin ? tableBegin->next : nullptr; node; node = node->next) {
        if (IsTableBegin(node)) {
            ++depth;
        } else if (IsTableEnd(node)) {
            if (depth == 0) return;
            --depth;
        } else if (depth == 0) {
            const char* text = nullptr;
            WORD length = 0;
            if (ReadTabLabel(node, &text, &length)) visit(text, length);
        }
    }
}

}  // namespace

// On success text points into the record's own data and is not copied, so it lasts no longer than
// the record, and its end is given by length alone. On failure both outputs are left as they were.
// A null node is accepted, which lets WriteAccordionRowStart pass the result of CellTabLabel
// straight in.
bool ReadTabLabel(const record_storage* node, const char** text, WORD* length) {
    if (!node || node->signature != SIG_CD_TABLELABEL || !node->data || node->length < sizeof(CDTABLELABEL))
        return false;
    WORD flags = 0;
    // Copied bytewise because the record data need not be aligned for a WORD.
    std::memcpy(&flags, node->data + offsetof(CDTABLELABEL, Flags), 2);
    if (!(flags & kTabLabelFlag)) return false;
    const BYTE* start = node->data + offsetof(CDTABLELABEL, Label);
    // The text ends at the first zero byte, or at TAB_LABEL_TEXT_MAX when there is none. The count
    // is then cut back so that it does not end in the middle of a multibyte character.
    const void* nul = std::memchr(start, 0, TAB_LABEL_TEXT_MAX);
    DWORD bytes = nul ? static_cast<DWORD>(static_cast<const BYTE*>(nul) - start) : TAB_LABEL_TEXT_MAX;
    bytes = WholeCharacterBytes(start, bytes, TAB_LABEL_TEXT_MAX);
    *text = reinterpret_cast<const char*>(start);
    *length = static_cast<WORD>(bytes);
    return true;
}

// Finds the label that belongs to one cell: the search ends at the next cell or at the end of the
// cell's own table, and labels of tables nested in the cell are passed over. Null when the cell is
// null or has no label.
const record_storage* CellTabLabel(const record_storage* cell) {
    int depth = 0;
    for (const record_storage* node = cell ? cell->next : nullptr; node; node = node->next) {
        if (IsTableBegin(node)) {
            ++depth;
        } else if (IsTableEnd(node)) {
            if (depth == 0) return nullptr;
            --depth;
        } else if (depth == 0) {
            if (IsTableCell(node)) return nullptr;
            const char* text = nullptr;
            WORD length = 0;
            if (ReadTabLabel(node, &text, &length)) return node;
        }
    }
    return nullptr;
}

STATUS WriteTabList(html_generation_context* context, const record_storage* tableBegin, WORD tableNumber) {
    if (!context) return STATUS_BAD_ARGUMENT;
    int count = 0;
    // The labels are counted first because each link passes the total to switchTab, the first link
    // included. Without labels only the anchor is written.
    EachLabel(tableBegin, [&](const char*, WORD) { ++count; });
    // The anchor the tab links jump to; empty, so that nothing is inside it.
    STATUS status = AppendOutputFormat(context, "<a name=\"ttbl%u\"></a>", unsigned(tableNumber));
    if (status != NOERROR || count == 0) return status;
    status = AppendOutputString(context, "<ul id=\"tabnav\">");
    const std::string selText = TabColour(context->css_tab_sel_text, "#ffffcc");
    const std::string selBackground = TabColour(context->css_tab_sel_background, "#cccc99");
    const std::string noselText = TabColour(context->css_tab_nosel_text, "#333333");
    const std::string noselBackground = TabColour(context->css_tab_nosel_background, "#999966");
    const char* event = Xhtml(context) ? "onclick" : "onClick";
    int n = 0;
    EachLabel(tableBegin, [&](const char* text, WORD length) {
        // EachLabel cannot be stopped from here, so after a failure the remaining labels are
        // passed over without output.
        if (status != NOERROR) return;
        ++n;
        // The first tab starts out selected, which matches WriteTabbedRowDivision showing row 0.
        const std::string& colour = n == 1 ? selText : noselText;
        const std::string& background = n == 1 ? selBackground : noselBackground;
        // For table 2 with three labels the first link gets class tab1, the target #ttbl2, the id
        // t2link1 and the call switchTab(3, 2, 1): total, table, tab.
        status = AppendOutputFormat(context,
                                    "<li class=\"tab%d\"><a href=\"#ttbl%u\" id='t%ulink%d' %s=\"switchTab(%d, %u, "
                                    "%d)\" style=\"color: %s; background: %s\">",
                                    n, unsigned(tableNumber), unsigned(tableNumber), n, event, count, unsigned(tableNumber), n,
                                    OptionAttributeText(colour.c_str()).c_str(), OptionAttributeText(background.c_str()).c_str());
        if (status == NOERROR) status = Label(context, text, length);
        if (status == NOERROR) status = AppendOutputString(context, "</a></li>");
    });
    if (status == NOERROR) status = AppendOutputString(context, "</ul>");
    return status;
}

// row counts from 0 but the id counts from 1: row 0 of table 2 becomes ttbl2row1 and is shown, and
// later rows start hidden. The division stays open, with its end tag on the stack under
// tableLevel.
STATUS WriteTabbedRowDivision(html_generation_context* context, WORD tableNumber, DWORD row, WORD tableLevel) {
    if (!context) return STATUS_BAD_ARGUMENT;
    STATUS status = AppendOutputFormat(context, "<div id=\"ttbl%urow%lu\" style=\"display: %s\">", unsigned(tableNumber),
                                       static_cast<unsigned long>(row) + 1, row == 0 ? "block" : "none");
    if (status == NOERROR && !PushXMLStackWithID(context, 0, "</div>", tableLevel)) status = STATUS_OUT_OF_MEMORY;
    return status;
}

// Writes a complete row holding a small one-cell table drawn as a tab. All its tags are closed
// here, so nothing goes on the tag stack.
STATUS WriteTabHeaderRow(html_generation_context* context, const record_storage* firstCell, WORD tableLevel,
                         const char* enclosingColour, const std::string& tableColour) {
    if (!context) return STATUS_BAD_ARGUMENT;
    std::string out = "<tr style='padding-top: 4px; '><td width='100%' style='border: none; ' bgcolor='";
    // White stands in when the surrounding colour is null or empty.
    out += enclosingColour && enclosingColour[0] ? OptionAttributeText(enclosingColour) : std::string("#ffffff");
    // snprintf cuts what does not fit, so the fixed text below must stay under this size. The
    // margin grows by 5 pixels a level: level 2 gives 10px.
    char text[320];
    std::snprintf(text, sizeof text,
                  "'><div style='margin-left: %dpx; position: relative; top: 1px; '><table cellspacing='0' "
                  "cellpadding='0' border='0' style='border-bottom: none; border-left: 1px solid #000000; "
                  "border-right: 2px solid #000000; border-top: 1px solid #000000; '",
                  5 * tableLevel);
    out += text;
    // The tab takes the colour of the row's first cell.
    const record_storage* colour = nullptr;
    int depth = 0;
    for (const record_storage* node = firstCell ? firstCell->next : nullptr; node; node = node->next) {
        if (IsTableBegin(node)) {
            ++depth;
        } else if (IsTableEnd(node)) {
            // Tests for the end of the cell's own table and steps out of a nested one in the same
            // expression.
            if (depth-- == 0) break;
        } else if (depth == 0 && IsTableCell(node)) {
            break;
        } else if (depth == 0 && node->signature == kCellColour && node->data && node->length >= sizeof(CDCOLOR)) {
            colour = node;
            break;
        }
    }
    WORD palette = 0;
    // Requires only that the record reach past the colour field; a shorter one leaves palette at
    // 0, which counts as no colour.
    if (firstCell && firstCell->data && firstCell->length >= offsetof(CDTABLECELL, BackgroundColor) + 2)
        std::memcpy(&palette, firstCell->data + offsetof(CDTABLECELL, BackgroundColor), 2);
    // The order of choice is the colour record, then the cell's palette index, then the table's
    // colour; if none is there the attribute is left out.
    if (colour) {
        std::snprintf(text, sizeof text, " bgcolor=\"#%02x%02x%02x\"", colour->data[4], colour->data[5],
                      colour->data[6]);
        out += text;
    } else if (palette >= 1 && palette <= PALETTE_INDEX_MAX) {
        // Red is the lowest byte of the entry, so 0x336699 is written as #996633.
        const DWORD rgb = RGB_TABLE[palette];
        std::snprintf(text, sizeof text, " bgcolor='#%02x%02x%02x'", static_cast<unsigned>(rgb & 0xFF),
                      static_cast<unsigned>((rgb >> 8) & 0xFF), static_cast<unsigned>((rgb >> 16) & 0xFF));
        out += text;
    } else if (!tableColour.empty()) {
        out += " bgcolor=\"" + OptionAttributeText(tableColour.c_str()) + "\"";
    }
    const record_storage* label = CellTabLabel(firstCell);
    const char* labelText = nullptr;
    WORD labelLength = 0;
    if (label) ReadTabLabel(label, &labelText, &labelLength);
    if (label) {
        // A quarter of the label's bytes, rounded up, plus 15: 20 bytes give 5 + 15, so 20%.
        std::snprintf(text, sizeof text, " width='%d%%'", (labelLength + 3) / 4 + 15);
        out += text;
    } else {
        out += " width='10%'";
    }
    out += "><tr><td><span style=\"font-size: 10pt; color: rgb(0,0,0); font-family: sans-serif; \">";
    std::string icon;
    // A configured graphic comes first, then the attachment name in MIME mode, then the server
    // icon. The check below compares the text, so a configured graphic with the attachment's name
    // is reported too.
    if (context->tab_graphic) {
        icon = context->tab_graphic;
    } else if (context->mime_mode) {
        icon = "cid:_a_tabletab";
    } else {
        icon = "/icons/folderp.gif";
    }
    // Reported to the MIME writer, which attaches the icon the HTML names.
    if (icon == "cid:_a_tabletab") context->tab_image_used = 1;
    out += "<img src='" + OptionAttributeText(icon.c_str()) + "' border='0' width='10' height='9' alt='TableTab'" +
           (Xhtml(context) ? " />" : ">");
    STATUS status = AppendOutputString(context, out.c_str());
    if (status == NOERROR)
        status = label ? Label(context, labelText, labelLength)
                       : AppendOutputString(context, "&lt;No&nbsp;tab&nbsp;label&gt;");
    if (status == NOERROR) status = AppendOutputString(context, "&nbsp;</span></td></tr></table></div></td></tr>");
    return status;
}

// Leaves the outer division open on the tag stack; its id is the one WriteAccordionEnd hands to
// the script.
STATUS WriteAccordionBegin(html_generation_context* context, WORD tableNumber) {
    if (!context) return STATUS_BAD_ARGUMENT;
    STATUS status = AppendOutputFormat(context, "<div id=\"accordionTblDiv%u\">", unsigned(tableNumber));
    if (status == NOERROR && !PushXMLStack(context, 0, "</div>")) status = STATUS_OUT_OF_MEMORY;
    return status;
}

// Starts a panel and leaves three tags on the stack: the row's division, the content division and
// the table. panelOpen must be nonzero from the second row on, so that those of the panel before
// are closed first, innermost first.
STATUS WriteAccordionRowStart(html_generation_context* context, const record_storage* firstCell, WORD tableNumber,
                              DWORD row, DWORD panelOpen) {
    if (!context) return STATUS_BAD_ARGUMENT;
    STATUS status = NOERROR;
    if (panelOpen) {
        // The previous panel: its table, its content and its row.
        PopXMLStack(context, 0, "</table>", 1, 1, 0, 0, 0, &status);
        if (status == NOERROR) PopXMLStack(context, 0, "</div>", 1, 1, 0, 0, 0, &status);
        if (status == NOERROR) PopXMLStack(context, 0, "</div>", 1, 1, 0, 0, 0, &status);
    }
    const unsigned long number = static_cast<unsigned long>(row) + 1;
    if (status == NOERROR) status = AppendOutputFormat(context, "<div id=\"ricoTbl%uRow%lu\">", unsigned(tableNumber), number);
    if (status == NOERROR && !PushXMLStack(context, 0, "</div>")) status = STATUS_OUT_OF_MEMORY;
    const char* text = nullptr;
    WORD length = 0;
    // A row without a label gets no title bar but still gets its content division. The title bar
    // is closed at once and so is not put on the stack.
    if (status == NOERROR && ReadTabLabel(CellTabLabel(firstCell), &text, &length)) {
        status = AppendOutputFormat(context, "<div id=\"ricoTbl%uCaption%lu\" class=\"accordionTabTitleBar\">",
                                    unsigned(tableNumber), number);
        if (status == NOERROR) status = Label(context, text, length);
        if (status == NOERROR) status = AppendOutputString(context, "</div>");
    }
    if (status == NOERROR)
        status = AppendOutputFormat(context, "<div id=\"ricoTbl%uContent%lu\" class=\"accordionTabContentBox\">",
                                    unsigned(tableNumber), number);
    if (status == NOERROR && !PushXMLStack(context, 0, "</div>")) status = STATUS_OUT_OF_MEMORY;
    if (status == NOERROR) status = AppendOutputString(context, "<table border=\"0\">");
    if (status == NOERROR && !PushXMLStack(context, 0, "</table>")) status = STATUS_OUT_OF_MEMORY;
    return status;
}

STATUS WriteAccordionEnd(html_generation_context* context, WORD tableNumber, DWORD anyRow) {
    if (!context) return STATUS_BAD_ARGUMENT;
    STATUS status = NOERROR;
    // Content, row and the accordion's own division; a table without rows
    // has only the last.
    for (int i = anyRow ? 0 : 2; i < 3 && status == NOERROR && TagOnXMLStack(context, 0, "</div>", 0); ++i)
        PopXMLStack(context, 0, "</div>", 1, 1, 0, 0, 0, &status);
    // Written after the divisions are closed, so the element the script looks up by id is already
    // in the page when it runs.
    if (status == NOERROR)
        status = AppendOutputFormat(context,
                                    "<script type=\"text/javascript\">{new Rico.Accordion( $('accordionTblDiv%u') );}"
                                    "</script>",
                                    unsigned(tableNumber));
    return status;
}
