// The image elements of the HTML import: one page per source of the image
// address (link icons, attachment icons, image resources, local files, the
// MIME message's images, deferred attachment links, stored links), the
// placement records around a picture compared byte by byte with records
// written from the layouts, and image data compared with the files'
// bytes. Every import gives back its pool blocks, notes and handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "generation/process_state.h"
#include "htmlimport/image_import.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_record_list.h"
#include "generation/graphic_stubs.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/profile_testing.h"
#include "platform/settings.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/hex_text.h"
#include "tests/support/image_bytes.h"
#include "tests/support/import_check.h"
#include "tests/support/import_element_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/uconv_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint16_t Signature(const Bytes& record) {
    if (record.size() < 2) return 0;
    return record[1] == 0xFF ? static_cast<uint16_t>(record[0] | record[1] << 8) : record[0];
}
uint16_t Word(const Bytes& record, size_t at) { return static_cast<uint16_t>(record[at] | record[at + 1] << 8); }

// A border record (0xFFFC, 60 bytes) that asks for no border: flags,
// style and the four widths 0, the drop shadow width (offset 26) at its
// default of 12, the outer widths (offsets 36 to 42: top, left, bottom,
// right) those of hspace and vspace, the rest zero.
Bytes NoBorder(uint16_t hspace = 0, uint16_t vspace = 0) {
    Bytes out;
    cdbytes::PutWord(out, 0xFFFC);
    cdbytes::PutWord(out, 60);
    out.resize(26, 0);
    cdbytes::PutWord(out, 12);
    out.resize(36, 0);
    for (uint16_t width : {vspace, hspace, vspace, hspace}) cdbytes::PutWord(out, width);
    out.resize(60, 0);
    return out;
}

// Records as hexadecimal text, so that a difference reads.
std::vector<std::string> HexTexts(const std::vector<Bytes>& records) {
    std::vector<std::string> out;
    for (const Bytes& record : records) out.push_back(Hex(std::string(record.begin(), record.end())));
    return out;
}

class ImageImportTest : public ImportElementFixture {
protected:
    ImageImportTest() : ImportElementFixture("images.nsf") {}
    void SetUp() override {
        ImportElementFixture::SetUp();
        OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
    }
    void TearDown() override {
        FreeImportRecordList(context_.get());
        ReleaseImageSources(context_.get());
        FreeMimeImages(chunk_->internal->mime_images);
        chunk_->internal->mime_images = nullptr;
        ImportElementFixture::TearDown();
    }

    void ResetState() {
        ResetSinkState();
        context_->link_open = 0;
    }

    // Parses the page and imports the element with the id "i" (else the
    // first img).
    STATUS Import(const std::string& body) {
        html_node* element = ParseAndFind(body, "i", "img");
        ResetState();
        if (!element) return 0xFFFF;
        const int held = HeldPoolBlocks();
        const STATUS status = ImportHTMLGraphic(state_.get(), context_.get(), element, 0);
        // Items loaded to copy graphics from are kept until the import ends.
        if (!context_->image_sources) {
            EXPECT_EQ(HeldPoolBlocks(), held) << body;
        }
        return status;
    }

    // The image data of the segments, joined; the image header's type.
    Bytes ImageData(uint16_t* type = nullptr) const {
        Bytes data;
        for (const Bytes& record : Records()) {
            if (Signature(record) == 0x7D && type) *type = Word(record, 8);
            if (Signature(record) != 0x7C) continue;
            const uint16_t size = Word(record, 8);
            data.insert(data.end(), record.begin() + 12, record.begin() + 12 + size);
        }
        return data;
    }

    // The chunk's MIME images, in order.
    void MimeImages(const std::vector<std::pair<std::string, Bytes>>& images, WORD type) {
        mime_image_node** tail = &chunk_->internal->mime_images;
        for (const auto& image : images) {
            mime_image_node* node = new mime_image_node();
            node->data = static_cast<BYTE*>(std::malloc(image.second.size()));
            std::memcpy(node->data, image.second.data(), image.second.size());
            node->length = static_cast<DWORD>(image.second.size());
            node->image_type = type;
            node->content_id = strdup(image.first.c_str());
            *tail = node;
            tail = &node->next;
        }
    }

    void StoreResource(const char* name) { StoreImageResource(db_, name); }
};

TEST_F(ImageImportTest, NothingForNoSourceTheTabMarkerAndLinkIcons) {
    for (const char* page : {"<img alt=\"x\">", "<img src=\"cid:_a_tabletab\">"}) {
        EXPECT_EQ(Import(page), NOERROR) << page;
        EXPECT_TRUE(Records().empty()) << page;
    }
    for (const char* icon : {"/icons/doclink.gif", "/icons/viewlink.gif", "/icons/dblink.gif", "/icons/textlink.gif",
                             "cid:_a_doclink", "CID:_A_TEXTLINK"}) {
        Parse(std::string("<html><body><a href=\"x\"><img src=\"") + icon + "\"></a></body></html>");
        ResetState();
        context_->link_open = 1;
        EXPECT_EQ(ImportHTMLGraphic(state_.get(), context_.get(), Elements("img").front(), 0), NOERROR);
        EXPECT_TRUE(Records().empty()) << icon;
    }
}

