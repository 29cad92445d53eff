// The picture writer over records written byte by byte: every handling and
// MIME mode, sizes, alt texts, borders, alignment and the attribute texts
// of the records, and the image files written to the image directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/status.h"
#include "platform/db_testing.h"
#include "platform/nls.h"
#include "platform/testing.h"
#include "core/image_resource.h"
#include "core/content_id.h"
#include "render/file_names.h"
#include "render/generation_context.h"
#include "render/graphics.h"
#include "render/output_buffer.h"
#include "render/xml_stream.h"
#include "tests/support/graphic_render_records.h"
#include "tests/support/image_bytes.h"
#include "tests/support/note_fixture.h"
#include "tests/support/render_records.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"

namespace {

using cdbytes::Bytes;
using cdbytes::Text;
using renderbytes::Rendering;
namespace g = graphicbytes;

// The 32 digits that stand in the picture addresses, file folders and resource names below when
// the test has not set a UNID: four 32-bit words of eight hex digits each.
const char kZeroUnid[] = "00000000000000000000000000000000";

// With the defaults the record gives no size of its own, and the tag takes the image header's. A
// width and height count once resize is nonzero: they are twips by default, so 1440 becomes 96
// pixels at 1440 twips and 96 pixels to the inch, and plain pixels when flags is 1.
Bytes Graphic(uint16_t width = 0, uint16_t height = 0, uint16_t resize = 0, uint8_t flags = 0) {
    imgbytes::Graphic graphic;
    graphic.dest_width = width;
    graphic.dest_height = height;
    graphic.resize = resize;
    graphic.flags = flags;
    return imgbytes::NativeGraphic(graphic);
}

// Type 1 is written as gif and type 2 as jpg. The default size of 0 announces no segments, which
// is enough for tests of the markup but leaves no image data for the modes that store the picture.
Bytes Header(uint16_t type = 1, uint16_t width = 16, uint16_t height = 32, uint32_t size = 0) {
    imgbytes::Header header;
    header.type = type;
    header.width = width;
    header.height = height;
    header.size = size;
    header.segments = size ? 1 : 0;
    return imgbytes::NativeHeader(header);
}

// A rendering of the item Body of the database mail\x.nsf under the
// default handling, HTML 4.01.
class Picture {
public:
    Picture() {
        // The strings are released with free and replaced through strdup, so the rendering goes on
        // owning memory of the same kind. A literal must not be put here.
        std::free(r_.item()->item_name);
        std::free(r_.item()->database);
        r_.item()->item_name = strdup("Body");
        // The path is stored with a backslash, and the expected addresses show it as mail/x.nsf,
        // so the tests also cover the change of separator.
        r_.item()->database = strdup("mail\\x.nsf");
        r_.context()->image_handling = 1;
    }
    html_generation_context* context() { return r_.context(); }
    Rendering& rendering() { return r_; }

