// The output stage on a context of its own: quoted-printable encoding,
// line wrapping, the buffer's room and the processed mark, delivery.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/status.h"
#include "platform/nls.h"
#include "render/generation_context.h"
#include "render/output_buffer.h"
#include "render/output_stage.h"
#include "render/text_runs.h"
#include "tests/support/render_records.h"

namespace {

std::string Encode(const std::string& text, bool toFile = false) {
    output_bytes out{nullptr, 0, 0};
    EXPECT_EQ(EncodeQuotedPrintable(text.data(), text.size(), toFile, nullptr, &out), NOERROR);
    std::string result(out.data ? out.data : "", out.length);
    OutputBytesFree(&out);
    return result;
}

std::string Wrap(const std::string& text, WORD length, bool qp, bool crlf = true, bool nul = false) {
    output_bytes out{nullptr, 0, 0};
    wrap_settings settings{length, qp, crlf, nul, false};
    EXPECT_EQ(WrapOutputLines(text.data(), text.size(), settings, &out), NOERROR);
    std::string result(out.data ? out.data : "", out.length);
    OutputBytesFree(&out);
    return result;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Everything written to file, which is closed.
std::string TakeFile(FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string written;
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) written.append(block, n);
    std::fclose(file);
    return written;
}

// Quoted-printable decoding as RFC 2045 has it: "=" at a line end joins
// the lines.
std::string DecodeQP(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out += text[i];
        } else if (text.compare(i + 1, 2, "\r\n") == 0) {
            i += 2;
        } else if (i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
    }
    return out;
}

TEST(QuotedPrintable, EncodesEachKindOfByte) {
    struct Case {
        std::string in;
        bool toFile;
        std::string out;
    } cases[] = {
        {"a=b", false, "a=3Db"},
        {"\t x~", false, "\t x~"},
        {std::string("\x0B", 1), false, "=0B"},
        {std::string("a\0b", 3), false, "a=0D=0Ab"},
        {std::string("a\0b", 3), true, "a=0Ab"},
        {"\x7F", false, "=7F"},
        {"\xE9", false, "=E9"},
        // A multi-byte character: one escape per byte, each followed by a
        // place to break.
        {"\x14\x20\xAC", false, std::string("=14\0=20\0=AC\0", 12)},
    };
    for (const Case& c : cases) EXPECT_EQ(Encode(c.in, c.toFile), c.out) << c.in;
}

TEST(Wrapping, BreaksWithoutQuotedPrintableAsTheTextAllows) {
    // Text without blanks or tags is one word: one line, however long.
    EXPECT_EQ(Wrap(std::string(50, 'x'), 20, false), std::string(50, 'x') + "\r\n");
    // A closing tag followed by an opening tag breaks after the ">" where a
    // blank stands beside it.
    const std::string tags = "<b>aaaaaaaaaa </b><i>bbbbbbbbbbbbbbbbbbbb</i>";
    const std::vector<std::string> lines = Lines(Wrap(tags, 20, false));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "<b>aaaaaaaaaa </b>");
    std::string joined;
    for (const std::string& line : lines) joined += line;
    EXPECT_EQ(joined, tags);
    // NUL line ends: every LF becomes a NUL.
    EXPECT_EQ(Wrap("ab\ncd", 20, false, false, true), std::string("ab\0cd\0", 6));
}