TEST_F(ImageImportTest, MimeImagesByContentId) {
    const Bytes first = imgbytes::Gif(8, 4, 60);
    const Bytes second = imgbytes::Gif(16, 12, 90);
    MimeImages({{"one@example", first}, {"Two@Example", second}}, MIME_IMAGE_GIF);
    ASSERT_EQ(Import("<img src=\"cid:two@example\">"), NOERROR);
    EXPECT_EQ(Signatures(), (std::vector<uint16_t>{0x99, 0x7D, 0x7C}));
    uint16_t type = 0;
    EXPECT_EQ(ImageData(&type), second);
    EXPECT_EQ(type, 1);
    // A name no image has: nothing.
    ASSERT_EQ(Import("<img src=\"cid:three@example\">"), NOERROR);
    EXPECT_TRUE(Records().empty());
    // usemap has no effect: the host replaces no script.
    ASSERT_EQ(Import("<map name=\"m\"><area onclick=\"go()\" shape=\"rect\" coords=\"0,0,1,1\"></map>"
                     "<img id=\"i\" src=\"cid:one@example\" usemap=\"#m\">"),
              NOERROR);
    EXPECT_EQ(Signatures(), (std::vector<uint16_t>{0x99, 0x7D, 0x7C}));
    EXPECT_EQ(ImageData(), first);
}

// The records around a picture the element asks for.
TEST_F(ImageImportTest, PlacementRecordsAroundAPicture) {
    const Bytes gif = imgbytes::Gif(8, 4, 60);
    MimeImages({{"pic", gif}}, MIME_IMAGE_GIF);
    using imgbytes::AltText;
    using imgbytes::Attributes;
    using imgbytes::Float;
    using imgbytes::VerticalAlign;
    struct Case {
        std::string attributes;
        std::vector<Bytes> after;  // the records after the picture, before END
    } cases[] = {
        {"alt=\"Company logo\"", {NoBorder(), AltText("Company logo")}},
        {"align=\"middle\"", {NoBorder(), VerticalAlign(1)}},
        {"align=\"left\"", {NoBorder(), Float(1)}},
        {"align=\"right\"", {NoBorder(), Float(2)}},
        {"align=\"top\"", {NoBorder(), VerticalAlign(2)}},
        {"align=\"bottom\"", {NoBorder(), VerticalAlign(5)}},
        {"hspace=\"10\" vspace=\"5\"", {NoBorder(10, 5), Attributes("hspace='10' vspace='5'")}},
        {"hspace=\"7\"", {NoBorder(7, 0), Attributes("hspace='7' ")}},
        {"style=\"float: right\"", {NoBorder(), Float(2)}},
        {"alt=\"A\" align=\"middle\" vspace=\"3\"", {NoBorder(0, 3), AltText("A"), VerticalAlign(1), Attributes("vspace='3'")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        ASSERT_EQ(Import("<img src=\"cid:pic\" " + c.attributes + ">"), NOERROR);
        const std::vector<Bytes> records = Records();
        ASSERT_EQ(records.size(), 5 + c.after.size());
        EXPECT_EQ(records.front(), imgbytes::Bracket(0xDD));
        EXPECT_EQ(records.back(), imgbytes::Bracket(0xDE));
        EXPECT_EQ(Signature(records[1]), 0x99);
        EXPECT_EQ(HexTexts(std::vector<Bytes>(records.begin() + 4, records.end() - 1)), HexTexts(c.after));
        EXPECT_EQ(ImageData(), gif);
    }
}

TEST_F(ImageImportTest, BlankAltText) {
    const Bytes gif = imgbytes::Gif(8, 4, 60);
    MimeImages({{"pic", gif}}, MIME_IMAGE_GIF);
    // Without a blank alternate text: no record, no wrapping.
    ASSERT_EQ(Import("<img src=\"cid:pic\" alt=\"\">"), NOERROR);
    EXPECT_EQ(Signatures(), (std::vector<uint16_t>{0x99, 0x7D, 0x7C}));
    char star[] = "*";
    context_->blank_alt_string = star;
    ASSERT_EQ(Import("<img src=\"cid:pic\" alt=\"\">"), NOERROR);
    const std::vector<Bytes> records = Records();
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[5], imgbytes::AltText("*"));
    context_->blank_alt_string = nullptr;
}

TEST_F(ImageImportTest, WordImageDataWrappedSquareFloatsLeft) {
    const Bytes gif = imgbytes::Gif(8, 4, 60);
    MimeImages({{"pic", gif}}, MIME_IMAGE_GIF);
    Parse("<html><body><p>.<v:imagedata src=\"cid:pic\"></v:imagedata><w:wrap type=\"square\"></w:wrap></p>"
          "</body></html>");
    ResetState();
    html_node* image = nullptr;
    std::vector<html_node*> found = Elements("v:imagedata");
    ASSERT_FALSE(found.empty());
    image = found.front();
    ASSERT_EQ(ImportHTMLGraphic(state_.get(), context_.get(), image, 0), NOERROR);
    const std::vector<Bytes> records = Records();
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[5], imgbytes::Float(1));
}

