// The HTML parser's input: the three byte sources, the decoding of each
// encoding, the rules the lexer sees the characters through, and how the
// lexer stores them.
#include "htmlimport/parser_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/status.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/tree_copy.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/note_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/uconv_text.h"

namespace {

using cdbytes::Bytes;

// The process-wide encoding is put back after each test.
class InputTest : public ::testing::Test {
protected:
    // Both values are taken before the test body runs. The block count is the base line that
    // TearDown compares with, so a test has to free each stream and lexer it makes.
    void SetUp() override {
        saved_encoding_ = InputEncoding();
        live_blocks_ = MemLiveBlockCount();
    }
    void TearDown() override {
        SetInputEncoding(saved_encoding_);
        EXPECT_EQ(live_blocks_, MemLiveBlockCount()) << "blocks of the general heap leaked";
        // An allocation failure that was armed but never reached would otherwise strike in
        // whichever test runs next.
        PlatformTestResetFailures();
    }
    int saved_encoding_ = HTML_INPUT_UTF8;
    long live_blocks_ = 0;
};

// Everything a stream gives the lexer.
struct Read {
    // Codes as ReadChar returned them. They can be larger than a byte even for raw input, where a
    // byte belonging to a group comes back as 0xF700 plus its value.
    std::vector<int> characters;
    std::string stored;  // the lexer's text
    DWORD warnings = 0;
};

// Reads the stream to its end through a lexer and frees both.
Read ReadAll(html_input_stream* in) {
    // Takes over the stream, so callers pass the result of an opening function straight in and
    // must not use it afterwards. A null stream is reported as a failure and gives an empty
    // result, which means that sources with nothing to read are expected to yield a real stream.
    Read read;
    EXPECT_NE(in, nullptr);
    if (!in) return read;
    // The lexer is tied to the stream before the first character is read, because warnings raised
    // while decoding are counted in the lexer.
    html_lexer* lexer = NewLexer(in);
    EXPECT_NE(lexer, nullptr);
    for (int c; (c = ReadChar(in)) != HTML_END_OF_STREAM;) {
        read.characters.push_back(c);
        if (lexer) {
            EXPECT_EQ(NOERROR, AddCharToLexer(lexer, static_cast<DWORD>(c)));
        }
    }
    if (lexer) {
        // The text and the warning count are copied out while the lexer still exists. The text is
        // taken by its length, as it may hold null bytes.
        read.stored.assign(reinterpret_cast<const char*>(lexer->text), lexer->length);
        read.warnings = lexer->warnings;
    }
    FreeLexer(lexer);
    FreeInputStream(in);
    return read;
}

Read ReadText(int encoding, const Bytes& bytes) {
    // The encoding has to be set before the stream is opened, since a stream keeps the one it was
    // opened with. The bytes must not be empty: a length of 0 asks for reading up to a terminating
    // null, which a byte vector does not have.
    SetInputEncoding(encoding);
    return ReadAll(OpenInputFromText(bytes.data(), static_cast<DWORD>(bytes.size())));
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char two[3];
    // The loop variable is unsigned so that a byte such as 0xE9 prints as e9; a negative char
    // would be widened and print as ffffffe9.
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// Writes the codes in hex without padding, separated by commas, so {0xE9, 0x20AC} becomes
// "e9,20ac". The decoding script's answer is compared with this same form.
std::string Codes(const std::vector<int>& characters) {
    std::string out;
    char code[16];
    for (int c : characters) {
        std::snprintf(code, sizeof code, "%x", c);
        if (!out.empty()) out += ",";
        out += code;
    }
    return out;
}

// A string made from a literal ends at the first null, so inputs that contain one are written as
// byte lists instead.
Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// One input with what is expected at two levels: the characters handed out, and the bytes the
// lexer stored for them. The two differ in UTF-8 storage, where 0xE9 is one character and two
// bytes.
struct MemoryCase {
    const char* name;
    int encoding;
    Bytes input;
    std::vector<int> characters;
    std::string stored;  // hex
    DWORD warnings;
};

TEST_F(InputTest, MemoryTextInEachEncoding) {
    // Tab stops are four columns apart: after "ab" the tab stands at column 3 and gives two
    // blanks, at column 1 it gives four. A broken UTF-8 sequence falls back to single bytes, so E4
    // 80 41 gives 0xE4, then 0x80 read as Windows-1252 (0x20AC, one warning), then A. Bytes 0x81
    // and 0x9D have no Windows-1252 character: they vanish but still count, hence three characters
    // and five warnings for five bytes.
    const MemoryCase cases[] = {
        {"a 0x01 b in UTF-8: the control character goes", HTML_INPUT_UTF8, {'a', 0x01, 'b'}, {'a', 'b'}, "6162", 0},
        // 0x01 is a group byte of platform text: b is its group's byte.
        {"a 0x01 b in raw: kept", HTML_INPUT_RAW, {'a', 0x01, 'b'}, {'a', 1, 0xF700 + 'b'}, "610162", 0},
        {"0xE9 in Latin-1", HTML_INPUT_LATIN1, {0xE9}, {0xE9}, "c3a9", 0},
        {"0xE9 in raw", HTML_INPUT_RAW, {0xE9}, {0xE9}, "e9", 0},
        {"tab at column 3", HTML_INPUT_UTF8, Of("ab\tc"), {'a', 'b', ' ', ' ', 'c'}, "61622020" "63", 0},
        {"tab at column 1", HTML_INPUT_UTF8, Of("\tc"), {' ', ' ', ' ', ' ', 'c'}, "2020202063", 0},
        {"tab in raw", HTML_INPUT_RAW, Of("a\tc"), {'a', ' ', ' ', ' ', 'c'}, "6120202063", 0},
        {"CR LF and a lone CR end lines", HTML_INPUT_UTF8, Of("a\r\nb\rc\r"), {'a', '\n', 'b', '\n', 'c', '\n'},
         "610a620a630a", 0},
        {"CR CR LF is two line ends", HTML_INPUT_LATIN1, Of("a\r\r\nb"), {'a', '\n', '\n', 'b'}, "610a0a62", 0},
        {"a control character after CR is still dropped", HTML_INPUT_UTF8, Of("a\r\x01" "b"), {'a', '\n', 'b'},
         "610a62", 0},
        {"CR in raw", HTML_INPUT_RAW, Of("a\r\x01"), {'a', '\n', 1}, "610a01", 0},
        {"ESC stays", HTML_INPUT_UTF8, {0x1B, 'A'}, {0x1B, 'A'}, "1b41", 0},
        {"NUL is not a control character here", HTML_INPUT_UTF8, {'a', 0, 'b'}, {'a', 0, 'b'}, "610062", 0},
        // UTF-8 sequences, whole and broken.
        {"two-byte sequence", HTML_INPUT_UTF8, {0xC3, 0xA9}, {0xE9}, "c3a9", 0},
        {"three-byte sequence", HTML_INPUT_UTF8, {0xE2, 0x82, 0xAC}, {0x20AC}, "e282ac", 0},
        {"four-byte sequence", HTML_INPUT_UTF8, {0xF0, 0x9F, 0x98, 0x80}, {0x1F600}, "f09f9880", 0},
        // Whole sequences libtidy refuses: one U+FFFD each, with a warning.
        {"five-byte form", HTML_INPUT_UTF8, {0xF8, 0x88, 0x80, 0x80, 0x80}, {0xFFFD}, "efbfbd", 1},
        {"six-byte form", HTML_INPUT_UTF8, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, {0xFFFD}, "efbfbd", 1},
        {"overlong '<' and '>'", HTML_INPUT_UTF8, {0xC0, 0xBC, 'b', 0xC0, 0xBE}, {0xFFFD, 'b', 0xFFFD},
         "efbfbd62efbfbd", 2},
        {"overlong 3- and 4-byte forms", HTML_INPUT_UTF8, {0xE0, 0x80, 0xBC, 0xF0, 0x8F, 0xBF, 0xBF},
         {0xFFFD, 0xFFFD}, "efbfbdefbfbd", 2},
        {"past U+10FFFF", HTML_INPUT_UTF8, {0xF4, 0x90, 0x80, 0x80}, {0xFFFD}, "efbfbd", 1},
        {"U+FFFE and U+FFFF", HTML_INPUT_UTF8, {0xEF, 0xBF, 0xBE, 0xEF, 0xBF, 0xBF}, {0xFFFD, 0xFFFD},
         "efbfbdefbfbd", 2},
        {"a surrogate and U+10FFFF pass", HTML_INPUT_UTF8, {0xED, 0xA0, 0x80, 0xF4, 0x8F, 0xBF, 0xBF},
         {0xD800, 0x10FFFF}, "eda080f48fbfbf", 0},
        {"a Latin-1 e acute before blank a keeps both", HTML_INPUT_UTF8, {0xE9, ' ', 'a'}, {0xE9, ' ', 'a'},
         "c3a92061", 0},
        {"a lead byte before a lead byte", HTML_INPUT_UTF8, {0xE4, 0xC3, 0xA9}, {0xE4, 0xE9}, "c3a4c3a9", 0},
        {"a sequence broken after one continuation byte", HTML_INPUT_UTF8, {0xE4, 0x80, 'A'},
         {0xE4, 0x20AC, 'A'}, "c3a4e282ac41", 1},
        {"a sequence cut by the end", HTML_INPUT_UTF8, {'a', 0xF1, 0x80, 0x80}, {'a', 0xF1, 0x20AC, 0x20AC},
         "61c3b1e282ace282ac", 2},
        {"a lead byte last", HTML_INPUT_UTF8, {'a', 0xC3}, {'a', 0xC3}, "61c383", 0},
        {"a broken sequence then a whole one", HTML_INPUT_UTF8, {0xF1, 0x80, 0xE2, 0x82, 0xAC},
         {0xF1, 0x20AC, 0x20AC}, "c3b1e282ace282ac", 1},
        {"a lone continuation byte", HTML_INPUT_UTF8, {0xBF, 'x'}, {0xBF, 'x'}, "c2bf78", 0},
        // 128-159 as Windows-1252.
        {"Windows-1252 in Latin-1", HTML_INPUT_LATIN1, {0x80, 0x81, 0x93, 0x9D, 0x9F}, {0x20AC, 0x201C, 0x178},
         "e282ace2809cc5b8", 5},
        {"Windows-1252 from UTF-8", HTML_INPUT_UTF8, {0xC2, 0x93}, {0x201C}, "e2809c", 1},
        {"high bytes in ASCII", HTML_INPUT_ASCII, {0x93, 0xE9}, {0x201C, 0xE9}, "e2809cc3a9", 1},
        {"raw keeps 128-159", HTML_INPUT_RAW, {0x93}, {0x93}, "93", 0},
        {"Mac Roman", HTML_INPUT_MACROMAN, {0x8E, 0xDB, 0x0D, 'A', 0xF0}, {0xE9, 0x20AC, '\n', 'A', 0xF8FF},
         "c3a9e282ac0a41efa3bf", 0},
        // Bytes after ESC $ B come back with bit 7 set until ESC ( B.
        {"ISO-2022 shifts", HTML_INPUT_ISO2022, {0x1B, '$', 'B', 0x30, 0x21, 0x1B, '(', 'B', 'A'},
         {0x1B, '$', 'B', 0xB0, 0xA1, 0x1B, '(', 'B', 'A'}, "1b2442c2b0c2a11b284241", 0},
        {"ISO-2022 ESC $ ( D: a shifted control character is kept", HTML_INPUT_ISO2022, {0x1B, '$', '(', 'D', 0x30, 0x01, 0x1B, 'x', 0x30},
         {0x1B, '$', '(', 'D', 0xB0, 0x81, 0x1B, 'x', 0x30}, "1b242844c2b0c2811b7830", 0},
        {"ISO-2022 without shift", HTML_INPUT_ISO2022, {0x30, 0x93}, {0x30, 0x93}, "30c293", 0},
    };
    // Characters and stored bytes are compared as hex text, so a failure shows readable codes even
    // for control characters and nulls.
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        Read read = ReadText(c.encoding, c.input);
        EXPECT_EQ(Codes(c.characters), Codes(read.characters));
        EXPECT_EQ(c.stored, Hex(read.stored));
        EXPECT_EQ(c.warnings, read.warnings);
    }
}

// The characters a reader of markup goes by: printable ASCII and line
// ends; the bytes of a platform character must give none.
std::string MarkupCharacters(const std::vector<int>& characters) {
    // A byte inside a platform character comes back from the raw reader as 0xF700 plus its value,
    // so a '<' there is 0xF73C and falls outside the range kept here. Only a real '<' gets
    // through.
    std::string out;
    for (int c : characters)
        if ((c >= 0x20 && c < 0x7F) || c == '\n') out += static_cast<char>(c);
    return out;
}

// Platform text read raw, from memory and from a file: the bytes after a
// group byte belong to its character whatever their values, so the lexer
// meets no tab, line end, blank, '<' or '&' in them, and stores every byte
// as it came (the stored text is the converter's form of the page's text
// with its line ends and tabs as the lexer reads them). The texts come from
// the platform's converter (the Unicode group 0x14, as the MIME import
// makes a Big5 part) and from uconv's LMBCS-1 (the groups 0x10 to 0x13 of
// the East Asian sets).
TEST_F(InputTest, PlatformTextIsReadByWholeCharacters) {
    const struct {
        // In the expected stored text, CR LF and a lone CR are already one line end and a tab at
        // column 1 is four blanks. It goes through the same converter as the input, so the byte
        // forms of the two agree.
        const char* what;
        const char* utf8;
        const char* markup;  // what MarkupCharacters gives
        const char* stored;  // UTF-8
    } cases[] = {
        {"bytes 0x09, 0x0A and 0x0D in Big5 words", "<p>\u6709\u4E0A\u4E0D\u9D09\u597D</p>", "<p></p>",
         "<p>\u6709\u4E0A\u4E0D\u9D09\u597D</p>"},
        {"bytes 0x20, '<', '&' and backslash", "<p>\u5320 \u4E3C\u4E26\u4F5C</p>", "<p> </p>",
         "<p>\u5320 \u4E3C\u4E26\u4F5C</p>"},
        {"high bytes of the same values", "<b>\u2605\u5C01\u2020</b>", "<b></b>", "<b>\u2605\u5C01\u2020</b>"},
        {"a character after a line end", "a\r\n\u4E0A\n\u4E0D", "a\n\n", "a\n\u4E0A\n\u4E0D"},
        {"a character right after a lone CR", "a\r\u4E0Ab", "a\nb", "a\n\u4E0Ab"},
        {"a character after a tab", "\t\u4E09<", "    <", "    \u4E09<"},
    };
    for (const auto& c : cases) {
        for (const char* converter : {"NLS_translate", "uconv"}) {
            // Both texts in one run of the converter, a NUL between them
            // (no character of platform text holds a NUL byte).
            const std::string both = std::string(c.utf8) + '\0' + c.stored;
            // The first letter of the name is enough to choose between the two converters.
            const std::string converted = converter[0] == 'u' ? UconvFromUtf8(both, "LMBCS-1") : LmbcsFromUtf8(both);
            const size_t nul = converted.find('\0');
            // Without the separating null the conversion itself did not work, and the text could
            // not be split into input and expectation.
            ASSERT_NE(nul, std::string::npos) << kUconvHint;
            const std::string text = converted.substr(0, nul);
            SCOPED_TRACE(std::string(c.what) + ", " + converter + ": " + Hex(text));
            const Read read = ReadText(HTML_INPUT_RAW, Of(text));
            EXPECT_EQ(c.markup, MarkupCharacters(read.characters));
            EXPECT_EQ(Hex(converted.substr(nul + 1)), Hex(read.stored));
            std::FILE* file = std::tmpfile();
            ASSERT_NE(file, nullptr);
            std::fwrite(text.data(), 1, text.size(), file);
            // The file position stands at the end after writing. Without going back to the start
            // the stream would meet the end at once, and C also requires repositioning between
            // writing and reading.
            std::rewind(file);
            SetInputEncoding(HTML_INPUT_RAW);
            const Read fromFile = ReadAll(OpenInput(file));
            // The stream was freed inside ReadAll, but the file remains the caller's to close.
            std::fclose(file);
            // The file source is held to the memory source's result, which has just been checked
            // against the expected text.
            EXPECT_EQ(Codes(read.characters), Codes(fromFile.characters));
            EXPECT_EQ(Hex(read.stored), Hex(fromFile.stored));
        }
    }
}

// ReadCharFromStream is the layer below ReadChar: it decodes but applies none of the lexer's
// rules. The tab stays a tab, 0x01 is not dropped, and the 0x80 left from the broken sequence is
// not turned into 0x20AC.
TEST_F(InputTest, DecodedCharactersBeforeTheLexerRules) {
    SetInputEncoding(HTML_INPUT_UTF8);
    const Bytes bytes = {0xE9, ' ', 'a', '\t', 0x01, 0xE4, 0x80};
    html_input_stream* in = OpenInputFromText(bytes.data(), static_cast<DWORD>(bytes.size()));
    ASSERT_NE(in, nullptr);
    std::vector<int> characters;
    for (int c; (c = ReadCharFromStream(in)) != HTML_END_OF_STREAM;) characters.push_back(c);
    EXPECT_EQ(Codes({0xE9, ' ', 'a', '\t', 1, 0xE4, 0x80}), Codes(characters));
    // The end can be read again and gives the same answer.
    EXPECT_EQ(HTML_END_OF_STREAM, ReadCharFromStream(in));
    FreeInputStream(in);
}

// The column is that of the next character to be read, counted from 1. A tab is handed out as
// separate blanks, and the stream's tabs member holds how many are still owed.
TEST_F(InputTest, ColumnsLinesAndPushBack) {
    SetInputEncoding(HTML_INPUT_UTF8);
    const Bytes bytes = Of("ab\tc\nd");
    html_input_stream* in = OpenInputFromText(bytes.data(), static_cast<DWORD>(bytes.size()));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(1, in->line);
    EXPECT_EQ(1, in->column);
    EXPECT_EQ('a', ReadChar(in));
    EXPECT_EQ('b', ReadChar(in));
    EXPECT_EQ(3, in->column);
    EXPECT_EQ(' ', ReadChar(in));
    // The tab stood at column 3 and fills up to column 5. One of its two blanks has been handed
    // out, so one is owed.
    EXPECT_EQ(1, in->tabs);
    // The second blank of the tab, pushed back and read again.
    EXPECT_EQ(' ', ReadChar(in));
    EXPECT_EQ(5, in->column);
    // Pushing a character back also takes the column back by one, and reading it again restores
    // it. If the blank were expanded or counted anew, the column would drift from 5.
    UngetChar(' ', in);
    EXPECT_EQ(4, in->column);
    EXPECT_EQ(' ', ReadChar(in));
    EXPECT_EQ(5, in->column);
    EXPECT_EQ('c', ReadChar(in));
    EXPECT_EQ('\n', ReadChar(in));
    EXPECT_EQ(2, in->line);
    EXPECT_EQ(1, in->column);
    UngetChar('\n', in);
    EXPECT_EQ(1, in->line);
    EXPECT_EQ('\n', ReadChar(in));
    EXPECT_EQ(2, in->line);
    EXPECT_EQ('d', ReadChar(in));
    EXPECT_EQ(HTML_END_OF_STREAM, ReadChar(in));
    EXPECT_EQ(HTML_END_OF_STREAM, ReadChar(in));
    FreeInputStream(in);
}

// Where the stream stands for the lexer after each character.
struct Place {
    // The stream's counters as they stand once c has been read, so two ways of reading can be
    // compared by position as well as by text.
    int c, column, last_column, line;
};

// Writes each place as code@line:column/last_column, so that a mismatch can be found in the
// failure message.
std::string Show(const std::vector<Place>& places) {
    std::ostringstream out;
    for (const Place& p : places) out << p.c << '@' << p.line << ':' << p.column << '/' << p.last_column << ' ';
    return out.str();
}

// Every character with its place; runs of at most room characters are
// taken whole when room is not 0.
std::vector<Place> Places(html_input_stream* in, DWORD room) {
    std::vector<Place> places;
    for (;;) {
        if (room) {
            // The buffer sets the limit for room: a value above 8 would let a run write past its
            // end.
            BYTE run[8];
            // ReadPlainRun takes as many plain characters as it can, up to room, and returns 0
            // when the next one needs ReadChar's rules. For the earlier characters of a run no
            // place is known; they get column 0, which can't be a real column because columns
            // start at 1.
            const DWORD taken = ReadPlainRun(in, run, room);
            // The place after a run stands for its last character.
            for (DWORD i = 0; i < taken; ++i)
                places.push_back({run[i], i + 1 == taken ? in->column : 0, i + 1 == taken ? in->last_column : 0,
                                  i + 1 == taken ? in->line : 0});
            if (taken) continue;
        }
        // Reached when there is no run to take, so ReadChar deals with the one character that
        // stopped it and the loop then tries for a run again. With room 0 all the reading happens
        // here.
        const int c = ReadChar(in);
        if (c == HTML_END_OF_STREAM) return places;
        places.push_back({c, in->column, in->last_column, in->line});
    }
}

// Reading by runs is a short cut that must not be noticeable. Each input is read once through
// ReadChar alone and once with runs, and characters, lines and columns have to agree for each
// encoding, run length and source.
TEST_F(InputTest, PlainRunsReadAsReadCharReads) {
    const std::string inputs[] = {
        "ab\tc\nd", "x\r\ny\rz", "<p>caf\xC3\xA9 \x93q\x94</p>\n\n", "\x01" "a\x1B\x7F\x80" "b", "\xC3",
        "plain text only",
        // A byte that ends a run at each place of the words a run is
        // looked through by.
        [] {
            // Each of the seven stop bytes is put into eleven letters at offsets 0 to 8, which
            // covers all eight positions of an eight-byte word and the first of the next.
            std::string page;
            for (const char stop : {'\x1F', '\x7F', '\x80', '\xFF', '\t', '\n', '\x01'})
                for (int at = 0; at < 9; ++at) page += std::string("abcdefghijk").insert(at, 1, stop);
            return page;
        }(),
        // Platform text: the bytes of a character are never a run.
        LmbcsFromUtf8("<p>\u6709\u4E0A \u4E0D\r\n\u5320\u4E3C\u4E26</p>\n"),
        // Longer than a stream's read-ahead buffer: runs meet its refills.
        [] {
            // The loop goes on until the page has at least 9000 bytes. It mixes single letters,
            // markup lines and lines with a tab, a two-byte character and CR LF, so the pieces
            // have uneven lengths and the refills fall at varied points.
            std::string page;
            for (int i = 0; page.size() < 9000; ++i)
                page += i % 7 == 3 ? "caf\xC3\xA9\tline\r\n" : i % 5 == 0 ? "<p>some plain words</p>\n" : "x";
            return page;
        }(),
    };
    const int encodings[] = {HTML_INPUT_UTF8, HTML_INPUT_LATIN1, HTML_INPUT_RAW, HTML_INPUT_ISO2022,
                             HTML_INPUT_MACROMAN};
    for (const std::string& text : inputs) {
        for (int encoding : encodings) {
            // Room 1 ends a run after each character, 3 breaks it off inside a word, and 8 fills
            // the whole buffer in Places.
            for (DWORD room : {1u, 3u, 8u}) {
                for (bool file : {false, true}) {
                    SetInputEncoding(encoding);
                    std::FILE* source = file ? std::tmpfile() : nullptr;
                    if (file) {
                        ASSERT_NE(source, nullptr);
                        std::fwrite(text.data(), 1, text.size(), source);
                    }
                    // Opens the same source afresh each time. Both file streams share one file
                    // position, so the first has to be read out and freed before the second is
                    // opened.
                    auto open = [&] {
                        if (!file) return OpenInputFromText(reinterpret_cast<const BYTE*>(text.data()),
                                                            static_cast<DWORD>(text.size()));
                        std::rewind(source);
                        return OpenInput(source);
                    };
                    html_input_stream* one = open();
                    ASSERT_NE(one, nullptr);
                    std::vector<Place> expected = Places(one, 0);
                    FreeInputStream(one);
                    html_input_stream* runs = open();
                    ASSERT_NE(runs, nullptr);
                    std::vector<Place> got = Places(runs, room);
                    FreeInputStream(runs);
                    if (source) std::fclose(source);
                    // A run reports its place only after its last character.
                    ASSERT_EQ(expected.size(), got.size()) << Hex(text) << " encoding " << encoding;
                    // Fills the unknown places inside runs from the ReadChar reading and leaves
                    // the character itself alone, so the comparison still covers all characters
                    // and the place after each run. It indexes expected by got's positions, which
                    // is why the sizes are compared first.
                    for (size_t i = 0; i < got.size(); ++i)
                        if (got[i].column == 0) got[i] = {got[i].c, expected[i].column, expected[i].last_column,
                                                          expected[i].line};
                    EXPECT_EQ(Show(expected), Show(got)) << Hex(text) << " encoding " << encoding << " room " << room
                                                         << (file ? " file" : " memory");
                }
            }
        }
    }
}

TEST_F(InputTest, TextSources) {
    SetInputEncoding(HTML_INPUT_UTF8);
    // The array is seven bytes long with its own terminator. A length of 6 takes in the inner null
    // and the two letters after it, while a length of 0 stops at the inner null.
    const char text[] = "abc\0de";
    Read read = ReadAll(OpenInputFromText(reinterpret_cast<const BYTE*>(text), 0));
    EXPECT_EQ("abc", read.stored) << "length 0: up to the terminating null";
    read = ReadAll(OpenInputFromText(reinterpret_cast<const BYTE*>(text), 6));
    EXPECT_EQ(std::string("abc\0de", 6), read.stored);
    // A null text is an empty source whatever its length says. The opening function still returns
    // a stream, as ReadAll reports a null one; the same holds for the null file and the null body
    // context below.
    read = ReadAll(OpenInputFromText(nullptr, 5));
    EXPECT_TRUE(read.characters.empty());

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("x\xC3\xA9\r\n", file);
    std::rewind(file);
    read = ReadAll(OpenInput(file));
    EXPECT_EQ(Codes({'x', 0xE9, '\n'}), Codes(read.characters));
    std::fclose(file);
    read = ReadAll(OpenInput(nullptr));
    EXPECT_TRUE(read.characters.empty());
    EXPECT_TRUE(ReadAll(OpenInputFromBodyContext(nullptr, 0)).characters.empty());
}

// The return value tells whether the name was known. A refused name, the empty one or a null
// leaves the encoding in force alone.
TEST_F(InputTest, ProcessWideEncodingSwitch) {
    const struct {
        const char* name;
        int taken;
        int encoding;  // after the call, starting from UTF-8
    } cases[] = {
        {"raw", 1, HTML_INPUT_RAW},           {"ascii", 1, HTML_INPUT_ASCII},
        {"latin1", 1, HTML_INPUT_LATIN1},     {"LATIN1", 1, HTML_INPUT_LATIN1},
        {"utf8", 1, HTML_INPUT_UTF8},         {"utf-8", 1, HTML_INPUT_UTF8},
        {"iso2022", 1, HTML_INPUT_ISO2022},   {"mac", 1, HTML_INPUT_MACROMAN},
        {"iso-8859-1", 0, HTML_INPUT_UTF8},   {"", 0, HTML_INPUT_UTF8},
        {nullptr, 0, HTML_INPUT_UTF8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        // Each row starts from UTF-8, so the encoding of the row before can't pass for the result
        // of this one.
        SetInputEncoding(HTML_INPUT_UTF8);
        EXPECT_EQ(c.taken, SetInputEncodingFromName(c.name));
        EXPECT_EQ(c.encoding, InputEncoding());
    }
    // A number that is no encoding is refused, and the UTF-8 left by the last row stays.
    SetInputEncoding(42);
    EXPECT_EQ(HTML_INPUT_UTF8, InputEncoding());

    // A stream keeps the encoding it was opened with; the next stream that
    // names none takes the one left in force.
    ASSERT_EQ(1, SetInputEncodingFromName("latin1"));
    const Bytes bytes = {0xE9};
    html_input_stream* first = OpenInputFromText(bytes.data(), 1);
    ASSERT_NE(first, nullptr);
    // The switch moves to raw before the first stream has given a byte. The lexer is made even
    // later, inside ReadAll, and still stores 0xE9 as the two bytes C3 A9, so it follows its
    // stream and not the process-wide value. The second stream, opened after the switch, stores
    // the single byte.
    SetInputEncoding(HTML_INPUT_RAW);
    Read read = ReadAll(first);
    EXPECT_EQ("c3a9", Hex(read.stored));
    read = ReadAll(OpenInputFromText(bytes.data(), 1));
    EXPECT_EQ("e9", Hex(read.stored));
}

// The codes come in pairs around each change of UTF-8 length: 0x7FF is the last with two bytes and
// 0x800 the first with three, up to the six-byte form from 0x4000000. In raw mode only the low
// byte is stored, so 0x7FF gives ff and 0x800 gives 00.
TEST_F(InputTest, LexerStorage) {
    const struct {
        DWORD code;
        const char* utf8;
        const char* raw;
    } cases[] = {
        {0x41, "41", "41"},           {0x7F, "7f", "7f"},
        {0x80, "c280", "80"},         {0xE9, "c3a9", "e9"},
        {0x7FF, "dfbf", "ff"},        {0x800, "e0a080", "00"},
        {0xFFFF, "efbfbf", "ff"},     {0x10000, "f0908080", "00"},
        {0x1FFFFF, "f7bfbfbf", "ff"}, {0x200000, "f888808080", "00"},
        {0x3FFFFFF, "fbbfbfbfbf", "ff"}, {0x4000000, "fc8480808080", "00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        for (int encoding : {HTML_INPUT_UTF8, HTML_INPUT_RAW}) {
            SetInputEncoding(encoding);
            // A lexer without a stream takes the process-wide encoding, so it has to be set before
            // the lexer is made.
            html_lexer* lexer = NewLexer(nullptr);
            ASSERT_NE(lexer, nullptr);
            EXPECT_EQ(NOERROR, AddCharToLexer(lexer, c.code));
            EXPECT_EQ(encoding == HTML_INPUT_RAW ? c.raw : c.utf8,
                      Hex(std::string(reinterpret_cast<char*>(lexer->text), lexer->length)));
            FreeLexer(lexer);
        }
    }
    SetInputEncoding(HTML_INPUT_UTF8);
    html_lexer* lexer = NewLexer(nullptr);
    ASSERT_NE(lexer, nullptr);
    EXPECT_EQ(STATUS_BAD_ARGUMENT, AddCharToLexer(nullptr, 'a'));
    // The six-byte form has room for 31 bits, so 0x7FFFFFFF is the last code that could be stored
    // and this is the first that could not.
    EXPECT_EQ(STATUS_BAD_ARGUMENT, AddCharToLexer(lexer, 0x80000000u));
    std::string expected;
    // Five thousand three-byte characters make 15000 bytes, enough to show that a long text keeps
    // its earlier part as it is added to.
    for (int i = 0; i < 5000; i++) {
        ASSERT_EQ(NOERROR, AddCharToLexer(lexer, 0x20AC));
        expected += "\xE2\x82\xAC";
    }
    EXPECT_TRUE(expected == std::string(reinterpret_cast<char*>(lexer->text), lexer->length));
    // A text that cannot grow stays as it was.
    while (lexer->capacity - lexer->length >= 3) ASSERT_EQ(NOERROR, AddCharToLexer(lexer, 0x20AC));
    // Fewer than three bytes are free at this point, so the next three-byte character can't be
    // stored without a new allocation. The copy is what the text must still be after that
    // allocation fails.
    const std::string before(reinterpret_cast<char*>(lexer->text), lexer->length);
    // Arms a failure of the next allocation only. The count of failures fired proves that the
    // error came from it, and the same call made again afterwards succeeds.
    PlatformTestFailAllocation(1);
    EXPECT_EQ(STATUS_OUT_OF_MEMORY, AddCharToLexer(lexer, 0x20AC));
    EXPECT_EQ(1, PlatformTestFailuresFired());
    EXPECT_TRUE(before == std::string(reinterpret_cast<char*>(lexer->text), lexer->length));
    EXPECT_EQ(NOERROR, AddCharToLexer(lexer, 0x20AC));
    FreeLexer(lexer);
}

// Each way of opening returns null when its first allocation fails. The call with a null file
// matters most: absent input alone gives an empty stream, so a null result there means lack of
// memory. The block count in TearDown shows that nothing is left behind.
TEST_F(InputTest, OutOfMemoryWhenOpening) {
    const Bytes bytes = Of("a");
    PlatformTestFailAllocation(1);
    EXPECT_EQ(nullptr, OpenInputFromText(bytes.data(), 1));
    PlatformTestFailAllocation(1);
    EXPECT_EQ(nullptr, OpenInput(nullptr));
    // An empty list is enough, since the failure strikes before any record would be looked at.
    body_context list{};
    PlatformTestFailAllocation(1);
    EXPECT_EQ(nullptr, OpenInputFromBodyContext(&list, 0));
    PlatformTestFailAllocation(1);
    EXPECT_EQ(nullptr, NewLexer(nullptr));
    // The count adds up over all four armed failures, so each call did reach its allocation.
    EXPECT_EQ(4, PlatformTestFailuresFired());
}

// Records held in memory, from loaded items and from lists made here.
class BodyInputTest : public ItemOnNoteFixture {
protected:
    void SetUp() override {
        // The base fixture goes first, as it makes the note, item and session used here. The block
        // count is taken last, so what the fixture itself holds is not mistaken for a leak.
        ItemOnNoteFixture::SetUp();
        saved_encoding_ = InputEncoding();
        SetInputEncoding(HTML_INPUT_UTF8);
        live_blocks_ = MemLiveBlockCount();
    }
    void TearDown() override {
        // Both kinds of list are released before the block count is compared, and the base
        // fixture, whose session is needed for that, is taken down last. In tests that only build
        // a list by hand, loaded_ is still null here.
        FreeListRecords(&list_);
        DeleteBodyContext(session_, loaded_);
        EXPECT_EQ(live_blocks_, MemLiveBlockCount());
        SetInputEncoding(saved_encoding_);
        ItemOnNoteFixture::TearDown();
    }

    // Stores the records as the note's Body and loads them, with text side
    // data when textOption is 1.
    body_context* Load(const std::vector<Bytes>& records, WORD textOption) {
        Bytes value;
        for (const Bytes& record : records) cdbytes::AppendRecord(value, record);
        // The old Body item is removed first, otherwise the new value would be appended beside it
        // and its records read as well.
        NSFItemDelete(note_, "Body", 4);
        EXPECT_EQ(NOERROR, NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data(),
                                         static_cast<DWORD>(value.size())));
        // The context of an earlier Load is freed here, so its pointer and its nodes are no longer
        // valid after the next call. The fixture owns the new one.
        DeleteBodyContext(session_, loaded_);
        loaded_ = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, textOption, note_, "Body");
        EXPECT_NE(loaded_, nullptr);
        if (loaded_) {
            EXPECT_EQ(NOERROR, loaded_->status);
        }
        return loaded_;
    }

