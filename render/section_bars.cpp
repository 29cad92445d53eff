/*
 * Turns a section bar record into HTML and, for one of its two styles, draws the rules that end
 * the section. The entry point for a bar writes it and moves the cursor on; OPT5_OSTREL_SECTIONS
 * selects the table-based style, otherwise script-driven blocks or a plain rule are written. The
 * table-based style remembers a hotspot's bar in section_bars under section_stack_id, and the
 * closing entry point takes it out again to choose the rules. An element that has to enclose the
 * section's body is pushed on the tag stack with that same id. The running section_count numbers
 * the element ids.
 */
#include "render/section_bars.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/property.h"
#include "core/status.h"
#include "generation/colour_values.h"
#include "render/generation_context.h"
#include "render/option_text.h"
#include "render/output_buffer.h"
#include "render/record_walk.h"
#include "render/tables.h"
#include "render/tag_stack.h"
#include "render/text_runs.h"

namespace {

constexpr const char* kDefaultBarColour = "#006400";
constexpr const char* kFallbackSpan =
    "<span style='font-size: 10pt; color: rgb(0,0,0); font-family: sans-serif; '>";
constexpr const char* kHeaderSpan = "<span style='font-size: 10pt; color: rgb(66,66,130); font-family: sans-serif; '>";

// Every flavour except FLAVOUR_HTML gets the self-closing forms, so a newly added flavour would
// get them too.
bool Xhtml(const html_generation_context* context) { return context->flavour != FLAVOUR_HTML; }

// What the writers read of one bar record; nothing past its length.
struct bar_fields {
    DWORD flags = 0;
    bool have_font = false;
    BYTE font[4] = {0, 0, 0, 0};
    const char* title = nullptr;
    WORD title_length = 0;
    DWORD border = 0;
};

// The title in the result points into the record's own data, so the fields may be used only while
// the record lives. A record without its fixed part leaves all defaults, and border 0 then selects
// the same layouts as a bar with no border bits.
bar_fields ReadBar(const record_storage* bar) {
    bar_fields f;
    if (bar->length < CD_BAR_TITLE_OFFSET) return f;  // no fixed part: no title, no flags
    RecordDword(bar, 4, &f.flags);
    // The font is the four bytes at offsets 8 to 11, hence the minimum of 12.
    f.have_font = bar->data && bar->length >= 12;
    if (f.have_font) std::memcpy(f.font, bar->data + 8, 4);
    f.border = (f.flags & BAR_BORDER_MASK) >> BAR_BORDER_SHIFT;
    // The title's last byte is its terminator; a NUL before it (padding)
    // ends the title too.
    if (bar->length > CD_BAR_TITLE_OFFSET + 1) {
        const char* start = reinterpret_cast<const char*>(bar->data) + CD_BAR_TITLE_OFFSET;
        // Leaves out the terminator: a record 6 bytes longer than the title offset has at most 5
        // title bytes, and a NUL at index 3 cuts them to 3.
        DWORD length = bar->length - CD_BAR_TITLE_OFFSET - 1;
        const void* nul = std::memchr(start, 0, length);
        if (nul) length = static_cast<DWORD>(static_cast<const char*>(nul) - start);
        // Clamped before the narrowing, since a length of 0x10000 would otherwise become 0 as a
        // WORD.
        if (length > 0xFFFF) length = 0xFFFF;
        f.title = start;
        f.title_length = static_cast<WORD>(length);
    }
    return f;
}

// The bar's colour: a text colour record right after it, else the title
// font's colour.
std::string BarColour(const record_storage* bar, const bar_fields& f) {
    // Bytes 4 to 6 of the colour record are printed as two hex digits each, so 0, 100, 0 gives
    // "#006400". A colour record too short for a CDCOLOR is passed over in favour of the font.
    const record_storage* next = bar->next;
    if (next && next->signature == SIG_CD_TEXTCOLOR && next->data && next->length >= sizeof(CDCOLOR)) {
        char text[16];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", next->data[4], next->data[5], next->data[6]);
        return text;
    }
    if (!f.have_font) return kDefaultBarColour;
    char text[COLOR_STRING_SIZE] = {0};
    // The third font byte is the colour handed over; an empty result falls back to the default, so
    // the attributes built from it are not left blank.
    CalculateColorString(f.font[2], text, 1);
    return text[0] ? text : kDefaultBarColour;
}

// Looks at no more than the two records after the bar, which leaves room for a colour record
// between the bar and its header. The signature alone is not enough: the word at offset 4 must
// also be the marker.
bool HasHeaderRecord(const record_storage* bar) {
    const record_storage* node = bar->next;
    for (int i = 0; i < 2 && node; ++i, node = node->next) {
        WORD marker = 0;
        if (node->signature == SIG_CD_BARHEADER && RecordWord(node, 4, &marker) && marker == BARHEADER_MARKER)
            return true;
    }
    return false;
}

// On false, value is left untouched, so callers must test the result before using the string.
bool Property(const html_generation_context* context, const char* key, std::string* value) {
    if (!context->properties) return false;
    char buffer[PROPERTY_BUFFER_SIZE];
    if (!ExtractPropertySized(context->properties, key, buffer, sizeof buffer)) return false;
    *value = buffer;
    return true;
}

// A missing property counts as no; YES matches in any letter case.
bool IncludeTitle(const html_generation_context* context) {
    std::string value;
    return Property(context, "SectionIncludeTitle=", &value) && strcasecmp(value.c_str(), "YES") == 0;
}

// Serves one bar or one set of closing rules. The first failure stays in status_, and Put, Title
// and Push do nothing after it, so the layouts can be written as straight sequences without a
// check after each step. The context is borrowed, not owned.
class BarWriter {
public:
    explicit BarWriter(html_generation_context* context) : c_(context) {}