    // The markup of the picture whose GRAPHIC is the first record.
    std::string Render(const std::vector<Bytes>& records, STATUS* status = nullptr) {
        TruncateOutput(r_.context(), r_.context()->buffer_used);
        // The records are replaced on each call while the context keeps its settings, so a test
        // can set options once and render several groups. Node pointers fetched before this call
        // belong to the earlier records.
        r_.SetRecords(records);
        // The picture writer is called directly, without the stream walk, so the status that comes
        // back is its own.
        const STATUS result = ProcessXMLGraphic(r_.context(), 0, 0);
        if (status) *status = result;
        return r_.Output();
    }

private:
    Rendering r_;
};

// One row of the table in RendersEachForm. The setup function changes the context after the
// flavour is set, and the expected markup is given in its HTML form, from which the loop derives
// the XHTML one.
struct picture_case {
    const char* name;
    std::vector<Bytes> records;
    std::function<void(html_generation_context*)> setup;
    std::string expected;
};

// The ampersand is already a character reference, because the text is compared as it stands inside
// the src attribute. The image's extension follows the last "=".
const char kElement[] = "?OpenElement&amp;FieldElemFormat=";

// The numbers end in a hexadecimal position in the item. For an image header it is where the
// header record starts: 1.20 directly after a whole GRAPHIC, and 1.2a, ten bytes on, when
// Text("a") comes first. For a bitmap header it is the position after that record: cut to 20 bytes
// it gives 1.34, which is 0x20 plus 20.
std::string DefaultSrc(const std::string& numbers, const char* extension = "gif") {
    return std::string("/mail/x.nsf/0/") + kZeroUnid + "/Body/" + numbers + kElement + extension;
}

// Each row is one picture followed by a text record, which ends the group. The rows also fix the
// order of attributes: a size from an image header comes before border, while the 100 by 100 used
// for a picture with no size comes after it. Extra attributes that already give height, width,
// border or alt suppress the generated ones, so none appears twice.
TEST(Graphics, RendersEachForm) {
    const auto none = [](html_generation_context*) {};
    const std::vector<picture_case> cases = {
        {"image header, default handling", {Graphic(), Header(), Text("")}, none,
         "<img src=\"" + DefaultSrc("1.20") + "\" height=\"32\" width=\"16\" border=\"0\">"},
        {"JPEG", {Graphic(), Header(2), Text("")}, none,
         "<img src=\"" + DefaultSrc("1.20", "jpg") + "\" height=\"32\" width=\"16\" border=\"0\">"},
        {"relative to the page", {Graphic(), Header(), Text("")},
         [](html_generation_context* c) { c->options2 |= OPT2_IMAGE_RELATIVE_TO_PAGE; },
         std::string("<img src=\"/mail/x.nsf/Body/1.20") + kElement + "gif\" height=\"32\" width=\"16\" border=\"0\">"},
        {"in-place URL directory and element string", {Graphic(), Header(), Text("")},
         [](html_generation_context* c) {
             // These fields are plain char pointers, hence the casts. The literals behind them are
             // read and must not be written to or freed.
             c->inplace_image_url_directory = const_cast<char*>("/here");
             c->open_element_string = const_cast<char*>("?E=");
         },
         std::string("<img src=\"/here/0/") + kZeroUnid + "/Body/1.20?E=gif\" height=\"32\" width=\"16\" border=\"0\">"},
        {"UseUNID", {Graphic(), Header(), Text("")},
         [](html_generation_context* c) {
             // The words of a UNID are stored in pairs with the second word of each pair printed
             // first: 0x22222222, 0x11111111, 0x44444444, 0x33333333 become
             // 11111111222222223333333344444444. Four different words make a wrong order visible.
             c->use_unid = 1;
             c->unid[0] = 0x22222222;
             c->unid[1] = 0x11111111;
             c->unid[2] = 0x44444444;
             c->unid[3] = 0x33333333;
         },
         std::string("<img src=\"/mail/x.nsf/0/11111111222222223333333344444444/Body/1.20") + kElement +
             "gif\" height=\"32\" width=\"16\" border=\"0\">"},
        {"XHTML", {Graphic(), Header(), Text("")}, [](html_generation_context* c) { c->flavour = FLAVOUR_XHTML; },
         "<img src=\"" + DefaultSrc("1.20") + "\" height=\"32\" width=\"16\" border=\"0\" />"},
        {"destination size in twips", {Graphic(1440, 2880, 1), Header(), Text("")}, none,
         "<img src=\"" + DefaultSrc("1.20") + "\" height=\"192\" width=\"96\" border=\"0\">"},
        {"destination size in pixels", {Graphic(40, 30, 1, 1), Header(), Text("")}, none,
         "<img src=\"" + DefaultSrc("1.20") + "\" height=\"30\" width=\"40\" border=\"0\">"},
        {"size without the resize word", {Graphic(1440, 2880, 0), Header(), Text("")}, none,
         "<img src=\"" + DefaultSrc("1.20") + "\" height=\"32\" width=\"16\" border=\"0\">"},
        {"bitmap header", {Graphic(), g::BitmapHeader(8, 9), Text("")}, none,
         "<img src=\"/mail/x.nsf/0/" + std::string(kZeroUnid) + "/Body/1.46" + kElement +
             "gif\" border='0' height=\"9\" width=\"8\">"},
        {"bitmap header of size 0", {Graphic(), g::BitmapHeader(0, 0), Text("")},
         [](html_generation_context* c) { c->options2 |= OPT2_IMAGE_RELATIVE_TO_PAGE; },
         std::string("<img src=\"/mail/x.nsf/Body/1.46") + kElement + "gif\" border='0' height=\"100\" width=\"100\">"},
        {"storage link to an attachment", {Graphic(), g::StorageLink(1, "pic"), g::BitmapHeader(5, 6), Text("")},
         none,
         "<img src=\"/mail/x.nsf/0/" + std::string(kZeroUnid) +
             "/$File/pic/pic.gif?OpenElement\" height=\"6\" width=\"5\" border=\"0\">"},
        {"storage link to an attachment, relative", {Graphic(), g::StorageLink(1, "a b"), Text("")},
         [](html_generation_context* c) { c->options2 |= OPT2_IMAGE_RELATIVE_TO_PAGE; },
         std::string("<img src=\"") + kZeroUnid +
             "/$File/a%20b/a%20b.gif?OpenElement\" border=\"0\" height=\"100\" width=\"100\">"},
        {"storage link to an address", {Graphic(), g::StorageLink(4, "http://h/p.gif?a=1&b=2"), Text("")}, none,
         "<img src=\"http://h/p.gif?a=1&amp;b=2\" border=\"0\" height=\"100\" width=\"100\">"},
        {"alt text", {Graphic(), Header(), imgbytes::AltText("a <b> & \"c\""), Text("")}, none,
         "<img src=\"" + DefaultSrc("1.20") +
             "\" height=\"32\" width=\"16\" alt=\"a &lt;b&gt; &amp; &quot;c&quot;\" border=\"0\">"},
        {"alt text equal to BlankAltString=", {Graphic(), Header(), imgbytes::AltText("blank"), Text("")},
         [](html_generation_context* c) { c->blank_alt_string = const_cast<char*>("blank"); },
         "<img src=\"" + DefaultSrc("1.20") + "\" height=\"32\" width=\"16\" alt=\"\" border=\"0\">"},
        {"alt text unlike BlankAltString=", {Graphic(), Header(), imgbytes::AltText("blanks"), Text("")},
         [](html_generation_context* c) { c->blank_alt_string = const_cast<char*>("blank"); },
         "<img src=\"" + DefaultSrc("1.20") + "\" height=\"32\" width=\"16\" alt=\"blanks\" border=\"0\">"},
        {"alt text with line breaks", {Graphic(), Header(), imgbytes::AltText(std::string("a\r\nb\0c", 6)), Text("")},
         none, "<img src=\"" + DefaultSrc("1.20") + "\" height=\"32\" width=\"16\" alt=\"abc\" border=\"0\">"},
        {"WAICompliant= without an alt text", {Graphic(), Header(2), Text("")},
         [](html_generation_context* c) { c->options1 |= OPT1_WAI_COMPLIANT; },
         "<img src=\"" + DefaultSrc("1.20", "jpg") +
             "\" alt=\"Unidentified jpeg image\" height=\"32\" width=\"16\" border=\"0\">"},
        {"WAICompliant= with an alt text", {Graphic(), Header(), imgbytes::AltText("own"), Text("")},
         [](html_generation_context* c) { c->options1 |= OPT1_WAI_COMPLIANT; },
         "<img src=\"" + DefaultSrc("1.20") + "\" height=\"32\" width=\"16\" alt=\"own\" border=\"0\">"},
        {"WAICompliant= bitmap", {Graphic(), g::BitmapHeader(8, 9), Text("")},
         [](html_generation_context* c) { c->options1 |= OPT1_WAI_COMPLIANT; },
         "<img src=\"/mail/x.nsf/0/" + std::string(kZeroUnid) + "/Body/1.46" + kElement +
             "gif\" border='0' alt=\"Unidentified GIF image\" height=\"9\" width=\"8\">"},
        {"float left", {Graphic(), Header(), imgbytes::Float(1), Text("")}, none,
         "<img src=\"" + DefaultSrc("1.20") + "\" height=\"32\" width=\"16\" border=\"0\" align='left'>"},
        {"float right", {Graphic(), Header(), imgbytes::Float(2), Text("")}, none,
         "<img src=\"" + DefaultSrc("1.20") + "\" height=\"32\" width=\"16\" border=\"0\" align='right'>"},
        {"no float: the vertical alignment applies", {Graphic(), Header(), imgbytes::Float(0),
                                                      imgbytes::VerticalAlign(2), Text("")},
         none, "<img src=\"" + DefaultSrc("1.20") + "\" height=\"32\" width=\"16\" border=\"0\" align='top'>"},
        {"no float and no vertical alignment", {Graphic(), Header(), imgbytes::Float(0), Text("")}, none,
         "<img src=\"" + DefaultSrc("1.20") + "\" height=\"32\" width=\"16\" border=\"0\">"},
        {"vertical alignment middle", {Graphic(), Header(), imgbytes::VerticalAlign(1), Text("")}, none,
         "<img src=\"" + DefaultSrc("1.20") + "\" height=\"32\" width=\"16\" border=\"0\" align='middle'>"},
        {"vertical alignment bottom", {Graphic(), Header(), imgbytes::VerticalAlign(5), Text("")}, none,
         "<img src=\"" + DefaultSrc("1.20") + "\" height=\"32\" width=\"16\" border=\"0\" align='bottom'>"},
        {"border record", {Graphic(), Header(), g::Border(0, 1, 3, 4, 2, 0, 5), Text("")}, none,
         "<img src=\"" + DefaultSrc("1.20") +
             "\" height=\"32\" width=\"16\" border=\"3\" vspace=\"4\" hspace=\"5\" "
             "style=\"border-style:solid;border-width:3;margin: 4 5 2 0;\">"},
        {"border record without a border", {Graphic(), Header(), g::Border(0, 0, 0), Text("")}, none,
         "<img src=\"" + DefaultSrc("1.20") + "\" height=\"32\" width=\"16\" border=\"0\" "
         "style=\"border-style:none;border-width:0;\">"},
        {"id and name record", {Graphic(), Header(), g::IdName("i1", "c", "", "t", "", "n"), Text("")}, none,
         "<img src=\"" + DefaultSrc("1.20") +
             "\" height=\"32\" width=\"16\" id=\"i1\" name=\"n\" class=\"c\" title=\"t\" border=\"0\">"},
        {"extra attributes give size, border and alt",
         {Graphic(1440, 1440, 1), Header(), imgbytes::AltText("record"),
          g::IdName("", "", "", "", "height=\"7\" width='8' border=\"2\" alt=\"given\"", ""), Text("")},
         [](html_generation_context* c) { c->options1 |= OPT1_WAI_COMPLIANT; },
         "<img src=\"" + DefaultSrc("1.20") + "\" height=\"7\" width='8' border=\"2\" alt=\"given\">"},
        {"src= in the extra attributes", {Graphic(), Header(), g::IdName("", "", "", "", "src=\"x.gif\" hspace=\"1\"", ""),
                                          Text("")},
         none, "<img src=\"x.gif\" height=\"32\" width=\"16\" hspace=\"1\" border=\"0\">"},
        {"script text naming this.src is no source",
         {Graphic(), Header(),
          g::IdName("", "", "", "", "onmouseover=\"this.src='b.gif'\" alt=\"see src=x\" onmouseout=\"this.src='a.gif'\"",
                    ""),
          Text("")},
         none,
         "<img src=\"" + DefaultSrc("1.20") +
             "\" height=\"32\" width=\"16\" onmouseover=\"this.src='b.gif'\" alt=\"see src=x\" "
             "onmouseout=\"this.src='a.gif'\" border=\"0\">"},
        {"src= after script text naming this.src",
         {Graphic(), Header(), g::IdName("", "", "", "", "onclick=\"this.src='b.gif'\" SRC = \"c.gif\"", ""), Text("")},
         none, "<img src=\"c.gif\" height=\"32\" width=\"16\" onclick=\"this.src='b.gif'\" border=\"0\">"},
        {"src= alone under AutoQuoteHTMLParams=", {Graphic(), Header(), g::IdName("", "", "", "", "src=y.gif", ""), Text("")},
         [](html_generation_context* c) { c->options3 |= OPT3_AUTO_QUOTE_HTML_PARAMS; },
         "<img src=\"y.gif\" height=\"32\" width=\"16\" border=\"0\">"},
        {"src= with its character references as written",
         {Graphic(), Header(), g::IdName("", "", "", "", "src=\"p.gif?a=1&amp;b=2&c=&#51;\"", ""), Text("")}, none,
         "<img src=\"p.gif?a=1&amp;b=2&amp;c=&#51;\" height=\"32\" width=\"16\" border=\"0\">"},
        {"src= alone in the extra attributes", {Graphic(), Header(), g::IdName("", "", "", "", "src='y.gif'", ""), Text("")},
         none, "<img src=\"y.gif\" height=\"32\" width=\"16\" border=\"0\">"},
        {"computed image resource that gives nothing", {Graphic(), Header(), g::ResourceReference(1, "\"\""), Text("")},
         none, "<img src=\"" + DefaultSrc("1.20") + "\" height=\"32\" width=\"16\" border=\"0\">"},
        {"AutoQuoteHTMLParams=", {Graphic(), Header(), g::IdName("", "", "", "", "a=1 b=2", ""), Text("")},
         [](html_generation_context* c) { c->options3 |= OPT3_AUTO_QUOTE_HTML_PARAMS; },
         "<img src=\"" + DefaultSrc("1.20") + "\" height=\"32\" width=\"16\" a=\"1\" b=\"2\" border=\"0\">"},
        {"named image resource", {Graphic(), Header(), g::ResourceReference(0, "logo.gif|alias"), Text("")}, none,
         "<img src=\"/mail/x.nsf/logo.gif?OpenImageResource\" height=\"32\" width=\"16\" border=\"0\">"},
        {"named image resource, in-place directory", {Graphic(), Header(), g::ResourceReference(0, "a b.gif"), Text("")},
         [](html_generation_context* c) {
             // The in-place directory replaces the database path and the string replaces
             // ?OpenImageResource, while the resource name between them is still percent-encoded:
             // "a b.gif" becomes /in/a%20b.gif?R.
             c->inplace_image_url_directory = const_cast<char*>("/in");
             c->open_image_resource_string = const_cast<char*>("?R");
         },
         "<img src=\"/in/a%20b.gif?R\" height=\"32\" width=\"16\" border=\"0\">"},
        {"named image resource in MIME mode", {Graphic(), Header(), g::ResourceReference(0, "dir\\sub/x.gif"), Text("")},
         [](html_generation_context* c) { c->mime_mode = 1; },
         "<img src=\"cid:dir_sub_x.gif\" height=\"32\" width=\"16\" border=\"0\">"},
        {"computed image resource", {Graphic(), Header(), g::ResourceReference(1, "\"pic\" + \".gif\""), Text("")},
         none, "<img src=\"/mail/x.nsf/pic.gif?OpenImageResource\" height=\"32\" width=\"16\" border=\"0\">"},
        {"image resource alt texts", {Graphic(), Header(), g::ResourceReference(0, "r<1>", 0x0E01), Text("")},
         [](html_generation_context* c) { c->options1 |= OPT1_WAI_COMPLIANT; },
         "<img src=\"/mail/x.nsf/r%3C1%3E?OpenImageResource\" alt=\"r&lt;1&gt; from address book\" height=\"32\" "
         "width=\"16\" border=\"0\">"},
        {"image resource of another database", {Graphic(), Header(), g::ResourceReference(0, "r", 0xAB, 0xCD), Text("")},
         [](html_generation_context* c) { c->options1 |= OPT1_WAI_COMPLIANT; },
         "<img src=\"/mail/x.nsf/r?OpenImageResource\" alt=\"r from __000000CD000000AB.nsf\" height=\"32\" "
         "width=\"16\" border=\"0\">"},
        {"image resource name past its record", {Graphic(), Header(), g::ResourceReferenceClaiming("abc", 200), Text("")},
         none, "<img src=\"" + DefaultSrc("1.20") + "\" height=\"32\" width=\"16\" border=\"0\">"},
        {"MIME without a stored position", {Graphic(), Header(), Text("")},
         [](html_generation_context* c) { c->mime_mode = 1; },
         "<img src=\"" + DefaultSrc("1.20") + "\" height=\"32\" width=\"16\" border=\"0\">"},
        {"alt text record shorter than its text", {Graphic(), Header(), cdbytes::WordRecordClaiming(0xFFCA, 12, {40, 0, 0, 0, 0, 0, 0, 0}), Text("")},
         none, "<img src=\"" + DefaultSrc("1.20") + "\" height=\"32\" width=\"16\" border=\"0\">"},
        {"records cut short", {Graphic(), Bytes{0x7D, 0, 0, 0, 8, 0, 0, 0}, Bytes{0xE0, 2}, Text("")}, none,
         "<img src=\"" + DefaultSrc("1.20") + "\" border=\"0\" height=\"100\" width=\"100\">"},
    };
    for (const picture_case& item : cases) {
        // Every row runs in both flavours, so the whole table also checks that the flavour changes
        // nothing but the end of the tag.
        for (const WORD flavour : {FLAVOUR_HTML, FLAVOUR_XHTML}) {
            Picture p;
            p.context()->flavour = flavour;
            // The setup comes after the flavour is assigned, so the XHTML row can override it. In
            // the other order the loop's value would win.
            item.setup(p.context());
            std::string expected = item.expected;
            // A row whose markup already ends in " />" has chosen XHTML itself. The length test
            // comes first because size() - 3 would wrap around for a shorter string.
            const bool ownFlavour = expected.size() > 3 && expected.compare(expected.size() - 3, 3, " />") == 0;
            if (ownFlavour && flavour == FLAVOUR_XHTML) continue;  // the case sets its own
            // Puts the closing slash before the final ">", so border="0"> becomes border="0" />.
            if (!ownFlavour && flavour == FLAVOUR_XHTML) expected.insert(expected.size() - 1, " /");
            // Starting from a value other than NOERROR makes the later check fail if Render does
            // not store a status.
            STATUS status = 1;
            EXPECT_EQ(p.Render(item.records, &status), expected) << item.name << " " << flavour;
            EXPECT_EQ(status, NOERROR) << item.name;
        }
    }
}

// Two ways to have no picture, a GRAPHIC with nothing after it or with no image header, and two
// ways to switch a complete one off. All give an empty output and not a tag without a source.
TEST(Graphics, WritesNothingWithoutAPicture) {
    const struct {
        const char* name;
        std::vector<Bytes> records;
        WORD handling;
        DWORD options3;
    } cases[] = {
        {"GRAPHIC last", {Graphic()}, 1, 0},
        {"no image header", {Graphic(), Text("")}, 1, 0},
        {"ImageHandling=IGNORE", {Graphic(), Header(), Text("")}, 0, 0},
        {"SuppressImages=", {Graphic(), Header(), Text("")}, 1, OPT3_SUPPRESS_IMAGES},
    };
    for (const auto& item : cases) {
        Picture p;
        p.context()->image_handling = item.handling;
        p.context()->options3 = item.options3;
        EXPECT_EQ(p.Render(item.records), "") << item.name;
    }
}

// Pictures stored without brackets and with no text between them: each
// keeps its own header, alt text and border.
TEST(Graphics, NextPictureEndsTheRecordsOfThisOne) {
    // Goes through the stream writer, since the point is where one picture stops and the next
    // begins. The database path is not set here, which is why the addresses start with "//0/".
    Rendering r;
    std::free(r.item()->item_name);
    r.item()->item_name = strdup("Body");
    r.context()->image_handling = 1;
    // The border record belongs to the second picture. The first must keep border="0", which would
    // become 3 if the search for its records ran past the next GRAPHIC. Different types, sizes and
    // alt texts do the same for the other records.
    r.SetRecords({Text("a"), Graphic(), Header(1, 16, 32), imgbytes::AltText("one"), Graphic(), Header(2, 7, 4),
                  imgbytes::AltText("two"), g::Border(0, 1, 3), Text("b")});
    ASSERT_EQ(ProcessXMLStream(r.context(), 0, 0, XML_STREAM_WHOLE), NOERROR);
    EXPECT_EQ(r.Output(), std::string("a<img src=\"//0/") + kZeroUnid + "/Body/1.2a" + kElement +
                              "gif\" height=\"32\" width=\"16\" alt=\"one\" border=\"0\">" + "<img src=\"//0/" +
                              kZeroUnid + "/Body/1.74" + kElement +
                              "jpg\" height=\"4\" width=\"7\" alt=\"two\" border=\"3\" "
                              "style=\"border-style:solid;border-width:3;\">b");
}

TEST(Graphics, SuppressedPictureLeavesTheCursorBeforeItsEnd) {
    Picture p;
    p.context()->options3 = OPT3_SUPPRESS_IMAGES;
    p.Render({Graphic(), Header(), imgbytes::AltText("a"), Text("x")});
    // The records are numbered from 0, so node 2 is the alt text, the last record of the picture.
    // The cursor stops on it and not on the text, because a walk that then steps forward would
    // otherwise lose the text after a suppressed picture.
    EXPECT_EQ(p.context()->current_record, p.rendering().Node(2));
}

// The hotspot's own picture is exempt from suppression: with attachment_in_hotspot set, the same
// option that empties the output in WritesNothingWithoutAPicture leaves a complete tag.
TEST(Graphics, SuppressImagesLeavesTheAttachmentHotspotsPicture) {
    Picture p;
    p.context()->options3 = OPT3_SUPPRESS_IMAGES;
    p.context()->attachment_in_hotspot = 1;
    EXPECT_EQ(p.Render({Graphic(), Header(), Text("x")}),
              "<img src=\"" + DefaultSrc("1.20") + "\" height=\"32\" width=\"16\" border=\"0\">");
}

TEST(Graphics, PicturesOfAnAttachmentHotspotAreSkipped) {
    Picture p;
    // Under OPT5_PRESET the hotspot flag has the opposite effect of the test above, and the
    // picture is skipped. The cursor again ends on the last record of the group, here the image
    // segment.
    p.context()->options5 = OPT5_PRESET;
    p.context()->attachment_in_hotspot = 1;
    EXPECT_EQ(p.Render({Graphic(), Header(), imgbytes::NativeSegment({1, 2}), Text("x")}), "");
    EXPECT_EQ(p.context()->current_record, p.rendering().Node(2));
}

TEST(Graphics, MimeSourceIsTheQuotedContentId) {
    Picture p;
    p.context()->mime_mode = 1;
    // The records are set by hand instead of through Render, because the position has to be
    // attached to node 0 after the nodes exist and before the picture is written.
    p.rendering().SetRecords({Graphic(), Header(2), Text("")});
    // The pair holds the position first and the sequence second, while ImageContentIdText takes
    // them the other way round after the image type. Here {0x3A, 2} with a JPEG header gives type
    // 2, sequence 2 and position 0x3A.
    record_position_info pair{0x3A, 2};
    p.rendering().Node(0)->side_data = &pair;
    ASSERT_EQ(ProcessXMLGraphic(p.context(), 0, 0), NOERROR);
    // The pair lives on this function's stack. The node has to let go of it before the rendering
    // is torn down, which must not treat it as memory of its own.
    p.rendering().Node(0)->side_data = nullptr;
    const std::string cid = ImageContentIdText(2, 2, 0x3A, 0, 0);
    // The id reads as type 2, then 000002 for the sequence, 00003A for the position and two words
    // of eight zeros. The text is spelled out so that this test does not compare the function with
    // itself alone.
    EXPECT_EQ(cid, "_2_00000200003A0000000000000000");
    EXPECT_EQ(p.rendering().Output(), "<img src=\"cid:" + cid + "\" height=\"32\" width=\"16\" border=\"0\">");
}

// MIME mode: a picture whose node keeps its stored position is the quoted
// cid: of the part the MIME writer attaches; the others keep their web form.
TEST(Graphics, MimeSourcesByForm) {
    const std::string bitmapWeb = "/mail/x.nsf/0/" + std::string(kZeroUnid) + "/Body/1.46" + kElement + "gif";
    // The pair sits on the record that supplies the image: the GRAPHIC for an image header, the
    // bitmap header for a bitmap. With a JPEG header in front of the bitmap, the header still
    // decides the type in the id and the size in the tag, 16 by 32 and not 8 by 9. A link to an
    // address keeps that address even though its node has a position.
    const struct {
        const char* name;
        std::vector<Bytes> records;
        int positioned;  // the node that keeps the pair, -1 none
        std::string expected;
    } cases[] = {
        {"image header", {Graphic(), Header(), Text("")}, 0,
         "<img src=\"cid:" + ImageContentIdText(1, 3, 0x44, 0, 0) + "\" height=\"32\" width=\"16\" border=\"0\">"},
        {"bitmap header", {Graphic(), g::BitmapHeader(8, 9), Text("")}, 1,
         "<img src=\"cid:" + ImageContentIdText(1, 3, 0x44, 0, 0) + "\" height=\"9\" width=\"8\" border=\"0\">"},
        {"bitmap header with a JPEG image header", {Graphic(), Header(2), g::BitmapHeader(8, 9), Text("")}, 2,
         "<img src=\"cid:" + ImageContentIdText(2, 3, 0x44, 0, 0) + "\" height=\"32\" width=\"16\" border=\"0\">"},
        {"bitmap header without a stored position", {Graphic(), g::BitmapHeader(8, 9), Text("")}, -1,
         "<img src=\"" + bitmapWeb + "\" border='0' height=\"9\" width=\"8\">"},
        {"storage link to an address", {Graphic(), g::StorageLink(4, "http://h/p.gif"), Text("")}, 0,
         "<img src=\"http://h/p.gif\" border=\"0\" height=\"100\" width=\"100\">"},
    };
    for (const auto& item : cases) {
        Picture p;
        p.context()->mime_mode = 1;
        p.rendering().SetRecords(item.records);
        record_position_info pair{0x44, 3};
        // A value of -1 leaves all nodes without a position, which makes the writer fall back to
        // the web address.
        if (item.positioned >= 0) p.rendering().Node(item.positioned)->side_data = &pair;
        EXPECT_EQ(ProcessXMLGraphic(p.context(), 0, 0), NOERROR) << item.name;
        // Clears the borrowed pointer before pair goes out of scope at the end of this round; both
        // end here, and the rendering must not see it.
        if (item.positioned >= 0) p.rendering().Node(item.positioned)->side_data = nullptr;
        EXPECT_EQ(p.rendering().Output(), item.expected) << item.name;
    }
}

// Records shorter than their fixed part, or whose lengths run past them:
// nothing is read from what is missing, and the tag is still whole.
TEST(Graphics, BadRecordsWriteNothingFromWhatIsMissing) {
    // Takes the record by value, so shortening it changes a copy. The length stored inside the
    // record is left as it was, and so promises more than the bytes that remain.
    const auto cut = [](Bytes bytes, size_t size) {
        bytes.resize(size);
        return bytes;
    };
    Bytes longLink = g::StorageLink(4, "pic");
    // The text is "pic", 3 bytes, so a claimed length of 200 runs far past the record. The link is
    // then ignored and the image header that follows gives the ordinary address.
    longLink[10] = 200;  // the link text's length
    Bytes longHint = g::ResourceReference(0, "logo.gif", 0, 0, "srv");
    // Here the name itself would fit and the hint after it does not. The reference is dropped as a
    // whole, and the tag shows the web address instead of logo.gif.
    longHint[14] = 240;  // the server hint's length
    const std::string web = "<img src=\"" + DefaultSrc("1.20") + "\"";
    // What is missing decides what changes. A GRAPHIC cut to 9 bytes loses its 1440 twips, so the
    // header's 16 by 32 applies, and the header itself now starts at 0xc. A bitmap header without
    // sizes falls back to 100 by 100. A border record cut before its widths gives no border
    // attribute at all, not even the usual border="0".
    const struct {
        const char* name;
        std::vector<Bytes> records;
        std::string expected;
    } cases[] = {
        {"GRAPHIC cut before its sizes", {cut(Graphic(1440, 1440, 1), 9), Header(), Text("")},
         std::string("<img src=\"/mail/x.nsf/0/") + kZeroUnid + "/Body/1.c" + kElement +
             "gif\" height=\"32\" width=\"16\" border=\"0\">"},
        {"storage link text past the record", {Graphic(), longLink, Header(), Text("")},
         web + " height=\"32\" width=\"16\" border=\"0\">"},
        {"bitmap header cut before its sizes", {Graphic(), cut(g::BitmapHeader(8, 9), 20), Text("")},
         "<img src=\"/mail/x.nsf/0/" + std::string(kZeroUnid) + "/Body/1.34" + kElement +
             "gif\" border='0' height=\"100\" width=\"100\">"},
        {"id and name texts past the record", {Graphic(), Header(), cut(g::IdName("i", "", "", "", "a=\"1\"", "n"), 28), Text("")},
         web + " height=\"32\" width=\"16\" border=\"0\">"},
        {"border record cut before its widths", {Graphic(), Header(), cut(g::Border(0, 1, 3), 9), Text("")},
         web + " height=\"32\" width=\"16\">"},
        {"resource reference cut in its fixed part", {Graphic(), Header(), cut(g::ResourceReference(0, "logo.gif"), 12), Text("")},
         web + " height=\"32\" width=\"16\" border=\"0\">"},
        {"resource reference hint past the record", {Graphic(), Header(), longHint, Text("")},
         web + " height=\"32\" width=\"16\" border=\"0\">"},
        {"alignment records without their value", {Graphic(), Header(), Bytes{0xE0, 2}, Bytes{0xDF, 3, 1}, Text("")},
         web + " height=\"32\" width=\"16\" border=\"0\">"},
    };
    for (const auto& item : cases) {
        Picture p;
        STATUS status = 1;
        EXPECT_EQ(p.Render(item.records, &status), item.expected) << item.name;
        EXPECT_EQ(status, NOERROR) << item.name;
    }
}

// The sequence is written in decimal and the other numbers in upper-case hex, padded to 6, 6, 8
// and 8 digits: 12 becomes 000012 and 0x89ef becomes 000089EF. Both can be read back by position
// because the widths are fixed.
TEST(Graphics, ContentIdText) {
    EXPECT_EQ(ImageContentIdText(1, 12, 0xabcdef, 0x0123abcd, 0x89ef), "_1_000012ABCDEF0123ABCD000089EF");
    // A type of 7 is written as 1, the number used for GIF. The expected text is two adjacent
    // literals that the compiler joins into one.
    EXPECT_EQ(ImageContentIdText(7, 1, 0x20, 0, 1), "_1_000001000020000000000000000" "1");
}

TEST(Graphics, StreamWriterWritesThePictureAndGoesOn) {
    Rendering r;
    std::free(r.item()->item_name);
    r.item()->item_name = strdup("Body");
    r.context()->image_handling = 1;
    // The segment after the header belongs to the picture and leaves no trace in the markup. The
    // text after it must come out once, which shows that the writer hands the cursor back at the
    // right record.
    r.SetRecords({Text("a"), Graphic(), Header(), imgbytes::NativeSegment({1, 2}), Text("b")});
    ASSERT_EQ(ProcessXMLStream(r.context(), 0, 0, XML_STREAM_WHOLE), NOERROR);
    EXPECT_EQ(r.Output(), std::string("a<img src=\"//0/") + kZeroUnid + "/Body/1.2a" + kElement +
                              "gif\" height=\"32\" width=\"16\" border=\"0\">b");
}

TEST(Graphics, PictureInsideItsBracketsIsWrittenOnce) {
    Rendering r;
    std::free(r.item()->item_name);
    r.item()->item_name = strdup("Body");
    r.context()->image_handling = 1;
    // The picture is found from its GRAPHIC inside the brackets, and neither bracket may write it
    // a second time. The begin record moves the header from position 0x20 to 0x26.
    r.SetRecords({cdbytes::Begin(0x99), Graphic(), Header(), imgbytes::AltText("x"), cdbytes::End(0x99), Text("b")});
    ASSERT_EQ(ProcessXMLStream(r.context(), 0, 0, XML_STREAM_WHOLE), NOERROR);
    EXPECT_EQ(r.Output(), std::string("<img src=\"//0/") + kZeroUnid + "/Body/1.26" + kElement +
                              "gif\" height=\"32\" width=\"16\" alt=\"x\" border=\"0\">b");
}

TEST(Graphics, FullBufferStopsWith263) {
    // A buffer of 48 bytes cannot take the whole tag, whose address alone is longer. The writer
    // has to report STATUS_OUT_OF_MEMORY and keep the used count below the size, so nothing is
    // written beyond the end.
    Rendering r(48);
    r.context()->image_handling = 1;
    r.SetRecords({Graphic(), Header(), Text("")});
    EXPECT_EQ(ProcessXMLGraphic(r.context(), 0, 0), STATUS_OUT_OF_MEMORY);
    EXPECT_LT(r.context()->buffer_used, 48u);
}

// Separators, control characters and leading dots become "_" one for one, so "../x" turns into
// "___x", while a dot inside a name stays. An embedded zero byte ends the name, and an empty or
// null name takes the fallback text.
TEST(FileNames, OneSafeComponent) {
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"pic.gif", "pic.gif"},
        {"../x", "___x"},
        {"..", "__"},
        {".", "_"},
        {".hidden", "_hidden"},
        {"a/b", "a_b"},
        {"a\\b", "a_b"},
        {"/abs", "_abs"},
        {std::string("a\0b", 3), "a"},
        {"tab\there\x7f", "tab_here_"},
        {"", "generated"},
        {"a b", "a b"},
    };
    for (const auto& item : cases)
        EXPECT_EQ(FileNameComponent(item.name.data(), item.name.size(), "generated"), item.expected) << item.name;
    EXPECT_EQ(FileNameComponent(nullptr, 4, "generated"), "generated");
    // Characters of the platform's multi-byte set come out as UTF-8.
    const std::string utf8 = "\xc3\xa9t\xc3\xa9/\xe2\x82\xac";
    char lmbcs[64] = {0};
    // The translation returns the length, which is passed on with the buffer; the result is not
    // read as a terminated string.
    const WORD length = OSTranslate(OS_TRANSLATE_NATIVE_TO_LMBCS, utf8.c_str(), static_cast<WORD>(utf8.size()), lmbcs,
                                    sizeof lmbcs);
    // Guards the check below: if the platform's set had the same bytes as UTF-8, the next
    // comparison would hold without any conversion having taken place.
    ASSERT_NE(std::string(lmbcs, length), utf8);
    EXPECT_EQ(FileNameComponent(lmbcs, length, "generated"), "\xc3\xa9t\xc3\xa9_\xe2\x82\xac");
    // The join adds a slash just where one is needed: none after a directory that ends in one, and
    // none for an empty directory, where it would turn a relative name into a path from the root.
    EXPECT_EQ(JoinFilePath("dir", "f"), "dir/f");
    EXPECT_EQ(JoinFilePath("dir/", "f"), "dir/f");
    EXPECT_EQ(JoinFilePath("", "f"), "f");
}