    // Appends a record to the list made here, its bytes as given.
    record_storage* Add(const Bytes& record) {
        // A word header has 0xFF as its high byte; a byte header's high byte
        // is its length.
        const WORD signature = static_cast<WORD>(record[1] == 0xFF ? 0xFF00 | record[0] : record[0]);
        // The node is as large as the bytes given, while the length written in the record's header
        // may claim something else. The record must have at least its two signature bytes.
        record_storage* node = NewListRecord(&list_, signature, static_cast<DWORD>(record.size()));
        EXPECT_NE(node, nullptr);
        std::memcpy(node->data, record.data(), record.size());
        // From here on the node belongs to the list, and TearDown frees it with the others. The
        // returned pointer is only for changing it in place.
        EXPECT_EQ(NOERROR, AppendBodyRecord(&list_, node));
        return node;
    }

    // The n-th node of a list (from 0).
    static record_storage* Node(body_context* list, int n) {
        // A null previous record asks for the first one. If the list has fewer records, the walk
        // stops and the result is null.
        record_storage* node = GetNextCDRecord(list, nullptr);
        while (node && n-- > 0) node = GetNextCDRecord(list, node);
        return node;
    }

    // The place is kept in the list and not in the stream, so a second call goes on after the
    // first instead of reading the same text again.
    static std::string ReadBody(body_context* list) {
        return ReadAll(OpenInputFromBodyContext(list, 0)).stored;
    }

