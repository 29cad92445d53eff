// The item's font table: faces by number, faces added to $Fonts, merges of
// another table with their face remap, and the style mappings.
#include "core/font_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/font_table_hold.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/note_fixture.h"
#include "tests/support/rich_text_bytes.h"

namespace {

using Faces = std::vector<FaceSpec>;

class FontTableTest : public NoteFixture {
protected:
    void SetUp() override {
        NoteFixture::SetUp();
        session_ = std::make_unique<LSXLsiSession>();
        item_ = new TarvoRTItem(session_.get());
        ASSERT_EQ(NSFNoteCreate(db_, &other_), NOERROR);
    }
    void TearDown() override {
        PlatformTestResetFailures();
        session_.reset();
        if (other_) NSFNoteClose(other_);
        NoteFixture::TearDown();
    }

    static void SetFonts(NOTEHANDLE note, const Bytes& value, WORD type = TYPE_COMPOSITE) {
        NSFItemDelete(note, "$Fonts", 6);
        ASSERT_EQ(NSFItemAppend(note, 0, "$Fonts", 6, type, value.data(), static_cast<DWORD>(value.size())), NOERROR);
    }
    static std::vector<StoredValue> Fonts(NOTEHANDLE note) { return ItemValues(note, "$Fonts"); }
    static std::vector<StoredValue> FontsOf(const Bytes& record) { return {StoredValue{TYPE_COMPOSITE, record}}; }

    // Connects the item to the fixture's note, which holds a blank body.
    void Connect() { ASSERT_EQ(item_->ConnectBackend(note_, "Body", 1), NOERROR); }

    std::string FaceName(BYTE face) {
        char name[FACE_NAME_SIZE] = "unchanged";
        return item_->FindFaceByID(face, name) ? std::string(name) : std::string("none:") + name;
    }

    face_remap* Remap() { return SessionFaceRemap(session_.get()); }

    std::unique_ptr<LSXLsiSession> session_;
    TarvoRTItem* item_ = nullptr;
    NOTEHANDLE other_ = NULLHANDLE;
};

TEST_F(FontTableTest, BuiltInFacesByNumber) {
    EXPECT_EQ(FaceName(0), "Default Serif");
    EXPECT_EQ(FaceName(1), "Default Sans Serif");
    EXPECT_EQ(FaceName(2), "Default MultiLingual");
    EXPECT_EQ(FaceName(3), "Default User Interface");
    EXPECT_EQ(FaceName(4), "Default Monospace");
    EXPECT_EQ(FaceName(77), "none:unchanged");
}

TEST_F(FontTableTest, GenericFamiliesTouchNoTable) {
    Connect();
    EXPECT_EQ(item_->AddToFontTable("monospace", 0), 4);
    EXPECT_EQ(item_->AddToFontTable("sans-serif", 0), 1);
    EXPECT_EQ(item_->AddToFontTable("serif", 0), 0);
    EXPECT_EQ(item_->AddToFontTable("cursive", 0), 0);
    EXPECT_EQ(item_->AddToFontTable("", 0), 0);
    EXPECT_EQ(item_->AddToFontTable(nullptr, 0), 0);
    EXPECT_TRUE(Fonts(note_).empty());
    // Generic names match case and all: this one is a face name.
    EXPECT_EQ(item_->AddToFontTable("Monospace", 0), 5);
    EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord({{5, 0, "Monospace"}})));
}

TEST_F(FontTableTest, AddsFacesByName) {
    EXPECT_EQ(item_->DefineFont("Arial"), 0);  // not connected
    Connect();
    EXPECT_EQ(item_->DefineFont("Arial"), 5);
    EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord({{5, 0, "Arial"}})));
    EXPECT_EQ(item_->AddToFontTable("arial", 3), 5);
    EXPECT_EQ(item_->AddToFontTable("Times New Roman", 2), 6);
    const std::string longName(40, 'L');
    EXPECT_EQ(item_->AddToFontTable(longName.c_str(), 1), 7);
    EXPECT_EQ(item_->AddToFontTable(longName.c_str(), 1), 7);  // compared over its first 31 characters
    EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord({{5, 0, "Arial"}, {6, 2, "Times New Roman"},
                                                     {7, 1, std::string(31, 'L')}})));
    EXPECT_EQ(item_->internal->face_count, 11);
    EXPECT_EQ(FaceName(6), "Times New Roman");
    EXPECT_EQ(FaceName(7), std::string(31, 'L'));
}

