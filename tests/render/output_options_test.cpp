// Output options: each key as the context records it, the presets, the
// MIME defaults and the order in which later keys see earlier ones.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "render/generation_context.h"
#include "render/output_options.h"
#include "tests/support/scratch_dir.h"

namespace {

// Runs property strings through ReadOutputOptions and compares the fields it leaves in the
// generation context with expected values. The fixture holds the session, the current context and
// the property text the context points into, and Read rebuilds the last two for a new string. Most
// checks sit in one table of property strings and lambdas; separate tests cover plain text, MIME
// mode and limits. The last test fills a context by hand, because Read fixes the buffer size.
class Options : public ::testing::Test {
protected:
    void SetUp() override { session_ = new LSXLsiSession(); }
    // The context's options are released while the session it points to still exists. The context
    // struct itself goes later, when the fixture's members are destroyed.
    void TearDown() override {
        if (context_) FreeOutputOptions(context_.get());
        delete session_;
    }
    // The returned context belongs to the fixture and is gone after the next Read. The status is
    // kept in status_ rather than checked here, so a test that cares about it must look itself.
    html_generation_context* Read(const char* properties, WORD flavour = FLAVOUR_HTML, DWORD mime = 0) {
        if (context_) FreeOutputOptions(context_.get());
        context_.reset(new html_generation_context());
        properties_ = properties;
        context_->session = session_;
        // The context gets a pointer into properties_, so that string must stay unchanged while
        // the context is in use. For an empty string this points at the terminating NUL, which is
        // valid.
        context_->properties = &properties_[0];
        context_->flavour = flavour;
        context_->mime_mode = mime;
        context_->image_handling = 1;
        context_->attachment_handling = 1;
        context_->buffer_size = GENERATION_BUFFER_SIZE;
        // Called for a mime of 0 as well, and before the keys are read, so tests see the combined
        // result of both calls.
        ApplyMimeDefaults(context_.get(), nullptr);
        status_ = ReadOutputOptions(context_.get());
        return context_.get();
    }