    body_context* loaded_ = nullptr;
    body_context list_{};
    int saved_encoding_ = HTML_INPUT_UTF8;
    long live_blocks_ = 0;
};

// The claimed length is 8 plus the text: four bytes of record header and four of font. "bc"
// therefore claims 10.
Bytes RightToLeftText(const std::string& text) {
    Bytes payload;
    cdbytes::PutDword(payload, cdbytes::kDefaultFont);
    payload.insert(payload.end(), text.begin(), text.end());
    return cdbytes::WordRecordClaiming(0xFFE4, static_cast<uint16_t>(8 + text.size()), payload);
}

// A PARAGRAPH record reads as one blank, except when it is the first record to be read, which
// gives none. Two leading ones therefore give one blank, and two between "ab" and "c" give two.
// Records that hold no text are passed over without leaving a blank, and a UTF-8 sequence may
// begin in one record and end in the next.
TEST_F(BodyInputTest, TextRecordsOfALoadedItem) {
    using namespace cdbytes;
    const struct {
        const char* name;
        std::vector<Bytes> records;
        std::string text;
    } cases[] = {
        {"ab, PARAGRAPH, PARAGRAPH, c",
         {PabDefinition(1), PabReference(1), Text("ab"), Paragraph(), Paragraph(), Text("c")},
         "ab  c"},
        {"a leading PARAGRAPH gives no blank",
         {PabDefinition(1), Paragraph(), PabReference(1), Text("x"), Paragraph(), PabReference(1), Text("y")},
         "x y"},
        {"two leading PARAGRAPHs give one blank", {Paragraph(), Paragraph(), Text("x")}, " x"},
        {"other records between are skipped",
         {Text("a"), PabReference(1), HorizontalRule(), Text("b"), Paragraph(), PabReference(1), Begin(1), End(1),
          Text("c"), Paragraph()},
         "ab c "},
        {"right-to-left text", {Text("a"), RightToLeftText("bc")}, "abc"},
        {"a header-only text record holds no text", {Text(""), Paragraph(), Text("z")}, "z"},
        {"nothing to read", {PabDefinition(1), PabReference(1), Text("")}, ""},
        {"UTF-8 across two records", {Text("\xC3"), Text("\xA9")}, "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        // The text must be the same whether the records were loaded with text side data or not.
        for (WORD textOption : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (textOption ? ", side data" : ", no side data"));
            body_context* list = Load(c.records, textOption);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(c.text, ReadBody(list));
        }
    }
}

