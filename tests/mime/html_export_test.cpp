// Saving an item as HTML: into a file, into a text item of the note (one
// text record, or wrapped in pass-thru records), into a new rich text item
// that receives the source line by line; the item's own export through a
// CD file; the entries that do nothing but answer. A failing save leaves
// the note as it was, with the failure and extended error 20014 in the
// item. Documents are checked against the W3C DTDs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/item_internal.h"
#include "core/session.h"
#include "core/status.h"
#include "generation/retrieval.h"
#include "mime/html_export.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/settings.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/dtd_check.h"
#include "tests/support/message_capture.h"
#include "tests/support/mime_writer_fixture.h"

namespace {

using cdbytes::Bytes;

struct StoredValue {
    WORD type;
    std::string bytes;  // without the type word
};

WORD Word(const std::string& bytes, size_t at) {
    return static_cast<WORD>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// An 8-byte pass-thru begin or end record.
std::string PassthruRecord(WORD signature) {
    std::string out(8, '\0');
    out[0] = static_cast<char>(signature & 0xFF);
    out[1] = static_cast<char>(signature >> 8);
    out[2] = 8;
    return out;
}

// A text record of the default font (face 1, plain, colour 0, 10 point)
// holding text, padded to even length.
std::string TextRecord(const std::string& text) {
    const size_t length = 8 + text.size();
    std::string out = {'\x85', '\xFF', static_cast<char>(length & 0xFF), static_cast<char>(length >> 8),
                       '\x01', '\0', '\0', '\x0A'};
    out += text;
    if (length & 1) out += '\0';
    return out;
}

class HtmlExportTest : public MimeWriterFixture {
protected:
    void TearDown() override {
        OSSetEnvironmentVariable("ZarnEditDebug", nullptr);
        MimeWriterFixture::TearDown();
    }

    // ConvertToHTML; the item's last status.
    WORD ConvertHtml(const char* target, const std::string& options, const char* flavour = "HTML") {
        std::string copy = options;
        std::vector<char> format(flavour, flavour + std::strlen(flavour) + 1);
        item_->ConvertToHTML(const_cast<char*>(target), format.data(), &copy[0], 0, nullptr);
        return item_->last_status;
    }
    WORD ExportHtml(const std::string& path, const std::string& options, const char* flavour = "HTML") {
        std::string copy = options;
        std::string target = path;
        std::vector<char> format(flavour, flavour + std::strlen(flavour) + 1);
        item_->ExportToHTML(target.empty() ? nullptr : &target[0], format.data(), &copy[0], 0, nullptr);
        return item_->last_status;
    }

    std::vector<StoredValue> Values(const char* name) {
        struct Scan {
            std::string name;
            std::vector<StoredValue> values;
        } scan{name, {}};
        NSFItemScan(
            note_,
            [](WORD, WORD, char* itemName, WORD nameLength, void* value, DWORD length, void* parameter) -> STATUS {
                Scan* s = static_cast<Scan*>(parameter);
                if (std::string(itemName, nameLength) != s->name || length < 2) return NOERROR;
                const char* bytes = static_cast<const char*>(value);
                s->values.push_back({Word(std::string(bytes, 2), 0), std::string(bytes + 2, length - 2)});
                return NOERROR;
            },
            &scan);
        return scan.values;
    }

    // The HTML of a one-record text item.
    std::string TextItemHtml(const char* name) {
        const std::vector<StoredValue> values = Values(name);
        if (values.size() != 1 || values[0].bytes.size() < 8) {
            ADD_FAILURE() << name << " is not one text record";
            return "";
        }
        const std::string& v = values[0].bytes;
        EXPECT_EQ(values[0].type, TYPE_COMPOSITE);
        EXPECT_EQ(Word(v, 0), 0xFF85);
        const WORD length = Word(v, 2);
        EXPECT_EQ(v.size(), length + (length & 1u));
        return v.substr(8, length - 8);
    }

    std::string AllText(const char* name) {
        char* text = nullptr;
        DWORD length = 0;
        EXPECT_EQ(RetrieveAllText(note_, name, &text, &length, 0, RETRIEVE_TEXT), NOERROR);
        std::string out = text ? std::string(text, length) : "";
        delete[] text;
        return out;
    }

    // A body of one paragraph whose text is count letters, in text records
    // of at most 30,000 bytes spread over two values.
    void LongBody(size_t count) {
        const size_t first = count / 2;
        Bytes one = cdbytes::Records({cdbytes::PabDefinition(1), cdbytes::Paragraph(), cdbytes::PabReference(1)});
        for (size_t done = 0; done < first; done += 30000)
            cdbytes::AppendRecord(one, cdbytes::Text(std::string(std::min<size_t>(30000, first - done), 'a')));
        Bytes two;
        for (size_t done = first; done < count; done += 30000)
            cdbytes::AppendRecord(two, cdbytes::Text(std::string(std::min<size_t>(30000, count - done), 'a')));
        NSFItemDelete(note_, "Body", 4);
        AppendBody("Body", one);
        AppendBody("Body", two);
        Connect();
    }
};

// With no target the file is export.htm in the working directory; the
// XHTML and HTML documents of a file and of a text item validate.
TEST_F(HtmlExportTest, DocumentsValidate) {
    ASSERT_TRUE(dtdcheck::HaveCheckers()) << "checkers" << dtdcheck::kInstallHint;
    const Bytes body = cdbytes::Records({cdbytes::PabDefinition(1), cdbytes::Paragraph(), cdbytes::PabReference(1),
                                         cdbytes::Text("Hello & <world>"), cdbytes::Paragraph(),
                                         cdbytes::Text("Second paragraph")});
    AppendBody("Body", body);
    Connect();

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    const WORD status = ExportHtml("", "");
    EXPECT_EQ(chdir(cwd), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(item_->extended_error, 0);
    const std::string html = ReadFile(dir_.File("export.htm"));
    EXPECT_NE(html.find("Second paragraph"), std::string::npos) << html;
    EXPECT_EQ(dtdcheck::Onsgmls(html), "") << html;

    EXPECT_EQ(ExportHtml(dir_.File("page.xhtml"), "", "xhtml"), 0);
    const std::string xhtml = ReadFile(dir_.File("page.xhtml"));
    EXPECT_EQ(dtdcheck::Xmllint(xhtml), "") << xhtml;

    // The text item holds the same document as the file.
    EXPECT_EQ(ConvertHtml("HtmlSource", "CreateRTItem=No PassthruHTML=No"), 0);
    EXPECT_EQ(TextItemHtml("HtmlSource"), html);
    EXPECT_EQ(ConvertHtml("XhtmlSource", "CreateRTItem=No PassthruHTML=No", "xhtml"), 0);
    const std::string stored = TextItemHtml("XhtmlSource");
    EXPECT_EQ(stored, xhtml);
    EXPECT_EQ(dtdcheck::Xmllint(stored), "") << stored;
}

// Without PassthruHTML=No the text record stands between an HTMLBEGIN and
// an HTMLEND, byte for byte.
TEST_F(HtmlExportTest, PassthruValueWrapsTheText) {
    AppendBody("Body", TextBody("Hello"));
    Connect();
    ASSERT_EQ(ConvertHtml("Plain", "CreateRTItem=No PassthruHTML=No"), 0);
    const std::string html = TextItemHtml("Plain");
    ASSERT_NE(html.find("Hello"), std::string::npos);
    for (const char* options : {"CreateRTItem=No", "CreateRTItem=No PassthruHTML=Yes", "CreateRTItem=no"}) {
        SCOPED_TRACE(options);
        NSFItemDelete(note_, "Wrapped", 7);
        ASSERT_EQ(ConvertHtml("Wrapped", options), 0);
        const std::vector<StoredValue> values = Values("Wrapped");
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].type, TYPE_COMPOSITE);
        EXPECT_EQ(values[0].bytes, PassthruRecord(0xFFCC) + TextRecord(html) + PassthruRecord(0xFFCD));
    }
}

// The rendered text may fill the 65,406-byte work block up to the
// pass-thru value's last byte: 65,380 and 65,381 bytes of text are stored
// whole (the second with its pad byte ending where the block ends), 65,382
// and 65,385 give 263 with nothing appended and the target's old value back.
TEST_F(HtmlExportTest, TextPastTheRoomOfTheValueIsRefused) {
    constexpr size_t kBlock = 65406;
    constexpr size_t kRoom = kBlock - 16 - 1 - 8;
    // How much the document adds to the body's letters.
    LongBody(4);
    ASSERT_EQ(ConvertHtml("Probe", "CreateRTItem=No PassthruHTML=No"), 0);
    const size_t frame = TextItemHtml("Probe").size() - 4;

    for (size_t length : {kRoom - 1, kRoom}) {
        SCOPED_TRACE(length);
        LongBody(length - frame);
        NSFItemDelete(note_, "Html", 4);
        ASSERT_EQ(ConvertHtml("Html", "CreateRTItem=No"), 0);
        std::vector<StoredValue> values = Values("Html");
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].bytes.size(), 8 + 8 + length + (length & 1) + 8);
        EXPECT_EQ(values[0].bytes.substr(values[0].bytes.size() - 8), PassthruRecord(0xFFCD));
        EXPECT_EQ(Word(values[0].bytes, 10), 8 + length);
        // The text ends the document; the pad byte after an odd length is 0.
        EXPECT_EQ(values[0].bytes.substr(16 + length - 7, 7), "</html>");
        if (length & 1) {
            EXPECT_EQ(values[0].bytes[16 + length], '\0');
        }
    }

    for (size_t length : {kRoom + 1, kRoom + 4}) {
        for (const char* options : {"CreateRTItem=No Overwrite=Yes", "CreateRTItem=No PassthruHTML=No Overwrite=Yes"}) {
            SCOPED_TRACE(std::to_string(length) + " " + options);
            LongBody(length - frame);
            ASSERT_EQ(NSFItemSetText(note_, "Html", "old", 3), NOERROR);
            const ItemsByName before = ByName(note_);
            EXPECT_EQ(ConvertHtml("Html", options), STATUS_OUT_OF_MEMORY);
            EXPECT_EQ(item_->extended_error, HTML_EXTENDED_ERROR);
            EXPECT_EQ(ByName(note_), before);
        }
    }
}