TEST_F(FontTableTest, NewFacesFollowTheHighestNumber) {
    SetFonts(note_, FontTableRecord({{5, 0, "Arial"}, {12, 0, "Tahoma"}, {7, 0, "Verdana"}}));
    Connect();
    EXPECT_EQ(item_->internal->face_count, 11);
    EXPECT_EQ(FaceName(12), "Tahoma");
    EXPECT_EQ(item_->AddToFontTable("Georgia", 1), 13);
    EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord({{5, 0, "Arial"}, {12, 0, "Tahoma"}, {7, 0, "Verdana"},
                                                     {13, 1, "Georgia"}})));
}

TEST_F(FontTableTest, FaceCountIsCappedByTheValue) {
    // The header claims 200 faces; the value holds two.
    SetFonts(note_, FontTableRecord({{5, 0, "Arial"}, {6, 0, "Tahoma"}}, 200));
    Connect();
    EXPECT_EQ(item_->internal->face_count, 10);
    EXPECT_EQ(FaceName(6), "Tahoma");
    // A face cut short by the end of the value is not read.
    Bytes cut = FontTableRecord({{5, 0, "Arial"}, {6, 0, "Tahoma"}});
    cut.resize(cut.size() - 10);
    ASSERT_EQ(item_->RecordFontFaces(reinterpret_cast<const char*>(cut.data()), static_cast<DWORD>(cut.size())),
              NOERROR);
    EXPECT_EQ(item_->internal->face_count, 9);
    EXPECT_EQ(item_->RecordFontFaces(nullptr, 0), NOERROR);
    EXPECT_EQ(item_->internal->face_count, 8);
    // Adding to the short table writes the faces it really holds.
    EXPECT_EQ(item_->AddToFontTable("Georgia", 0), 7);
    EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord({{5, 0, "Arial"}, {6, 0, "Tahoma"}, {7, 0, "Georgia"}})));
}

// A $Fonts too short for its header is rewritten as a whole font table.
TEST_F(FontTableTest, TableShorterThanItsHeaderIsWrittenWhole) {
    const Bytes stubs[] = {Bytes{0x8B, 0xFF}, Bytes{0, 0, 0, 0}};
    for (const Bytes& stub : stubs) {
        SetFonts(note_, stub);
        Connect();
        EXPECT_EQ(item_->internal->face_count, 8);
        EXPECT_EQ(item_->AddToFontTable("Arial", 0), 5);
        EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord({{5, 0, "Arial"}})));
        SetFonts(note_, stub);
        SetFonts(other_, FontTableRecord({{5, 0, "Tahoma"}}));
        ASSERT_EQ(item_->MergeFontTables(other_), NOERROR);
        EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord({{5, 0, "Tahoma"}})));
    }
}

TEST_F(FontTableTest, FullTablesTakeNoMoreFaces) {
    SetFonts(note_, FontTableRecord({{5, 0, "Arial"}, {255, 0, "Last"}}));
    Connect();
    EXPECT_EQ(item_->AddToFontTable("Another", 0), 0);  // never wraps to 0
    EXPECT_EQ(item_->AddToFontTable("Last", 0), 255);
    EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord({{5, 0, "Arial"}, {255, 0, "Last"}})));

    Faces many;
    for (int i = 0; i < NOTE_FACES_MAX; ++i) many.push_back({static_cast<uint8_t>(5 + i), 0, "F" + std::to_string(i)});
    SetFonts(note_, FontTableRecord(many));
    ASSERT_EQ(item_->InitialFontTable(), NOERROR);
    EXPECT_EQ(item_->internal->face_count, FACE_TABLE_SIZE);
    EXPECT_EQ(item_->AddToFontTable("Another", 0), 0);
    EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord(many)));
}