// Image files under ImageHandling=DISK.
class DiskPictures : public ::testing::Test {
protected:
    void SetUp() override {
        // This names the directory without making it. The writer creates it with the first file,
        // and two tests below rely on nothing being there beforehand.
        directory_ = scratch_.File("images");
        p_.context()->image_handling = 2;
        // The context borrows the string's own buffer. directory_ must therefore not be changed
        // while p_ is in use, since a new value could move the characters.
        p_.context()->image_directory = &directory_[0];
    }

    // Builds a complete group whose header declares 5 by 3 whatever the image holds. The records
    // in "after" follow the image data, and the empty text closes the group so that the picture is
    // not cut off by the end of the list.
    std::vector<Bytes> Group(const Bytes& image, uint16_t type, std::vector<Bytes> after = {}) {
        imgbytes::Header header;
        header.type = type;
        header.width = 5;
        header.height = 3;
        header.size = static_cast<uint32_t>(image.size());
        header.segments = 1;
        std::vector<Bytes> records = imgbytes::NativeGroup(image, header);
        records.insert(records.end(), after.begin(), after.end());
        records.push_back(Text(""));
        return records;
    }

    ScratchDataDir scratch_;
    std::string directory_;
    // Declared last and so destroyed first, while the string its context points into is still
    // alive.
    Picture p_;
};

bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TEST_F(DiskPictures, WritesTheImageFileAsStored) {
    const struct {
        const char* name;
        const Bytes* image;
        uint16_t type;
        const char* file;
        // The tag takes its size from the header, 5 by 3, but identify reads the file: the JPEG
        // reports 7x4. This shows that the image data is copied through and not rebuilt from the
        // header.
        const char* format;
    } cases[] = {
        {"GIF", &g::SmallGif(), 1, "Body_1_20.gif", "GIF 5x3"},
        {"JPEG", &g::SmallJpeg(), 2, "Body_1_20.jpg", "JPEG 7x4"},
    };
    for (const auto& item : cases) {
        STATUS status = 1;
        const std::string out = p_.Render(Group(*item.image, item.type), &status);
        EXPECT_EQ(status, NOERROR) << item.name;
        EXPECT_EQ(out, std::string("<img src=\"mail/x.nsf/") + item.file + "\" height=\"3\" width=\"5\" border=\"0\">")
            << item.name;
        const std::string path = directory_ + "/" + item.file;
        int exit = -1;
        // The stream is a temporary, so it is closed at the end of this statement and its bytes
        // are on disk before cmp runs. The directory exists by now because the picture was written
        // first.
        std::ofstream(path + ".expected", std::ios::binary)
            .write(reinterpret_cast<const char*>(item.image->data()), static_cast<std::streamsize>(item.image->size()));
        RunCommand("cmp '" + path + "' '" + path + ".expected'", &exit);
        EXPECT_EQ(exit, 0) << item.name;
        // ASSERT stops the test with a hint when the tool is missing; otherwise the empty output
        // would look like a badly written image.
        ASSERT_EQ(std::system("command -v identify >/dev/null 2>&1"), 0)
            << "identify is missing: scripts/install-deps installs imagemagick";
        const std::string identified = RunCommand("identify '" + path + "'");
        EXPECT_NE(identified.find(item.format), std::string::npos) << identified;
    }
}

