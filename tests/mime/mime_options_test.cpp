// The MIME writer's option string: every key of its table, defaults, case,
// the given length, and the part headers and render options made from it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mime/mime_options.h"
#include "tests/support/scratch_dir.h"

namespace {

// Most tests run the same path: an option string goes through ReadMimeOptions into a mime_options,
// whose fields are checked directly or passed on to the functions that build part headers or
// choose how attachments are stored. The has_ fields record that a key was present, apart from the
// value kept for it. Here a null pointer, an empty string and a string with only an unknown key
// all give the same defaults. The mail server is left out because its default comes from the
// settings file, which a later test writes.
TEST(MimeOptions, DefaultsWithoutOptions) {
    // The cast is needed to compile: the braced list must deduce one element type, and a bare
    // nullptr would not match the string literals.
    for (const char* text : {static_cast<const char*>(nullptr), "", "Unrelated='x'"}) {
        mime_options o;
        ReadMimeOptions(text, 0, &o);
        EXPECT_EQ(o.alt_mime_field, "");
        EXPECT_FALSE(o.has_alt_mime_header);
        EXPECT_FALSE(o.has_attached_file);
        EXPECT_FALSE(o.use_attached_file);
        EXPECT_EQ(o.charset, "us-ascii");
        EXPECT_FALSE(o.quoted_printable);
        EXPECT_FALSE(o.multipart);
        EXPECT_FALSE(o.skip_html);
        EXPECT_FALSE(o.overwrite);
        EXPECT_FALSE(o.force_save);
        EXPECT_FALSE(o.has_mime_track);
        EXPECT_FALSE(o.has_proc_name);
        EXPECT_FALSE(o.use_mail_fields);
        EXPECT_EQ(o.address_book_view, "$Users");
        EXPECT_FALSE(o.has_file_handling);
    }
}

// Keys and yes values are spelled in mixed case on purpose, so a match that depends on case fails
// here.
TEST(MimeOptions, EveryKeyOfTheTable) {
    const char text[] =
        "altmimefield='AbcdefghijAbcdefghijAbcdefghijXYZ' ALTMIMEHEADER='Content-Type: text/plain' "
        "AttachedFile='C:\\dir\\report.txt' UseAttachedFile='1' Charset='iso-8859-1' QuotedPrintable='yes' "
        "MultiPart='YES' SkipHTML='Yes' Overwrite='yEs' ForceSave='yes' MimeTrack='Itemized by me' "
        "ProcName='router' UseMailFields='Yes' UseMailServer='Mail/Acme' UseAddressBookView='People' "
        "FileHandling='DISK'";
    mime_options o;
    ReadMimeOptions(text, 0, &o);
    // The value given has 33 characters, three runs of ten and then XYZ, so just the Z is cut.
    EXPECT_EQ(o.alt_mime_field, "AbcdefghijAbcdefghijAbcdefghijXY");  // 32 kept
    EXPECT_TRUE(o.has_alt_mime_header);
    EXPECT_EQ(o.alt_mime_header, "Content-Type: text/plain");
    EXPECT_TRUE(o.has_attached_file);
    EXPECT_EQ(o.attached_file, "C:\\dir\\report.txt");
    // Turned on by '1', which would leave a yes key such as Overwrite off: this key counts by
    // being present, whatever its value.
    EXPECT_TRUE(o.use_attached_file);
    EXPECT_EQ(o.charset, "iso-8859-1");
    EXPECT_TRUE(o.quoted_printable);
    EXPECT_TRUE(o.multipart);
    EXPECT_TRUE(o.skip_html);
    EXPECT_TRUE(o.overwrite);
    EXPECT_TRUE(o.force_save);
    EXPECT_TRUE(o.has_mime_track);
    EXPECT_EQ(o.mime_track, "Itemized by me");
    EXPECT_TRUE(o.has_proc_name);
    EXPECT_EQ(o.proc_name, "router");
    EXPECT_TRUE(o.use_mail_fields);
    EXPECT_EQ(o.mail_server, "Mail/Acme");
    EXPECT_EQ(o.address_book_view, "People");
    EXPECT_TRUE(o.has_file_handling);
    EXPECT_EQ(o.file_handling, "DISK");
}

// The whole value must be yes in some letter case, quoted or bare. 'Yess' shows that a matching
// start is not enough, and an empty value leaves the option off.
TEST(MimeOptions, YesValuesOnly) {
    struct Case {
        const char* text;
        bool on;
    } cases[] = {{"Overwrite='Yes'", true}, {"Overwrite=YES", true}, {"Overwrite='No'", false},
                 {"Overwrite='1'", false},  {"Overwrite=''", false}, {"Overwrite='Yess'", false}};
    for (const Case& c : cases) {
        mime_options o;
        ReadMimeOptions(c.text, 0, &o);
        EXPECT_EQ(o.overwrite, c.on) << c.text;
    }
}

// AttachedFile also occurs inside UseAttachedFile, three characters in, so a plain substring
// search would wrongly set has_attached_file.
TEST(MimeOptions, KeyInsideAnotherKeyIsNotIt) {
    mime_options o;
    ReadMimeOptions("UseAttachedFile='x'", 0, &o);
    EXPECT_TRUE(o.use_attached_file);
    EXPECT_FALSE(o.has_attached_file);
}

TEST(MimeOptions, LengthBoundsTheText) {
    const char text[] = "Overwrite='Yes' SkipHTML='Yes'";
    mime_options o;
    // Overwrite= is 10 characters and 'Yes' with its quotes is 5, so 15 ends just before the blank
    // and SkipHTML is never seen.
    ReadMimeOptions(text, 15, &o);
    EXPECT_TRUE(o.overwrite);
    EXPECT_FALSE(o.skip_html);
    EXPECT_EQ(o.text, "Overwrite='Yes'");
    // A length past the NUL stops at the NUL.
    ReadMimeOptions("SkipHTML='Yes'", 400, &o);
    EXPECT_TRUE(o.skip_html);
    // The render options follow the same length rule: 3 cuts the text, 0 means up to the NUL, and
    // a null pointer gives an empty string even with a length.
    EXPECT_EQ(ReadRenderOptions("abcdef", 3), "abc");
    EXPECT_EQ(ReadRenderOptions("abc", 0), "abc");
    EXPECT_EQ(ReadRenderOptions(nullptr, 5), "");
}

// The cut at 32 characters belongs to the alternative field name; a value of 5000 characters for
// another key must come back complete.
TEST(MimeOptions, LongValuesAreKeptWhole) {
    const std::string track(5000, 'm');
    mime_options o;
    const std::string text = "MimeTrack='" + track + "'";
    ReadMimeOptions(text.c_str(), 0, &o);
    EXPECT_EQ(o.mime_track, track);
}

TEST(MimeOptions, MailServerFromSettingsByDefault) {
    // The scratch directory must exist before the settings file is written into it and before the
    // options are read.
    ScratchDataDir dir;
    FILE* f = std::fopen(dir.File("notes.ini").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("MailServer=Hub/Acme\n", f);
    // Closing flushes the buffered line to disk; without it the read below could find an empty
    // file.
    std::fclose(f);
    mime_options o;
    ReadMimeOptions("", 0, &o);
    EXPECT_EQ(o.mail_server, "Hub/Acme");
    // The settings file is still in place, so this shows that the key in the string wins over it.
    ReadMimeOptions("UseMailServer='Other/Acme'", 0, &o);
    EXPECT_EQ(o.mail_server, "Other/Acme");
}

// With us-ascii, in any letter case, no encoding line is added unless QuotedPrintable asks for it,
// and then both parts get one. Another charset adds the line to the HTML part alone: iso-8859-1
// leaves the plain text header without it. AltMimeHeader replaces the whole alternative header,
// charset included.
TEST(MimeOptions, PartHeadersBuiltFromOptions) {
    struct Case {
        const char* options;
        const char* html;
        const char* alt;
    } cases[] = {
        {"", "Content-Type: text/html; charset=\"us-ascii\"", "Content-Type: text/plain; charset=\"us-ascii\""},
        {"charset='US-ASCII'", "Content-Type: text/html; charset=\"us-ascii\"",
         "Content-Type: text/plain; charset=\"us-ascii\""},
        {"QuotedPrintable='Yes'",
         "Content-Type: text/html; charset=\"us-ascii\"\r\nContent-Transfer-Encoding: quoted-printable",
         "Content-Type: text/plain; charset=\"us-ascii\"\r\nContent-Transfer-Encoding: quoted-printable"},
        {"charset='iso-8859-1'",
         "Content-Type: text/html; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable",
         "Content-Type: text/plain; charset=\"iso-8859-1\""},
        {"charset='utf-8' AltMimeHeader='X-Alt: 1'",
         "Content-Type: text/html; charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable", "X-Alt: 1"},
    };
    for (const Case& c : cases) {
        mime_options o;
        ReadMimeOptions(c.options, 0, &o);
        EXPECT_EQ(MimeHtmlPartHeader(o, nullptr), c.html) << c.options;
        // An empty header counts as none given, just like null, so the header is still built from
        // the options.
        EXPECT_EQ(MimeHtmlPartHeader(o, ""), c.html) << c.options;
        EXPECT_EQ(MimeAltPartHeader(o, nullptr), c.alt) << c.options;
        EXPECT_EQ(MimeHtmlPartHeader(o, "Given: 1"), "Given: 1");
        // A header passed by the caller comes back unchanged and outranks the options, even
        // AltMimeHeader in the last row.
        EXPECT_EQ(MimeAltPartHeader(o, "Given: 2"), "Given: 2");
    }
}

// The header and the render options must not disagree by accident: whichever side asks for
// quoted-printable brings the other along, unless the header already names an encoding of its own.
TEST(MimeOptions, HeaderAndRenderingAgreeOnQuotedPrintable) {
    struct Case {
        const char* header;
        const char* render;
        const char* header_after;
        bool render_asks;
    } cases[] = {
        // A header that declares it: the rendering is asked to encode.
        {"Content-Type: text/html; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable",
         "Ostrel='Yes' charset='iso-8859-1'",
         "Content-Type: text/html; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable", true},
        // Already asked: left as it is.
        {"Content-Transfer-Encoding: Quoted-Printable", "ContentTransferEncoding='quoted-printable'",
         "Content-Transfer-Encoding: Quoted-Printable", true},
        // The rendering encodes, the caller's header names no encoding.
        {"Content-Type: text/html; charset=\"iso-8859-1\"", "ContentTransferEncoding='quoted-printable'",
         "Content-Type: text/html; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable", true},
        // The caller's header names another encoding: left to the caller.
        {"Content-Transfer-Encoding: 8bit", "ContentTransferEncoding='quoted-printable'",
         "Content-Transfer-Encoding: 8bit", true},
        // Neither: nothing changes.
        {"Content-Type: text/html; charset=\"us-ascii\"", "", "Content-Type: text/html; charset=\"us-ascii\"",
         false},
    };
    for (const Case& c : cases) {
        // AgreeTransferEncoding edits both strings in place, so each row works on copies and the
        // originals stay for comparison.
        std::string header = c.header;
        std::string render = c.render;
        AgreeTransferEncoding(&header, &render);
        EXPECT_EQ(header, c.header_after) << c.header;
        EXPECT_EQ(RenderOptionsQuotedPrintable(render), c.render_asks) << c.header;
        // A substring check, because the request for encoding may be added around the caller's
        // text.
        EXPECT_NE(render.find(c.render), std::string::npos) << "the caller's options are kept";
    }
}

// An .eml target embeds attachments unless FileHandling is DISK, while an .mht target embeds them
// only when it is PLACE. Both words match in any letter case.
TEST(MimeOptions, FileHandlingByTargetKind) {
    struct Case {
        const char* target;
        const char* options;
        bool embed;
    } cases[] = {
        {"out.eml", "", true},
        {"OUT.EML", "FileHandling='place'", true},
        {"out.eml", "FileHandling='DISK'", false},
        {"out.eml", "FileHandling='disk'", false},
        {"out.mht", "", false},
        {"export.mht", "FileHandling='DISK'", false},
        {"export.mht", "FileHandling='Place'", true},
        {"message", "FileHandling='PLACE'", true},
    };
    for (const Case& c : cases) {
        mime_options o;
        ReadMimeOptions(c.options, 0, &o);
        EXPECT_EQ(MimeEmbedAttachments(c.target, o), c.embed) << c.target << " " << c.options;
    }
}

// Both slash kinds end a directory, whatever the platform. A path that ends in a separator has no
// file name, so the result is empty rather than the directory's name.
TEST(MimeOptions, AttachedFileNames) {
    EXPECT_EQ(AttachedFileName("C:\\dir\\report.txt"), "report.txt");
    EXPECT_EQ(AttachedFileName("/tmp/dir/report.txt"), "report.txt");
    EXPECT_EQ(AttachedFileName("report.txt"), "report.txt");
    EXPECT_EQ(AttachedFileName("dir\\"), "");
}

}  // namespace
