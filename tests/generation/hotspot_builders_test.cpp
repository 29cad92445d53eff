/*
 * Checks the records that GenerateHotspot and GenerateFileHotspot write, comparing them with named
 * fixtures and also checking status, extended error, captured messages and the note's $FILE item.
 * The tables for code hotspots repeat one cycle: Prepare for a fresh output, SetCode for the slot,
 * the builder call, then the comparison. The code bytes travel through the session's slot and the
 * call passes just their length, so SetCode has to follow Prepare, which empties the slot. Failure
 * tests either expect a refusal before the first record or fail the nth allocation, raising n
 * until a run finishes without reaching it.
 */
#include "generation/hotspot_builders.h"

#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "generation/event_records.h"
#include "platform/database.h"
#include "platform/settings.h"
#include "platform/testing.h"
#include "tests/support/generation_fixture.h"
#include "tests/support/hotspot_fixtures.h"
#include "tests/support/run_command.h"

namespace {

using Bytes = std::vector<BYTE>;

// Slot contents the fixture script assumes.
const std::string kFormula("\x10\x20\x30\x40", 4);
// Five bytes instead of four, so a table row with otherwise equal arguments covers code of odd
// length.
const std::string kOddFormula("\x10\x20\x30\x40\x50", 5);
// The explicit length keeps the closing NUL: alert(1) is 8 characters and the slot gets 9 bytes.
// Built from the bare literal, the string would stop before the NUL.
const std::string kScript("alert(1)\0", 9);
const std::string kShortScript("x()\0", 4);
const std::string kPopupText("Hello\0", 6);
const std::string kSubform("Sub\0", 4);
const std::string kAction("act\0", 4);
// Ends in a space so that a case can append REPID= or another key directly.
const char kIds[] = "UNID=FFEEDDCCBBAA99887766554433221100 VIEWID=00112233445566778899AABBCCDDEEFF ";

// Reads the signature from the first two bytes. A second byte of 0xFF belongs to it, so 71 FF
// gives 0xFF71; otherwise the first byte alone is returned, so AA 02 gives 0xAA with 2 being the
// length. The record must hold at least one byte.
WORD SignatureOf(const Bytes& record) {
    return record.size() >= 2 && record[1] == 0xFF ? WORD(record[0] | record[1] << 8) : record[0];
}

class HotspotBuildersTest : public GenerationFixture {
protected:
    // Loops call this again for each case, because the comparison covers the whole output and
    // records left from the case before would break it. The note handle is set so that file
    // hotspots attach to the same note_ that HasFileItem searches. SetCode comes after NewAction,
    // since it writes into the session, and leaves a code length of zero for cases that set no
    // code.
    void Prepare() override {
        NewAction();
        UseTextTemplate();
        process_->note_handle = note_;
        SetCode("");
    }
    // Copies the code into the session's slot and records its length. An empty string just sets
    // the length to zero and leaves old bytes in place. The assertion ends this helper, not the
    // calling test, so a code that is too long leaves the slot as it was.
    void SetCode(const std::string& code) {
        _internal_SESS* internal = session_->internal;
        ASSERT_LE(code.size(), sizeof internal->hotspot_code);
        memcpy(internal->hotspot_code, code.data(), code.size());
        internal->hotspot_code_length = static_cast<WORD>(code.size());
    }
    // Passes the length found in the slot at the moment of the call, so a test can store a wrong
    // length there to see it refused. The text goes in with an explicit length and needs no NUL.
    STATUS Hotspot(WORD kind, DWORD codeType, const std::string& text, const char* properties) {
        return GenerateHotspot(kind, codeType, text.data(), static_cast<WORD>(text.size()), properties,
                               session_->internal->hotspot_code_length, process_);
    }
    // The null check has to come first: a call refused early may leave no output for Records to
    // read.
    bool NothingWritten() { return Output() == nullptr || Records().empty(); }
    void ExpectOutput(const char* fixture) { ExpectRecords(HotspotRecords(fixture)); }
    // The out pointers are all null, so the status alone tells whether the item exists.
    bool HasFileItem() { return NSFItemInfo(note_, "$FILE", 5, nullptr, nullptr, nullptr, nullptr) == NOERROR; }
    // The stream is a temporary that is destroyed at the end of its statement, so the file is
    // flushed and closed before the path is returned to a caller that reads it.
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        std::string path = dir_.File(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// One GenerateHotspot call and what it must produce. The code is a std::string so that it can
// carry its NUL, and messages lists the expected clamp messages in order.
struct HotspotCase {
    const char* fixture;
    WORD kind;
    DWORD codeType;
    std::string code;
    std::string text;
    std::string properties;
    std::vector<std::string> messages;
};

TEST_F(HotspotBuildersTest, WritesEveryKindAndCodeType) {
    // Exactly 16 hex digits. The rows with 15 and 17 digits share the fixture for a link without a
    // replica, so a near miss counts as no REPID at all.
    const std::string repid = "REPID=0123456789ABCDEF ";
    // The rows for code types 0x10 and 0x100 use the same code bytes, so just the code type tells
    // them apart. Kind 7 appears with Target= and with a HotspotHTML key, the two ways to open the
    // wrapper for a kind that has no records of its own.
    const std::vector<HotspotCase> cases = {
        {"action_formula", 2, 0x10, kFormula, "Go", "", {}},
        {"action_lotusscript", 2, 0x100, kFormula, "Go", "", {}},
        {"action_odd_code", 2, 0x10, kOddFormula, "Go", "", {}},
        {"action_idname", 2, 0x10, kFormula, "Go", "HotspotHTMLID=h1 HotspotName=nm", {}},
        {"button_formula", 3, 0x10, kFormula, "Press", "", {}},
        // The button keys are not read for a JavaScript button.
        {"button_javascript", 3, 0x200000, kScript, "Press", "ButtonWidth=5 ButtonFit=Min TextFont=Bold", {}},
        {"action_common_javascript", 2, 0x200000, kShortScript, "Go", "CommonJavaScript=yes", {}},
        {"popup_text", 1, 0, kPopupText, "Go", "", {}},
        {"mouseover_formula", 22, 0x10, kFormula, "Go", "", {}},
        {"computed_text", 1, 0x40010, kFormula, "Go", "", {}},
        {"subform_name", 14, 0, kSubform, "", "", {}},
        {"subform_formula", 14, 0x10, kFormula, "", "", {}},
        {"file_upload", 24, 0, kSubform, "", "", {}},
        {"action_control", 19, 0, kAction, "",
         "Target=_top Width=0.1 Height=30 Scrollbars=Yes TextFont=Bold Sub1Font=12pt Sub2Font=+Italic",
         {"DOVRA: Minimum embedded control width of 0.25 used.",
          "DOVRA: Maximum embedded control height of 22.75 used."}},
        {"action_control_formula", 19, 0x10, kFormula, "", "", {}},
        {"link_control", 34, 0, "", "Docs", (std::string(kIds) + repid + "HideActionBar=No Width=2 Height=0.1"),
         {"DOVRA: Minimum embedded control height of 0.167 used."}},
        {"link_control_no_replica", 34, 0, "", "", std::string(kIds) + "REPID=0123456789ABCDE", {}},
        {"link_control_no_replica", 34, 0, "", "", std::string(kIds) + "REPID=0123456789ABCDEF0", {}},
        {"link_control_no_unid", 34, 0, "", "", "HideActionBar=Yes", {}},
        {"other_kind_target", 7, 0x10, kFormula, "Go", "Target=x", {}},
        {"other_kind_html", 7, 0x10, kFormula, "Go", "HotspotHTMLClass=c", {}},
    };
    for (const HotspotCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        Prepare();
        SetCode(c.code);
        EXPECT_EQ(Hotspot(c.kind, c.codeType, c.text, c.properties.c_str()), NOERROR);
        ExpectOutput(c.fixture);
        // Compared even where no message is expected, so a clamp that fires without need is
        // noticed too.
        EXPECT_EQ(CapturedMessages(), c.messages);
    }
}

// The button keys of a formula button: one message per clamp, the width in
// truncated twips, the fit matched by three letters, the font.
TEST_F(HotspotBuildersTest, ButtonKeys) {
    struct Case {
        const char* fixture;
        const char* properties;
        std::vector<std::string> messages;
    };
    // In twips, 1440 to the inch, the width limits are 360 and 32760, and 1.5 is 2160. The empty
    // row reuses button_formula, the fixture of the general table. The ButtonFit values vary in
    // case and length, and "Ma" is one letter short of the three that are compared. The quotes
    // around 'Bold 12pt' keep its space inside the value.
    const std::vector<Case> cases = {
        {"button_width_min", "ButtonWidth=0.1", {"DOVRA: Minimum button width of 0.25 used."}},
        {"button_width_max", "ButtonWidth=30", {"DOVRA: Maximum button width of 22.75 used."}},
        {"button_width", "ButtonWidth=1.5 Width=3", {}},
        {"button_width_key", "Width=1", {}},
        {"button_formula", "", {}},
        {"button_wrap", "ButtonWrap=No", {}},
        {"button_wrap_yes", "ButtonWrap=yes", {}},
        {"button_fit_max", "ButtonFit=maximum", {}},
        {"button_fit_min", "ButtonFit=MINIMUM", {}},
        {"button_fit_fit", "ButtonFit=fit", {}},
        {"button_fit_fix", "ButtonFit=Fixed", {}},
        {"button_fit_other", "ButtonFit=Ma", {}},
        {"button_font", "TextFont='Bold 12pt'", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        Prepare();
        SetCode(kFormula);
        EXPECT_EQ(Hotspot(3, 0x10, "Press", c.properties), NOERROR);
        ExpectOutput(c.fixture);
        EXPECT_EQ(CapturedMessages(), c.messages);
    }
}

// A kind outside the eight writes its END only where Target= or HotspotHTML
// opened the wrapper: without either, nothing at all.
TEST_F(HotspotBuildersTest, OtherKindWithoutWrapperWritesNothing) {
    SetCode(kFormula);
    // Width= is a key that other kinds read, but it does not open the wrapper, so kind 7 has no
    // END to write here.
    EXPECT_EQ(Hotspot(7, 0x10, "Go", "Width=2"), NOERROR);
    EXPECT_TRUE(NothingWritten());
}

// Without a message handler the clamp applies and nothing is shown.
TEST_F(HotspotBuildersTest, ClampsWithoutAHandler) {
    // Stopping comes before clearing, so the list is empty when the call starts and the last check
    // can tell that nothing was added. The fixture is the one used with a handler, which shows
    // that the clamped width does not depend on one.
    capture_.Stop();
    CapturedMessages().clear();
    SetCode(kFormula);
    EXPECT_EQ(Hotspot(3, 0x10, "Press", "ButtonWidth=0.1"), NOERROR);
    ExpectOutput("button_width_min");
    EXPECT_TRUE(CapturedMessages().empty());
}

// An action hotspot or button without code it can run used to write BEGIN,
// the end record and END with no hotspot begin between them.
TEST_F(HotspotBuildersTest, RefusesActionWithoutRunnableCode) {
    for (WORD kind : {WORD(2), WORD(3)}) {
        // Neither value contains 0x10, 0x100 or 0x200000, the code types that the general table
        // runs for these kinds.
        for (DWORD codeType : {DWORD(0), DWORD(0x40000)}) {
            SCOPED_TRACE(kind);
            Prepare();
            // The slot is filled on purpose: the refusal must come from the code type and not from
            // an empty slot.
            SetCode(kPopupText);
            EXPECT_EQ(Hotspot(kind, codeType, "Go", ""), STATUS_BAD_ARGUMENT);
            EXPECT_EQ(sink()->extended_error, HOTSPOT_EXTENDED_BAD_ARGUMENT);
            EXPECT_TRUE(NothingWritten());
        }
    }
}

// Records whose 16-bit lengths would wrap (or pass the longest record the
// sink takes) are refused before the first record is written.
TEST_F(HotspotBuildersTest, RefusesRecordsPastTheLimit) {
    const DWORD limit = SINK_MAX_RECORD_LENGTH;
    // Here code and text are lengths; the loop builds strings of that many characters.
    struct Case {
        const char* what;
        WORD kind;
        DWORD codeType;
        DWORD code;
        DWORD text;
    };
    // Each length takes the limit, subtracts the record's fixed part and adds one, so the record
    // would come out one byte too long. For kind 19's action record that is 36 + (limit - 36 + 1)
    // = limit + 1.
    const Case refused[] = {
        {"JavaScript in the BLOBPART", 2, 0x200000, limit - 18 + 1, 2},
        {"kind 19's action record", 19, 0x10, limit - 36 + 1, 0},
        {"kind 19's hotspot begin with the NUL", 19, 0, limit - 17 + 1, 0},
        {"button label", 3, 0x10, 4, limit - 16 + 1},
        {"kind 34's text", 34, 0, 0, limit - 64 + 1},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        Prepare();
        // A code longer than the slot cannot be set up through SetCode, so such a row is skipped.
        if (c.code > HOTSPOT_CODE_SLOT_SIZE) continue;
        SetCode(std::string(c.code, 'c'));
        // Target= and HotspotHTMLID= ask for the wrapper, whose BEGIN is written ahead of the
        // refused record. A length check made too late would therefore leave records behind and
        // fail the next expectation.
        EXPECT_EQ(Hotspot(c.kind, c.codeType, std::string(c.text, 't'), "Target=x HotspotHTMLID=a"),
                  STATUS_BAD_ARGUMENT);
        EXPECT_TRUE(NothingWritten());
    }
    // A slot length past the slot itself.
    Prepare();
    // Written directly, because SetCode refuses to store a length beyond the slot.
    session_->internal->hotspot_code_length = HOTSPOT_CODE_SLOT_SIZE + 1;
    EXPECT_EQ(Hotspot(2, 0x10, "Go", ""), STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(NothingWritten());
    // A null text with a length.
    Prepare();
    // Called without the Hotspot helper, which would pass a valid text pointer and process_.
    EXPECT_EQ(GenerateHotspot(2, 0x10, nullptr, 3, "", 0, process_), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateHotspot(2, 0x10, "Go", 2, "", 0, nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(NothingWritten());
}

// Kind 19's action record ends at the length the layout gives (36 + code):
// its code needs no NUL inside it, so a code that fills the record exactly
// is written, and one byte more is refused.
TEST_F(HotspotBuildersTest, ActionRecordKeepsItsLength) {
    const DWORD fits = SINK_MAX_RECORD_LENGTH - 36;
    // An even length, an odd one and the longest that fits, so both padding cases and the upper
    // edge are covered.
    for (DWORD code : {DWORD(4), DWORD(5), fits}) {
        SCOPED_TRACE(code);
        Prepare();
        SetCode(std::string(code, 'c'));
        ASSERT_EQ(Hotspot(19, 0x10, "", ""), NOERROR);
        std::vector<Bytes> records = Records();
        ASSERT_GE(records.size(), 2u);
        // The action record is the second one; the size check above keeps this index in range.
        const Bytes& action = records[1];
        ASSERT_EQ(SignatureOf(action), 0xFF71);
        // The record is padded to an even size: code of 5 bytes gives 36 + 5 + 1 = 42, code of 4
        // gives 40. The length word at offset 2 includes the pad byte, while the code length at
        // offset 12 stays 5.
        DWORD even = 36 + code + (code & 1);
        EXPECT_EQ(action.size(), even);
        EXPECT_EQ(DWORD(action[2] | action[3] << 8), even);
        EXPECT_EQ(DWORD(action[12] | action[13] << 8), code);
    }
    Prepare();
    SetCode(std::string(fits + 1, 'c'));
    EXPECT_EQ(Hotspot(19, 0x10, "", ""), STATUS_BAD_ARGUMENT);
}

// The first failure is returned even where the records after it are still
// written (the END after a failed hotspot begin, text or button).
TEST_F(HotspotBuildersTest, ReturnsTheFirstFailure) {
    struct Case {
        WORD kind;
        DWORD codeType;
        std::string code;
        const char* properties;
    };
    // The wrapper keys are there to add records, and with them more points at which an allocation
    // can fail.
    const std::vector<Case> cases = {
        {3, 0x200000, kScript, "CommonJavaScript=Yes HotspotHTMLID=a"},
        {2, 0x10, kFormula, "HotspotHTMLID=a"},
        {1, 0, kPopupText, ""},
        {19, 0, kAction, "Target=f"},
        {34, 0, "", kIds},
    };
    // Collected over all cases, since a single case or allocation need not leave an END behind a
    // failure.
    bool endAfterFailure = false;
    for (const Case& c : cases) {
        Prepare();
        SetCode(c.code);
        ASSERT_EQ(Hotspot(c.kind, c.codeType, "Text", c.properties), NOERROR);
        // The record count of an undisturbed run, against which shortened outputs are measured
        // below.
        const size_t whole = Records().size();
        // Fails the first allocation, then the second, and so on. The loop ends at the first n
        // that the call does not reach; 60 just bounds it.
        for (int n = 1; n <= 60; ++n) {
            SCOPED_TRACE(testing::Message() << c.kind << " allocation " << n);
            // Setup stays outside WithFailingAllocation, so that the counted allocations are those
            // of the builder call.
            Prepare();
            SetCode(c.code);
            bool fired = false;
            STATUS status =
                WithFailingAllocation(n, [&] { return Hotspot(c.kind, c.codeType, "Text", c.properties); }, &fired);
            // The call made fewer than n allocations, so nothing failed and it must succeed.
            if (!fired) {
                EXPECT_EQ(status, NOERROR);
                break;
            }
            EXPECT_NE(status, NOERROR);
            // If the failure hit before any output existed, there is nothing to read and the list
            // stays empty.
            std::vector<Bytes> records = Output() ? Records() : std::vector<Bytes>();
            bool hasEnd = !records.empty() && records.back()[0] == SIG_CD_END;
            // An END in last place with fewer records than the whole run means that writing went
            // on after the failure.
            if (hasEnd && records.size() < whole) endAfterFailure = true;
            // The embedded controls' own records end the call when they fail.
            bool stopRecordMissing = false;
            // Kind 19 writes four of these, the ones other than 0xFFFF; kind 34 writes 0xFF71,
            // 0xFFEA and 0xFFFF. If one that belongs to the kind is missing, the call stopped
            // there and no END may follow. For kinds 1, 2 and 3 inWhole stays false and this check
            // does not apply.
            for (WORD signature : {WORD(0xFF71), WORD(0xFFF2), WORD(0xFFEA), WORD(0xFFFF), WORD(0xFFED)}) {
                bool inWhole = (c.kind == 19 && signature != 0xFFFF) || (c.kind == 34 && signature != 0xFFF2 &&
                                                                          signature != 0xFFED);
                bool present = false;
                for (const Bytes& record : records) present = present || SignatureOf(record) == signature;
                if (inWhole && !present) stopRecordMissing = true;
            }
            if (stopRecordMissing) {
                EXPECT_FALSE(hasEnd);
            }
        }
    }
    EXPECT_TRUE(endAfterFailure);
}

TEST_F(HotspotBuildersTest, FileHotspots) {
    const std::string content = "attached bytes\n\x01\x02\x03";
    const std::string path = WriteFile("source.txt", content);
    // This file is not created. Its path goes to the row without display text, where
    // AlreadyAttached=yes means that the file is not opened.
    const std::string nested = dir_.File("report.pdf");
    struct Case {
        const char* fixture;
        const char* display;
        std::string properties;
        bool attaches;
    };
    const std::vector<Case> cases = {
        {"file_icon", "Shown", "", true},
        {"file_path_name", nullptr, "AlreadyAttached=yes", false},
        {"file_empty_graphic", "Shown", "UseGraphic= UseText=Click", true},
        {"file_no_filter", "Shown", "UseGraphic=picture.xyz", true},
        {"file_no_filter_text", "Shown", "UseGraphic=picture.xyz UseText=Click", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        Prepare();
        // An attachment from an earlier row can still be on the note. Without removing it,
        // HasFileItem would report that one instead of what this call did.
        if (HasFileItem()) {
            BLOCKID item;
            ASSERT_EQ(NSFItemInfo(note_, "$FILE", 5, &item, nullptr, nullptr, nullptr), NOERROR);
            ASSERT_EQ(NSFNoteDetachFile(note_, item), NOERROR);
        }
        const std::string& file = c.display ? path : nested;
        EXPECT_EQ(GenerateFileHotspot(file.c_str(), "att.txt", c.display, 0, c.properties.c_str(), process_), NOERROR);
        ExpectOutput(c.fixture);
        EXPECT_EQ(HasFileItem(), c.attaches);
        if (!c.attaches) continue;
        BLOCKID item;
        ASSERT_EQ(NSFItemInfo(note_, "$FILE", 5, &item, nullptr, nullptr, nullptr), NOERROR);
        const std::string extracted = dir_.File("extracted.txt");
        ASSERT_EQ(NSFNoteExtractFile(note_, item, extracted.c_str(), nullptr), NOERROR);
        int status = 0;
        // The exit status of cmp is 0 just when both files hold the same bytes, including the
        // control characters in the content.
        RunCommand("cmp '" + path + "' '" + extracted + "'", &status);
        EXPECT_EQ(status, 0) << "the attachment differs from its file";
    }
}

// A failing attach leaves the note and the output as they were; names that
// would overflow the hotspot's record are refused before the attach.
TEST_F(HotspotBuildersTest, FileHotspotFailuresChangeNothing) {
    const std::string missing = dir_.File("missing.txt");
    EXPECT_NE(GenerateFileHotspot(missing.c_str(), "att.txt", "Shown", 0, "", process_), NOERROR);
    EXPECT_TRUE(NothingWritten());
    EXPECT_FALSE(HasFileItem());

    const std::string path = WriteFile("source.txt", "x");
    // Each name fits a 16-bit length alone, but the two together come to 80000 bytes, past 65535.
    // The file exists, so the refusal is due to the names.
    const std::string longName(40000, 'n');
    EXPECT_EQ(GenerateFileHotspot(path.c_str(), longName.c_str(), longName.c_str(), 0, "", process_),
              STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(NothingWritten());
    EXPECT_FALSE(HasFileItem());

    EXPECT_EQ(GenerateFileHotspot(path.c_str(), nullptr, "Shown", 0, "", process_), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateFileHotspot(nullptr, "att.txt", "Shown", 0, "", process_), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateFileHotspot(path.c_str(), "att.txt", "Shown", 0, "", nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(NothingWritten());
    EXPECT_FALSE(HasFileItem());
}

// A file hotspot whose record fails part-way returns that failure; the
// records after it are still written.
TEST_F(HotspotBuildersTest, FileHotspotReturnsTheFirstFailure) {
    // The lambda returns a value, so it has to use EXPECT; an ASSERT compiles only where the
    // function returns void. With AlreadyAttached=Yes the path "unused" is not opened, here or in
    // the loop below.
    const size_t whole = [this] {
        EXPECT_EQ(GenerateFileHotspot("unused", "att.txt", "Shown", 0, "AlreadyAttached=Yes UseText=x", process_),
                  NOERROR);
        return Records().size();
    }();
    bool endAfterFailure = false;
    for (int n = 1; n <= 60; ++n) {
        SCOPED_TRACE(n);
        Prepare();
        bool fired = false;
        STATUS status = WithFailingAllocation(
            n,
            [&] {
                return GenerateFileHotspot("unused", "att.txt", "Shown", 0, "AlreadyAttached=Yes UseText=x", process_);
            },
            &fired);
        if (!fired) {
            EXPECT_EQ(status, NOERROR);
            break;
        }
        EXPECT_NE(status, NOERROR);
        std::vector<Bytes> records = Output() ? Records() : std::vector<Bytes>();
        if (!records.empty() && records.back()[0] == SIG_CD_END && records.size() < whole) endAfterFailure = true;
    }
    EXPECT_TRUE(endAfterFailure);
}

// UseGraphic= goes through the import filter configured for its extension:
// the CD file it makes is appended inside the hotspot and then deleted; a
// failing import returns its status with extended error 20014.
TEST_F(HotspotBuildersTest, FileHotspotGraphicThroughItsFilter) {
    const std::string library = DOVRA_BINARY_DIR "/tests/filter_library/libtest_filter.so";
    if (access(library.c_str(), R_OK) != 0) GTEST_SKIP() << "the test filter library is not built";
    // A CD file: the word 1, then one canonical TEXT record "Hi".
    const std::string cd = WriteFile("picture.cd", std::string("\x01\x00\x85\xFF\x0A\x00\x01\x00\x00\x0A" "Hi", 12));
    const std::string converted = dir_.File("converted.cd");
    // The commas separate the entry's fields, so the two options inside the filter's argument are
    // separated by a semicolon. The extension is in capitals while the property says picture.xyz,
    // so the lookup has to ignore case.
    std::string entry = "Pictures,0," + library + ",copy=" + cd + ";out=" + converted + ",.XYZ,";
    OSSetEnvironmentVariable("EDITIMP1", entry.c_str());
    ASSERT_EQ(GenerateFileHotspot("unused", "att.txt", "Shown", 0, "AlreadyAttached=Yes UseGraphic=picture.xyz",
                                  process_),
              NOERROR);
    std::vector<Bytes> records = Records();
    ASSERT_GE(records.size(), 5u);
    EXPECT_EQ(SignatureOf(records[1]), SIG_CD_HOTSPOTBEGIN);
    const Bytes text = {0x85, 0xFF, 0x0A, 0x00, 0x01, 0x00, 0x00, 0x0A, 'H', 'i'};
    bool imported = false;
    // Skips the first two records and the last two, so the text counts only between the hotspot's
    // begin and its end record. With the least allowed count of five, index 2 is the one place
    // left.
    for (size_t i = 2; i + 2 < records.size(); ++i) imported = imported || records[i] == text;
    EXPECT_TRUE(imported);
    EXPECT_EQ(records[records.size() - 2], Bytes({0xAA, 2}));
    EXPECT_NE(access(converted.c_str(), F_OK), 0) << "the converted file is left behind";

    // The first round has the filter itself report 1030; the second names a library that cannot be
    // loaded, whose status is not fixed here beyond being an error. The casts give both list
    // elements one type, which the loop needs to deduce its list.
    for (const char* argument : {static_cast<const char*>("fail=1030"), static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(argument ? argument : "no such library");
        Prepare();
        entry = argument ? "Pictures,0," + library + "," + argument + ",.XYZ," : "Pictures,0,/no/such/lib.so,,.XYZ,";
        OSSetEnvironmentVariable("EDITIMP1", entry.c_str());
        STATUS status = GenerateFileHotspot("unused", "att.txt", "Shown", 0, "AlreadyAttached=Yes UseGraphic=p.xyz",
                                            process_);
        EXPECT_NE(status, NOERROR);
        if (argument) {
            EXPECT_EQ(status, 1030);
        }
        EXPECT_EQ(sink()->extended_error, HOTSPOT_EXTENDED_IMPORT_FAILED);
    }
}

// The icon of a generated file hotspot is a GIF image of 23 x 32 that
// outside tools read without complaint.
TEST_F(HotspotBuildersTest, IconPassesOutsideChecks) {
    ASSERT_EQ(GenerateFileHotspot("unused", "att.txt", "Shown", 0, "AlreadyAttached=Yes", process_), NOERROR);
    std::string icon;
    for (const Bytes& record : Records()) {
        // The size test comes first so that the reads at offsets 0 to 9 stay inside the record.
        if (record.size() < 12 || record[0] != 0x7C || record[1] != 0) continue;
        WORD size = WORD(record[8] | record[9] << 8);
        // Checked before the copy, which would otherwise run past the record if the size word were
        // too large.
        ASSERT_LE(12u + size, record.size());
        icon.assign(record.begin() + 12, record.begin() + 12 + size);
    }
    ASSERT_EQ(icon.size(), 180u);
    EXPECT_EQ(icon, std::string(reinterpret_cast<const char*>(kHotspotIcon), sizeof kHotspotIcon));
    const std::string file = WriteFile("icon.gif", icon);
    int status = 0;
    std::string description = RunCommand("file -b '" + file + "'", &status);
    ASSERT_EQ(status, 0);
    EXPECT_NE(description.find("GIF image data"), std::string::npos) << description;
    EXPECT_NE(description.find("23 x 32"), std::string::npos) << description;
    // The shell prints nothing for a command it cannot find. The checks above have already run by
    // then, so the skip drops only those made with identify.
    if (RunCommand("command -v identify").empty()) GTEST_SKIP() << "identify is missing";
    // With -regard-warnings a mere warning also gives a failing exit status, and 2>&1 brings its
    // text into the test's message.
    std::string identified = RunCommand("identify -regard-warnings '" + file + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << identified;
    EXPECT_NE(identified.find("GIF 23x32"), std::string::npos) << identified;
}

}  // namespace