// The name in the record becomes the file name, one component long, and gets an extension if it
// has none: "a/b" gives a_b.gif, while "my pic.gif" is not extended again. The file on disk keeps
// blanks and quotes as they are and the address percent-encodes them, so the two columns differ.
TEST_F(DiskPictures, NamesFromRecordsStayInsideTheDirectory) {
    const struct {
        const char* name;
        const char* file;
        const char* src;
    } cases[] = {
        {"../x", "___x.gif", "___x.gif"},
        {"a/b", "a_b.gif", "a_b.gif"},
        {"..", "__.gif", "__.gif"},
        {"/abs", "_abs.gif", "_abs.gif"},
        {"my pic.gif", "my pic.gif", "my%20pic.gif"},
        {"q\"<.gif", "q\"<.gif", "q%22%3C.gif"},
    };
    p_.context()->image_flags = IMAGE_USE_NAME;
    for (const auto& item : cases) {
        const std::string out =
            p_.Render(Group(g::SmallGif(), 1, {g::IdName("", "", "", "", "", item.name)}));
        EXPECT_TRUE(IsFile(directory_ + "/" + item.file)) << item.name;
        // Comparing the position with 0 requires the tag to start with this text, not merely to
        // contain it.
        EXPECT_EQ(out.find(std::string("<img src=\"mail/x.nsf/") + item.src + "\""), 0u) << out;
    }
    // Nothing was written outside the image directory.
    EXPECT_EQ(RunCommand("cd '" + scratch_.path() + "' && find . -name '*.gif' | grep -v '^./images/[^/]*$'"), "");
}