// Pictures of this machine's files, made with ImageMagick.
TEST_F(ImageImportTest, LocalFiles) {
    if (RunCommand("command -v convert").empty()) GTEST_SKIP() << "ImageMagick is missing";
    const std::string gif = dir_.File("pictures/logo.gif");
    const std::string jpeg = dir_.File("pictures/photo.jpg");
    const std::string png = dir_.File("pictures/drawing.gif");  // a PNG under a GIF name
    RunCommand("mkdir -p " + dir_.File("pictures"));
    RunCommand("convert -size 16x8 gradient:red-blue " + gif);
    RunCommand("convert -size 20x10 gradient:red-green " + jpeg);
    RunCommand("convert -size 12x6 gradient:red-blue png:" + png);
    ASSERT_NE(RunCommand("file -b " + png).find("PNG"), std::string::npos);
    struct Case {
        std::string src;
        std::string base;
        std::string file;  // empty: a stored link
        uint16_t type;
    } cases[] = {
        {gif, dir_.File("pictures") + "/", gif, 1},
        {jpeg, dir_.path(), jpeg, 2},
        // No folder to read from: a page from memory whose caller named none.
        {gif, "", "", 0},
        {"pictures/logo.gif", dir_.path(), gif, 1},
        {"photo.jpg", dir_.File("pictures") + "/", jpeg, 2},
        // A PNG: no GIF records, the next sources.
        {png, dir_.path(), "", 0},
        // A database path as the base: no file, as before.
        {"logo.gif", "/mail/db.nsf", "", 0},
        {"/nowhere/logo.gif", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src + " with " + c.base);
        std::snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s", c.base.c_str());
        ASSERT_EQ(Import("<img src=\"" + c.src + "\">"), NOERROR);
        if (c.file.empty()) {
            EXPECT_EQ(ImageData(), Bytes());
            EXPECT_GE(CountHolding(c.src), 1) << "a stored link to the address";
            continue;
        }
        uint16_t type = 0;
        const Bytes data = ImageData(&type);
        EXPECT_EQ(data, imgbytes::ReadFile(c.file));
        EXPECT_EQ(type, c.type);
        // cmp agrees.
        ASSERT_TRUE(imgbytes::WriteFile(dir_.File("out.bin"), data));
        int status = 0;
        RunCommand("cmp -s " + dir_.File("out.bin") + " " + c.file, &status);
        EXPECT_EQ(status, 0);
    }
    context_->base_pathname[0] = 0;
}

// Local pictures are read up to a bound for the whole import: one that
// would pass it is not read and the address becomes a stored link.
TEST_F(ImageImportTest, LocalPicturesOfOneImportAreBounded) {
    const Bytes gif = imgbytes::Gif(8, 4, 60);
    ASSERT_TRUE(imgbytes::WriteFile(dir_.File("logo.gif"), gif));
    std::snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s/", dir_.path().c_str());
    const DWORD size = static_cast<DWORD>(gif.size());
    const struct {
        DWORD before;
        bool read;
    } cases[] = {{0, true}, {LOCAL_PICTURES_MAX - size, true}, {LOCAL_PICTURES_MAX - size + 1, false},
                 {LOCAL_PICTURES_MAX, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        context_->local_picture_bytes = c.before;
        ASSERT_EQ(Import("<img src=\"logo.gif\">"), NOERROR);
        EXPECT_EQ(ImageData(), c.read ? gif : Bytes());
        EXPECT_EQ(CountHolding("logo.gif") >= 1, !c.read) << "a stored link to the address";
        EXPECT_EQ(context_->local_picture_bytes, c.before + (c.read ? size : 0));
    }
    context_->local_picture_bytes = 0;
    context_->base_pathname[0] = 0;
}

TEST_F(ImageImportTest, ImageResources) {
    StoreResource("logo.gif");
    StoreResource("images/a.gif");
    StoreResource("icons/fileatt.gif");
    context_->resolve_local_resources = 1;
    char prefix[] = "/images/";
    context_->local_resource_prefix = prefix;
    std::snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s", "images.nsf");
    struct Case {
        const char* src;
        const char* resource;  // null: not a resource
    } cases[] = {
        {"/images.nsf/logo.gif?OpenImageResource", "logo.gif"},
        {"/IMAGES.NSF/logo.gif?OpenImageResource", "logo.gif"},
        {"/other.nsf/logo.gif?OpenImageResource", nullptr},
        {"/images/a.gif", "images/a.gif"},
        {"http://host/x/images/a.gif", "images/a.gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        ASSERT_EQ(Import(std::string("<img src=\"") + c.src + "\">"), NOERROR);
        if (c.resource) {
            EXPECT_GE(CountHolding(c.resource), 1);
            EXPECT_EQ(CountHolding(c.src), 0);
        } else {
            EXPECT_GE(CountHolding(c.src), 1);
        }
    }
    // The attachment icon inside an open link.
    Parse("<html><body><a href=\"x\"><img src=\"/icons/fileatt.gif\"></a></body></html>");
    ResetState();
    context_->link_open = 1;
    ASSERT_EQ(ImportHTMLGraphic(state_.get(), context_.get(), Elements("img").front(), 0), NOERROR);
    EXPECT_GE(CountHolding("icons/fileatt.gif"), 1);
    context_->resolve_local_resources = 0;
    context_->local_resource_prefix = nullptr;
    context_->base_pathname[0] = 0;
}

