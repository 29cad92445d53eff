// Header fields and parameters of a MIME part as mail sends them: folded
// fields, quoted strings, RFC 2231 extended and continued parameters in
// their set, RFC 2047 encoded words; and a part's file name made safe.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mime/mime_header_params.h"
#include "mime/mime_part_attachments.h"
#include "tests/support/uconv_text.h"

namespace {

std::string FieldOf(const std::string& headers, const char* name) {
    std::string value = "<none>";
    MimeHeaderField(reinterpret_cast<const unsigned char*>(headers.data()), headers.size(), name, &value);
    return value;
}

// The rows fix what counts as the field: its whole name, in either case, at the start of a line,
// with blanks allowed before the colon. In the folded row the CR LF goes and the tab that began
// the next line stays, so "attachment;\r\n\tfilename=a.txt" becomes "attachment;\tfilename=a.txt".
TEST(MimeHeaderParams, FieldsAreFoundWholeAtTheStartOfALine) {
    const struct {
        const char* what;
        const char* headers;
        const char* value;
    } cases[] = {
        {"plain", "Content-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\n", "attachment"},
        {"case ignored", "content-DISPOSITION: attachment\r\n", "attachment"},
        {"folded", "Content-Disposition: attachment;\r\n\tfilename=a.txt\r\n", "attachment;\tfilename=a.txt"},
        {"blank before the colon", "Content-Disposition : inline\n", "inline"},
        {"not inside another field", "X-Content-Disposition: no\r\nSubject: Content-Disposition: no\r\n", "<none>"},
        {"the last line without its end", "Content-Disposition: inline", "inline"},
        {"a longer name is another field", "Content-Dispositions: no\r\n", "<none>"},
    };
    for (const auto& c : cases) {
        // The rows share one expectation, so the trace is what tells which of them failed.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FieldOf(c.headers, "Content-Disposition"), c.value);
    }
}

// An extended parameter wins over the plain one even when it comes later, and continued pieces are
// joined by number, not by position. For example, filename*0*=iso-8859-1''%FC followed by
// filename*1=".pdf" takes its set from piece 0, turns byte FC into C3 BC and adds the second piece
// as it stands. Pieces 0 and 2 without a 1 give piece 0 alone.
TEST(MimeHeaderParams, ParametersAreDecodedIntoUtf8) {
    const struct {
        const char* what;
        // The field's value alone, in the form FieldOf returns it, without the field's name or
        // line end.
        const char* value;
        const char* name;  // of the parameter
        // A literal here is split where a hex escape meets a letter that is also a hex digit:
        // "\x9fe" would be read as one escape, so the "e" of "e.txt" starts a new literal.
        const char* utf8;  // null: no such parameter
    } cases[] = {
        {"token", "attachment; filename=a.txt", "filename", "a.txt"},
        {"quoted with escapes", "attachment; filename=\"a \\\"b\\\" ; c.txt\"", "filename", "a \"b\" ; c.txt"},
        {"name case ignored", "attachment; FileName=\"a.txt\"", "filename", "a.txt"},
        {"another parameter's tail is not it", "attachment; xfilename=b; filename=a", "filename", "a"},
        {"missing", "attachment; size=3", "filename", nullptr},
        {"extended in UTF-8", "attachment; filename*=UTF-8''%E2%82%AC%20rate.txt", "filename", "\xe2\x82\xac rate.txt"},
        {"extended in Latin-1 with a language", "attachment; filename*=iso-8859-1'de'Stra%DFe.txt", "filename",
         "Stra\xc3\x9f" "e.txt"},
        {"extended before the plain one", "attachment; filename=plain.txt; filename*=''ext.txt", "filename", "ext.txt"},
        {"continued, out of order", "attachment; filename*1=\"b.txt\"; filename*0=\"a\"", "filename", "ab.txt"},
        {"continued and encoded", "attachment; filename*0*=iso-8859-1''%FC; filename*1=\".pdf\"", "filename",
         "\xc3\xbc.pdf"},
        {"continuation stops at a gap", "attachment; filename*0=a; filename*2=c", "filename", "a"},
        {"a stray percent kept", "attachment; filename*=''100%.txt", "filename", "100%.txt"},
        {"encoded word B", "attachment; filename=\"=?UTF-8?B?w6l0w6kucGRm?=\"", "filename", "\xc3\xa9t\xc3\xa9.pdf"},
        {"encoded words Q joined", "text/plain; name=\"=?iso-8859-1?Q?caf=E9_menu?= =?iso-8859-1?Q?.txt?=\"", "name",
         "caf\xc3\xa9 menu.txt"},
        {"text around an encoded word kept", "x; name=\"a =?utf-8?q?b?= c\"", "name", "a b c"},
        {"an unfinished encoded word kept", "x; name=\"=?utf-8?q?abc\"", "name", "=?utf-8?q?abc"},
        {"the boundary", "multipart/mixed;\tboundary=\"=_b 1_=\"", "boundary", "=_b 1_="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A call that reports success without writing the string fails the comparison below, since
        // no row expects this text.
        std::string utf8 = "<untouched>";
        const bool found = MimeHeaderParameter(c.value, c.name, &utf8);
        EXPECT_EQ(found, c.utf8 != nullptr);
        // For a missing parameter the result alone is checked. The null must not reach the
        // comparison, which would read it as a C string.
        if (c.utf8) {
            EXPECT_EQ(utf8, c.utf8);
        }
    }
    // The token is what stands before the first ';', with its blanks trimmed and its letters made
    // lower case.
    EXPECT_EQ(MimeHeaderToken(" Multipart/Mixed ; boundary=x"), "multipart/mixed");
}

// File names in the sets the platform's converter reads, and in those only
// iconv reads, named as mail names them, in RFC 2231 parameters and RFC 2047 words: each byte written
// %XX (and =XX), the bytes made by uconv.
TEST(MimeHeaderParams, NamesInEverySetTheConverterReads) {
    const struct {
        const char* charset;  // as the parameter names it
        // Kept apart from the mail name because the two can differ: "latin5" is ISO-8859-9 here,
        // and "ks_c_5601-1987" is made with EUC-KR.
        const char* uconv;    // uconv's name of the set
        const char* utf8;
    } cases[] = {
        {"iso-8859-2", "ISO-8859-2", "Za\u017C\u00F3\u0142\u0107.txt"},
        {"ISO_8859-7", "ISO-8859-7", "\u0391\u03BD\u03B1\u03C6\u03BF\u03C1\u03AC.pdf"},
        {"latin5", "ISO-8859-9", "\u0130\u015Fl\u0131k.doc"},
        {"KOI8-R", "KOI8-R", "\u041E\u0442\u0447\u0451\u0442.pdf"},
        {"Shift_JIS", "Shift_JIS", "\u5831\u544A\u66F8.doc"},
        {"x-euc-jp", "EUC-JP", "\u5831\u544A\u66F8.doc"},
        {"iso-2022-jp", "ISO-2022-JP", "\u5831\u544A\u66F8 a.doc"},
        {"gb2312", "GB2312", "\u62A5\u544A.xls"},
        {"ks_c_5601-1987", "EUC-KR", "\uBCF4\uACE0\uC11C.hwp"},
        {"big5", "Big5", "\u5831\u544A.txt"},
        // Sets the platform has no id for, read through iconv.
        {"windows-1254", "windows-1254", "G\u00FCnl\u00FCk \u0130\u015F.txt"},
        {"iso-8859-15", "ISO-8859-15", "\u20AC \u0153uvre \u0160.pdf"},
        {"latin-9", "ISO-8859-15", "\u20AC \u017D.pdf"},
        {"cswindows1253", "windows-1253", "\u0391\u03BD\u03B1\u03C6\u03BF\u03C1\u03AC.pdf"},
        {"windows-1255", "windows-1255", "\u05D3\u05D5\u05D7.doc"},
        {"windows-1256", "windows-1256", "\u062A\u0642\u0631\u064A\u0631.doc"},
        {"koi8-u", "KOI8-U", "\u0417\u0432\u0456\u0442.pdf"},
        {"windows-874", "windows-874", "\u0E23\u0E32\u0E22\u0E07\u0E32\u0E19.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        const std::string bytes = UconvFromUtf8(c.utf8, c.uconv);
        // Stops the whole test, not just this row: without bytes there would be no name to encode.
        ASSERT_FALSE(bytes.empty()) << kUconvHint;
        std::string percent, q;
        // The byte must be unsigned. A signed one such as EF would widen to FFFFFFEF under %02X
        // and be cut to "FFF" by the four-byte buffer, which has room for two digits and the
        // terminator.
        for (unsigned char b : bytes) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", b);
            // Even plain ASCII is escaped, so a byte that happens to be a quote, blank or
            // backslash cannot be taken for header syntax. The first letter of the KOI8-R name,
            // byte EF, becomes %EF here and =EF in the encoded word.
            percent += std::string("%") + hex;
            q += std::string("=") + hex;
        }
        std::string utf8;
        // The form is set'language'bytes; the two quotes together leave the language empty.
        ASSERT_TRUE(MimeHeaderParameter("attachment; filename*=" + std::string(c.charset) + "''" + percent, "filename",
                                        &utf8));
        EXPECT_EQ(utf8, c.utf8);
        // The same bytes as one Q encoded word inside a quoted string must give the same name, so
        // both header forms are held to one expected text.
        ASSERT_TRUE(MimeHeaderParameter("attachment; filename=\"=?" + std::string(c.charset) + "?Q?" + q + "?=\"",
                                        "filename", &utf8));
        EXPECT_EQ(utf8, c.utf8);
    }
}

// The rows expect the part after the last slash or backslash, control characters turned into "_",
// and "" when just blanks and dots are left. The four backslashes in the source are two in the
// header and one after the quoted string is read, so the name is C:\temp\win.txt before it is cut
// to win.txt. A missing or empty filename falls back to the name parameter of Content-Type,
// whichever field comes first.
TEST(MimeHeaderParams, FileNamesAreMadeSafe) {
    const struct {
        const char* headers;
        // An empty string means that the headers give no usable name.
        const char* name;
    } cases[] = {
        {"Content-Disposition: attachment; filename=\"../../etc/passwd\"\r\n", "passwd"},
        {"Content-Disposition: attachment; filename=\"C:\\\\temp\\\\win.txt\"\r\n", "win.txt"},
        {"Content-Disposition: attachment; filename=\"a\tb\x7f.txt\"\r\n", "a_b_.txt"},
        {"Content-Disposition: attachment; filename=\" ..\"\r\n", ""},
        {"Content-Disposition: attachment; filename=\"dir/\"\r\n", ""},
        {"Content-Disposition: attachment\r\nContent-Type: text/plain; name=typed.txt\r\n", "typed.txt"},
        {"Content-Disposition: attachment; filename=\"\"\r\nContent-Type: text/plain; name=typed.txt\r\n",
         "typed.txt"},
        {"Content-Type: text/plain\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        // The copy supplies the length that goes with the pointer, and it must outlive the call
        // that reads from it.
        const std::string headers = c.headers;
        EXPECT_EQ(MimePartFileName(reinterpret_cast<const unsigned char*>(headers.data()), headers.size()), c.name);
    }
}

}  // namespace