// The nodes are 0 definition, 1 PARAGRAPH, 2 reference, 3 "ab", 4 and 5 PARAGRAPH, 6 "c". The
// list's current_record and text_position show after each character how far the reading has come.
TEST_F(BodyInputTest, PlaceKeptInTheBodyContext) {
    using namespace cdbytes;
    body_context* list =
        Load({PabDefinition(1), Paragraph(), PabReference(1), Text("ab"), Paragraph(), Paragraph(), Text("c")}, 1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(nullptr, list->current_record) << "zero when made";
    EXPECT_EQ(0u, list->text_position);
    record_storage* leading = Node(list, 1);
    record_storage* ab = Node(list, 3);
    record_storage* second = Node(list, 5);
    record_storage* c = Node(list, 6);

    // The 7 has no meaning to the reading; it is only checked that the stream keeps the value.
    html_input_stream* in = OpenInputFromBodyContext(list, 7);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(7u, in->companion);
    // Opening alone already moves onto the first readable record. A PARAGRAPH found there counts
    // as the starting place and not as something read, which is why it gives no blank.
    EXPECT_EQ(leading, list->current_record) << "stands on the leading PARAGRAPH";
    EXPECT_EQ(0u, list->text_position);
    EXPECT_EQ('a', ReadChar(in));
    EXPECT_EQ(ab, list->current_record);
    // Counts the bytes already taken from the current text record. It goes back to 0 when the
    // reading moves to another record, as the PARAGRAPH below shows.
    EXPECT_EQ(1u, list->text_position);
    EXPECT_EQ('b', ReadChar(in));
    EXPECT_EQ(ab, list->current_record);
    EXPECT_EQ(2u, list->text_position);
    EXPECT_EQ(' ', ReadChar(in));
    EXPECT_EQ(Node(list, 4), list->current_record);
    EXPECT_EQ(0u, list->text_position);
    EXPECT_EQ(' ', ReadChar(in));
    EXPECT_EQ(second, list->current_record);
    EXPECT_EQ('c', ReadChar(in));
    EXPECT_EQ(HTML_END_OF_STREAM, ReadChar(in));
    // The end does not clear the place: it remains on the last record with its one byte taken, and
    // that is what makes the next stream find nothing.
    EXPECT_EQ(c, list->current_record);
    EXPECT_EQ(1u, list->text_position);
    FreeInputStream(in);

    // A new stream goes on after the current record: nothing is left.
    EXPECT_EQ("", ReadBody(list));
    // From the text record ab, the next PARAGRAPH is where it stands.
    list->current_record = ab;
    // The expected text lacks "b", so a new stream begins after the current record even if that
    // was only half read. PARAGRAPH 4 then becomes the silent starting place, and only PARAGRAPH 5
    // gives a blank before "c".
    list->text_position = 1;
    EXPECT_EQ(" c", ReadBody(list));
    // Only the record is cleared by hand. The position left from the last reading does no harm,
    // since "ab" comes back whole.
    list->current_record = nullptr;
    EXPECT_EQ("ab  c", ReadBody(list));

    // Freeing the records forgets the place, and a load into the same
    // context starts before the first record again.
    ASSERT_EQ(NOERROR, ReleaseItemsRecords(session_, list));
    EXPECT_EQ(nullptr, list->current_record);
    EXPECT_EQ(0u, list->text_position);
    // Passing the emptied context in makes the load fill it and return that same pointer instead
    // of a new one.
    ASSERT_EQ(list, StoreItemsAndRecords(item_, 0, 0, list, 0, 1, note_, "Body"));
    EXPECT_EQ("ab  c", ReadBody(list));
}

// A text record has eight bytes before its text: four of header and four of font. Records that
// claim 6, 4 or 7 bytes have no text, and taking 8 from such a length must not wrap round to a
// huge one. The only blank in "a b" comes from the PARAGRAPH.
TEST_F(BodyInputTest, TextRecordsShorterThanTheirHeader) {
    using namespace cdbytes;
    // A TEXT record that claims 6 bytes: only part of the header.
    Add(WordRecordClaiming(0xFF85, 6, {0x01, 0x00}));
    Add(Text("a"));
    Add(WordRecordClaiming(0xFFE4, 4, {}));
    Add(Paragraph());
    Add(WordRecordClaiming(0xFF85, 7, {0x01, 0x00, 0x00}));
    Add(Text("b"));
    EXPECT_EQ("a b", ReadBody(&list_));
}

// Platform text of the records read raw: a character is read whole, and a
// record that ends inside one (a damaged record) ends it, so the blank of
// the PARAGRAPH after it is a blank.
TEST_F(BodyInputTest, PlatformTextOfTheRecords) {
    using namespace cdbytes;
    SetInputEncoding(HTML_INPUT_RAW);
    const std::string words = LmbcsFromUtf8("\u6709\u4E0A<");
    // Each of the two characters takes three bytes, a group byte and two more, and '<' takes one,
    // which makes 7. The length is checked because the next record is cut at a fixed place inside
    // the first character.
    ASSERT_EQ(7u, words.size());
    Add(Text(words));
    // The group byte and only one of the two bytes that belong to it.
    Add(Text(words.substr(0, 2)));
    Add(Paragraph());
    Add(Text("b"));
    const Read read = ReadAll(OpenInputFromBodyContext(&list_, 0));
    // If the cut character reached into the next record, it would swallow the PARAGRAPH's blank as
    // its missing byte and the result would be "<b". The stored bytes include the cut character as
    // far as it goes.
    EXPECT_EQ("< b", MarkupCharacters(read.characters));
    EXPECT_EQ(Hex(words + words.substr(0, 2) + " b"), Hex(read.stored));
}

// Where a node has side data, that is read in place of the record's own bytes. The character
// references pass through as they are written, since resolving them is not the stream's work.
TEST_F(BodyInputTest, SideDataTextComesFirst) {
    using namespace cdbytes;
    record_storage* node = Add(Text("\xE9t\xE9"));
    record_text_info* info = new record_text_info();
    const char reference[] = "&#233;t&#233;";
    info->text = new char[sizeof reference];
    std::memcpy(info->text, reference, sizeof reference);
    // The length leaves out the terminating null: 13 characters in an array of 14.
    info->length = static_cast<WORD>(sizeof reference - 1);
    node->side_data = info;
    // Marks the text as belonging to the side data, so it goes when the list's records are freed.
    node->flags = static_cast<WORD>(node->flags | RECORD_SIDE_OWNS_TEXT);
    record_storage* empty = Add(Text("x"));
    // Side data without a text still stands in for the record, so the "x" is not read. Only the
    // last record, which has no side data, is read from its own bytes.
    record_text_info* none = new record_text_info();
    empty->side_data = none;  // no text: the node gives nothing
    Add(Text("y"));
    EXPECT_EQ("&#233;t&#233;y", ReadBody(&list_));
}

// Python's codecs on random bytes, through the file and the memory sources.
class DecodingCheck : public InputTest {
protected:
    ScratchDataDir dir_;

    // The shell's own lookup is asked and its output thrown away, as only the exit status matters.
    static bool PythonPresent() { return std::system("command -v python3 >/dev/null 2>&1") == 0; }

    // A line end closes a line and does not start another, so output that ends in one gives no
    // extra empty line. Empty lines in between are kept and count as answers.
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::stringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The same file is overwritten each time, so a path from an earlier call leads to the newest
    // bytes. Compare has to run before the next Write.
    std::string Write(const Bytes& bytes) {
        const std::string path = dir_.File("input.bin");
        std::FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (!file) return path;
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    }

    // Compares both sources over the file with the model's answer.
    void Compare(int encoding, const char* name, const std::string& path) {
        // Starts at a value that is not success, so a command that never ran can't pass for one
        // that did.
        int status = -1;
        const std::vector<std::string> expected = Lines(RunCommand(
            "python3 " DOVRA_SOURCE_DIR "/tests/htmlimport/decoding_check.py decode " + std::string(name) + " " + path,
            &status));
        ASSERT_EQ(0, status) << "python3 is needed: scripts/install-deps";
        // The script answers in three lines: the number of warnings, the character codes and the
        // stored bytes in hex. A failed assertion leaves only this function, and the calling test
        // goes on.
        ASSERT_EQ(3u, expected.size());
        while (expected.size() < 3) return;

        SetInputEncoding(encoding);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        Read fromFile = ReadAll(OpenInput(file));
        std::fclose(file);
        EXPECT_EQ(expected[0], std::to_string(fromFile.warnings));
        EXPECT_EQ(expected[1], Codes(fromFile.characters));
        EXPECT_EQ(expected[2], Hex(fromFile.stored));

        std::FILE* again = std::fopen(path.c_str(), "rb");
        ASSERT_NE(again, nullptr);
        Bytes bytes;
        // The result of fgetc is held in an int, because in a char the byte 0xFF could not be told
        // from the end of the file.
        for (int c; (c = std::fgetc(again)) != EOF;) bytes.push_back(static_cast<BYTE>(c));
        std::fclose(again);
        Read fromText = ReadText(encoding, bytes);
        // The memory source is compared with the file source and not with the script, so a
        // difference here points to the source and not to the decoding.
        EXPECT_EQ(Codes(fromFile.characters), Codes(fromText.characters));
        EXPECT_EQ(fromFile.warnings, fromText.warnings);
    }
};

// The C++ standard fixes the sequence that mt19937 gives for a seed, so each seed stands for the
// same bytes on every machine and a failure can be repeated.
Bytes RandomBytes(unsigned seed, size_t count) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (BYTE& b : bytes) b = static_cast<BYTE>(random() & 0xFF);
    return bytes;
}