// A target that exists without Overwrite=Yes: 260, 20014, the note as it
// was; the item's own name is the default target.
TEST_F(HtmlExportTest, ExistingTargetNeedsOverwrite) {
    AppendBody("Body", TextBody("Hello"));
    ASSERT_EQ(NSFItemSetText(note_, "Html", "old", 3), NOERROR);
    Connect();
    const ItemsByName before = ByName(note_);
    for (const char* options : {"", "CreateRTItem=No", "Overwrite=No", "OutputToEvent=Yes"}) {
        SCOPED_TRACE(options);
        EXPECT_EQ(ConvertHtml("Html", options), STATUS_TARGET_EXISTS);
        EXPECT_EQ(item_->extended_error, HTML_EXTENDED_ERROR);
        EXPECT_EQ(ByName(note_), before);
        EXPECT_EQ(ConvertHtml(nullptr, options), STATUS_TARGET_EXISTS);
        EXPECT_EQ(ByName(note_), before);
    }
    EXPECT_EQ(ConvertHtml(nullptr, "Overwrite='Yes' CreateRTItem='No' PassthruHTML='No'"), 0);
    EXPECT_EQ(item_->extended_error, 0);
    { const std::string t = TextItemHtml("Body"); EXPECT_NE(t.find("Hello"), std::string::npos) << t; }
}