    ScratchDataDir dir_;
    LSXLsiSession* session_ = nullptr;
    std::unique_ptr<html_generation_context> context_;
    std::string properties_;
    STATUS status_ = NOERROR;
};

// Keeps a null pointer apart from an empty string, and avoids building a std::string from null,
// which is undefined. An expected "" therefore means a field that is set but empty.
std::string Text(const char* text) { return text ? text : "(none)"; }

TEST_F(Options, EachKeySetsItsField) {
    using Check = std::function<void(const html_generation_context&)>;
    struct Case {
        const char* properties;
        Check check;
    } cases[] = {
        {"", [](const html_generation_context& c) {
             EXPECT_EQ(c.flush_size, 32703u);
             EXPECT_EQ(c.max_line_length, 0);
             EXPECT_EQ(c.csid, 32);
             EXPECT_TRUE(c.options2 & OPT2_ENCAPSULATE_TABLE);
             EXPECT_TRUE(c.options4 & OPT4_ALLOW_EMPTY_DIVS);
             EXPECT_EQ(Text(c.doclink_text), "Link");
             EXPECT_EQ(Text(c.link_url_directory), "/");
             EXPECT_EQ(Text(c.image_url_directory), "");
             EXPECT_EQ(c.font_sizes[5], 24);
             EXPECT_EQ(std::string(c.font_names[1]), "Default Serif");
             EXPECT_EQ(std::string(c.css_font_lists[2]), "monospace");
             EXPECT_EQ(c.attachment_text_in_link, 1u);
         }},
        {"ContentTransferEncoding=quoted-printable MaxLineLength=100", [](const html_generation_context& c) {
             // Quoted-printable lowers the requested 100 to 76, the longest line that encoding
             // permits, and turns on CR LF line ends although AddNewlines is absent.
             EXPECT_EQ(c.encoding, ENCODING_QUOTED_PRINTABLE);
             EXPECT_EQ(c.max_line_length, 76);
             EXPECT_TRUE(c.options1 & OPT1_CRLF_LINES);
         }},
        {"MaxLineLength=10", [](const html_generation_context& c) { EXPECT_EQ(c.max_line_length, 72); }},
        {"MaxLineLength=40 AddNewlines=Yes", [](const html_generation_context& c) {
             EXPECT_EQ(c.max_line_length, 40);
             EXPECT_TRUE(c.options1 & OPT1_NUL_LINES);
         }},
        {"AddNewlines=CRLF", [](const html_generation_context& c) {
             // AddNewlines alone brings a length of 72, where no keys at all leave 0. The explicit
             // 40 of the case before is kept, but the 10 before that is replaced by 72.
             EXPECT_EQ(c.max_line_length, 72);
             EXPECT_TRUE(c.options1 & OPT1_CRLF_LINES);
         }},
        {"OutputToEvent=20", [](const html_generation_context& c) {
             // Sizes are held to a range: 20 is raised to 80, and 100000 in the next case is
             // lowered to 64382.
             EXPECT_EQ(c.flush_size, 80u);
             EXPECT_TRUE(c.options1 & OPT1_OUTPUT_TO_EVENT);
         }},
        {"OutputToEvent=100000", [](const html_generation_context& c) { EXPECT_EQ(c.flush_size, 64382u); }},
        {"OutputToEvent=No", [](const html_generation_context& c) {
             // An explicit No gives 0, unlike a missing key, which leaves 32703.
             EXPECT_EQ(c.flush_size, 0u);
             EXPECT_FALSE(c.options1 & OPT1_OUTPUT_TO_EVENT);
         }},
        {"OutputToEvent=Yes OutputAllToEvent=Yes", [](const html_generation_context& c) {
             EXPECT_EQ(c.flush_size, 8192u);
             EXPECT_TRUE(c.options3 & OPT3_OUTPUT_ALL_TO_EVENT);
         }},
        {"OutputAllToEvent=Yes", [](const html_generation_context& c) {
             // Without OutputToEvent this key has no effect; the case before shows the pair
             // working together.
             EXPECT_FALSE(c.options3 & OPT3_OUTPUT_ALL_TO_EVENT);
         }},
        {"AutoClass=All", [](const html_generation_context& c) {
             // Comparing the whole masked group also proves that All leaves the section bit clear.
             EXPECT_EQ(c.options4 & 0xF0, OPT4_AUTOCLASS_TABLE | OPT4_AUTOCLASS_ROW | OPT4_AUTOCLASS_COLUMN);
         }},
        {"AutoClass=RowSection AutoTag=cell", [](const html_generation_context& c) {
             EXPECT_EQ(c.options4 & 0xF0, OPT4_AUTOCLASS_ROW | OPT4_AUTOCLASS_SECTION);
             EXPECT_EQ(c.options4 & 0xE, OPT4_AUTOTAG_CELL);
         }},
        {"Font6=72 Font5=72", [](const html_generation_context& c) {
             // Without StandardFontTags both font keys are ignored and the defaults 24 and 18
             // remain.
             EXPECT_EQ(c.font_sizes[5], 24);
             EXPECT_EQ(c.font_sizes[4], 18);
         }},
        {"StandardFontTags=Yes Font6=72 Font5=72 Font1=3", [](const html_generation_context& c) {
             // FontN lands in font_sizes[N-1]. The value 72 is accepted for Font6 but not for
             // Font5, which stays at 18.
             EXPECT_EQ(c.font_sizes[5], 72);
             EXPECT_EQ(c.font_sizes[4], 18);
             EXPECT_EQ(c.font_sizes[0], 3);
         }},
        {"AddNewlines=Yes AddNewlinesRestricted=Yes URLEncodeFilenames=No", [](const html_generation_context& c) {
             EXPECT_FALSE(c.options2 & OPT2_URL_ENCODE_FILENAMES);
         }},
        {"ZarnEditor=No", [](const html_generation_context& c) {
             // ZarnEditor switches its preset on even with the value No, whereas Ostrel=No in the
             // next case leaves the preset off.
             EXPECT_TRUE(c.options5 & OPT5_PRESET);
             EXPECT_EQ(c.force_font_color, 1u);
             EXPECT_FALSE(c.options2 & OPT2_ENCAPSULATE_TABLE);
         }},
        {"Ostrel=No", [](const html_generation_context& c) {
             EXPECT_FALSE(c.options5 & OPT5_PRESET);
             EXPECT_TRUE(c.options2 & OPT2_ENCAPSULATE_TABLE);
         }},
        {"Ostrel=Yes", [](const html_generation_context& c) {
             EXPECT_TRUE(c.options1 & OPT1_FRAGMENT);
             EXPECT_TRUE(c.options1 & OPT1_WAI_COMPLIANT);
             EXPECT_EQ(c.preserve_tabs, 3);
             EXPECT_EQ(c.force_font_color, 0u);
         }},
        {"Ostrel=Yes ForceFontSize=No PreserveTabs=99", [](const html_generation_context& c) {
             // Keys after the preset override it: 99 replaces the preset's 3 tabs and is then
             // capped at 80.
             EXPECT_EQ(c.force_font_size, 0u);
             EXPECT_EQ(c.preserve_tabs, 80);
         }},
        {"Generation=Fragment", [](const html_generation_context& c) {
             EXPECT_TRUE(c.options1 & OPT1_FRAGMENT);
             EXPECT_TRUE(c.options2 & OPT2_MOVE_STYLES_INLINE);
         }},
        {"UseCurlyBracesInline=yes", [](const html_generation_context& c) {
             EXPECT_EQ(Text(c.inline_style_open), "{");
             EXPECT_EQ(Text(c.inline_style_close), "}");
         }},
        {"SuppressFonts=SizeColour RaiseLinkEvent=URLs", [](const html_generation_context& c) {
             EXPECT_EQ(c.options3 & 0xF000, OPT3_SUPPRESS_FONT_SIZE | OPT3_SUPPRESS_FONT_COLOR);
             EXPECT_EQ(c.options1 & 0x30, OPT1_LINK_EVENT_URL);
         }},
        {"DoclinkText= ExtendedSpecialCharacters=No", [](const html_generation_context& c) {
             // An empty value clears the text to null instead of leaving the default "Link".
             EXPECT_EQ(c.doclink_text, nullptr);
             EXPECT_TRUE(c.options2 & OPT2_NO_EXTENDED_SPECIALS);
         }},
        {"DefaultURLDirectory=\\a\\b\\ ImageURLDirectory=c/ InPlaceImageURLDirectory=*NONE*",
         [](const html_generation_context& c) {
             EXPECT_EQ(Text(c.image_url_directory), "c");
             EXPECT_EQ(Text(c.inplace_image_url_directory), "");
             EXPECT_EQ(Text(c.attachment_url_directory), "/a/b");
             EXPECT_EQ(Text(c.link_url_directory), "/a/b");
         }},
        {"CharsetNum=0", [](const html_generation_context& c) { EXPECT_EQ(c.csid, 32); }},
        {"UseUNID=0123456789ABCDEF0011223344556677", [](const html_generation_context& c) {
             EXPECT_EQ(c.use_unid, 1u);
             // Each run of 16 hex digits is stored low half first: 0123456789ABCDEF puts 89ABCDEF
             // in unid[0] and 01234567 in unid[1].
             EXPECT_EQ(c.unid[0], 0x89ABCDEFu);
             EXPECT_EQ(c.unid[1], 0x01234567u);
             EXPECT_EQ(c.unid[2], 0x44556677u);
             EXPECT_EQ(c.unid[3], 0x00112233u);
         }},
        {"UseUNID=0123", [](const html_generation_context& c) { EXPECT_EQ(c.use_unid, 0u); }},
        {"ImageHandling=Disk ImageOverwrite=No ImageDirectory=d\\", [](const html_generation_context& c) {
             EXPECT_EQ(c.image_handling, 2);
             EXPECT_EQ(c.image_flags, DWORD(IMAGE_NO_OVERWRITE | IMAGE_RESOURCE_TO_DISK));
             EXPECT_EQ(Text(c.image_directory), "d");
         }},
        {"AttachmentHandling=byname", [](const html_generation_context& c) { EXPECT_EQ(c.attachment_handling, 4); }},
        {"LocalRizuroSymbols=Yes DBLinkGraphic=x", [](const html_generation_context& c) {
             // The local symbols win over the explicit DBLinkGraphic=x.
             EXPECT_EQ(Text(c.dblink_graphic), "dblink.gif");
             EXPECT_EQ(Text(c.anchorlink_graphic), "textlink.gif");
         }},
        {"ResolveWiki=w", [](const html_generation_context& c) { EXPECT_EQ(Text(c.resolve_wiki), "w"); }},
        {"Form='My Form'", [](const html_generation_context& c) {
             // The quotes let the value hold a blank, which is written as "+" in the URL.
             EXPECT_EQ(Text(c.resolve_wiki), "//ResolveWikiLink?OpenAgent&amp;Form=My+Form&amp;WikiText=");
         }},
        {"BasePathname=/a/b", [](const html_generation_context& c) { EXPECT_EQ(std::string(c.base_pathname), "/a/b"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        Read(c.properties);
        ASSERT_EQ(status_, NOERROR);
        c.check(*context_);
    }
}

TEST_F(Options, PlainTextReadsOnlyTheGeneralKeys) {
    Read("OutputToEvent=Yes ConsolidatePABIDS=Yes NewlineOnParagraph=Yes", FLAVOUR_PLAIN);
    // OutputToEvent=Yes would give 8192 for HTML; here the size stays at the value used when the
    // key is missing.
    EXPECT_EQ(context_->flush_size, 32703u);
    EXPECT_FALSE(context_->options1 & OPT1_OUTPUT_TO_EVENT);
    EXPECT_FALSE(context_->options2 & OPT2_CONSOLIDATE_PABIDS);
    EXPECT_EQ(context_->newline_on_paragraph, 1u);
    Read("", FLAVOUR_PLAIN, 1);
    EXPECT_EQ(context_->flush_size, 8192u);
}

TEST_F(Options, MimeDefaults) {
    Read("", FLAVOUR_HTML, 1);
    EXPECT_TRUE(context_->options1 & OPT1_FRAGMENT);
    EXPECT_TRUE(context_->options1 & OPT1_TRANSLATION);
    EXPECT_TRUE(context_->options1 & OPT1_CRLF_LINES);
    EXPECT_EQ(context_->max_line_length, 72);
    EXPECT_EQ(context_->flush_size, 8192u);
    EXPECT_EQ(Text(context_->link_url_directory), "notes://");
    EXPECT_EQ(Text(context_->collapse_graphic), "cid:_a_collapse");
    EXPECT_EQ(Text(context_->doclink_graphic), "cid:_a_doclink");
}

// A path of 400 characters leaves the field empty, not truncated, and the call still reports
// NOERROR.
TEST_F(Options, ALongBasePathnameIsRefusedNotOverrun) {
    const std::string path(400, 'p');
    Read(("BasePathname=" + path).c_str());
    EXPECT_EQ(status_, NOERROR);
    EXPECT_EQ(std::string(context_->base_pathname), "");
}

TEST_F(Options, FlushSizeStaysWithinTheBuffer) {
    properties_ = "OutputToEvent=60000";
    context_.reset(new html_generation_context());
    context_->session = session_;
    context_->properties = &properties_[0];
    context_->flavour = FLAVOUR_HTML;
    context_->buffer_size = 1000;
    ASSERT_EQ(ReadOutputOptions(context_.get()), NOERROR);
    // 60000 is below the general ceiling of 64382, so the buffer decides: 1000 bytes allow 999.
    EXPECT_EQ(context_->flush_size, 999u);
}

}  // namespace