TEST_F(DecodingCheck, Latin1AndMacRomanAgainstPythonCodecs) {
    ASSERT_TRUE(PythonPresent()) << "python3 is needed: scripts/install-deps";
    for (unsigned seed = 1; seed <= 3; seed++) {
        SCOPED_TRACE(seed);
        const std::string path = Write(RandomBytes(seed, 3000));
        Compare(HTML_INPUT_LATIN1, "latin1", path);
        Compare(HTML_INPUT_MACROMAN, "mac", path);
    }
    // Every byte once.
    Bytes all;
    // Random data may miss a value, and this covers the whole byte range. The counter is an int
    // because a BYTE could never reach 256.
    for (int b = 0; b < 256; b++) all.push_back(static_cast<BYTE>(b));
    const std::string path = Write(all);
    Compare(HTML_INPUT_LATIN1, "latin1", path);
    Compare(HTML_INPUT_MACROMAN, "mac", path);
}

TEST_F(DecodingCheck, ValidUtf8ComesBackUnchanged) {
    ASSERT_TRUE(PythonPresent()) << "python3 is needed: scripts/install-deps";
    for (int seed = 1; seed <= 3; seed++) {
        SCOPED_TRACE(seed);
        const std::string path = dir_.File("valid.txt");
        int status = -1;
        // The script writes valid text to the path and prints its character codes as one line, so
        // the expectation comes from Python and not from the reader under test.
        const std::vector<std::string> codes =
            Lines(RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/htmlimport/decoding_check.py utf8 " +
                                 std::to_string(seed) + " 2000 " + path,
                             &status));
        ASSERT_EQ(0, status) << "python3 is needed: scripts/install-deps";
        ASSERT_EQ(1u, codes.size());
        SetInputEncoding(HTML_INPUT_UTF8);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        Read read = ReadAll(OpenInput(file));
        // The stream has read to the end of the file, so it has to be rewound before the bytes are
        // fetched for comparison.
        std::rewind(file);
        std::string bytes;
        for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
        std::fclose(file);
        EXPECT_EQ(codes[0], Codes(read.characters));
        EXPECT_EQ(0u, read.warnings);
        EXPECT_EQ(Hex(bytes), Hex(read.stored)) << "stored as the same UTF-8";
    }
}