// The new rich text item receives the document a piece at a time, each
// followed by a new line, and what the rendering kept to the end; without
// output to the event that is all of it. PassthruHTML=ALL and Text mark it
// pass-thru.
TEST_F(HtmlExportTest, NewRichTextItemReceivesTheSource) {
    AppendBody("Body", TextBody("Hello"));
    Connect();
    ASSERT_EQ(ConvertHtml("Plain", "CreateRTItem=No PassthruHTML=No"), 0);
    const std::string html = TextItemHtml("Plain");

    const struct Case {
        const char* options;
        bool passthru;
    } cases[] = {
        {"", false},
        {"OutputToEvent=No", false},
        {"OutputToEvent=Yes", false},
        {"OutputToEvent=Yes OutputAllToEvent=Yes", false},
        {"OutputToEvent=Yes PassthruHTML=ALL", true},
        {"OutputToEvent=Yes PassthruHTML=Text", true},
        {"PassthruHTML=all", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        NSFItemDelete(note_, "Html", 4);
        ASSERT_EQ(ConvertHtml("Html", c.options), 0);
        EXPECT_EQ(session_->internal->html_conversion_chunk, nullptr);
        const std::vector<StoredValue> values = Values("Html");
        ASSERT_FALSE(values.empty());
        std::string all;
        for (const StoredValue& value : values) {
            EXPECT_EQ(value.type, TYPE_COMPOSITE);
            all += value.bytes;
        }
        EXPECT_EQ(AllText("Html"), html);
        EXPECT_EQ(all.find(PassthruRecord(0xFFCC)) != std::string::npos, c.passthru);
    }
}

// A body that did not load whole is refused in both modes with the load's
// status: nothing written, no file made.
TEST_F(HtmlExportTest, BodyThatDidNotLoadWholeIsRefused) {
    for (const DamagedBody& c : DamagedBodies()) {
        SCOPED_TRACE(c.what);
        NSFItemDelete(note_, "Body", 4);
        AppendBody("Body", c.records);
        Connect();
        const ItemsByName before = ByName(note_);
        for (const char* options : {"CreateRTItem=No", "OutputToEvent=Yes"}) {
            item_->last_status = 0;
            EXPECT_EQ(ConvertHtml("Html", options), c.status) << options;
            EXPECT_EQ(item_->extended_error, HTML_EXTENDED_ERROR);
            EXPECT_EQ(ByName(note_), before);
        }
        const std::string path = dir_.File("partial.htm");
        item_->last_status = 0;
        EXPECT_EQ(ExportHtml(path, ""), c.status);
        EXPECT_EQ(item_->extended_error, HTML_EXTENDED_ERROR);
        EXPECT_EQ(access(path.c_str(), F_OK), -1) << "no file made";
    }
}

// A file that cannot be opened: the message and extended error 546.
TEST_F(HtmlExportTest, FileThatCannotBeOpened) {
    AppendBody("Body", TextBody("Hello"));
    Connect();
    MessageCapture capture;
    capture.Start();
    const std::string path = dir_.File("no/such/dir/out.htm");
    ExportHtml(path, "");
    EXPECT_EQ(item_->extended_error, HTML_EXTENDED_ERROR_FILE);
    ASSERT_EQ(CapturedMessages().size(), 1u);
    EXPECT_EQ(CapturedMessages()[0], "DOVRA: Export to HTML filename '" + path + "' invalid");
}

// The append of the text item failing: its status is kept, and the old
// target comes back.
TEST_F(HtmlExportTest, FailedAppendIsKept) {
    AppendBody("Body", TextBody("Hello"));
    ASSERT_EQ(NSFItemSetText(note_, "Html", "old", 3), NOERROR);
    Connect();
    const ItemsByName before = ByName(note_);
    PlatformTestFailItemAppend(1);
    EXPECT_NE(ConvertHtml("Html", "CreateRTItem=No Overwrite=Yes"), 0);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    PlatformTestResetFailures();
    EXPECT_EQ(item_->extended_error, HTML_EXTENDED_ERROR);
    EXPECT_EQ(ByName(note_), before);
}

// With an allocation or an item append made to fail at each point in turn,
// a save that fails leaves the note's items as they were, the failure in
// the item with 20014; the one that goes through is whole.
TEST_F(HtmlExportTest, FailureAtEachPointLeavesTheNote) {
    Bytes body = cdbytes::Records({cdbytes::PabDefinition(1)});
    for (int i = 0; i < 3; ++i) {
        cdbytes::AppendRecord(body, cdbytes::Paragraph());
        cdbytes::AppendRecord(body, cdbytes::PabReference(1));
        cdbytes::AppendRecord(body, cdbytes::Text("Paragraph " + std::to_string(i)));
    }
    AppendBody("Body", body);
    ASSERT_EQ(NSFItemSetText(note_, "Html", "old", 3), NOERROR);
    Connect();
    ASSERT_EQ(ConvertHtml("Warm", "CreateRTItem=No"), 0);
    NSFItemDelete(note_, "Warm", 4);
    const ItemsByName before = ByName(note_);

    struct Case {
        const char* what;
        void (*arm)(int);
        int limit;
    } arms[] = {
        {"allocation", [](int n) { PlatformTestFailAllocation(n); }, 3000},
        {"item append", [](int n) { PlatformTestFailItemAppend(n); }, 200},
    };
    const struct Mode {
        const char* options;
        bool textItem;
    } modes[] = {
        {"Overwrite=Yes CreateRTItem=No PassthruHTML=No", true},
        {"Overwrite=Yes OutputToEvent=Yes PassthruHTML=Text", false},
        {"Overwrite=Yes MarkDelimitedHTML=Yes OutputToEvent=Yes", false},
    };
    auto result = [&](bool textItem) { return textItem ? TextItemHtml("Html") : AllText("Html"); };
    auto reset = [&]() {
        ASSERT_EQ(NSFItemDelete(note_, "Html", 4), NOERROR);
        ASSERT_EQ(NSFItemSetText(note_, "Html", "old", 3), NOERROR);
        ASSERT_EQ(ByName(note_), before);
    };
    for (const Mode& mode : modes) {
        ASSERT_EQ(ConvertHtml("Html", mode.options), 0);
        const std::string expected = result(mode.textItem);
        ASSERT_NE(expected.find("Paragraph 2"), std::string::npos);
        reset();
        for (const Case& arm : arms) {
            SCOPED_TRACE(std::string(mode.options) + ", " + arm.what);
            int failed = 0;
            bool through = false;
            for (int n = 1; n <= arm.limit && !through; ++n) {
                PlatformTestResetFailures();
                item_->last_status = 0;
                item_->extended_error = 0;
                arm.arm(n);
                const WORD status = ConvertHtml("Html", mode.options);
                const bool fired = PlatformTestFailuresFired() > 0;
                PlatformTestResetFailures();
                if (status != 0) {
                    ++failed;
                    EXPECT_TRUE(fired) << n;
                    EXPECT_EQ(item_->extended_error, HTML_EXTENDED_ERROR) << n;
                    EXPECT_EQ(ByName(note_), before) << n;
                } else {
                    // A failure the call went round still gives the whole
                    // document.
                    through = !fired;
                    EXPECT_EQ(result(mode.textItem), expected) << n;
                    reset();
                }
                if (HasFailure()) return;
            }
            EXPECT_TRUE(through);
            EXPECT_GT(failed, 0);
        }
    }
}

// Export: ".cd" in any case, by the path or by the type, writes a CD file;
// another extension without a filter writes nothing and answers 0.
TEST_F(HtmlExportTest, ExportWritesCdFilesOnly) {
    AppendBody("Body", TextBody("Hello"));
    Connect();
    struct Case {
        const char* path;
        const char* type;
        bool written;
    } cases[] = {
        {"out.cd", "", true},      {"OUT.CD", nullptr, true}, {"mixed.Cd", "", true},
        {"typed.out", ".cd", true}, {"bare.out", "CD", true}, {"page.txt", "", false},
        {"page.rtf", ".xyz", false}, {"nodot", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string path = dir_.File(c.path);
        std::string type = c.type ? c.type : "";
        EXPECT_EQ(item_->Export(&path[0], c.type ? &type[0] : nullptr), 0);
        EXPECT_EQ(item_->extended_error, 0);
        const std::string file = ReadFile(path);
        if (!c.written) {
            EXPECT_EQ(access(path.c_str(), F_OK), -1);
            continue;
        }
        ASSERT_GE(file.size(), 2u);
        EXPECT_EQ(file.substr(0, 2), std::string("\x01\x00", 2));
        EXPECT_NE(file.find("Hello"), std::string::npos);
    }
}

// The entries that change nothing: ConvertFromHTML and the sample entry.
TEST_F(HtmlExportTest, EntriesThatOnlyAnswer) {
    AppendBody("Body", TextBody("Hello"));
    Connect();
    const ItemsByName before = ByName(note_);
    char text[] = "text";
    EXPECT_EQ(item_->ConvertFromHTML(text, text, 4, text, text, 4), 0);
    EXPECT_EQ(item_->ConvertFromHTML(nullptr, nullptr, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(ByName(note_), before);
    EXPECT_EQ(SampleForLOtusScript(21), 42);
    EXPECT_EQ(SampleForLOtusScript(0), 0);
    EXPECT_EQ(SampleForLOtusScript(65535), 131070);
}

// Above debug level 2 the entry points trace their way in and out.
TEST_F(HtmlExportTest, TraceLinesAboveLevelTwo) {
    AppendBody("Body", TextBody("Hello"));
    Connect();
    for (const char* level : {"2", "3"}) {
        SCOPED_TRACE(level);
        OSSetEnvironmentVariable("ZarnEditDebug", level);
        PlatformTestClearLog();
        ASSERT_EQ(ConvertHtml("Html", "Overwrite=Yes CreateRTItem=No"), 0);
        const std::vector<std::string> lines = LogLines();
        auto has = [&](const std::string& text) {
            for (const std::string& line : lines)
                if (line.find(text) != std::string::npos) return true;
            return false;
        };
        const bool traced = std::string(level) == "3";
        EXPECT_EQ(has("ConvertToHTML - IN"), traced);
        EXPECT_EQ(has("SaveAsHTMLInternal - IN"), traced);
        EXPECT_EQ(has("SaveAsHTMLInternal - #11"), traced);
        EXPECT_EQ(has("SaveAsHTMLInternal - OUT"), traced);
        EXPECT_EQ(has("ConvertToHTML - OUT"), traced);
    }
}

// MarkDelimitedHTML=Yes: "[<" and ">]" in the item turn bold black, which
// the rendering passes through as HTML; the item's highlight font and text
// merging are as before.
TEST_F(HtmlExportTest, DelimitedHtmlMarked) {
    AppendBody("Body", TextBody("before [<b>x</b>] after"));
    Connect();
    SetOwnedText(&item_->HighlightFont, "RED +BOLD");
    item_->AutoMergeText = 1;
    ASSERT_EQ(ConvertHtml("Plain", "CreateRTItem=No PassthruHTML=No"), 0);
    const std::string plain = TextItemHtml("Plain");
    ASSERT_EQ(ConvertHtml("Marked", "CreateRTItem=No PassthruHTML=No MarkDelimitedHTML=Yes"), 0);
    const std::string marked = TextItemHtml("Marked");
    EXPECT_NE(plain.find("[&lt;b&gt;x&lt;/b&gt;]"), std::string::npos) << plain;
    EXPECT_NE(marked.find("<!--DelimitedStart--><b>x</b><!--DelimitedEnd-->"), std::string::npos) << marked;
    EXPECT_STREQ(item_->HighlightFont, "RED +BOLD");
    EXPECT_EQ(item_->AutoMergeText, 1);
}

// Export through the filter library that an EDITEXP entry names, by the
// path's extension or by the type: the item goes to its CD file first and
// the filter writes the target from it (the test library copies it); a
// filter that fails reports itself and Export still answers 0.
TEST_F(HtmlExportTest, ExportThroughAFilter) {
    const std::string library = DOVRA_BINARY_DIR "/tests/filter_library/libtest_filter.so";
    ASSERT_EQ(symlink(library.c_str(), dir_.File("libTESTFILTER.so").c_str()), 0);
    OSSetEnvironmentVariable("EDITEXP1", "Rich text,0,TESTFILTER,export,.RTF,");
    OSSetEnvironmentVariable("EDITEXP2", "Broken,0,TESTFILTER,fail=77;text=filter says no,.BAD,");
    AppendBody("Body", TextBody("Hello"));
    Connect();
    const std::string cd = dir_.File("work.cd");
    SetOwnedText(&item_->ImportExportFile, cd.c_str());
    struct Case {
        const char* path;
        const char* type;
        bool written;
    } cases[] = {
        {"doc.rtf", "", true},
        {"doc.any", ".RTF", true},
        {"doc.bad", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string path = dir_.File(c.path);
        std::string type = c.type;
        std::remove(cd.c_str());
        EXPECT_EQ(item_->Export(&path[0], &type[0]), 0);
        EXPECT_EQ(item_->extended_error, 0);
        const std::string written = ReadFile(cd);
        ASSERT_GE(written.size(), 2u) << "the CD file is written first";
        EXPECT_EQ(written.substr(0, 2), std::string("\x01\x00", 2));
        EXPECT_EQ(access(path.c_str(), F_OK) == 0, c.written);
        if (c.written) {
            EXPECT_EQ(ReadFile(path), written);
        }
    }
    OSSetEnvironmentVariable("EDITEXP1", nullptr);
    OSSetEnvironmentVariable("EDITEXP2", nullptr);
}

}  // namespace