// Face 255 marks no face in the merge remap: it is never handed out, and a
// stored face 255 does not stand for a merged face of another number.
TEST_F(FontTableTest, FaceNoneIsNeverHandedOut) {
    const Bytes nearlyFull = FontTableRecord({{5, 0, "Arial"}, {254, 0, "Near"}});
    SetFonts(note_, nearlyFull);
    Connect();
    EXPECT_EQ(item_->AddToFontTable("Another", 0), 0);
    EXPECT_EQ(item_->AddToFontTable("Near", 0), 254);
    EXPECT_EQ(Fonts(note_), FontsOf(nearlyFull));

    struct Case {
        const char* name;
        Bytes mine;
        Bytes theirs;
        BYTE to;
    } cases[] = {
        {"no number left for a new face", nearlyFull, FontTableRecord({{5, 0, "Another"}}), 0},
        {"a stored face 255", FontTableRecord({{5, 0, "Arial"}, {255, 0, "Last"}}),
         FontTableRecord({{7, 0, "Last"}}), 0},
        {"face 255 in both tables", FontTableRecord({{5, 0, "Arial"}, {255, 0, "Last"}}),
         FontTableRecord({{255, 0, "Last"}, {6, 0, "Arial"}}), 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetFonts(note_, c.mine);
        SetFonts(other_, c.theirs);
        ASSERT_EQ(item_->InitialFontTable(), NOERROR);
        ASSERT_EQ(item_->MergeFontTables(other_), NOERROR);
        EXPECT_EQ(Fonts(note_), FontsOf(c.mine));
        ASSERT_GT(Remap()->count, 0);
        EXPECT_EQ(Remap()->to[0], c.to);
    }
}

// Faces added one by one up to the item's limit: the note's table holds
// exactly what an independent builder makes of them, and a face past the
// limit is refused.
TEST_F(FontTableTest, FacesUpToTheLimitGiveTheIndependentTable) {
    Connect();
    Faces added;
    for (int i = 0; i < NOTE_FACES_MAX; ++i) {
        const std::string name = "Face " + std::to_string(i);
        const BYTE family = static_cast<BYTE>(i % 5);
        ASSERT_EQ(item_->AddToFontTable(name.c_str(), family), 5 + i) << name;
        added.push_back({static_cast<uint8_t>(5 + i), family, name});
        // Every face added before is found again, whatever its case.
        if (i % 40 == 0) {
            EXPECT_EQ(item_->AddToFontTable("FACE 0", 3), 5);
        }
    }
    EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord(added)));
    EXPECT_EQ(item_->internal->face_count, FACE_TABLE_SIZE);
    EXPECT_EQ(FaceName(5 + NOTE_FACES_MAX - 1), "Face 246");
    EXPECT_EQ(item_->AddToFontTable("One Too Many", 0), 0);
    EXPECT_EQ(item_->AddToFontTable("face 100", 0), 105);
    EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord(added)));
}

// The table is read once, not for every face: the last faces before the
// limit cost about what the first ones did (reading the note's table whole
// for each made them ten to twenty times dearer). Held, as an import holds
// it, the table is not written for each face either, so this holds under
// AddressSanitizer too, where every byte copied is checked. Timed against
// itself, the least of eight rounds (a busy machine stretches some), each
// into a table of its own.
TEST_F(FontTableTest, AddingAFaceCostsTheSameHoweverFullTheTable) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kEveryByteChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    constexpr bool kEveryByteChecked = true;
#else
    constexpr bool kEveryByteChecked = false;
#endif
#else
    constexpr bool kEveryByteChecked = false;