TEST_F(DiskPictures, ImageOverwriteNoKeepsTheFile) {
    ASSERT_EQ(mkdir(directory_.c_str(), 0700), 0);
    const std::string path = directory_ + "/Body_1_20.gif";
    // A short text takes the place of the image, so an overwrite would be visible at once. The tag
    // must still point to the existing file as if it had just been written.
    std::ofstream(path) << "kept";
    p_.context()->image_flags = IMAGE_NO_OVERWRITE;
    EXPECT_EQ(p_.Render(Group(g::SmallGif(), 1)),
              "<img src=\"mail/x.nsf/Body_1_20.gif\" height=\"3\" width=\"5\" border=\"0\">");
    std::ifstream in(path);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "kept");
}

TEST_F(DiskPictures, FoldersAndUrlDirectory) {
    const std::string unid = kZeroUnid;
    const struct {
        const char* name;
        DWORD flags;
        const char* subdirectory;
        const char* urlDirectory;
        std::string file;
        std::string src;
    } cases[] = {
        {"UNID folder", IMAGE_UNID_AS_FOLDER, nullptr, nullptr, unid + "/Body_1_20.gif",
         "mail/x.nsf/" + unid + "/Body_1_20.gif"},
        {"default subdirectory", 0, "sub", "/img", "sub/Body_1_20.gif", "/img/sub/Body_1_20.gif"},
        {"drive URL directory", 0, nullptr, "c:\\web", "Body_1_20.gif", "file://c:\\web/Body_1_20.gif"},
    };
    for (const auto& item : cases) {
        // A new picture for each row, so that the flags and directories of one row do not reach
        // the next. The fixture's own p_ is not used.
        Picture p;
        p.context()->image_handling = 2;
        p.context()->image_directory = &directory_[0];
        p.context()->image_flags = item.flags;
        p.context()->default_subdirectory = const_cast<char*>(item.subdirectory);
        p.context()->image_url_directory = const_cast<char*>(item.urlDirectory);
        const std::string out = p.Render(Group(g::SmallGif(), 1));
        EXPECT_TRUE(IsFile(directory_ + "/" + item.file)) << item.name;
        EXPECT_EQ(out.find("<img src=\"" + item.src + "\""), 0u) << item.name << ": " << out;
        // The field points to a literal. It is cleared before p is destroyed, so that the teardown
        // does not come across memory it cannot free.
        if (item.urlDirectory) p.context()->image_url_directory = nullptr;
    }
}