TEST(Wrapping, QuotedPrintableLinesStayWithinTheirLengthAndDecodeBack) {
    // Long words, long tags with blanks inside, escapes and multi-byte
    // characters: every line within L, soft breaks and "=20=" counted.
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "<span style=\"color: red; font-family: a b c d e f g\">word=" + std::to_string(i) + " ";
        text += std::string(90 + i, 'x');
        text += "\xE9\x14\x20\xAC ";
        text += "</span> ";
    }
    for (WORD length : {WORD(20), WORD(40), WORD(76)}) {
        const std::string encoded = Encode(text);
        const std::string wrapped = Wrap(encoded, length, true);
        for (const std::string& line : Lines(wrapped)) {
            EXPECT_LE(line.size(), length) << line;
            EXPECT_EQ(line.find('\0'), std::string::npos);
        }
        // Apart from the line ends placed before a blank, decoding gives the text.
        std::string decoded = DecodeQP(wrapped);
        std::string unbroken;
        for (size_t i = 0; i < decoded.size(); ++i) {
            if (decoded.compare(i, 3, "\r\n ") == 0) {
                i += 1;
                continue;
            }
            unbroken += decoded[i];
        }
        if (unbroken.size() >= 2 && unbroken.compare(unbroken.size() - 2, 2, "\r\n") == 0) unbroken.resize(unbroken.size() - 2);
        EXPECT_EQ(unbroken, text) << "L=" << length;
    }
}

TEST(Wrapping, QuotedPrintableHardBreakKeepsEscapesWhole) {
    const std::string encoded = Encode(std::string(60, '='));  // "=3D" sixty times, no break places
    const std::vector<std::string> lines = Lines(Wrap(encoded, 20, true));
    ASSERT_GT(lines.size(), 1u);
    for (const std::string& line : lines) {
        ASSERT_FALSE(line.empty());
        EXPECT_LE(line.size(), 20u);
        EXPECT_EQ(line.back(), '=');
        EXPECT_EQ((line.size() - 1) % 3, 0u) << line;  // whole escapes, then the soft break
    }
}

TEST(Wrapping, QuotedPrintableLineEndingInABlank) {
    // A blank after a tag is a place to break that keeps the blank.
    const std::vector<std::string> lines =
        Lines(Wrap(Encode("<b>aaaa</b> <i>bbbb</i> <u>cccc</u> <s>dddd</s>"), 16, true));
    bool sawBlankEscape = false;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 16u);
        EXPECT_NE(line.back(), ' ');
        if (line.size() >= 4 && line.compare(line.size() - 4, 4, "=20=") == 0) sawBlankEscape = true;
    }
    EXPECT_TRUE(sawBlankEscape);
}

// A zeroed context over a buffer of the given size with a guard after it.
class StageContext : public ::testing::Test {
protected:
    void Attach(DWORD size) {
        storage_.assign(size + 16, '#');
        context_.reset(new html_generation_context());
        AttachOutputBuffer(context_.get(), storage_.data(), size);
    }
    void ExpectGuardIntact(DWORD size) {
        for (DWORD i = size; i < size + 16; ++i) ASSERT_EQ(storage_[i], '#') << "overrun at " << i;
    }
    std::string Held() const { return std::string(context_->buffer, context_->buffer_used); }

    std::vector<char> storage_;
    std::unique_ptr<html_generation_context> context_;
};