#endif
    constexpr int kBatch = 25;
    for (bool held : {true, false}) {
        // Unheld, each face still writes the whole table.
        if (!held && kEveryByteChecked) continue;
        SCOPED_TRACE(held ? "held" : "not held");
        double first = 1e9, last = 1e9;
        for (int round = 0; round < 8; ++round) {
            SetFonts(note_, FontTableRecord({}));
            Connect();
            HeldFontTable hold(held ? item_ : nullptr);
            auto batch = [&](int from) {
                const auto start = std::chrono::steady_clock::now();
                for (int i = from; i < from + kBatch; ++i)
                    EXPECT_EQ(item_->AddToFontTable(("Face " + std::to_string(i)).c_str(), 0), 5 + i);
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            };
            first = std::min(first, batch(0));
            for (int i = kBatch; i < NOTE_FACES_MAX - kBatch; ++i)
                ASSERT_EQ(item_->AddToFontTable(("Face " + std::to_string(i)).c_str(), 0), 5 + i);
            last = std::min(last, batch(NOTE_FACES_MAX - kBatch));
        }
        EXPECT_LT(last / first, 3.0) << first << " s for the first " << kBatch << " faces, " << last
                                     << " s for the last";
    }
}

// While the item holds its table the faces it adds are found, numbered and
// named as ever, but the note's $Fonts is written once, when the last hold
// ends: no write for each face.
TEST_F(FontTableTest, AHeldTableIsWrittenOnceWhenTheHoldEnds) {
    struct Case {
        const char* name;
        bool stored;  // the note has a table before
    } cases[] = {{"a stored table", true}, {"no table yet", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NSFItemDelete(note_, "$Fonts", 6);
        Faces expected;
        if (c.stored) {
            expected = {{5, 0, "Arial"}};
            SetFonts(note_, FontTableRecord(expected));
        }
        const std::vector<StoredValue> before = Fonts(note_);
        Connect();
        {
            HeldFontTable outer(item_);
            HeldFontTable inner(item_);
            // No item is appended to the note while the faces are added.
            PlatformTestResetFailures();
            PlatformTestFailItemAppend(1);
            for (int i = 0; i < 40; ++i) {
                const std::string name = "Face " + std::to_string(i);
                const BYTE number = static_cast<BYTE>((c.stored ? 6 : 5) + i);
                ASSERT_EQ(item_->AddToFontTable(name.c_str(), static_cast<BYTE>(i % 3)), number) << name;
                expected.push_back({number, static_cast<uint8_t>(i % 3), name});
                EXPECT_EQ(FaceName(number), name);
            }
            EXPECT_EQ(item_->AddToFontTable("FACE 7", 0), (c.stored ? 6 : 5) + 7);
            if (c.stored) {
                EXPECT_EQ(item_->AddToFontTable("arial", 0), 5);
            }
            EXPECT_EQ(PlatformTestFailuresFired(), 0);
            PlatformTestResetFailures();
            EXPECT_EQ(Fonts(note_), before);
            EXPECT_EQ(inner.Release(), NOERROR);
            EXPECT_EQ(Fonts(note_), before) << "written before the last hold ended";
        }
        EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord(expected)));
        EXPECT_EQ(item_->internal->face_count, BUILTIN_FACE_COUNT + expected.size());
        // Not held any more: the next face is written at once.
        const BYTE next = static_cast<BYTE>(expected.back().face + 1);
        EXPECT_EQ(item_->AddToFontTable("After", 0), next);
        expected.push_back({next, 0, "After"});
        EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord(expected)));
    }
}