// Random mixes of whole and broken sequences. Lead bytes whose sequences
// Python refuses for reasons other than their shape (overlong forms,
// surrogates, past U+10FFFF: C0, C1, E0, ED, F0, F4-FF) are left out here;
// the memory text cases take them.
TEST_F(DecodingCheck, InvalidUtf8ByteByByte) {
    ASSERT_TRUE(PythonPresent()) << "python3 is needed: scripts/install-deps";
    // The pool holds 128 ASCII bytes once, the 64 continuation bytes twice (128 entries) and 47
    // lead bytes three times (141 entries). About a third of each kind makes whole, broken and
    // stray sequences all turn up often, which evenly drawn bytes would do less well.
    std::vector<BYTE> pool;
    for (int b = 0; b < 0x80; b++) pool.push_back(static_cast<BYTE>(b));
    for (int round = 0; round < 2; round++)
        for (int b = 0x80; b < 0xC0; b++) pool.push_back(static_cast<BYTE>(b));
    for (int b = 0xC2; b < 0xF4; b++)
        if (b != 0xE0 && b != 0xED && b != 0xF0)
            for (int round = 0; round < 3; round++) pool.push_back(static_cast<BYTE>(b));
    for (unsigned seed = 1; seed <= 4; seed++) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        Bytes bytes(3000);
        // The draw is by position in the pool, so a byte that was entered three times comes up
        // three times as often.
        for (BYTE& b : bytes) b = pool[random() % pool.size()];
        Compare(HTML_INPUT_UTF8, "utf8", Write(bytes));
    }
}

}  // namespace