// The attachment icons a page shows inside an attachment link: the large
// one becomes its image resource, the small one and the view's icon the
// small resource unless the link import took the view's icon for the
// attachment's own picture. Elsewhere, or without resources, they are
// addresses like any other.
TEST_F(ImageImportTest, AttachmentIconsInsideAnOpenLink) {
    context_->resolve_local_resources = 1;
    const char* const kLarge = "icons/fileatt.gif";
    const char* const kSmall = "icons/fileattsm.gif";
    struct Case {
        const char* src;
        const char* parent;  // the element around the img
        bool linkOpen;
        bool resolve;  // resolve_local_resources
        bool iconImage;  // attachment_icon_image
        const char* resource;  // with both resources stored; null: a link to src; "": nothing
    } cases[] = {
        {"/icons/fileatt.gif", "a", true, true, false, kLarge},
        {"/icons/fileatt.gif", "a", true, true, true, kLarge},
        {"/icons/fileattsm.gif", "a", true, true, false, kSmall},
        {"/icons/fileattsm.gif", "a", true, true, true, ""},
        {"/icons/vwicn005.gif", "a", true, true, false, kSmall},
        {"/icons/vwicn005.gif", "a", true, true, true, ""},
        {"http://server/ICONS/VWICN005.GIF", "a", true, true, false, kSmall},
        {"/db.nsf/icons/FileAttSm.gif", "a", true, true, true, ""},
        {"/icons/vwicn005.gif", "a", false, true, false, nullptr},
        {"/icons/vwicn005.gif", "span", true, true, false, nullptr},
        {"/icons/fileattsm.gif", "a", true, false, false, nullptr},
        {"/icons/fileattsm.gif", "a", false, true, true, nullptr},
        {"/icons/fileatt.gif", "span", true, true, true, nullptr},
    };
    for (bool stored : {false, true}) {
        if (stored) {
            StoreResource(kLarge);
            StoreResource(kSmall);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.src) + " in " + c.parent + (c.linkOpen ? " open" : "") +
                         (c.resolve ? " resolved" : "") + (c.iconImage ? " icon image" : "") +
                         (stored ? " stored" : ""));
            Parse(std::string("<html><body><") + c.parent + " href=\"x\"><img src=\"" + c.src + "\"></" +
                  c.parent + "></body></html>");
            ResetState();
            context_->link_open = c.linkOpen;
            context_->resolve_local_resources = c.resolve;
            context_->attachment_icon_image = c.iconImage;
            ASSERT_EQ(ImportHTMLGraphic(state_.get(), context_.get(), Elements("img").front(), 0), NOERROR);
            const char* resource = stored ? c.resource : nullptr;
            if (!resource) {
                EXPECT_GE(CountHolding(c.src), 1) << "a stored link to the address";
            } else if (!*resource) {
                EXPECT_TRUE(Records().empty());
            } else {
                EXPECT_GE(CountHolding(resource), 1);
                EXPECT_EQ(CountHolding(std::string("/") + resource), 0) << "not the address";
            }
        }
    }
    context_->resolve_local_resources = 0;
    context_->attachment_icon_image = 0;
}