// What reads the note's table while faces are held (a merge, a connect)
// reads them written first; a write that fails ends the hold with its
// status and the item's faces as stored.
TEST_F(FontTableTest, HeldFacesAreWrittenBeforeTheTableIsRead) {
    const Bytes arial = FontTableRecord({{5, 0, "Arial"}});
    SetFonts(other_, FontTableRecord({{5, 0, "Tahoma"}}));
    SetFonts(note_, arial);
    Connect();
    {
        HeldFontTable hold(item_);
        ASSERT_EQ(item_->AddToFontTable("Georgia", 0), 6);
        ASSERT_EQ(item_->MergeFontTables(other_), NOERROR);
        EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord({{5, 0, "Arial"}, {6, 0, "Georgia"}, {7, 0, "Tahoma"}})));
        ASSERT_EQ(item_->AddToFontTable("Verdana", 0), 8);
        ASSERT_EQ(item_->InitialFontTable(), NOERROR);
        EXPECT_EQ(FaceName(8), "Verdana");
        ASSERT_EQ(item_->AddToFontTable("Courier", 0), 9);
    }
    EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord(
                                {{5, 0, "Arial"}, {6, 0, "Georgia"}, {7, 0, "Tahoma"}, {8, 0, "Verdana"}, {9, 0, "Courier"}})));

    SetFonts(note_, arial);
    ASSERT_EQ(item_->InitialFontTable(), NOERROR);
    HeldFontTable hold(item_);
    ASSERT_EQ(item_->AddToFontTable("Georgia", 0), 6);
    PlatformTestResetFailures();
    PlatformTestFailItemAppend(1);
    EXPECT_EQ(hold.Release(), ERR_MEMORY);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    PlatformTestResetFailures();
    EXPECT_EQ(Fonts(note_), FontsOf(arial));
    EXPECT_EQ(item_->internal->face_count, 9);
    EXPECT_EQ(FaceName(6), "none:unchanged");
    EXPECT_EQ(item_->AddToFontTable("Georgia", 0), 6);
    EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord({{5, 0, "Arial"}, {6, 0, "Georgia"}})));
}

// The item remembers the table it read and wrote; whatever writes the
// note's $Fonts in between (the platform's calls, another item, a merge),
// the next face is found in, and added after, the table as it is stored.
TEST_F(FontTableTest, AddsFollowTheTableAsStoredWhoeverWroteIt) {
    Connect();
    ASSERT_EQ(item_->AddToFontTable("Arial", 0), 5);
    ASSERT_EQ(item_->AddToFontTable("Tahoma", 0), 6);
    // Another table of the same length: other names, other numbers.
    SetFonts(note_, FontTableRecord({{5, 0, "Verdana"}, {20, 0, "Georgia"}}));
    EXPECT_EQ(item_->AddToFontTable("Tahoma", 1), 21);
    EXPECT_EQ(item_->AddToFontTable("georgia", 0), 20);
    EXPECT_EQ(Fonts(note_),
              FontsOf(FontTableRecord({{5, 0, "Verdana"}, {20, 0, "Georgia"}, {21, 1, "Tahoma"}})));
    EXPECT_EQ(FaceName(21), "Tahoma");

    // A second item of the same note adds a face: the first one sees it.
    TarvoRTItem* second = new TarvoRTItem(session_.get());
    ASSERT_EQ(second->ConnectBackend(note_, "Body", 1), NOERROR);
    EXPECT_EQ(second->AddToFontTable("Courier New", 0), 22);
    delete second;
    EXPECT_EQ(item_->AddToFontTable("courier new", 0), 22);
    EXPECT_EQ(item_->AddToFontTable("Garamond", 0), 23);

    // A merge writes the table too.
    SetFonts(other_, FontTableRecord({{5, 0, "Calibri"}}));
    ASSERT_EQ(item_->MergeFontTables(other_), NOERROR);
    EXPECT_EQ(item_->AddToFontTable("Calibri", 0), 24);
    EXPECT_EQ(item_->AddToFontTable("Cambria", 0), 25);
    EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord({{5, 0, "Verdana"},
                                                     {20, 0, "Georgia"},
                                                     {21, 1, "Tahoma"},
                                                     {22, 0, "Courier New"},
                                                     {23, 0, "Garamond"},
                                                     {24, 0, "Calibri"},
                                                     {25, 0, "Cambria"}})));

    // The same bytes put back under another type, then the table deleted.
    SetFonts(note_, FontTableRecord({{5, 0, "Arial"}}), TYPE_TEXT);
    EXPECT_EQ(item_->AddToFontTable("Arial", 0), 0);
    NSFItemDelete(note_, "$Fonts", 6);
    EXPECT_EQ(item_->AddToFontTable("Tahoma", 0), 5);
    EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord({{5, 0, "Tahoma"}})));
}

