/*
 * Assembles named lists of records, sorted into groups, that serve as note bodies for validation
 * tests. One builder per group makes its bodies from the record helpers; All runs the builders
 * once, stamps each body with its group and keeps the result, and Group and Named search that kept
 * list. Record order within a body carries the meaning: definitions come before the references to
 * them, and begin records are matched by end records.
 */
#include "tests/support/validation_bodies.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/graphic_render_records.h"
#include "tests/support/hotspot_render_bytes.h"
#include "tests/support/image_bytes.h"
#include "tests/support/link_render_records.h"
#include "tests/support/render_records.h"
#include "tests/support/section_bar_bytes.h"
#include "tests/support/table_render_bytes.h"
#include "tests/support/target_property_bytes.h"

namespace validationbodies {

// Group names are compared by content in Group and Named, so two groups must not share a text.
const char kParagraphs[] = "paragraphs";
const char kHotspots[] = "hotspots";
const char kLayersLinks[] = "layers and links";
const char kGraphics[] = "graphics";
const char kSectionBars[] = "section bars";
const char kTabbedTables[] = "tabbed tables";
const char kTables[] = "tables";

// LayersLinks puts these into its doc link records: one link carries the replica alone, another
// the replica, view and note.
const std::array<uint32_t, 2> kLinkReplica = {0x11111111, 0x22222222};
const std::array<uint32_t, 4> kLinkView = {0x0000ABCD, 0x00001234, 0x0000EF01, 0x00005678};
const std::array<uint32_t, 4> kLinkNote = {0x0000C0DE, 0x00000001, 0x0000FEED, 0x00000002};

using cdbytes::Bytes;

// Wraps the image bytes as graphic, header and one segment. The records in after follow the
// segment, which is where callers put alt text, borders, floats and attributes for the picture.
std::vector<Bytes> Picture(const Bytes& image, uint16_t type, uint16_t width, uint16_t height,
                           const std::vector<Bytes>& after) {
    imgbytes::Graphic graphic;
    imgbytes::Header header;
    header.type = type;
    header.width = width;
    header.height = height;
    // Size and segment count must agree with the single segment appended below, which holds the
    // entire image.
    header.size = static_cast<uint32_t>(image.size());
    header.segments = 1;
    std::vector<Bytes> records = {imgbytes::CanonicalGraphic(graphic), imgbytes::CanonicalHeader(header),
                                  imgbytes::CanonicalSegment(image)};
    records.insert(records.end(), after.begin(), after.end());
    return records;
}

// Appends one complete section to out: the outer 0xFFAD pair encloses the hotspot, the 0xFFAC pair
// encloses the bar, and two lines of text form the section's body. As everything opened here is
// closed here, calls can follow one another or sit inside a table cell.
void AddSection(std::vector<Bytes>* out, uint32_t flags, const std::string& title, bool header) {
    using cdbytes::Begin;
    using cdbytes::End;
    const std::vector<Bytes> records = {Begin(0xFFAD), cdbytes::HotspotBegin(0xFFAD, 12, 8), Begin(0xFFAC),
                                        barbytes::Bar(flags, title)};
    out->insert(out->end(), records.begin(), records.end());
    // The header record has to land between the bar and the end of 0xFFAC, which is why the
    // closing records are pushed one by one after it.
    if (header) out->push_back(barbytes::BarHeader());
    out->push_back(renderbytes::TextColour(1, 0x10, 0x20, 0x30));
    out->push_back(End(0xFFAC));
    out->push_back(cdbytes::Paragraph());
    out->push_back(cdbytes::Text("body of " + title));
    out->push_back(cdbytes::Paragraph());
    out->push_back(cdbytes::Text("more"));
    out->push_back(cdbytes::HotspotEnd(0xAE));
    out->push_back(End(0xFFAD));
}

namespace {

// Sets the group in one place, as the builders leave it unset. bodies is taken by value, so its
// elements can be moved out.
void AddAll(std::vector<body>& out, const char* group, std::vector<body> bodies) {
    for (body& b : bodies) {
        b.group = group;
        out.push_back(std::move(b));
    }
}

// ---- Paragraphs, fonts, lists, rules, hidden paragraphs ----

Bytes Definition(uint16_t id, uint16_t left, uint16_t flags, uint16_t justify = 0) {
    // Starts from the shared paragraph definition and patches single fields, so the bytes not
    // named here keep that helper's values.
    Bytes b = cdbytes::PabDefinition(id);
    b[6] = static_cast<uint8_t>(justify);
    b[7] = 0;
    // Low byte first: a left margin of 2880 is 0x0B40, stored as 40 0B.
    b[14] = static_cast<uint8_t>(left);
    b[15] = static_cast<uint8_t>(left >> 8);
    // The first line gets the same margin as the rest, so there is no indent unless Styled
    // replaces it.
    b[18] = b[14];
    b[19] = b[15];
    b[62] = static_cast<uint8_t>(flags);
    b[63] = static_cast<uint8_t>(flags >> 8);
    return b;
}

// A definition's first-line margin and second flag word.
Bytes Styled(Bytes b, uint16_t first, uint16_t flags2) {
    // Must run on a finished definition, since it overwrites the first-line margin Definition
    // copied from left. With left 2880 and first 2160 the first line starts 720 further out than
    // the others, which makes the hanging form.
    b[18] = static_cast<uint8_t>(first);
    b[19] = static_cast<uint8_t>(first >> 8);
    b[68] = static_cast<uint8_t>(flags2);
    b[69] = static_cast<uint8_t>(flags2 >> 8);
    return b;
}

// Each add call gives a body its name and full record list. A body carries its own definitions, so
// paragraph ids such as 1 can mean different styles in different bodies.
std::vector<body> Paragraphs() {
    using namespace cdbytes;
    std::vector<body> bodies;
    auto add = [&](const char* name, std::vector<Bytes> records) {
        body b;
        b.name = name;
        b.records = std::move(records);
        bodies.push_back(std::move(b));
    };
    // The smallest case: a text run with no paragraph definition or reference before it.
    add("plain text", {Text("plain & simple")});
    // Goes back to paragraph 1 after paragraph 2, and ends on an empty text run.
    add("margins and alignment",
        {Definition(1, 2880, 0), Definition(2, 1440, 0, 3), PabReference(1), Text("indented"), Paragraph(),
         PabReference(2), Text("centred", 0x0C020101), Paragraph(), PabReference(1), Text("")});
    // Flag 0x1000 marks the numbered items and 0x0400 the bulleted one. Paragraph 1 has neither,
    // so the list stands between ordinary paragraphs.
    add("numbered and bulleted lists",
        {Definition(1, 1440, 0), Definition(2, 1440, 0x1000), Definition(3, 2880, 0x0400), PabReference(1),
         Text("lists:"), Paragraph(), PabReference(2), Text("one"), Paragraph(), PabReference(2), Text("two"),
         Paragraph(), PabReference(3), Text("bullet", 0x0A000400), Paragraph(), PabReference(1), Text("after")});
    add("horizontal rule", {Definition(1, 1440, 0), PabReference(1), Text("above"), Paragraph(), HorizontalRule(),
                            Paragraph(), PabReference(1), Text("below")});
    // Flag 0x10 in definition 1 is what hides the first paragraph; definition 2 differs in that
    // flag alone apart from its id.
    add("hidden paragraph", {Definition(1, 1440, 0x10), Definition(2, 1440, 0), PabReference(1), Text("hidden"),
                             Paragraph(), PabReference(2), Text("shown")});
    // List styles, a hanging list, a right-to-left paragraph and a base
    // font of 12 points.
    add("list styles, hanging list, right to left",
        {Styled(Definition(1, 2880, 0x0400), 2160, 0x0800), Styled(Definition(2, 1440, 0x1000), 1440, 0x1802),
         Styled(Definition(3, 1440, 0), 1440, 0x4000), PabReference(1), Text("circle", 0x0C000001), Paragraph(),
         PabReference(1), Text("again", 0x0C000001), Paragraph(), PabReference(2), Text("alpha", 0x0C000001),
         Paragraph(), PabReference(3), Text("rtl", 0x0C020001), Paragraph(), PabReference(3), Text("small")});
    // Item d returns to paragraph 2 after b and c used paragraph 3, so the inner list lies between
    // two items of the outer one. The body also ends with a list still open.
    add("bulleted list nested in a numbered one",
        {Definition(2, 1440, 0x1000), Definition(3, 2880, 0x0400), PabReference(2), Text("a"), Paragraph(),
         PabReference(3), Text("b"), Paragraph(), PabReference(3), Text("c"), Paragraph(), PabReference(2),
         Text("d")});
    return bodies;
}

// ---- Hotspots ----

// One event of each kind that no DTD declares on a.
std::vector<Bytes> EveryUndeclaredEvent() {
    using cdbytes::HotspotBegin;
    using hotspotbytes::Event;
    using hotspotbytes::ScriptPart;
    std::vector<Bytes> body = {HotspotBegin(0xFFAD, 2, 0x200000)};
    // Nine kinds, 13 to 21, each giving an event record followed directly by its script text. With
    // the hotspot begin, the text and the end, the list has 21 records.
    for (uint16_t kind = 13; kind <= 21; ++kind) {
        body.push_back(Event(kind, 4, 3));
        body.push_back(ScriptPart("f()", 3));
    }
    body.push_back(cdbytes::Text("all events"));
    body.push_back(cdbytes::HotspotEnd(0xAE));
    return body;
}

// Hotspots opened with 0xFFAD are closed with 0xAE and those opened with 0xFFA9 with 0xAA; the two
// must not be mixed up when a body is added.
std::vector<body> Hotspots() {
    using cdbytes::HotspotBegin;
    using cdbytes::HotspotEnd;
    using cdbytes::Text;
    using hotspotbytes::Event;
    using hotspotbytes::IdClass;
    using hotspotbytes::LinkData;
    using hotspotbytes::ScriptPart;
    using hotspotbytes::Target;
    std::vector<body> bodies;
    auto add = [&](const char* name, std::vector<Bytes> records) {
        body b;
        b.name = name;
        b.records = std::move(records);
        bodies.push_back(std::move(b));
    };
    // The address has an ampersand, a space and a quotation mark, and the title has quotation
    // marks, so both need escaping when written into attributes.
    add("URL link with target and attributes",
        {HotspotBegin(0xFFAD, 11, 0x1000, {'h', 't', 't', 'p', ':', '/', '/', 'x', '/', '?', 'a', '&', 'b', ' ', '"'}),
         Target("_blank"), IdClass("l1", "c1", "color: red", "T \"1\""), Text("link"), HotspotEnd(0xAE),
         Text(" after")});
    // The last argument of Event matches the length given to ScriptPart: 10 for alert('x') and 3
    // for f(). Change a script and both numbers must follow.
    add("events", {HotspotBegin(0xFFAD, 2, 0x200000), Event(1, 4, 10), ScriptPart("alert('x')", 10), Event(13, 4, 3),
                   ScriptPart("f()", 3), Text("events"), HotspotEnd(0xAE)});
    add("pop-up", {HotspotBegin(0xFFA9, 1, 0, {'t', 'i', 'p', '<', '&'}), Text("pop-up"), HotspotEnd(0xAA)});
    // The hotspot has no data of its own here; the address comes from the LinkData record after
    // it, and contains a space.
    add("URL in link data", {HotspotBegin(0xFFAD, 11, 0), LinkData(1, 0, "http://y.org/a b"), Target("f"),
                             Text("record"), HotspotEnd(0xAE)});
    // The data holds two texts parted by a zero byte, both a.txt in this case.
    add("file", {HotspotBegin(0xFFA9, 4, 0, {'a', '.', 't', 'x', 't', 0, 'a', '.', 't', 'x', 't'}), Text("file"),
                 HotspotEnd(0xAA)});
    add("wiki link", {HotspotBegin(0xFFAD, 2, 0x10), IdClass("", "WikiLink", "", "Page \"One\""), Text("wiki"),
                      HotspotEnd(0xAE)});
    // The pop-up opens and closes before the outer link ends, so the pairs nest properly. The
    // plain text ahead of it contains an address of its own, also inside the link.
    add("auto-URL and pop-up inside a link",
        {HotspotBegin(0xFFAD, 11, 0x1000, {'u'}), Text("a http://example.org/ b"), HotspotBegin(0xFFA9, 1, 0, {'t'}),
         Text("inner"), HotspotEnd(0xAA), HotspotEnd(0xAE)});
    add("every undeclared event", EveryUndeclaredEvent());
    add("doc link with target",
        {HotspotBegin(0xFFAD, 11, 0x01), cdbytes::DocLink(0), Target("f"), Text("doc"), HotspotEnd(0xAE)});
    add("doc link", {HotspotBegin(0xFFAD, 11, 0), cdbytes::DocLink(0), Text("doc"), HotspotEnd(0xAE), Text(" after")});
    return bodies;
}

// ---- Layers, layout regions, doc links, fields, pass-thru HTML ----

std::vector<Bytes> LayerRecords(const std::string& id, const std::vector<Bytes>& contents) {
    // Wraps contents in one layer: begin, layer, id and name, position, size and colour come
    // first, then the contents, then the end. Because contents may include the result of another
    // call, layers nest to whatever depth the caller builds.
    std::vector<Bytes> out = {cdbytes::Begin(0x6C), linkbytes::Layer(), cdbytes::IdName(id, id),
                              targetbytes::Positioning(1, 3, 10, 20), targetbytes::BoxSize(100, 50),
                              linkbytes::BackgroundColour(1, 1, 2, 3)};
    out.insert(out.end(), contents.begin(), contents.end());
    out.push_back(cdbytes::End(0x6C));
    return out;
}

// Flattens the parts into one list, keeping their order, so that single records and whole layers
// can be written side by side in one expression.
std::vector<Bytes> Join(std::initializer_list<std::vector<Bytes>> parts) {
    std::vector<Bytes> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::vector<body> LayersLinks() {
    using cdbytes::PabReference;
    using cdbytes::Paragraph;
    using cdbytes::Text;
    using namespace linkbytes;
    const Bytes definition = cdbytes::PabDefinition(1);
    std::vector<body> bodies;
    auto add = [&](const char* name, std::vector<Bytes> records) {
        body b;
        b.name = name;
        b.records = std::move(records);
        bodies.push_back(std::move(b));
    };
    // lay2 sits in the middle of lay1, with text of lay1 on both sides. lay3 has a paragraph and a
    // reference but no text, which makes it the empty one.
    add("layers, nested and empty",
        Join({{definition, PabReference(1), Text("before")},
              LayerRecords("lay1", Join({{Paragraph(), PabReference(1), Text("inside one")},
                                         LayerRecords("lay2", {Paragraph(), PabReference(1), Text("inside two")}),
                                         {Paragraph(), PabReference(1), Text("one again")}})),
              LayerRecords("lay3", {Paragraph(), PabReference(1)}),
              {Paragraph(), PabReference(1), Text("after")}}));
    // The fields and their texts lie between Layout and LayoutEnd. The second field passes three
    // colour values that the first leaves at their defaults.
    add("layout region with fields",
        {definition, PabReference(1), Text("form"), Layout(2160, 7200, 1440),
         LayoutField(2880, 360, 1440, 360, 0x20000001), Text("first"),
         LayoutField(720, 720, 1440, 360, 0x01000000, 1, 200, 200, 255), Text("second"), LayoutEnd(), Paragraph(),
         PabReference(1), Text("after")});
    // Covers two ways to write a link: the link stored inline, with or without view, note and
    // texts, and the link named by index. The text in front of index 5 marks that one as broken.
    add("doc links",
        {definition, PabReference(1), Text("see "), DocLinkInline(NoteLink(kLinkReplica)), Text(" and "),
         DocLinkInline(NoteLink(kLinkReplica, kLinkView, kLinkNote), Texts("a \"note\"", "srv one", "part two")),
         Text(" or "), DocLinkByIndex(0), Text(" broken "), DocLinkByIndex(5), Paragraph(), PabReference(1),
         Text("end")});
    // The second paragraph opens with a field and no text before it, and the last field ends the
    // body.
    add("form fields", {definition, PabReference(1), Text("subject: "), Field(0x500, "Subject"), Paragraph(),
                        PabReference(1), Field(1, "Body"), Text(" number"), Field(0x300, "Count")});
    // The pass-thru stretch runs across a paragraph break, and plain text follows its end in the
    // same paragraph.
    add("pass-thru HTML", {definition, PabReference(1), HtmlBegin(), Text("<b>bold</b>"), Paragraph(),
                           Text("<i>it</i>"), HtmlEnd(), Text(" plain")});
    return bodies;
}

// ---- Graphics ----

// The bitmap header in canonical form: the long header without its padding.
Bytes CanonicalBitmapHeader(uint16_t width, uint16_t height) {
    // Keeps the 2 signature bytes, writes a new 4-byte length and resumes at native offset 8, so
    // bytes 2 to 7 are replaced and the result is 2 bytes shorter. The stored 38 therefore fits a
    // native header of 40 bytes and must change if that size does.
    Bytes native = graphicbytes::BitmapHeader(width, height);
    Bytes out(native.begin(), native.begin() + 2);
    cdbytes::PutDword(out, 38);
    out.insert(out.end(), native.begin() + 8, native.end());
    return out;
}

std::vector<body> Graphics() {
    using cdbytes::Text;
    namespace g = graphicbytes;
    std::vector<body> bodies;
    // Puts the graphic in the middle of a line of text, between "before " and " after" in
    // paragraph 1. altUnderWai is passed on to the body; the storage link at the end is the one
    // case that turns it off.
    auto add = [&](const char* name, std::vector<Bytes> records, bool altUnderWai = true) {
        std::vector<Bytes> all = {cdbytes::PabDefinition(1), cdbytes::PabReference(1), Text("before ")};
        all.insert(all.end(), records.begin(), records.end());
        all.push_back(Text(" after"));
        body b;
        b.name = name;
        b.records = std::move(all);
        b.altUnderWai = altUnderWai;
        bodies.push_back(std::move(b));
    };
    add("GIF", Picture(g::SmallGif(), 1, 5, 3));
    // Four extra records follow the picture's segment, and the alt text contains markup characters
    // and quotation marks.
    add("JPEG with alt text, float, border and attributes",
        Picture(g::SmallJpeg(), 2, 7, 4,
                {imgbytes::AltText("a <blue> & \"box\""), g::Border(0, 1, 2, 1, 1, 3, 3), imgbytes::Float(1),
                 g::IdName("pic1", "c", "", "t", "", "n1")}));
    // Float(0) is stored explicitly, so the record is there while its value asks for no float.
    add("vertical alignment, no float",
        Picture(g::SmallGif(), 1, 5, 3, {imgbytes::Float(0), imgbytes::VerticalAlign(1)}));
    // The attributes give 8 by 9 while the image header says 5 by 3, so the two sources of the
    // size disagree on purpose of the case.
    add("size in the attributes",
        Picture(g::SmallGif(), 1, 5, 3, {g::IdName("", "", "", "", "height=\"9\" width=\"8\"", "")}));
    // The attribute text contains src= inside the scripts, so a plain search for an image source
    // in it would hit the script.
    add("script attributes that name this.src",
        Picture(g::SmallGif(), 1, 5, 3,
                {g::IdName("", "", "", "", "onmouseover=\"this.src='b.gif'\" onmouseout=\"this.src='a.gif'\"", "")}));
    // There is no segment here: a default header is followed by a reference to the image by name.
    add("named image resource",
        {imgbytes::CanonicalGraphic({}), imgbytes::CanonicalHeader({}), g::ResourceReference(0, "logo.gif")});
    add("bitmap", {imgbytes::CanonicalGraphic({}), CanonicalBitmapHeader(8, 9)});
    add("storage link",
        {imgbytes::CanonicalGraphic({}), g::StorageLink(4, "http://host/p.gif"), CanonicalBitmapHeader(8, 9)}, false);
    return bodies;
}

// ---- Section bars ----

std::vector<body> SectionBars() {
    using barbytes::Bar;
    using barbytes::Border;
    using barbytes::kExpanded;
    using cdbytes::Text;
    std::vector<body> bodies;
    // Every border style with and without the header record.
    std::vector<Bytes> styles = {cdbytes::Paragraph(), Text("first")};
    // Eight styles, each without and then with the header record, make 16 sections in a single
    // body. The header variant also sets kExpanded, and the angle brackets in the title need
    // escaping in HTML.
    for (uint32_t style = 0; style < 8; ++style)
        for (bool header : {false, true})
            AddSection(&styles, Border(style) | (header ? kExpanded : 0), "S<" + std::to_string(style) + ">---d---s",
                       header);
    styles.push_back(Text("after"));
    body all;
    all.name = "every border style";
    all.records = styles;
    bodies.push_back(all);
    // A bar before its hotspot, then one inside a table cell.
    std::vector<Bytes> mixed = {cdbytes::Begin(0xFFAC), Bar(Border(7), "loose"), cdbytes::End(0xFFAC),
                                Text("loose body")};
    // The table is left open here so that the next section falls inside its cell; the
    // tablebytes::End pushed after that section closes it.
    std::vector<Bytes> table = {tablebytes::Begin(), tablebytes::At(0, 0), tablebytes::CellColour(1, 2, 3)};
    mixed.insert(mixed.end(), table.begin(), table.end());
    AddSection(&mixed, Border(7), "in cell", true);
    mixed.push_back(tablebytes::End());
    AddSection(&mixed, Border(0), "last", true);
    mixed.push_back(Text("end"));
    body loose;
    loose.name = "loose bar and a bar in a cell";
    loose.records = mixed;
    bodies.push_back(loose);
    return bodies;
}

// ---- Tabbed and accordion tables ----

void AddTabbedTable(std::vector<Bytes>* out, uint8_t viewer) {
    using barbytes::TabLabel;
    using cdbytes::Text;
    // The three rows and two columns must match the cells listed below, since the pre-table record
    // states them separately.
    tablebytes::PreTable pre;
    pre.rows = 3;
    pre.columns = 2;
    pre.viewer = viewer;
    // Rows 0 and 2 carry a tab label and row 1 has none, while cells (1,1) and (2,1) are empty.
    // The label record follows the first cell of its row.
    const std::vector<Bytes> records = {tablebytes::PreTableRecord(pre),
                                        tablebytes::Begin(),
                                        tablebytes::At(0, 0),
                                        TabLabel("One <1>"),
                                        Text("a"),
                                        tablebytes::At(0, 1),
                                        Text("a2"),
                                        tablebytes::At(1, 0),
                                        Text("b"),
                                        tablebytes::At(1, 1),
                                        tablebytes::At(2, 0),
                                        TabLabel("Three & more"),
                                        Text("c"),
                                        tablebytes::At(2, 1),
                                        tablebytes::End(),
                                        cdbytes::Paragraph(),
                                        Text("after")};
    out->insert(out->end(), records.begin(), records.end());
}

std::vector<body> TabbedTables() {
    std::vector<body> bodies;
    // Each viewer value adds one table to the same body; going by the body names, 4 is tabbed and
    // 8 is accordion. AddTabbedTable ends with a paragraph and text, so neighbouring tables are
    // kept apart.
    auto add = [&](const char* name, std::initializer_list<uint8_t> viewers) {
        body b;
        b.name = name;
        b.records = {cdbytes::Paragraph(), cdbytes::Text("before")};
        for (uint8_t viewer : viewers) AddTabbedTable(&b.records, viewer);
        bodies.push_back(std::move(b));
    };
    add("tabbed, then accordion", {4, 8});
    add("two tabbed", {4, 4});
    add("tabbed, accordion, tabbed", {4, 8, 4});
    return bodies;
}

// ---- Tables ----

using namespace tablebytes;
using cdbytes::PabReference;
using cdbytes::Text;

// Unlike Definition, this leaves the margins as the shared helper set them, and writes just the
// low byte of justify.
Bytes TableDefinition(uint16_t id, uint16_t flags = 0, uint16_t justify = 0) {
    Bytes b = cdbytes::PabDefinition(id);
    b[6] = static_cast<uint8_t>(justify);
    b[62] = static_cast<uint8_t>(flags);
    b[63] = static_cast<uint8_t>(flags >> 8);
    return b;
}

// Adds a cell that has nothing between its record and its paragraph. Cells that need a colour, a
// name or an image push their records by hand, because those go right after the cell record.
void AddCell(std::vector<Bytes>& r, const Bytes& cell, const std::string& text, uint16_t pab = 1) {
    r.push_back(cell);
    r.push_back(PabReference(pab));
    r.push_back(Text(text));
}

// A position taken up by a spanning cell. The callers push it alone, with no paragraph reference
// or text after it.
Bytes Covered(uint8_t row, uint8_t column, uint8_t flags) {
    Cell cell;
    cell.row = row;
    cell.column = column;
    cell.flags = flags;
    cell.left = static_cast<uint16_t>(column * 1440);
    cell.right = static_cast<uint16_t>((column + 1) * 1440);
    return CellRecord(cell);
}

// row and column name the last position of the span, not the first. Spanning(1, 1, 2, 2) covers
// rows 0 and 1, and runs from (1 - 2 + 1) * 1440 = 0 to 2880. columns must not exceed column + 1,
// or the left edge would go negative and wrap in the cast.
Bytes Spanning(uint8_t row, uint8_t column, uint8_t rows, uint8_t columns, bool nested = false) {
    Cell cell;
    cell.row = row;
    cell.column = column;
    cell.rowSpan = rows;
    cell.columnSpan = columns;
    cell.left = static_cast<uint16_t>((column - columns + 1) * 1440);
    cell.right = static_cast<uint16_t>((column + 1) * 1440);
    cell.nested = nested;
    return CellRecord(cell);
}

// border packs four sides of 2 bits: 0x55 is 1 on each side, 0xAA is 2 on each side and 0x00 is
// none.
Bytes Bordered(uint8_t row, uint8_t column, uint8_t border, uint16_t background = 0) {
    Cell cell;
    cell.row = row;
    cell.column = column;
    cell.left = static_cast<uint16_t>(column * 1440);
    cell.right = static_cast<uint16_t>((column + 1) * 1440);
    cell.border = border;
    cell.background = background;
    return CellRecord(cell);
}

Bytes CellIdName(const std::string& id, const std::string& extra, const std::string& name = "") {
    IdName i;
    // IdName defaults to the table signature; this one makes the record belong to a cell, so it
    // has to be placed after the cell record.
    i.signature = 0xFF7B;
    i.id = id;
    i.extra = extra;
    i.name = name;
    return IdNameRecord(i);
}

// Differs from tablebytes::Grid in being a complete body: it defines paragraph 1 and puts text
// before and after the table. For 2 x 3 that is 4 + 6 * 3 + 3 = 25 records.
std::vector<Bytes> TableGrid(int rows, int columns) {
    std::vector<Bytes> r = {TableDefinition(1), PabReference(1), Text("before"), Begin()};
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            AddCell(r, At(static_cast<uint8_t>(row), static_cast<uint8_t>(column)),
                    "r" + std::to_string(row) + "c" + std::to_string(column));
    r.push_back(End());
    r.push_back(PabReference(1));
    r.push_back(Text("after"));
    return r;
}

// columns and rows are written by hand, not counted from the records. There is one pair even when
// a body has several tables: "fit to window" holds a table of two columns and then one of a single
// column, and gives 2 and 1.
struct table_body {
    const char* name;
    std::vector<Bytes> records;
    int columns;
    int rows;
};

// Each block builds its records in a local r and appends one finished table_body, so the blocks
// don't depend on each other and new cases can go between them.
std::vector<table_body> TableBodies() {

    std::vector<table_body> bodies;
    bodies.push_back({"grid", TableGrid(2, 3), 3, 2});
    {
        std::vector<Bytes> r = {TableDefinition(1), Begin()};
        // The three covered positions come before the spanning cell at (1,1), which holds the text
        // of the 2 x 2 area. They use flag 0x0C, whereas the spans of one column in the next block
        // use 0x08.
        r.push_back(Covered(0, 0, 0x0C));
        r.push_back(Covered(0, 1, 0x0C));
        AddCell(r, At(0, 2), "r0c2");
        r.push_back(Covered(1, 0, 0x0C));
        AddCell(r, Spanning(1, 1, 2, 2), "r0c0");
        AddCell(r, At(1, 2), "r1c2");
        for (uint8_t c = 0; c < 3; ++c) AddCell(r, At(2, c), "r2c" + std::to_string(c));
        r.push_back(End());
        bodies.push_back({"2x2 span", r, 3, 3});
    }
    {
        std::vector<Bytes> r = {TableDefinition(1), Begin()};
        // Row 0 consists of covered positions alone, because both cells that reach into it are
        // stored in row 1. The records use rows 0 to 3, yet the body's row count is 3.
        r.push_back(Covered(0, 0, 0x08));
        r.push_back(Covered(0, 1, 0x08));
        AddCell(r, Spanning(1, 0, 2, 1), "r0c0");
        AddCell(r, Spanning(1, 1, 2, 1), "r0c1");
        AddCell(r, At(2, 0), "r2c0");
        r.push_back(Covered(2, 1, 0x08));
        AddCell(r, At(3, 0), "r3c0");
        AddCell(r, Spanning(3, 1, 2, 1), "r2c1");
        r.push_back(End());
        bodies.push_back({"row of covered positions", r, 2, 3});
    }
    {
        std::vector<Bytes> r = {TableDefinition(1), Begin()};
        AddCell(r, At(0, 0), "r0c0");
        // The inner table comes after the text of cell (0,0) and before cell (0,1), so it belongs
        // to the first cell. Its begin, cells and end all carry the nested flag, and the counts 2
        // and 1 describe the outer table.
        r.push_back(Begin(0, 0, 0, true));
        AddCell(r, At(0, 0, true), "nested a");
        AddCell(r, At(0, 1, true), "nested b");
        AddCell(r, At(1, 0, true), "nested c");
        AddCell(r, At(1, 1, true), "nested d");
        r.push_back(End(true));
        AddCell(r, At(0, 1), "r0c1");
        r.push_back(End());
        bodies.push_back({"nested table", r, 2, 1});
    }
    {
        IdName kind1;
        kind1.extra = "DovraDataTable=1";
        IdName kind4;
        kind4.extra = "DovraDataTable=4";
        std::vector<Bytes> r = {TableDefinition(1), IdNameRecord(kind1), Begin()};
        AddCell(r, At(0, 0), "r0c0");
        AddCell(r, At(0, 1), "r0c1");
        AddCell(r, At(1, 0), "r1c0");
        AddCell(r, At(1, 1), "r1c1");
        r.push_back(End());
        // Adds two more tables, one of each kind, whose first cell has an id of its own. Looping
        // over pointers lets the address tell which kind is current, so the ids come out as own1
        // and own4.
        for (const IdName* kind : {&kind1, &kind4}) {
            r.push_back(PabReference(1));
            r.push_back(IdNameRecord(*kind));
            r.push_back(Begin());
            r.push_back(At(0, 0));
            r.push_back(CellIdName(kind == &kind1 ? "own1" : "own4", ""));
            r.push_back(PabReference(1));
            r.push_back(Text("r0c0"));
            AddCell(r, At(0, 1), "r0c1");
            AddCell(r, At(1, 0), "r1c0");
            AddCell(r, At(1, 1), "r1c1");
            r.push_back(End());
        }
        bodies.push_back({"data tables", r, 2, 2});
    }
    {
        // The two tables differ in flag 0x0010 alone, so the second shows whether the direction of
        // the first carries over.
        std::vector<Bytes> r = {TableDefinition(1), Begin(0x0010)};
        AddCell(r, At(0, 0), "r0c0");
        r.push_back(End());
        r.push_back(PabReference(1));
        r.push_back(Begin());
        AddCell(r, At(0, 0), "r0c0");
        r.push_back(End());
        bodies.push_back({"right to left, then left to right", r, 1, 1});
    }
    {
        PreTable fit;
        fit.flags = 0x01;
        fit.fixed = 0x2;
        IdName width;
        width.extra = "width='80%'";
        // The same pre-table record precedes both tables. The second also gets a width attribute,
        // placed between that record and the begin.
        std::vector<Bytes> r = {TableDefinition(1), PreTableRecord(fit), Begin()};
        AddCell(r, At(0, 0), "r0c0");
        AddCell(r, At(0, 1), "r0c1");
        r.push_back(End());
        r.push_back(PabReference(1));
        r.push_back(PreTableRecord(fit));
        r.push_back(IdNameRecord(width));
        r.push_back(Begin());
        AddCell(r, At(0, 0), "r0c0");
        r.push_back(End());
        bodies.push_back({"fit to window", r, 2, 1});
    }
    {
        IdName hostile;
        hostile.id = "prices";
        hostile.cls = "a'b<&\"";
        hostile.style = "color: red";
        // The title mixes markup characters, both quotation marks and a byte outside ASCII. A \x
        // escape takes in as many hex digits as follow, so a digit or a letter from a to f must
        // not be put straight after \x82.
        hostile.title = "<T&'\" \x82";
        hostile.name = "n1";
        hostile.extra = "Caption=\"<Cap & 'x' \x82>\"";
        std::vector<Bytes> r = {TableDefinition(1), IdNameRecord(hostile), Begin()};
        r.push_back(At(0, 0));
        r.push_back(CellIdName("c-own", "", "cellname"));
        r.push_back(PabReference(1));
        r.push_back(Text("r0c0"));
        r.push_back(End());
        bodies.push_back({"caption and escaped texts", r, 1, 1});
    }
    {
        // The rows are marked as head, foot and body in that stored order, so the foot comes
        // before the body.
        std::vector<Bytes> r = {TableDefinition(1), Begin()};
        r.push_back(At(0, 0));
        r.push_back(CellIdName("", "DovraTHEAD=Yes"));
        r.push_back(PabReference(1));
        r.push_back(Text("r0c0"));
        r.push_back(At(1, 0));
        r.push_back(CellIdName("", "DovraTFOOT=Yes"));
        r.push_back(PabReference(1));
        r.push_back(Text("r1c0"));
        r.push_back(At(2, 0));
        r.push_back(CellIdName("", "DovraTBODY=Yes"));
        r.push_back(PabReference(1));
        r.push_back(Text("r2c0"));
        r.push_back(End());
        bodies.push_back({"row groups", r, 1, 3});
    }
    {
        std::vector<Bytes> r = {TableDefinition(1), Begin()};
        r.push_back(At(0, 0));
        // Three ways to mark a header cell are tried: flag 0x1, flag 0x2 and the DovraTH
        // attribute. Cell (1,1) has none of them and stays an ordinary cell for comparison.
        r.push_back(CellData(0x1));
        r.push_back(PabReference(1));
        r.push_back(Text("r0c0"));
        r.push_back(At(0, 1));
        r.push_back(CellData(0x2));
        r.push_back(PabReference(1));
        r.push_back(Text("r0c1"));
        r.push_back(At(1, 0));
        r.push_back(CellIdName("", "DovraTH=Yes"));
        r.push_back(PabReference(1));
        r.push_back(Text("r1c0"));
        AddCell(r, At(1, 1), "r1c1");
        r.push_back(End());
        bodies.push_back({"header cells", r, 2, 2});
    }
    {
        PreTable styled;
        styled.tableColour = 0x0000FF;
        styled.bodyColour = 0x00FF00;
        styled.borderFlags = 1;
        styled.red = 0x20;
        // Colours come from three places: the pre-table record for the table as a whole, the
        // background word of cell (0,0), and the separate colour record of cell (0,1). The cells
        // of row 1 have no colour of their own.
        std::vector<Bytes> r = {TableDefinition(1), PreTableRecord(styled), Begin(0x0080 | 0x0004, 144, 144)};
        AddCell(r, Bordered(0, 0, 0x55, 2), "r0c0");
        r.push_back(At(0, 1));
        r.push_back(CellColour(1, 2, 3));
        r.push_back(PabReference(1));
        r.push_back(Text("r0c1"));
        AddCell(r, At(1, 0), "r1c0");
        AddCell(r, At(1, 1), "r1c1");
        r.push_back(End());
        bodies.push_back({"colours and 3D", r, 2, 2});
    }
    {
        std::vector<Bytes> r = {TableDefinition(1), Begin()};
        const uint8_t repeats[] = {2, 3, 4, 5, 6, 1};
        for (uint8_t i = 0; i < 6; ++i) {
            r.push_back(At(0, i));
            r.push_back(ImageReference("images\\pic " + std::to_string(i) + "'(x)\".gif|16"));
            // Cells 0 to 4 get the repeat bytes 2 to 6. Cell 5 gets no repeat record, which covers
            // an image that has none.
            if (i < 5) r.push_back(Repeat(repeats[i]));
            r.push_back(PabReference(1));
            r.push_back(Text("r0c" + std::to_string(i)));
        }
        r.push_back(End());
        bodies.push_back({"background images", r, 6, 1});
    }
    {
        Border border;
        border.top = border.left = border.bottom = border.right = 2;
        // The outer widths are set for top and left and stay 0 for bottom and right, so the sides
        // can be told apart.
        border.outerTop = 4;
        border.outerLeft = 3;
        std::vector<Bytes> r = {TableDefinition(1), BorderRecord(border), Begin()};
        // In 2-bit sides 0x11 is 1, 0, 1, 0, so alternate sides have a border. The other three
        // cells have no border, 2 on each side and 1 on each side.
        AddCell(r, Bordered(0, 0, 0x11), "r0c0");
        AddCell(r, Bordered(0, 1, 0x00), "r0c1");
        AddCell(r, Bordered(1, 0, 0xAA), "r1c0");
        AddCell(r, Bordered(1, 1, 0x55), "r1c1");
        r.push_back(End());
        bodies.push_back({"borders", r, 2, 2});
    }
    {
        std::vector<Bytes> r = {TableDefinition(1), Begin()};
        for (uint8_t i = 0; i < 25; ++i) {
            Cell cell;
            cell.column = i;
            cell.left = static_cast<uint16_t>(i * 400);
            cell.right = static_cast<uint16_t>(i * 400 + 400);
            cell.flags = 0x02;
            // The low digit counts from 0 to 15 and the high part then moves on: cell 15 gets
            // 0x200F, cell 16 gets 0x3000 and cell 24 gets 0x3008. That makes 25 different codes.
            cell.v42 = static_cast<uint16_t>((i % 16) | (i < 16 ? 0x2000 : 0x3000));
            AddCell(r, CellRecord(cell), "r0c" + std::to_string(i));
        }
        r.push_back(End());
        bodies.push_back({"25 border codes", r, 25, 1});
    }
    {
        std::vector<Bytes> r = {TableDefinition(1), TableDefinition(2, 0x10), Begin()};
        // Both cells refer to paragraph 2, whose flag 0x10 hides it, so nothing in this table is
        // visible. In the second table row 0 has cell records with no contents.
        AddCell(r, At(0, 0), "hidden a", 2);
        AddCell(r, At(0, 1), "hidden b", 2);
        r.push_back(End());
        r.push_back(PabReference(1));
        r.push_back(Text("between"));
        r.push_back(Begin());
        r.push_back(At(0, 0));
        r.push_back(At(0, 1));
        AddCell(r, At(1, 0), "r1c0");
        AddCell(r, At(1, 1), "r1c1");
        r.push_back(End());
        bodies.push_back({"hidden table and empty cells", r, 2, 1});
    }
    {
        // Hidden by a hide-when formula (definition flag 0x0800 and its
        // PABHIDE record: word header, paragraph id, 8 reserved bytes, the
        // formula), then a visible table.
        Bytes hide = {0xBB, 0xFF, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, '1', ' ', '+', ' ', '1'};
        // Filled in from the real size, 14 bytes plus the 5 of the formula, giving 19. Just the
        // low byte is set, which is enough below 256 bytes. The id 3 inside must match the
        // definition and the cell's reference.
        hide[2] = static_cast<uint8_t>(hide.size());
        std::vector<Bytes> r = {TableDefinition(1), TableDefinition(3, 0x0800), hide, Begin()};
        AddCell(r, At(0, 0), "formula hidden", 3);
        r.push_back(End());
        r.push_back(PabReference(1));
        r.push_back(Begin());
        AddCell(r, At(0, 0), "r0c0");
        r.push_back(End());
        bodies.push_back({"table hidden by a formula", r, 1, 1});
    }
    return bodies;
}

std::vector<body> Tables() {
    std::vector<body> bodies;
    // The temporary list lives until the loop ends, so the records can be moved out of it instead
    // of being copied.
    for (table_body& t : TableBodies()) {
        body b;
        b.name = t.name;
        b.records = std::move(t.records);
        b.columns = t.columns;
        b.rows = t.rows;
        bodies.push_back(std::move(b));
    }
    return bodies;
}

}  // namespace

const std::vector<body>& All() {
    // Built on the first call and kept until the program ends, so references into it, such as
    // those Named returns, stay valid. The calls below also fix the order in which the groups
    // appear.
    static const std::vector<body> all = [] {
        std::vector<body> out;
        AddAll(out, kParagraphs, Paragraphs());
        AddAll(out, kHotspots, Hotspots());
        AddAll(out, kLayersLinks, LayersLinks());
        AddAll(out, kGraphics, Graphics());
        AddAll(out, kSectionBars, SectionBars());
        AddAll(out, kTabbedTables, TabbedTables());
        AddAll(out, kTables, Tables());
        return out;
    }();
    return all;
}

// Returns copies in stored order, and an empty list when no group has that name.
std::vector<body> Group(const char* group) {
    std::vector<body> out;
    for (const body& b : All())
        if (std::string(b.group) == group) out.push_back(b);
    return out;
}

// Gives the first match, so a name repeated within a group would hide the later body.
const body& Named(const char* group, const std::string& name) {
    for (const body& b : All())
        if (std::string(b.group) == group && b.name == name) return b;
    ADD_FAILURE() << "no validation body " << group << " / " << name;
    // After a miss the test is marked as failed but goes on, so the caller still needs something
    // to refer to. This empty body is static and outlives the call.
    static const body none{};
    return none;
}

}  // namespace validationbodies