TEST_F(StageContext, NothingTakesMoreTextGives263WithoutOverrun) {
    Attach(100);
    const std::string text(150, 'a');
    EXPECT_EQ(AppendOutput(context_.get(), text.data(), static_cast<DWORD>(text.size())), STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(context_->buffer_used, 99u);
    EXPECT_EQ(context_->buffer[99], 0);
    EXPECT_EQ(AppendOutputString(context_.get(), "b"), STATUS_OUT_OF_MEMORY);
    ExpectGuardIntact(100);
}

TEST_F(StageContext, KeptTextIsEncodedAndWrappedOnce) {
    Attach(1000);
    context_->encoding = ENCODING_QUOTED_PRINTABLE;
    context_->max_line_length = 76;
    context_->options1 = OPT1_CRLF_LINES;
    ASSERT_EQ(AppendOutputString(context_.get(), "a=b"), NOERROR);
    ASSERT_EQ(FlushOutput(context_.get(), 0), NOERROR);
    ASSERT_EQ(AppendOutputString(context_.get(), "c=d"), NOERROR);
    ASSERT_EQ(FlushOutput(context_.get(), 1), NOERROR);
    const std::string held = Held();
    EXPECT_EQ(held.find("=3D3D"), std::string::npos) << held;
    EXPECT_EQ(DecodeQP(held), "a=bc=d");
    EXPECT_EQ(context_->buffer_processed, context_->buffer_used);
}

TEST_F(StageContext, NulLineMarksAreKeptAndCounted) {
    Attach(1000);
    context_->max_line_length = 10;
    context_->options1 = OPT1_NUL_LINES;
    ASSERT_EQ(AppendOutputString(context_.get(), "aaaa bbbb cccc dddd"), NOERROR);
    ASSERT_EQ(FlushOutput(context_.get(), 1), NOERROR);
    ASSERT_EQ(AppendOutputString(context_.get(), "tail"), NOERROR);
    const std::string held = Held();
    EXPECT_GT(std::count(held.begin(), held.end(), '\0'), 1);
    EXPECT_EQ(held.substr(held.size() - 4), "tail");
    std::string letters;
    for (char c : held)
        if (c != '\0' && c != ' ') letters += c;
    EXPECT_EQ(letters, "aaaabbbbccccddddtail");
}

TEST_F(StageContext, CallerFileReceivesEverythingBeyondOneBuffer) {
    Attach(1000);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    context_->out_file = file;
    std::string expected;
    for (int i = 0; i < 500; ++i) {
        const std::string piece = "piece " + std::to_string(i) + " of the text; ";
        expected += piece;
        ASSERT_EQ(AppendOutputString(context_.get(), piece.c_str()), NOERROR);
    }
    ASSERT_EQ(FlushOutput(context_.get(), 0), NOERROR);
    const std::string written = TakeFile(file);
    EXPECT_EQ(written, expected);
    ExpectGuardIntact(1000);
}

TEST_F(StageContext, ACallerFileGetsNativeTextOnlyWhenWrapped) {
    const std::string text = "caf\xE9 \x14\x20\xAC";
    char native[64];
    const WORD nativeLength = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, text.data(), static_cast<WORD>(text.size()),
                                          native, sizeof native);
    ASSERT_NE(std::string(native, nativeLength), text);
    for (WORD lineLength : {WORD(0), WORD(40)}) {
        Attach(200);
        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        context_->out_file = file;
        context_->max_line_length = lineLength;
        ASSERT_EQ(AppendOutputString(context_.get(), text.c_str()), NOERROR);
        ASSERT_EQ(FlushOutput(context_.get(), 1), NOERROR);
        EXPECT_EQ(TakeFile(file), lineLength ? std::string(native, nativeLength) : text) << lineLength;
        EXPECT_EQ(context_->buffer_used, 0u);
    }
}

TEST_F(StageContext, AFailedWriteIsReported) {
    Attach(200);
    char path[] = "/tmp/render_readonly_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    FILE* file = std::fopen(path, "r");
    ASSERT_NE(file, nullptr);
    context_->out_file = file;
    ASSERT_EQ(AppendOutputString(context_.get(), "text that cannot be written"), NOERROR);
    EXPECT_NE(FlushOutput(context_.get(), 0), NOERROR);
    std::fclose(file);
    unlink(path);
}

}  // namespace

// Text that an earlier pass could not hand out (a final pass with no
// destination) goes out before the text appended after it, wrapped or not.
TEST_F(StageContext, KeptTextGoesOutBeforeNewerText) {
    for (WORD lineLength : {WORD(0), WORD(76)}) {
        Attach(1000);
        context_->max_line_length = lineLength;
        ASSERT_EQ(AppendOutputString(context_.get(), "kept text, "), NOERROR);
        ASSERT_EQ(FlushOutput(context_.get(), 1), NOERROR);
        ASSERT_EQ(Held(), "kept text, ");
        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        context_->out_file = file;
        ASSERT_EQ(AppendOutputString(context_.get(), "newer text"), NOERROR);
        // The rendering's last pass.
        ASSERT_EQ(FlushOutput(context_.get(), 1), NOERROR);
        const std::string written = TakeFile(file);
        EXPECT_EQ(written, "kept text, newer text") << lineLength;
        EXPECT_EQ(context_->buffer_used, 0u) << lineLength;
        ExpectGuardIntact(1000);
    }
}