TEST_F(FontTableTest, FontsOfAnotherTypeAreRefused) {
    SetFonts(note_, Bytes{'x', 0}, TYPE_TEXT);
    EXPECT_EQ(item_->ConnectBackend(note_, "Body", 1), STATUS_INTERRUPTED);
    EXPECT_EQ(item_->internal->face_count, 8);
    EXPECT_EQ(item_->AddToFontTable("Arial", 0), 0);
    EXPECT_EQ(item_->MergeFontTables(other_), STATUS_INTERRUPTED);
    EXPECT_EQ(Fonts(note_), (std::vector<StoredValue>{{TYPE_TEXT, Bytes{'x', 0}}}));
}

TEST_F(FontTableTest, FailedAddKeepsTheOldTable) {
    const Bytes old = FontTableRecord({{5, 0, "Arial"}});
    SetFonts(note_, old);
    Connect();
    // The new table cannot be appended once the old one is deleted: the old
    // one is put back.
    PlatformTestResetFailures();
    PlatformTestFailItemAppend(1);
    EXPECT_EQ(item_->AddToFontTable("Tahoma", 0), 0);
    EXPECT_EQ(PlatformTestFailuresFired(), 1);
    PlatformTestResetFailures();
    EXPECT_EQ(Fonts(note_), FontsOf(old));
    EXPECT_EQ(item_->internal->face_count, 9);
    int failures = 0;
    for (int n = 1; n < 20; ++n) {
        PlatformTestFailAllocation(n);
        BYTE face = item_->AddToFontTable("Tahoma", 0);
        PlatformTestFailAllocation(0);
        if (face) {
            EXPECT_EQ(face, 6);
            break;
        }
        ++failures;
        EXPECT_EQ(Fonts(note_), FontsOf(old)) << "failure " << n;
        EXPECT_EQ(item_->internal->face_count, 9);
    }
    EXPECT_GT(failures, 0);
    EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord({{5, 0, "Arial"}, {6, 0, "Tahoma"}})));
}

TEST_F(FontTableTest, MergeOfTheSameTableChangesNothing) {
    const Bytes table = FontTableRecord({{5, 0, "Arial"}, {6, 0, "Tahoma"}});
    SetFonts(note_, table);
    SetFonts(other_, FontTableRecord({{5, 0, "ARIAL"}, {6, 0, "tahoma"}}));
    Connect();
    Remap()->count = 9;
    EXPECT_EQ(item_->MergeFontTables(other_), NOERROR);
    EXPECT_EQ(Remap()->count, 0);
    EXPECT_EQ(Fonts(note_), FontsOf(table));
}

TEST_F(FontTableTest, MergeRemapsFacesThatHaveOtherNumbers) {
    const Bytes table = FontTableRecord({{5, 0, "Arial"}, {6, 0, "Tahoma"}});
    SetFonts(note_, table);
    SetFonts(other_, FontTableRecord({{5, 0, "Tahoma"}, {6, 0, "Arial"}}));
    Connect();
    EXPECT_EQ(item_->MergeFontTables(other_), NOERROR);
    EXPECT_EQ(item_->internal->face_count, 10);
    EXPECT_EQ(Fonts(note_), FontsOf(table));
    face_remap* remap = Remap();
    ASSERT_EQ(remap->count, 2);
    EXPECT_EQ(remap->from[0], 5);
    EXPECT_EQ(remap->to[0], 6);
    EXPECT_EQ(remap->from[1], 6);
    EXPECT_EQ(remap->to[1], 5);

    // The same names at the same places under other numbers still need
    // their text renumbered.
    SetFonts(other_, FontTableRecord({{5, 0, "Arial"}, {8, 0, "Tahoma"}}));
    EXPECT_EQ(item_->MergeFontTables(other_), NOERROR);
    EXPECT_EQ(Fonts(note_), FontsOf(table));
    ASSERT_EQ(remap->count, 2);
    EXPECT_EQ(remap->from[1], 8);
    EXPECT_EQ(remap->to[1], 6);
}