// The address of a picture that is not found, and a link's, are platform
// text in the records whatever set the page came in: decoded, each is the
// page's address whole.
TEST_F(ImageImportTest, NonAsciiAddressesArePlatformText) {
    const std::string picture = u8"bild-\u00e4\u00df.png", address = u8"http://h/s\u00e9ite.html";
    for (const char* charset : {"utf-8", "iso-8859-1"}) {
        SCOPED_TRACE(charset);
        const std::string page = std::string("<html><head><meta name=\"Content-Type\" content=\"text/html; charset=") +
                                 charset + "\"><title>t</title></head><body><p>.</p><p><img src=\"" + picture +
                                 "\"> <a href=\"" + address + "\">link</a></p></body></html>";
        const std::string bytes = std::strcmp(charset, "utf-8") == 0 ? page : UconvFromUtf8(page, "ISO-8859-1");
        ASSERT_FALSE(bytes.empty()) << kUconvHint;
        ASSERT_EQ(importcheck::ImportPage(&session_, note_, "Page", bytes), 0);
        const Bytes stored = importcheck::StoredRecords(note_, "Page");
        std::vector<std::string> names, urls;
        for (size_t at = 0; at + 4 <= stored.size();) {
            const uint16_t signature = Word(stored, at);
            size_t length = signature >> 8;
            if ((signature & 0xFF00) == 0xFF00) length = Word(stored, at + 2);
            else if ((signature & 0xFF00) == 0)
                length = at + 6 <= stored.size() ? Word(stored, at + 2) | Word(stored, at + 4) << 16 : 0;
            if (length < 2 || at + length > stored.size()) break;
            const Bytes r(stored.begin() + at, stored.begin() + at + length);
            // The stored link's name (its length at 10, the name at 24);
            // the URL hotspot's data (its length at 10, from 12 to a zero).
            if (signature == 0xFFC4 && r.size() >= 24u + Word(r, 10))
                names.emplace_back(r.begin() + 24, r.begin() + 24 + Word(r, 10));
            if (signature == 0xFFAD && Word(r, 4) == 11 && r.size() >= 12u + Word(r, 10)) {
                const std::string data(r.begin() + 12, r.begin() + 12 + Word(r, 10));
                urls.push_back(data.substr(0, data.find('\0')));
            }
            at += (length + 1) & ~size_t{1};
        }
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(LmbcsDecodesTo(names[0], picture), "ok");
        ASSERT_EQ(urls.size(), 1u);
        EXPECT_EQ(LmbcsDecodesTo(urls[0], address), "ok");
    }
}

TEST_F(ImageImportTest, DeferredAttachmentsAndStoredLinks) {
    ASSERT_EQ(Import("<img src=\"/db.nsf/0/ABC/$File/pic.gif/?OpenElement\" width=\"20\" alt=\"Picture\">"),
              NOERROR);
    EXPECT_GE(CountHolding("pic.gif"), 1);
    EXPECT_EQ(CountHolding("$File"), 0);
    ASSERT_EQ(Import("<img src=\"http://example.com/a.gif\" width=\"20\" height=\"10\">"), NOERROR);
    EXPECT_GE(CountHolding("http://example.com/a.gif"), 1);
    // A long alternate text fits the deferred link's property text whole.
    const std::string alt(300, 'a');
    ASSERT_EQ(Import("<img src=\"/db.nsf/0/ABC/$File/pic.gif/?OpenElement\" alt=\"" + alt + "\">"), NOERROR);
    EXPECT_GE(CountHolding("pic.gif"), 1);
    EXPECT_GE(CountHolding(alt), 1);
}

}  // namespace

namespace {

// The importer's entry for a local file: the file's own type, whatever the
// caller says; nothing written for a file it cannot take.
TEST_F(ImageImportTest, GraphicFileEntry) {
    const Bytes gif = imgbytes::Gif(8, 4, 60);
    const Bytes jpeg = imgbytes::Jpeg(0xC0, 20, 10, 200);
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    ASSERT_TRUE(imgbytes::WriteFile(dir_.File("named.jpg"), gif));
    ASSERT_TRUE(imgbytes::WriteFile(dir_.File("named.gif"), jpeg));
    ASSERT_TRUE(imgbytes::WriteFile(dir_.File("drawing.gif"), png));
    struct Case {
        std::string file;
        WORD said;
        STATUS want;
        uint16_t type;  // of the image header; 0: nothing written
        Bytes data;
    } cases[] = {
        {"named.jpg", 2, NOERROR, 1, gif},
        {"named.gif", 1, NOERROR, 2, jpeg},
        {"drawing.gif", 1, ERR_BAD_ITEM_TYPE, 0, {}},
        {"missing.gif", 1, ERR_FILE_NOT_FOUND, 0, {}},
        {"", 1, ERR_FILE_NOT_FOUND, 0, {}},  // the directory itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ResetState();
        EXPECT_EQ(GenerateCDRecordsFromGraphicFile(dir_.File(c.file).c_str(), c.said, &state_->sink, 0, 0, nullptr),
                  c.want);
        uint16_t type = 0;
        EXPECT_EQ(ImageData(&type), c.data);
        EXPECT_EQ(type, c.type);
        if (!c.type) {
            EXPECT_TRUE(Records().empty());
        }
    }
    EXPECT_EQ(GenerateCDRecordsFromGraphicFile(nullptr, 1, &state_->sink, 0, 0, nullptr), STATUS_BAD_ARGUMENT);
}

}  // namespace