// The escaper writes into a capacity: one byte short of the escaped text
// and its NUL, it stops with 263 and its NUL stays inside the capacity.
TEST(Escaper, NulStaysInsideACapacityOneByteShort) {
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"abcdef", "abcdef"},
        {"a<b&c", "a&lt;b&amp;c"},
        {"x\"y", "x&quot;y"},
    };
    for (const auto& c : cases) {
        renderbytes::Rendering r;
        const DWORD needed = static_cast<DWORD>(std::strlen(c.escaped)) + 1;
        for (DWORD capacity : {needed, needed - 1}) {
            std::vector<char> out(capacity + 8, '#');
            out[0] = 0;
            const STATUS status = CopyTranslatedTextToBuffer(r.context(), c.text,
                                                             static_cast<WORD>(std::strlen(c.text)), nullptr,
                                                             out.data(), capacity, 1, 0, 0);
            for (DWORD i = capacity; i < capacity + 8; ++i) ASSERT_EQ(out[i], '#') << c.text << " overrun at " << i;
            const void* nul = std::memchr(out.data(), 0, capacity);
            ASSERT_NE(nul, nullptr) << c.text << " " << capacity;
            const std::string written(out.data());
            if (capacity == needed) {
                EXPECT_EQ(status, NOERROR) << c.text;
                EXPECT_EQ(written, c.escaped);
            } else {
                EXPECT_EQ(status, STATUS_OUT_OF_MEMORY) << c.text;
                EXPECT_LT(written.size(), std::strlen(c.escaped)) << c.text;
                EXPECT_EQ(std::string(c.escaped).compare(0, written.size(), written), 0) << written;
            }
        }
    }
}

// Where a line may break after a closing tag that opens the next one
// ("tag cut") and later at a blank ("cut"), the line ends at the tag cut
// when it lies at or before the cut; at the cut when no tag cut was found.
// Without quoted-printable a ";" (an entity's end) is no cut: it may stand
// inside a word; nor is a tag's edge without a blank beside it (past other
// tags), which lies between two letters of a word in two styles: a line
// end there would show as a blank inside the word.
TEST(Wrapping, TagCutBeforeALaterCutEndsTheLine) {
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"xxxxxxx </b><i>yy zzzzzzzzzzzzzzzzzzz</i>", {"xxxxxxx </b>", "<i>yy", " zzzzzzzzzzzzzzzzzzz</i>"}},
        {"xxxxxxxx<b>yy zzzzzzzzzzzzzzzzzzz", {"xxxxxxxx<b>yy", " zzzzzzzzzzzzzzzzzzz"}},
        {"xxxxxxx </b><i>yy;zzzzzzzzzzzzzzzzzzz</i>", {"xxxxxxx </b>", "<i>", "yy;zzzzzzzzzzzzzzzzzzz</i>"}},
        {"xxxxxxx <b>yy;zzzzzzzzzzzzzzzzzzz", {"xxxxxxx ", "<b>", "yy;zzzzzzzzzzzzzzzzzzz"}},
        // The blank after the closing tag is the tag cut here.
        {"xxxxxxx</b> yy zzzzzzzzzzzzzz", {"xxxxxxx</b> ", "yy", " zzzzzzzzzzzzzz"}},
        // One word in two styles.
        {"xxxxxxxx</b><i>yy zzzzzzzzzzzzzzzzzzz</i>", {"xxxxxxxx</b><i>yy", " zzzzzzzzzzzzzzzzzzz</i>"}},
        {"xxxxxxxx</b><i>yy;zzzzzzzzzzzzzzzzzzz</i>", {"xxxxxxxx</b><i>yy;zzzzzzzzzzzzzzzzzzz</i>"}},
        {"xxxxxxxx<b>yy;zzzzzzzzzzzzzzzzzzz", {"xxxxxxxx<b>yy;zzzzzzzzzzzzzzzzzzz"}},
        {"see <b>Total</b>: <i>twelve</i> items in all", {"see <b>Total</b>: ", "<i>twelve</i> ", "items in", " all"}},
        {"<b>aaaaaaaaaa</b><i>bbbbbbbbbbbbbbbbbbbb</i>", {"<b>", "aaaaaaaaaa</b><i>bbbbbbbbbbbbbbbbbbbb</i>"}},
        // Each line is wrapped from its own start, as a pass that kept it
        // back wraps it: the closing tag the first line's look reached
        // past its end makes no tag edge of the next line's opening tag.
        {"aaaaaa </b><i>cccc</i>zzzzzz yyyy", {"aaaaaa </b>", "<i>cccc</i>zzzzzz", " yyyy"}},
        // A blank inside an attribute's value is no place for a line end.
        {"<font face=\"Times New Roman\" size='2'>some words</font>",
         {"<font face=\"Times New Roman\" size='2'>", "some", " words</font>"}},
        {"<img alt=\"a b c d e f g h i j k l m n o p q r s t u v w x y z\" src='x.gif'> z",
         {"<img ", "alt=\"a b c d e f g h i j k l m n o p q r s t u v w x y z\" ", "src='x.gif'> ", "z"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Lines(Wrap(c.text, 20, false)), c.lines) << c.text;
}