    STATUS Write(record_storage* bar, DWORD inHotspot);
    STATUS ClosingRules();

private:
    void Put(const char* text) {
        if (status_ == NOERROR) status_ = AppendOutputString(c_, text);
    }
    void Put(const std::string& text) { Put(text.c_str()); }
    void Title(const bar_fields& f) {
        if (status_ == NOERROR && f.title_length)
            status_ = CopyTranslatedText(c_, f.title, f.title_length, nullptr, 0, 0,
                                         (f.flags & BAR_TITLE_FORMULA) ? 1 : 0);
    }
    // The id ties the closing tag to its owner: section_stack_id for an element that holds a
    // section's body, 0 for one closed by the writer itself.
    void Push(const char* text, WORD id) {
        if (status_ == NOERROR && !PushXMLStackWithID(c_, 0, text, id)) status_ = STATUS_OUT_OF_MEMORY;
    }
    // A p element holds none of the bar's blocks: an open one (inside the
    // current cell) ends first.
    void CloseParagraph() {
        if (status_ == NOERROR && TagOnXMLStackBefore(c_, 0, "</p>", "</td>", "</th>", "</table>"))
            PopXMLStack(c_, 0, "</p>", 1, 1, 0, 0, 1, &status_);
    }
    const char* Br() const { return Xhtml(c_) ? "<br />" : "<br>"; }
    const char* EmptyEnd() const { return Xhtml(c_) ? " />" : ">"; }

    void ScriptOrPlain(const bar_fields& f, DWORD inHotspot);
    void HeadingBlock(int number, char block, bool shown, char action, const char* graphic, const char* alt);
    void Mail(record_storage* bar, const bar_fields& f, DWORD inHotspot);
    void FontText(const bar_fields& f, const char* text, size_t length);
    std::string Icon();
    // The MIME writer attaches the collapse icon only when told that the
    // HTML names it (bit 0x1 of the fifth counter).
    void MarkCollapseIcon(const char* src) {
        if (src && std::strcmp(src, "cid:_a_collapse") == 0) c_->mime_counters[4] |= 0x1;
    }