namespace {

// An image view "$ZNIV" keyed by the item Key, and one image note of the
// key holding the picture as its attachment; the image note's id.
NOTEID MakeImageNote(DBHANDLE db, const ScratchDataDir& dir, const char* key, const Bytes& picture) {
    const std::string path = dir.File("picture.bin");
    EXPECT_TRUE(imgbytes::WriteFile(path, picture));
    return StoreKeyedImageNote(db, key, path, {"picture.gif"});
}

TEST_F(ImageImportTest, ImageViewNotesKeptOnlyWhenPreserved) {
    const Bytes gif = imgbytes::Gif(8, 4, 60);
    std::snprintf(context_->image_view, sizeof context_->image_view, "%s", "$ZNIV");
    std::snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s", "images.nsf");
    for (DWORD preserve : {0u, 1u}) {
        SCOPED_TRACE(preserve);
        const std::string key = preserve ? "kept" : "gone";
        const NOTEID id = MakeImageNote(db_, dir_, key.c_str(), gif);
        context_->preserve_image_notes = preserve;
        ASSERT_EQ(Import("<img src=\"/images.nsf/$ZNIV/" + key + "/$File/picture.gif\" alt=\"Pic\">"), NOERROR);
        EXPECT_EQ(ImageData(), gif);
        EXPECT_EQ(CountHolding("Pic"), 1);
        NOTEHANDLE note = NULLHANDLE;
        const bool exists = NSFNoteOpen(db_, id, 0, &note) == NOERROR;
        if (note) NSFNoteClose(note);
        EXPECT_EQ(exists, preserve != 0);
    }
    // The view name after "$File": no lookup, 257.
    ASSERT_EQ(Import("<img src=\"/images.nsf/$File/picture.gif/$ZNIV/kept\">"), STATUS_INTERRUPTED);
    EXPECT_TRUE(Records().empty());
    context_->image_view[0] = 0;
    context_->base_pathname[0] = 0;
    context_->preserve_image_notes = 0;
}

}  // namespace

namespace {

// A saved note whose Body holds one GIF graphic after a text; its UNID.
// With placement records, the graphic's data and those records stand
// between a BEGIN and an END after the GRAPHIC, as placed graphics are kept.
std::string StoreGraphicNote(DBHANDLE db, const Bytes& gif, const std::vector<Bytes>& placement = {}) {
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
    imgbytes::Header header;
    header.type = 1;
    header.width = 8;
    header.height = 4;
    header.size = static_cast<uint32_t>(gif.size());
    header.segments = 1;
    std::vector<Bytes> records = {imgbytes::CanonicalGraphic({})};
    if (!placement.empty()) records.push_back(imgbytes::Bracket(0xDD));
    records.push_back(imgbytes::CanonicalHeader(header));
    records.push_back(imgbytes::CanonicalSegment(gif));
    records.insert(records.end(), placement.begin(), placement.end());
    if (!placement.empty()) records.push_back(imgbytes::Bracket(0xDE));
    records.push_back(cdbytes::Text("after"));
    Bytes value;
    for (const Bytes& record : records) value.insert(value.end(), record.begin(), record.end());
    EXPECT_EQ(NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())),
              NOERROR);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    const std::string unid = NoteUnidText(note);
    NSFNoteClose(note);
    return unid;
}

// A graphic of another note's rich text, addressed as the rendering writes
// it: the type word and the 30-byte GRAPHIC come before its image data, so
// its offset is 0x20.
TEST_F(ImageImportTest, GraphicsOfAnotherNotesRichText) {
    const Bytes gif = imgbytes::Gif(8, 4, 60);
    const std::string unid = StoreGraphicNote(db_, gif);
    Parse("<html><body><p>.</p></body></html>");
    const int held = HeldPoolBlocks();  // with a parsed page, as below
    std::snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s", "images.nsf");
    const std::string address = "/images.nsf/0/" + unid + "/Body/1.20?OpenElement&amp;FieldElemFormat=gif";
    ASSERT_EQ(Import("<img src=\"" + address + "\">"), NOERROR);
    EXPECT_EQ(Signatures(), (std::vector<uint16_t>{0x99, 0x7D, 0x7C}));
    EXPECT_EQ(ImageData(), gif);
    EXPECT_EQ(Records().front(), imgbytes::NativeGraphic({}));
    // With both sizes the graphic takes them, as pixels.
    ASSERT_EQ(Import("<img src=\"" + address + "\" width=\"20\" height=\"10\" alt=\"Chart\">"), NOERROR);
    std::vector<Bytes> records = Records();
    ASSERT_EQ(records.size(), 4u);
    imgbytes::Graphic sized;
    sized.dest_width = 20;
    sized.dest_height = 10;
    sized.resize = 1;
    sized.flags = 1;
    EXPECT_EQ(records[0], imgbytes::NativeGraphic(sized));
    EXPECT_EQ(records[3], imgbytes::AltText("Chart"));
    // Another position: no such graphic, a stored link to the address.
    const std::string elsewhere = "/images.nsf/0/" + unid + "/Body/1.40?OpenElement&amp;FieldElemFormat=gif";
    ASSERT_EQ(Import("<img src=\"" + elsewhere + "\">"), NOERROR);
    EXPECT_EQ(ImageData(), Bytes());
    EXPECT_GE(CountHolding("/Body/1.40?OpenElement"), 1);
    // The other note's item is loaded once for the whole import; its note
    // closes when the import lets its sources go.
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes_ + 2);
    ReleaseImageSources(context_.get());
    EXPECT_EQ(context_->image_sources, nullptr);
    EXPECT_EQ(PlatformTestOpenNoteCount(), notes_ + 1);
    EXPECT_EQ(HeldPoolBlocks(), held);
    context_->base_pathname[0] = 0;
}