TEST_F(DiskPictures, DirectoryThatCannotBeMadeLeavesTheSourceOut) {
    // A file where the directory goes, and a file where a parent goes (the
    // tests may run as root: permissions would not stop them).
    std::ofstream(directory_) << "a file where the directory goes";
    // Here the parent is the file created above, so making the directory fails one level higher
    // than in the first round.
    std::string below = directory_ + "/below";
    for (char* directory : {&directory_[0], &below[0]}) {
        Picture p;
        p.context()->image_handling = 2;
        p.context()->image_directory = directory;
        STATUS status = 1;
        // The src attribute is left out instead of naming a file that does not exist, and the size
        // and border are kept. The status is NOERROR, so the rest of the document still renders.
        EXPECT_EQ(p.Render(Group(g::SmallGif(), 1), &status), "<img height=\"3\" width=\"5\" border=\"0\">")
            << directory;
        EXPECT_EQ(status, NOERROR);
    }
}

// A generated alt text comes before the height and names just the image type, even when the file
// lies in the UNID folder. An alt text from a record replaces it and takes its usual place after
// the width, so the two never stand side by side here.
TEST_F(DiskPictures, AltTextsUnderWaiCompliant) {
    const std::string unid = kZeroUnid;
    const struct {
        const char* name;
        DWORD flags;
        const Bytes* image;
        uint16_t type;
        std::vector<Bytes> after;
        std::string expected;
    } cases[] = {
        {"GIF", 0, &g::SmallGif(), 1, {},
         "<img src=\"mail/x.nsf/Body_1_20.gif\" alt=\"Unidentified gif image\" height=\"3\" width=\"5\" border=\"0\">"},
        {"JPEG in the UNID folder", IMAGE_UNID_AS_FOLDER, &g::SmallJpeg(), 2, {},
         "<img src=\"mail/x.nsf/" + unid +
             "/Body_1_20.jpg\" alt=\"Unidentified jpeg image\" height=\"3\" width=\"5\" border=\"0\">"},
        {"alt text record", 0, &g::SmallGif(), 1, {imgbytes::AltText("own")},
         "<img src=\"mail/x.nsf/Body_1_20.gif\" height=\"3\" width=\"5\" alt=\"own\" border=\"0\">"},
    };
    for (const auto& item : cases) {
        Picture p;
        p.context()->image_handling = 2;
        p.context()->image_directory = &directory_[0];
        p.context()->image_flags = item.flags;
        p.context()->options1 |= OPT1_WAI_COMPLIANT;
        EXPECT_EQ(p.Render(Group(*item.image, item.type, item.after)), item.expected) << item.name;
    }
}

TEST_F(DiskPictures, UseNameAltTextIsEscaped) {
    p_.context()->image_flags = IMAGE_USE_NAME;
    p_.context()->options1 |= OPT1_WAI_COMPLIANT;
    // One name is written in three ways: percent-encoded in the address, and with character
    // references in both the alt and the name attribute. A raw "<" in any of them would break the
    // tag.
    EXPECT_EQ(p_.Render(Group(g::SmallGif(), 1, {g::IdName("", "", "", "", "", "<b>.gif")})),
              "<img src=\"mail/x.nsf/%3Cb%3E.gif\" alt=\"Unidentified image: &lt;b&gt;.gif\" height=\"3\" width=\"5\" "
              "name=\"&lt;b&gt;.gif\" border=\"0\">");
}

// A picture whose file cannot be written costs that picture only.
TEST_F(DiskPictures, StreamWriterGoesOnAfterAFailedImageFile) {
    Rendering& r = p_.rendering();
    // The default Header() announces no image data, so storing the file fails. The tag has been
    // written by then and stays, and the text "b" shows that the walk continued.
    r.SetRecords({Text("a"), Graphic(), Header(), Text("b")});
    ASSERT_EQ(ProcessXMLStream(r.context(), 0, 0, XML_STREAM_WHOLE), NOERROR);
    EXPECT_EQ(r.Output(), "a<img src=\"mail/x.nsf/Body_1_2a.gif\" height=\"32\" width=\"16\" border=\"0\">b");
}