// Without quoted-printable a line end would stand inside the word: a long
// URL, a word with an entity and a 3,000-character word each stay on one
// line, which runs on to the next place that allows a break; the longest
// line is reported. Short text wraps at its blanks as it always did.
TEST(Wrapping, WithoutQuotedPrintableNoLineEndFallsInsideAWord) {
    std::string url = "http://www.example.com/";
    for (int i = 0; i < 12; ++i) url += "section" + std::to_string(i) + "/";
    url += "page.html?first=1&amp;second=2";
    const std::string word(3000, 'w');
    const std::string entity = std::string(15, 'x') + "&amp;" + std::string(15, 'y');
    const struct {
        std::string text;
        WORD length;
        std::vector<std::string> lines;
    } cases[] = {
        {"see " + url + " now", 72, {"see", " " + url, " now"}},
        {"<b>" + url + "</b>", 72, {"<b>", url + "</b>"}},
        {"then " + word + " ends", 72, {"then", " " + word, " ends"}},
        {entity + " z", 20, {entity, " z"}},
        {"one two three four five six seven eight nine ten", 20,
         {"one two three four", " five six seven", " eight nine", " ten"}},
    };
    for (const auto& c : cases) {
        output_bytes out{nullptr, 0, 0};
        wrap_settings settings{c.length, false, true, false, false};
        size_t longest = 0;
        ASSERT_EQ(WrapOutputLines(c.text.data(), c.text.size(), settings, &out, &longest), NOERROR);
        const std::string wrapped(out.data ? out.data : "", out.length);
        OutputBytesFree(&out);
        EXPECT_EQ(Lines(wrapped), c.lines) << c.text.substr(0, 60);
        size_t expected = 0;
        for (const std::string& line : c.lines) expected = std::max(expected, line.size());
        EXPECT_EQ(longest, expected) << c.text.substr(0, 60);
    }
}