// An HTML attributes record (0xFF7A) with its six texts, padded to even.
Bytes IdName(const std::string& id, const std::string& cls, const std::string& extra, const std::string& name) {
    Bytes out;
    const std::string texts = id + cls + extra + name;
    const size_t length = 26 + texts.size() + (texts.size() & 1);
    cdbytes::PutWord(out, 0xFF7A);
    cdbytes::PutWord(out, static_cast<uint16_t>(length));
    for (size_t part : {id.size(), cls.size(), size_t{0}, size_t{0}, extra.size(), name.size()})
        cdbytes::PutWord(out, static_cast<uint16_t>(part));
    out.resize(26, 0);
    out.insert(out.end(), texts.begin(), texts.end());
    out.resize(length, 0);
    return out;
}

// A placed graphic copied from another note's rich text: its attributes
// records keep their id, class and name, and their extra text takes the
// element's spacing in place of its own.
TEST_F(ImageImportTest, CopiedAttributesKeepTheirTextsAndTakeTheElementsSpacing) {
    const Bytes gif = imgbytes::Gif(8, 4, 60);
    const std::string unid = StoreGraphicNote(
        db_, gif, {IdName("pic", "wide", "hspace='4' data-x='1' vspace=3", "n1"), IdName("", "", "title2", "")});
    Parse("<html><body><p>.</p></body></html>");
    std::snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s", "images.nsf");
    const std::string address = "/images.nsf/0/" + unid + "/Body/1.20?OpenElement&amp;FieldElemFormat=gif";
    struct Case {
        const char* spacing;
        const char* first;   // the first record's extra text after the copy
        const char* second;  // the second's
    } cases[] = {
        {"hspace=\"4\" vspace=\"3\"", "hspace='4' data-x='1' vspace=3", "title2 hspace=\"4\" vspace=\"3\" "},
        {"hspace=\"9\"", "data-x='1' hspace=\"9\" ", "title2 hspace=\"9\" "},
        {"", "data-x='1' ", "title2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spacing);
        ASSERT_EQ(Import("<img src=\"" + address + "\" " + c.spacing + ">"), NOERROR);
        std::vector<Bytes> attributes;
        for (const Bytes& record : Records())
            if (record.size() >= 2 && (record[0] | record[1] << 8) == 0xFF7A) attributes.push_back(record);
        ASSERT_EQ(attributes.size(), 2u);
        EXPECT_EQ(attributes[0], IdName("pic", "wide", c.first, "n1"));
        EXPECT_EQ(attributes[1], IdName("", "", c.second, ""));
        EXPECT_EQ(ImageData(), gif);
    }
    ReleaseImageSources(context_.get());
    context_->base_pathname[0] = 0;
}

}  // namespace