TEST_F(FontTableTest, MergeAddsMissingFacesAfterTheHighest) {
    SetFonts(note_, FontTableRecord({{5, 0, "Arial"}, {9, 0, "Courier New"}}));
    SetFonts(other_, FontTableRecord({{5, 2, "Verdana"}, {6, 0, "Arial"}, {7, 0, "Courier New"}}));
    Connect();
    EXPECT_EQ(item_->MergeFontTables(other_), NOERROR);
    EXPECT_EQ(Fonts(note_),
              FontsOf(FontTableRecord({{5, 0, "Arial"}, {9, 0, "Courier New"}, {10, 2, "Verdana"}})));
    EXPECT_EQ(item_->internal->face_count, 11);
    EXPECT_EQ(FaceName(10), "Verdana");
    face_remap* remap = Remap();
    ASSERT_EQ(remap->count, 3);
    const BYTE from[] = {5, 6, 7}, to[] = {10, 5, 9};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(remap->from[i], from[i]);
        EXPECT_EQ(remap->to[i], to[i]);
    }
}

TEST_F(FontTableTest, MergeIntoANoteWithoutTableCopiesIt) {
    const Bytes table = FontTableRecord({{5, 0, "Arial"}});
    Connect();
    EXPECT_EQ(item_->MergeFontTables(other_), NOERROR);  // neither has one
    EXPECT_TRUE(Fonts(note_).empty());
    SetFonts(other_, table);
    EXPECT_EQ(item_->MergeFontTables(other_), NOERROR);
    EXPECT_EQ(Fonts(note_), FontsOf(table));
    EXPECT_EQ(Remap()->count, 0);
    EXPECT_EQ(FaceName(5), "Arial");
}

TEST_F(FontTableTest, MergeWithARecord) {
    Connect();
    Bytes record = FontTableRecord({{5, 0, "Arial"}, {6, 0, "Tahoma"}}, 9);  // claims more than it holds
    const char* bytes = reinterpret_cast<const char*>(record.data());
    EXPECT_EQ(item_->MergeWithCDFONTTABLE(bytes, 0xFF8B, 4), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(item_->MergeWithCDFONTTABLE(bytes, 0xFF85, static_cast<DWORD>(record.size())), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(item_->MergeWithCDFONTTABLE(nullptr, 0xFF8B, 40), STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(Fonts(note_).empty());
    ASSERT_EQ(item_->MergeWithCDFONTTABLE(bytes, 0xFF8B, static_cast<DWORD>(record.size())), NOERROR);
    EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord({{5, 0, "Arial"}, {6, 0, "Tahoma"}})));
    EXPECT_EQ(item_->internal->face_count, 10);

    // All present, other numbers: a remap, the table as it was.
    Bytes swapped = FontTableRecord({{8, 0, "tahoma"}});
    ASSERT_EQ(item_->MergeWithCDFONTTABLE(reinterpret_cast<const char*>(swapped.data()), 0xFF8B,
                                          static_cast<DWORD>(swapped.size())),
              NOERROR);
    EXPECT_EQ(Remap()->count, 1);
    EXPECT_EQ(Remap()->to[0], 6);
    Bytes added = FontTableRecord({{5, 0, "Tahoma"}, {6, 1, "Georgia"}});
    ASSERT_EQ(item_->MergeWithCDFONTTABLE(reinterpret_cast<const char*>(added.data()), 0xFF8B,
                                          static_cast<DWORD>(added.size())),
              NOERROR);
    EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord({{5, 0, "Arial"}, {6, 0, "Tahoma"}, {7, 1, "Georgia"}})));
    EXPECT_EQ(Remap()->count, 2);
    EXPECT_EQ(Remap()->to[1], 7);
}