// A pass keeps back the line its text ends in, which the next pass's text
// may go on: however the text is cut into passes, to a caller's file or
// kept in the buffer, what comes out is what one pass over it all writes.
// A word longer than half the buffer is written all the same (the pass
// makes room), cut at the pass's end, and the rendering's last pass keeps
// nothing.
TEST_F(StageContext, APassEndsNoLineThatTheNextPassGoesOn) {
    const char* const kMarks[] = {" ", " ", " ", "<b>", "</b>", "<br>", "&amp;",
                                  "<font face=\"Courier New\" size='2'>", "</font>",
                                  " <span style=\"font-size: 10pt; color: red\"> "};
    std::mt19937 random(11);
    auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
    for (int round = 0; round < 150; ++round) {
        // No stretch without a blank passes the 200 bytes a pass may keep.
        std::string text;
        size_t unbroken = 0;
        while (text.size() < 3000) {
            const size_t word = 1 + below(below(8) ? 12 : 150);
            text += std::string(word, static_cast<char>('a' + below(26)));
            const std::string mark = unbroken + word > 40 ? " " : kMarks[below(sizeof kMarks / sizeof *kMarks)];
            text += mark;
            unbroken = mark.back() == ' ' ? 0 : unbroken + word + mark.size();
        }
        const bool toFile = round % 2 == 0;
        output_bytes one{nullptr, 0, 0};
        ASSERT_EQ(WrapOutputLines(text.data(), text.size(), wrap_settings{40, false, true, false, toFile}, &one),
                  NOERROR);
        const std::string expected(one.data, one.length);
        OutputBytesFree(&one);
        // No line end inside an attribute's value.
        for (const char* inside : {"\n New", "\n 10pt", "\n color", "\n red"})
            ASSERT_EQ(expected.find(inside), std::string::npos) << inside << " in round " << round;

        Attach(8000);
        FILE* file = toFile ? std::tmpfile() : nullptr;
        context_->out_file = file;
        context_->max_line_length = 40;
        context_->flush_size = 400;
        context_->options1 = OPT1_CRLF_LINES;
        for (size_t at = 0; at < text.size();) {
            const size_t piece = std::min(text.size() - at, 1 + below(300));
            ASSERT_EQ(AppendOutput(context_.get(), text.data() + at, static_cast<DWORD>(piece)), NOERROR);
            ASSERT_EQ(FlushOutput(context_.get(), 0), NOERROR);
            at += piece;
        }
        ASSERT_EQ(FlushOutput(context_.get(), 1), NOERROR);
        std::string written = Held();
        if (file) {
            written += TakeFile(file);
            EXPECT_EQ(context_->buffer_used, 0u);
        }
        ASSERT_EQ(written, expected) << "round " << round;
        ExpectGuardIntact(8000);
    }

    const struct {
        const char* name;
        DWORD lastPass;
        std::string text;
        std::string written, held;  // by the pass (a file: LF line ends)
    } cases[] = {
        {"kept", 0, "aaa bbb", "", "aaa bbb"},
        {"after a break", 0, std::string(30, 'a') + " " + std::string(30, 'b'), std::string(30, 'a') + "\n",
         " " + std::string(30, 'b')},
        {"longer than half the buffer", 0, "aaa " + std::string(600, 'w'), "aaa\n " + std::string(600, 'w') + "\n",
         ""},
        {"last pass", 1, "aaa bbb", "aaa\n bbb\n", ""},
    };
    for (const auto& c : cases) {
        Attach(1000);
        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        context_->out_file = file;
        context_->max_line_length = 40;
        context_->flush_size = 400;
        context_->options1 = OPT1_CRLF_LINES;
        context_->last_pass = c.lastPass;
        ASSERT_EQ(AppendOutputString(context_.get(), c.text.c_str()), NOERROR);
        ASSERT_EQ(FlushOutput(context_.get(), 0), NOERROR);
        const std::string written = TakeFile(file);
        EXPECT_EQ(written, c.written) << c.name;
        EXPECT_EQ(Held(), c.held) << c.name;
        EXPECT_EQ(context_->buffer_processed, 0u) << c.name;
    }
}