namespace {

// A saved note with the picture as its only attachment and, when key is
// given, the AttachKey naming a profile; its universal id as the address
// writes it.
std::string StoreAttachmentNote(DBHANDLE db, const ScratchDataDir& dir, const char* name, const Bytes& picture,
                                const char* key) {
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
    const std::string path = dir.File("attachment.bin");
    EXPECT_TRUE(imgbytes::WriteFile(path, picture));
    EXPECT_EQ(NSFNoteAttachFile(note, "$FILE", 5, path.c_str(), name, 0), NOERROR);
    if (key) {
        EXPECT_EQ(NSFItemSetText(note, "AttachKey", key, 0xFFFF), NOERROR);
    }
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    const std::string unid = NoteUnidText(note);
    NSFNoteClose(note);
    return unid;
}

// The log lines of the attachment-by-id path, in order.
std::vector<std::string> UnidTrace() {
    std::vector<std::string> out;
    for (int i = 0; i < PlatformTestLogLineCount(); ++i) {
        const std::string line = PlatformTestLogLine(i);
        if (line.rfind("Resolved", 0) == 0 || line.rfind("About", 0) == 0 || line.rfind("Recognized", 0) == 0)
            out.push_back(line);
    }
    return out;
}

// An attachment of a note named by its universal id: the picture is the
// note's first attachment, and the profile its AttachKey names, and only
// that one, goes. Profiles whose names begin as the key's stay.
TEST_F(ImageImportTest, AttachmentOfANoteByUniversalId) {
    const Bytes gif = imgbytes::Gif(8, 4, 60);
    const Bytes jpeg = imgbytes::Jpeg(0xC0, 20, 10, 200);
    std::snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s", "images.nsf");
    const char* kBystanders[] = {"Ima", "Imag", "Image", "ImageKey"};
    for (const char* name : kBystanders) {
        ASSERT_EQ(PlatformTestCreateProfile(db_, name, nullptr, nullptr), NOERROR);
    }
    struct Case {
        const char* attachment;
        const Bytes* picture;
        const char* key;  // AttachKey; null: none
        const char* attributes;
        uint16_t type;
        std::vector<uint16_t> signatures;
    } cases[] = {
        {"picture.gif", &gif, "ImageKey-0001", "", 1, {0x99, 0x7D, 0x7C}},
        {"photo.jpg", &jpeg, "ImageKey-0002", " alt=\"Pic\"", 2, {0xDD, 0x99, 0x7D, 0x7C, 0xFFCA, 0xDE}},
        {"plain.gif", &gif, nullptr, "", 1, {0x99, 0x7D, 0x7C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attachment);
        if (c.key) {
            ASSERT_EQ(PlatformTestCreateProfile(db_, c.key, nullptr, nullptr), NOERROR);
        }
        const std::string unid = StoreAttachmentNote(db_, dir_, c.attachment, *c.picture, c.key);
        const std::string address = "/images.nsf/0/" + unid + "/$File/" + c.attachment;
        debug_level = 3;
        PlatformTestClearLog();
        const STATUS status = Import("<img src=\"" + address + "\"" + c.attributes + ">");
        debug_level = 0;
        ASSERT_EQ(status, NOERROR);
        uint16_t type = 0;
        EXPECT_EQ(ImageData(&type), *c.picture);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(Signatures(), c.signatures);
        if (c.signatures.front() == 0x99) {
            EXPECT_EQ(Records().front(), imgbytes::NativeGraphic({}));
        } else {
            const std::vector<Bytes> records = Records();
            EXPECT_EQ(records.front(), cdbytes::Begin(0x99));
            EXPECT_EQ(records[1], imgbytes::NativeGraphic({}));
            EXPECT_EQ(records[4], imgbytes::AltText("Pic"));
            EXPECT_EQ(records.back(), cdbytes::End(0x99));
        }
        EXPECT_EQ(CountHolding("$File"), 0);
        if (c.key) {
            EXPECT_FALSE(PlatformTestProfileExists(db_, c.key, nullptr));
        }
        for (const char* name : kBystanders) {
            EXPECT_TRUE(PlatformTestProfileExists(db_, name, nullptr)) << name;
        }
        std::vector<std::string> want = {"Resolved as local profile image", "Resolved as unid",
                                         "Resolved to generate inline", "About to GenerateCDRecordsFromGraphicFile"};
        if (c.key) want.push_back("Recognized as profile note");
        EXPECT_EQ(UnidTrace(), want);
        EXPECT_EQ(PlatformTestOpenNoteCount(), notes_ + 1);
    }
    // The profile gone already: the picture is still taken.
    const std::string unid = StoreAttachmentNote(db_, dir_, "again.gif", gif, "NoSuchProfile");
    ASSERT_EQ(Import("<img src=\"/images.nsf/0/" + unid + "/$File/again.gif\">"), NOERROR);
    EXPECT_EQ(ImageData(), gif);
    for (const char* name : kBystanders) {
        EXPECT_TRUE(PlatformTestProfileExists(db_, name, nullptr)) << name;
    }
    context_->base_pathname[0] = 0;
}

// An id that names no note, or that is not hexadecimal, ends the path with
// the status and no records; without the base path the address is not one
// of a note's attachment and a link to it is stored.
TEST_F(ImageImportTest, AttachmentOfANoteByUniversalIdThatDoesNotOpen) {
    std::snprintf(context_->base_pathname, sizeof context_->base_pathname, "%s", "images.nsf");
    ASSERT_EQ(PlatformTestCreateProfile(db_, "Kept", nullptr, nullptr), NOERROR);
    const std::string missing = "/images.nsf/0/0123456789ABCDEF0123456789ABCDEF/$File/picture.gif";
    struct Case {
        std::string address;
        STATUS want;
        std::vector<std::string> trace;
    } cases[] = {
        {missing, ERR_NOTE_NOT_FOUND, {"Resolved as local profile image", "Resolved as unid"}},
        {"/images.nsf/0/0123456789ABCDEF0123456789ABCDEG/$File/picture.gif", STATUS_BAD_ARGUMENT,
         {"Resolved as local profile image"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        debug_level = 3;
        PlatformTestClearLog();
        const STATUS status = Import("<img src=\"" + c.address + "\">");
        const std::vector<std::string> trace = UnidTrace();
        debug_level = 0;
        EXPECT_EQ(status, c.want);
        EXPECT_TRUE(Records().empty());
        // The failure's line carries the status text after the words.
        ASSERT_EQ(trace.size(), c.trace.size() + 1);
        EXPECT_TRUE(std::equal(c.trace.begin(), c.trace.end(), trace.begin()));
        const char* failure = c.want == ERR_NOTE_NOT_FOUND ? "Resolved as unid but unable to open"
                                                           : "Resolved as note id but error";
        EXPECT_EQ(trace.back().rfind(failure, 0), 0u) << trace.back();
        EXPECT_EQ(PlatformTestOpenNoteCount(), notes_ + 1);
    }
    EXPECT_TRUE(PlatformTestProfileExists(db_, "Kept", nullptr));
    context_->base_pathname[0] = 0;
    ASSERT_EQ(Import("<img src=\"" + missing + "\">"), NOERROR);
    EXPECT_GE(CountHolding(missing), 1);
}

}  // namespace