// Both merges, of another note's table and of a record, keep the note's
// table whole when the new one cannot be written.
TEST_F(FontTableTest, FailedMergeKeepsTheOldTable) {
    const Bytes old = FontTableRecord({{5, 0, "Arial"}});
    const Bytes theirs = FontTableRecord({{5, 0, "Tahoma"}, {6, 0, "Arial"}});
    SetFonts(other_, theirs);
    Connect();
    for (bool record : {false, true}) {
        SCOPED_TRACE(record ? "MergeWithCDFONTTABLE" : "MergeFontTables");
        SetFonts(note_, old);
        ASSERT_EQ(item_->InitialFontTable(), NOERROR);
        PlatformTestResetFailures();
        PlatformTestFailItemAppend(1);
        EXPECT_EQ(record ? item_->MergeWithCDFONTTABLE(reinterpret_cast<const char*>(theirs.data()), 0xFF8B,
                                                       static_cast<DWORD>(theirs.size()))
                         : item_->MergeFontTables(other_),
                  ERR_MEMORY);
        EXPECT_EQ(PlatformTestFailuresFired(), 1);
        PlatformTestResetFailures();
        EXPECT_EQ(Fonts(note_), FontsOf(old));
        EXPECT_EQ(Remap()->count, 0);
        EXPECT_EQ(item_->internal->face_count, 9);
        int failures = 0;
        for (int n = 1; n < 20; ++n) {
            PlatformTestFailAllocation(n);
            STATUS status = record ? item_->MergeWithCDFONTTABLE(reinterpret_cast<const char*>(theirs.data()),
                                                                 0xFF8B, static_cast<DWORD>(theirs.size()))
                                   : item_->MergeFontTables(other_);
            PlatformTestFailAllocation(0);
            if (status == NOERROR) break;
            ++failures;
            EXPECT_EQ(Fonts(note_), FontsOf(old)) << "failure " << n;
            EXPECT_EQ(Remap()->count, 0);
            EXPECT_EQ(item_->internal->face_count, 9);
        }
        EXPECT_GT(failures, 0);
        EXPECT_EQ(Fonts(note_), FontsOf(FontTableRecord({{5, 0, "Arial"}, {6, 0, "Tahoma"}})));
        EXPECT_EQ(item_->internal->face_count, 10);
    }
}

TEST_F(FontTableTest, MergeOfAHugeTableStopsAtTheLimits) {
    SetFonts(note_, FontTableRecord({{5, 0, "Arial"}}));
    Faces many;
    for (int i = 0; i < 300; ++i) many.push_back({static_cast<uint8_t>(5 + i % 250), 0, "M" + std::to_string(i)});
    SetFonts(other_, FontTableRecord(many));
    Connect();
    ASSERT_EQ(item_->MergeFontTables(other_), NOERROR);
    face_remap* remap = Remap();
    EXPECT_EQ(remap->count, FACE_REMAP_SIZE);  // never past its arrays
    EXPECT_EQ(item_->internal->face_count, FACE_TABLE_SIZE);
    EXPECT_EQ(remap->to[0], 6);
    EXPECT_EQ(remap->to[NOTE_FACES_MAX - 2], 5 + NOTE_FACES_MAX - 1);
    EXPECT_EQ(remap->to[NOTE_FACES_MAX - 1], 0);  // no room: the default face
    std::vector<StoredValue> fonts = Fonts(note_);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0].bytes.size(), 6u + 34u * NOTE_FACES_MAX);
    EXPECT_EQ(fonts[0].bytes[4], NOTE_FACES_MAX);
}

TEST_F(FontTableTest, StyleMappings) {
    const std::string longStyle(200, 's'), longClass(50, 'c');
    item_->CreateInternalStyleMapping("h1", "title", 0x0C000005);
    item_->CreateInternalStyleMapping(longStyle.c_str(), longClass.c_str(), 0x0A000001);
    EXPECT_EQ(item_->GetStyleMappingByFontID(0x0C000005, 0), nullptr);
    style_mapping* first = item_->GetStyleMappingByFontID(0x0C000005, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->style_name, "h1");
    EXPECT_STREQ(first->class_name, "title");
    EXPECT_EQ(first->flags, STYLE_MAPPING_INTERNAL);
    style_mapping* second = item_->GetStyleMappingByFontID(0x0A000001, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(std::string(second->style_name), std::string(127, 's'));
    EXPECT_EQ(std::string(second->class_name), std::string(31, 'c'));
    second->flags = 0;  // neither exported nor internal
    EXPECT_EQ(item_->GetStyleMappingByFontID(0x0A000001, 1), nullptr);
    item_->ClearStyleMappings(1);
    EXPECT_EQ(item_->GetStyleMappingByFontID(0x0C000005, 1), nullptr);
}

}  // namespace