// Lines that offer no break for thousands of bytes (a long word, short
// lines of one word ended by CR LF, words in two styles, line breaks
// between words) go on across passes, written in part without a line end:
// to a caller's file or kept in memory, with CR LF or NUL line marks,
// however the text comes in and whatever the flush size, the passes write
// what one pass over the whole text writes (in memory without its last
// line mark) and find the same longest line.
TEST_F(StageContext, LinesWithoutABreakGoOnAcrossPasses) {
    std::mt19937 random(5);
    auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const DWORD kFlushSizes[] = {80, 300, 8192};
    for (int round = 0; round < 18; ++round) {
        std::string text;
        while (text.size() < 16000) {
            const size_t count = 20 + below(200);
            switch (below(5)) {
            case 0: text += "some words in a line that wraps as usual, "; break;
            case 1: text += std::string(1000 + below(3000), static_cast<char>('a' + below(26))) + " "; break;
            case 2:
                for (size_t k = 0; k < count; ++k) text += "word" + std::to_string(k % 10) + "\r\n";
                break;
            case 3:
                for (size_t k = 0; k < count; ++k) text += "<b>S</b>tyled" + std::to_string(k % 10);
                break;
            default:
                for (size_t k = 0; k < count; ++k) text += "hello" + std::to_string(k % 10) + "<br>";
                break;
            }
        }
        const bool nul = round % 3 == 2, toFile = round % 3 == 0;
        const DWORD flush = kFlushSizes[(round / 3) % 3];
        output_bytes one{nullptr, 0, 0};
        size_t longest = 0;
        ASSERT_EQ(WrapOutputLines(text.data(), text.size(), wrap_settings{72, false, !nul, nul, toFile}, &one,
                                  &longest),
                  NOERROR);
        std::string expected(one.data, one.length);
        OutputBytesFree(&one);
        if (nul) expected.pop_back();

        Attach(65536);
        FILE* file = toFile ? std::tmpfile() : nullptr;
        context_->out_file = file;
        context_->max_line_length = 72;
        context_->flush_size = flush;
        context_->options1 = nul ? OPT1_NUL_LINES : OPT1_CRLF_LINES;
        for (size_t at = 0; at < text.size();) {
            const size_t piece = std::min<size_t>(text.size() - at, 1 + below(flush));
            ASSERT_EQ(AppendOutput(context_.get(), text.data() + at, static_cast<DWORD>(piece)), NOERROR);
            ASSERT_EQ(FlushOutput(context_.get(), 0), NOERROR);
            at += piece;
        }
        ASSERT_EQ(FlushOutput(context_.get(), 1), NOERROR);
        std::string written = Held();
        if (file) written = TakeFile(file) + written;
        size_t differs = 0;
        while (differs < written.size() && differs < expected.size() && written[differs] == expected[differs])
            ++differs;
        ASSERT_TRUE(written == expected) << "round " << round << ", at " << differs << " of " << expected.size()
                                         << ": " << expected.substr(differs > 30 ? differs - 30 : 0, 60) << "|"
                                         << written.substr(differs > 30 ? differs - 30 : 0, 60);
        EXPECT_EQ(context_->longest_line, longest) << "round " << round;
        ExpectGuardIntact(65536);
    }
}

// A rendering's passes come as its flush size says, brought on by new text
// only: with passes of 80 bytes, its file gets what one pass over the whole
// rendering writes, words of up to 1,000 bytes whole, with a bold first
// letter or without.
TEST(RenderingPasses, SmallPassesWriteWhatOnePassWrites) {
    std::vector<cdbytes::Bytes> records;
    for (int i = 0; i < 12; ++i) {
        records.push_back(cdbytes::Text("S", 0x0A000101));
        records.push_back(cdbytes::Text("entence" + std::to_string(i) + " and " +
                                        std::string(i % 2 ? 300 : 900, static_cast<char>('a' + i)) + " then "));
    }
    auto render = [&](DWORD flushSize) {
        renderbytes::Rendering r;
        FILE* file = std::tmpfile();
        EXPECT_NE(file, nullptr);
        if (!file) return std::string();
        r.context()->out_file = file;
        r.context()->max_line_length = 76;
        r.context()->flush_size = flushSize;
        r.context()->options1 |= OPT1_CRLF_LINES;
        STATUS status = 1;
        const std::string held = renderbytes::RenderStream(r, records, &status);
        EXPECT_EQ(status, NOERROR) << flushSize;
        return TakeFile(file) + held;
    };
    const std::string whole = render(0);
    ASSERT_NE(whole.find(std::string(900, 'a')), std::string::npos) << whole.substr(0, 400);
    EXPECT_EQ(render(80), whole);
}