TEST_F(DiskPictures, MissingImageDataReturnsTheWritersStatus) {
    STATUS status = 0;
    // The same records as in the stream test above, but given straight to the picture writer: its
    // status reaches the caller here, while the stream writer goes on and returns NOERROR.
    EXPECT_EQ(p_.Render({Graphic(), Header(), Text("")}, &status),
              "<img src=\"mail/x.nsf/Body_1_20.gif\" height=\"32\" width=\"16\" border=\"0\">");
    EXPECT_EQ(status, STATUS_BAD_ARGUMENT);
}

// ImageHandling=RESOURCE: an image resource in image_db, never a change
// of the rendered note.
class ResourcePictures : public NoteFixture {};

TEST_F(ResourcePictures, StoresTheImageAsAResource) {
    imgbytes::Header header;
    header.type = 1;
    header.width = 5;
    header.height = 3;
    header.size = static_cast<uint32_t>(g::SmallGif().size());
    header.segments = 1;
    std::vector<Bytes> records = imgbytes::NativeGroup(g::SmallGif(), header);
    records.push_back(Text(""));
    // A resource name is built from the UNID, the item name and the two numbers joined by "_",
    // with the extension of the image type. The same name is used in the address and for the
    // lookup in the database.
    const std::string name = std::string(kZeroUnid) + "_Body_1_20.gif";
    const std::string tag = "<img src=\"mail/x.nsf/" + name + "?OpenImageResource\" height=\"3\" width=\"5\" border=\"0\">";
    // The tag must be the same whether or not the resource could be stored; the two rounds differ
    // in the status alone. The successful round comes first, so the failing one meets a resource
    // that already exists.
    for (const bool fail : {false, true}) {
        Picture p;
        p.context()->image_handling = 4;
        p.context()->image_db = db_;
        PlatformTestResetFailures();
        // Makes the note update fail, after the failures left by earlier work have been reset, so
        // that storing the resource is the step that breaks.
        if (fail) PlatformTestFailNoteUpdate(1);
        STATUS status = 1;
        EXPECT_EQ(p.Render(records, &status), tag) << fail;
        // Reset before the lookup below, so that the design note search runs without a failure
        // still waiting.
        PlatformTestResetFailures();
        if (fail) {
            EXPECT_NE(status, NOERROR);
        } else {
            EXPECT_EQ(status, NOERROR);
            NOTEID id = 0;
            // Image resources are kept as design notes of the form class, which is why the search
            // uses NOTE_CLASS_FORM. Finding the name proves that the note was stored and not just
            // that the tag looks right.
            EXPECT_EQ(NIFFindDesignNote(db_, name.c_str(), NOTE_CLASS_FORM, &id), NOERROR);
        }
    }
}

TEST_F(ResourcePictures, AltTextUnderWaiCompliant) {
    imgbytes::Header header;
    header.type = 2;
    header.width = 7;
    header.height = 4;
    header.size = static_cast<uint32_t>(g::SmallJpeg().size());
    header.segments = 1;
    std::vector<Bytes> records = imgbytes::NativeGroup(g::SmallJpeg(), header);
    records.push_back(Text(""));
    Picture p;
    p.context()->image_handling = 4;
    p.context()->image_db = db_;
    p.context()->options1 |= OPT1_WAI_COMPLIANT;
    // The generated alt text repeats the resource name after "Image resource ", and the extension
    // follows the header's type 2, so both places must show .jpg.
    const std::string name = std::string(kZeroUnid) + "_Body_1_20.jpg";
    EXPECT_EQ(p.Render(records), "<img src=\"mail/x.nsf/" + name + "?OpenImageResource\" alt=\"Image resource " + name +
                                     "\" height=\"4\" width=\"7\" border=\"0\">");
}

// A long item name fills the generated resource name: it is never cut.
TEST_F(ResourcePictures, LongItemNameKeepsTheWholeName) {
    imgbytes::Header header;
    header.type = 1;
    header.width = 5;
    header.height = 3;
    header.size = static_cast<uint32_t>(g::SmallGif().size());
    header.segments = 1;
    std::vector<Bytes> records = imgbytes::NativeGroup(g::SmallGif(), header);
    records.push_back(Text(""));
    Picture p;
    // The whole name has 642 characters: 32 for the UNID, 1 for the separator, 600 for the item
    // and 9 for "_1_20.gif". Both the tag and the stored note must carry all of them, since a name
    // cut in one place would no longer lead to the other.
    const std::string item(600, 'b');
    std::free(p.rendering().item()->item_name);
    p.rendering().item()->item_name = strdup(item.c_str());
    p.context()->image_handling = 4;
    p.context()->image_db = db_;
    const std::string name = std::string(kZeroUnid) + "_" + item + "_1_20.gif";
    STATUS status = 1;
    EXPECT_EQ(p.Render(records, &status),
              "<img src=\"mail/x.nsf/" + name + "?OpenImageResource\" height=\"3\" width=\"5\" border=\"0\">");
    EXPECT_EQ(status, NOERROR);
    NOTEID id = 0;
    EXPECT_EQ(NIFFindDesignNote(db_, name.c_str(), NOTE_CLASS_FORM, &id), NOERROR);
}

TEST_F(ResourcePictures, ReferencedResourceGoesToDisk) {
    imgbytes::Header header;
    header.type = 1;
    header.width = 5;
    header.height = 3;
    header.size = static_cast<uint32_t>(g::SmallGif().size());
    header.segments = 1;
    imgbytes::RecordList group(imgbytes::NativeGroup(g::SmallGif(), header));
    // Stores the image under a name that has a slash and a blank. This has to succeed before the
    // rendering, which finds the image through the reference and not through records of its own.
    ASSERT_EQ(GenerateImageResourceFromCDRecords("dir/lo go.gif", group.first(), db_, 0), NOERROR);

    // mkdtemp writes the chosen name into this array, so it has to be a writable copy and not a
    // pointer to the literal.
    char pattern[] = "/tmp/dovra-images-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string directory = pattern;
    Picture p;
    std::free(p.rendering().item()->database);
    // Replaces the path set by Picture, because the reference names a resource without a database
    // and is resolved against the one the item comes from.
    p.rendering().item()->database = strdup("test.nsf");
    p.context()->image_handling = 2;
    p.context()->image_flags = IMAGE_RESOURCE_TO_DISK;
    p.context()->image_directory = &directory[0];
    p.context()->image_url_directory = const_cast<char*>("/img");
    STATUS status = 1;
    // The file becomes "dir_lo go.gif" and the address dir_lo%20go.gif. The size is the 16 by 32
    // of the header in these records, not the 5 by 3 stored with the resource.
    EXPECT_EQ(p.Render({Graphic(), Header(), g::ResourceReference(0, "dir/lo go.gif"), Text("")}, &status),
              "<img src=\"/img/dir_lo%20go.gif\" height=\"32\" width=\"16\" border=\"0\">");
    EXPECT_EQ(status, NOERROR);
    // Compares the file byte for byte with the image that was stored, so the way through the
    // resource and back to disk must lose nothing.
    EXPECT_EQ(imgbytes::ReadFile(directory + "/dir_lo go.gif"), g::SmallGif());
    // The literal is taken out of the context before p is destroyed. The directory lies outside
    // the fixture's own files, so the test removes it itself.
    p.context()->image_url_directory = nullptr;
    RunCommand("rm -rf '" + directory + "'");
}

}  // namespace