    html_generation_context* c_;
    STATUS status_ = NOERROR;
};

STATUS BarWriter::Write(record_storage* bar, DWORD inHotspot) {
    const bar_fields f = ReadBar(bar);
    CloseParagraph();
    if (c_->options5 & OPT5_OSTREL_SECTIONS)
        Mail(bar, f, inHotspot);
    else
        ScriptOrPlain(f, inHotspot);
    // Raised only after the bar is written, because the writers number their elements
    // section_count + 1: with a count of 2, the ids start with sctn3. It also rises when writing
    // failed.
    ++c_->section_count;
    return status_;
}

// The start of one of a section's two heading blocks ('c', shown while the
// section is collapsed, and 'e'), whose link switches to the other block.
void BarWriter::HeadingBlock(int number, char block, bool shown, char action, const char* graphic,
                             const char* alt) {
    // Both formatted strings fit in 160 bytes even with the longest int. The graphic's path has no
    // such bound, which is why the image tag is built as a std::string instead.
    char text[160];
    std::snprintf(text, sizeof text, "\n<div id=\"sctn%d%c\" style=\"display: %s\">\n", number, block,
                  shown ? "block" : "none");
    Put(text);
    std::snprintf(text, sizeof text, "<h3><a href=\"#\" onclick=\"expandCollapseSection(%d,'%c')\">\n", number,
                  action);
    Put(text);
    MarkCollapseIcon(graphic);
    // The link, the h3 and the div are still open on return; the caller writes the title and then
    // closes what it needs to.
    Put("<img src='" + OptionAttributeText(graphic) + "' alt='" + alt + "' border='0'" + EmptyEnd() + "\n");
}

// The opening and the closing half are chosen separately, each in the same order: the property's
// text first, then the scripted blocks, then the plain rule with its optional h3.
void BarWriter::ScriptOrPlain(const bar_fields& f, DWORD) {
    const bool css = (c_->options2 & OPT2_SECTIONS_IN_CSS) != 0;
    const int number = c_->section_count + 1;
    const bool expanded = (f.flags & BAR_EXPANDED) != 0;
    const bool include = IncludeTitle(c_);
    std::string value;
    bool title = include;
    if (Property(c_, "SectionOpenTag=", &value)) {
        Put(value);
    } else if (css) {
        // The previous section's body ends here, but nothing opened outside
        // the current cell.
        if (status_ == NOERROR && TagOnXMLStack(c_, 0, "</div>", 0))
            PopXMLStack(c_, 0, "</div>", 1, 1, 0, 0, 1, &status_);
        // Exactly one of the two blocks starts visible. For section 3 without BAR_EXPANDED, sctn3c
        // is displayed and its link calls expandCollapseSection(3,'e'), while sctn3e starts as
        // none.
        HeadingBlock(number, 'c', !expanded, 'e', c_->expand_graphic ? c_->expand_graphic : "/icons/expand.gif",
                     "expand section");
        // The scripted form needs the title as its link text, whatever SectionIncludeTitle= says.
        title = true;
    } else {
        Put(Xhtml(c_) ? "<hr />" : "<hr>");
        if (include) Put("<h3>");
    }
    if (title) Title(f);
    if (Property(c_, "SectionCloseTag=", &value)) {
        Put(value);
    } else if (css) {
        // The collapsed block holds only its heading, so its div ends here; the expanded block
        // below closes just the link and the h3, keeping its div open for the body.
        Put("</a></h3></div>\n");
        HeadingBlock(number, 'e', expanded, 'c',
                     c_->collapse_graphic ? c_->collapse_graphic : "/icons/collapse.gif", "collapse section");
        Title(f);
        Put("</a></h3>\n");
        // The section's body lies inside the expanded block until its
        // hotspot ends.
        Push("</div>", c_->section_stack_id);
    } else if (include) {
        Put("</h3>");
    }
}

// A configured graphic wins even in MIME mode; only without one does the mode decide between the
// attached icon and the server's. The alt text follows the mode alone.
std::string BarWriter::Icon() {
    std::string src;
    if (c_->collapse_graphic) {
        src = c_->collapse_graphic;
    } else if (c_->mime_mode) {
        src = "cid:_a_collapse";
    } else {
        src = "/icons/graycol.gif";
    }
    MarkCollapseIcon(src.c_str());
    const char* alt = c_->mime_mode ? "Inactive - section collapsed" : "Click to collapse section";
    return "<img src='" + OptionAttributeText(src.c_str()) + "' border='0' width='16' height='16' alt='" + alt + "'" +
           EmptyEnd();
}

// Text in the title font; what the font opened is closed after it.
void BarWriter::FontText(const bar_fields& f, const char* text, size_t length) {
    if (status_ != NOERROR) return;
    // The stack top and the font are noted first, as the font calculation may change both and they
    // mark the state to return to.
    const xml_stack_node* below = c_->tag_stack;
    const DWORD font = c_->current_font;
    // Without a font the bad-argument status is used only to steer into the fallback span; it
    // never reaches status_.
    const STATUS fontStatus =
        f.have_font ? CalculateXMLFontString(f.font, nullptr, c_, 0, 0, 0) : static_cast<STATUS>(STATUS_BAD_ARGUMENT);
    if (fontStatus != NOERROR) {
        Put(kFallbackSpan);
        Push("</span>", 0);
    }
    // Appended as it is: the caller has already escaped the title, and a second pass would turn
    // its entities into visible text.
    if (status_ == NOERROR && length) status_ = AppendOutput(c_, text, static_cast<DWORD>(length));
    if (status_ != NOERROR) return;
    // Checks that the noted node is still on the stack. If the font calculation had popped it, the
    // loop below would find no stopping point and close every enclosing element; in that case only
    // one span is closed. A null mark means the stack was empty, so popping everything is right.
    bool belowKept = below == nullptr;
    for (const xml_stack_node* n = c_->tag_stack; n && !belowKept; n = n->next) belowKept = n == below;
    if (belowKept) {
        while (status_ == NOERROR && c_->tag_stack && c_->tag_stack != below)
            if (!PopXMLStack(c_, 0, nullptr, 1, 0, 0, 0, 0, &status_)) break;
    } else if (TagOnXMLStack(c_, 0, "</span>", 1))
        PopXMLStack(c_, 0, "</span>", 1, 1, 0, 0, 0, &status_);
    // The elements that set the new font are closed, so the recorded font has to go back with
    // them.
    c_->current_font = font;
}

void BarWriter::Mail(record_storage* bar, const bar_fields& f, DWORD inHotspot) {
    // The title, escaped once, into a work area sized for the escaped
    // text; a formula's long result is cut there.
    std::string title;
    if (f.title_length) {
        // Ten output bytes for each title byte plus a fixed 4096: a 20-byte title gets 4296.
        const DWORD capacity = static_cast<DWORD>(f.title_length) * 10 + 4096;
        std::string area(capacity, '\0');
        const STATUS copied = CopyTranslatedTextToBuffer(c_, f.title, f.title_length, nullptr, &area[0], capacity, 0,
                                                         0, (f.flags & BAR_TITLE_FORMULA) ? 1 : 0);
        // Running out of room still leaves usable text, so it is kept. Another failure gives an
        // empty title and the bar is drawn all the same.
        if (copied == NOERROR || copied == STATUS_OUT_OF_MEMORY) title.assign(area.c_str());
    }
    const std::string colour = BarColour(bar, f);
    const char* col = colour.c_str();
    const bool header = HasHeaderRecord(bar);
    const std::string icon = Icon();
    char text[512];
    // The border number and the header record select the layout together: 0 has one form with a
    // header and one without, 7 has its own form only with a header, and every other case takes
    // the last branch.
    if (f.border == 0 && header) {
        // Sender, date and subject, joined by "---".
        std::string first = title, second, third;
        bool haveSecond = false, haveThird = false;
        // Only the first two separators cut: "A---B---C---D" gives A, B and "C---D". In "A------C"
        // the middle part is empty, so it counts as missing and "No Date" is shown.
        const size_t cut = title.find("---");
        if (cut != std::string::npos) {
            first = title.substr(0, cut);
            const std::string rest = title.substr(cut + 3);
            const size_t cut2 = rest.find("---");
            second = cut2 == std::string::npos ? rest : rest.substr(0, cut2);
            haveSecond = !second.empty();
            if (cut2 != std::string::npos) {
                third = rest.substr(cut2 + 3);
                haveThird = !third.empty();
            }
        }
        std::snprintf(text, sizeof text,
                      "<div id='sctn%dp' style='border-top: none; border-left: none; border-right: none; "
                      "border-bottom: 1px solid %s;'>",
                      c_->section_count + 1, col);
        Put(text);
        // The section's body lies inside the division until its hotspot
        // ends.
        Push("</div>", c_->section_stack_id);
        Put("<table width='100%' cellspacing='0' style='border-collapse: collapse; '><tr valign='middle'>"
            "<td width='16' ");
        std::snprintf(text, sizeof text,
                      "style='padding: 0.0000in 0.0403in; border-top: 1px solid %s; border-left: 1px solid %s; "
                      "border-right: none; border-bottom: 1px solid %s;'>",
                      col, col, col);
        Put(text);
        Put(icon);
        Put(Br());
        std::snprintf(text, sizeof text,
                      "</td><td width='22%%' style='padding: 0.0000in 0.0403in; border-top: 1px solid %s; "
                      "border-left: none; border-right: 1px solid %s; border-bottom: 1px solid %s;'>",
                      col, col, col);
        Put(text);
        // The cell and table ends here are literal text and not on the tag stack, so FontText must
        // close whatever it opened before the next one is written.
        FontText(f, first.data(), first.size());
        std::snprintf(text, sizeof text,
                      "</td><td width='53%%' style='padding: 0.0000in 0.0403in; border: 1px solid %s; "
                      "border-right: none;' bgcolor='#e0f1ff' valign='middle'>",
                      col);
        Put(text);
        Put(kHeaderSpan);
        // The third part goes before the second, so the subject's cell precedes the date's.
        Put(haveThird ? third : std::string("No Subject"));
        std::snprintf(text, sizeof text,
                      "</span></td><td width='192' style='padding: 0.0000in 0.0403in; border: 1px solid %s; "
                      "border-left: none;' bgcolor='#e0f1ff' valign='middle'>",
                      col);
        Put(text);
        Put(kHeaderSpan);
        Put(haveSecond ? second : std::string("No Date"));
        Put("</span></td></tr></table>");
    } else if (f.border == 0) {
        // This frame holds only the icon and title and ends at once; unlike the division above, it
        // does not enclose the section's body.
        std::snprintf(text, sizeof text,
                      "<div style='border-left: 1px solid %s; border-top: 1px solid %s; border-right: 3px solid %s; "
                      "border-bottom: 2px solid %s;'>",
                      col, col, col, col);
        Put(text);
        Put(icon);
        FontText(f, title.data(), title.size());
        Put("</div>");
    } else if (f.border == 7 && header) {
        Put("<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td width='1%'>&nbsp;</td><td>");
        Put(icon);
        std::snprintf(text, sizeof text, "&nbsp;</td><td width='40%%' bgcolor='%s' style='border: none; '>", col);
        Put(text);
        FontText(f, title.data(), title.size());
        // Inside a table the last cell takes the enclosing cell's colour.
        std::string cell = "#ffffff";
        // White stays in force outside a table, and also when the level is not found or has no
        // colour of its own.
        if (c_->table_level) {
            const table_level_state* level = TableLevel(c_, static_cast<DWORD>(c_->table_level) + 1);
            if (level && level->cell_colour[0]) cell = OptionAttributeText(level->cell_colour);
        }
        Put("</td><td width='59%' bgcolor='" + cell + "'>");
        std::snprintf(text, sizeof text,
                      "&nbsp;</td></tr><tr><td colspan='3' bgcolor='%s' height='2px'></td></tr></table>", col);
        Put(text);
    } else {
        Put("<table width='100%' cellspacing='0' cellpadding='0' border='0'><tr><td>");
        Put(icon);
        Put("&nbsp;</td><td width='100%' style='border: none; '>");
        FontText(f, title.data(), title.size());
        Put("</td></tr></table>");
    }
    // Keeps a pointer to the record, not a copy, so the record must live until the closing rules
    // are written. The bound protects the array; a bar with a larger id is still drawn but gets no
    // closing rules.
    if (inHotspot && c_->section_stack_id < GENERATION_SECTION_BARS) c_->section_bars[c_->section_stack_id] = bar;
}

STATUS BarWriter::ClosingRules() {
    const WORD id = c_->section_stack_id;
    if (!(c_->options5 & OPT5_OSTREL_SECTIONS) || id == 0 || id >= GENERATION_SECTION_BARS) return NOERROR;
    record_storage* bar = c_->section_bars[id];
    // Emptied before any other decision, so a second call for the same section draws nothing, even
    // if this one stops early.
    c_->section_bars[id] = nullptr;
    if (!bar) return NOERROR;
    const bar_fields f = ReadBar(bar);
    // Border 1 is the one value that ends a section without a rule.
    if (f.border == 1) return NOERROR;
    CloseParagraph();
    const std::string colour = BarColour(bar, f);
    const char* end = EmptyEnd();
    char text[400];
    // Border 3 gives one 2px rule, 4 one 3px rule and 5 two 1px rules with a break between them;
    // all remaining values share the single 1px rule.
    if (f.border == 3 || f.border == 4) {
        std::snprintf(text, sizeof text, "<hr width='100%%' size='%s' color='%s' style='margin-top: 0.25em;'%s",
                      f.border == 3 ? "2px" : "3px", colour.c_str(), end);
    } else if (f.border == 5) {
        std::snprintf(text, sizeof text,
                      "<hr width='100%%' size='1px' color='%s' style='margin-top: 0.25em;'%s%s"
                      "<hr width='100%%' size='1px' color='%s'%s",
                      colour.c_str(), end, Br(), colour.c_str(), end);
    } else {
        std::snprintf(text, sizeof text, "<hr width='100%%' size='1px' color='%s' style='margin-top: 0.25em;'%s",
                      colour.c_str(), end);
    }
    Put(text);
    return status_;
}

}  // namespace

// The cursor moves past the bar alone, also after a failure, so a colour or header record behind
// it is still met by the walk. Without a current record nothing is written and the result is
// NOERROR.
STATUS ProcessXMLSectionBar(html_generation_context* context, WORD depth, DWORD inHotspot) {
    (void)depth;
    if (!context || !context->current_record) return NOERROR;
    record_storage* bar = context->current_record;
    BarWriter writer(context);
    const STATUS status = writer.Write(bar, inHotspot);
    context->current_record = bar->next;
    return status;
}

// Finds the bar through the current section_stack_id, so it has to run while that still holds the
// value it had when the bar was written.
STATUS WriteSectionClosingRules(html_generation_context* context) {
    if (!context) return NOERROR;
    BarWriter writer(context);
    return writer.ClosingRules();
}
