// Graphic, hotspot, link and layer operations of the chunk: the methods'
// argument tables and refusals, the hand-offs to the builders, the image
// map's joins and copies, graphic export and the attachment naming; and
// that every refused or failed call leaves the note as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/graphic_operations.h"
#include "engine/hotspot_operations.h"
#include "engine/process_chunk.h"
#include "generation/process_state.h"
#include "generation/sink_output.h"
#include "core/attachment_names.h"
#include "engine/attachment_removal.h"
#include "platform/database.h"
#include "platform/settings.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/image_bytes.h"
#include "tests/support/image_map_bytes.h"
#include "tests/support/message_capture.h"
#include "tests/support/rich_text_bytes.h"
#include "tests/support/run_command.h"

namespace {

using cdbytes::Bytes;

// Record signatures in the form the records carry when read back. kMap and kArea also turn up as
// the value that a BEGIN or END bracket wraps, and kGraphic is used here only as such a wrapped
// value.
enum : WORD {
    kBegin = 0xDD,
    kEnd = 0xDE,
    kText = 0xFF85,
    kMap = 0xFFF4,
    kArea = 0xFFF5,
    kGraphic = 0x99,
    kBitmapHeader = 0x95,
    kBitmapSegment = 0x96,
};

// ControlBreak answers 0 until it has been asked `calm` times.
int break_calls = 0;
// How many questions are still answered 0. With 0 the very first question breaks; with 1 the first
// passes and the second breaks.
int break_calm = 0;
// The count goes up before it is compared, and once past the limit every later call answers 1 too,
// until Interrupt sets the count back to 0.
WORD CountingBreak() { return ++break_calls > break_calm ? 1 : 0; }

// Adds to the edit fixture the two process-wide hooks these tests replace, snapshots of the note,
// and readers for the records an operation has written.
class GraphicOperationsTest : public EditFixture {
protected:
    // Both hooks are globals and would carry over into the next test. They go back before the base
    // class tears down, so that its own work does not run under a forced break.
    void TearDown() override {
        ControlBreak = nullptr;
        graphic_import_entry_points = saved_;
        EditFixture::TearDown();
    }

    // The whole note part an operation may change.
    struct NoteState {
        // Compared by value, so a refused call has to leave both items exactly as they were. An
        // attachment left behind shows up in `files` even when the body is untouched.
        std::vector<StoredValue> body;
        std::vector<StoredValue> files;
        bool operator==(const NoteState& other) const { return body == other.body && files == other.files; }
    };
    // Reads the note itself and not the chunk, so two snapshots can be compared whatever the
    // chunk's own fields hold after a call.
    NoteState State() { return {ItemValues(note_, "Body"), ItemValues(note_, "$FILE")}; }

    // Sets the counter back, so one test can interrupt several calls in turn. The hook stays in
    // place until the test sets ControlBreak to null or TearDown does.
    void Interrupt(int calm = 0) {
        break_calls = 0;
        break_calm = calm;
        ControlBreak = CountingBreak;
    }

    // Only the status of the lookup counts: NOERROR means that the note holds a file under this
    // name.
    bool Attached(const std::string& name) {
        return ExternalFileNameFromInternal(note_, name.c_str(), nullptr) == NOERROR;
    }
    // The stream is a temporary and closes at the end of its statement, so the bytes are on disk
    // before the path is returned. A file of the same name is overwritten, which the tests rely on
    // when they write "src" twice.
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const std::string path = dir_.File(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A file that cannot be opened reads as an empty string, so a comparison with the expected
    // bytes fails instead of stopping the test.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Text a, the graphic (BEGIN, GRAPHIC, IMAGEHEADER, segment, END), then
    // what follows.
    std::vector<Bytes> GraphicBody(const Bytes& image, const std::vector<Bytes>& after, uint16_t type = 1) {
        // The header says 2 by 2 whatever the picture is. A test that finds another size in an
        // exported file has therefore read it from the image bytes and not from this record.
        imgbytes::Header header;
        header.type = type;
        header.width = 2;
        header.height = 2;
        // The whole image goes into one segment, so the total size in the header equals that
        // segment's length and the segment count is 1.
        header.size = static_cast<uint32_t>(image.size());
        header.segments = 1;
        // Counted from 0 the graphic's END is record 7, which is the number the "Record 7" chunk
        // of the image map test relies on. Adding a record in front of it would move that chunk.
        std::vector<Bytes> records = {cdbytes::PabDefinition(1),          cdbytes::PabReference(1),
                                      cdbytes::Text("a"),                 imgbytes::Bracket(kBegin),
                                      imgbytes::CanonicalGraphic({}),     imgbytes::CanonicalHeader(header),
                                      imgbytes::CanonicalSegment(image),  imgbytes::Bracket(kEnd)};
        // These records follow the END directly, so a map passed here is the map that belongs to
        // the graphic.
        records.insert(records.end(), after.begin(), after.end());
        return records;
    }
    // One map with one area and no 0xFFF9 record. That makes the old area easy to tell from one
    // added with code, which does have a 0xFFF9.
    static std::vector<Bytes> ExistingMap() {
        return {cdbytes::Begin(kMap),        mapbytes::MapElement(1, 2, 1, 1), cdbytes::Begin(kArea),
                mapbytes::AreaElement(1),    cdbytes::End(kArea),              cdbytes::End(kMap)};
    }

    // A bracket stores the wrapped signature after its own header word and a version word, hence
    // byte 4. The result means something only for BEGIN and END records.
    WORD Wrapped(const Record& record) { return Word(record, 4); }
    // Signatures from the graphic's END on, BEGIN and END given as the
    // wrapped signature with 0x10000 or 0x20000 added.
    std::vector<DWORD> AfterGraphic() {
        // Signatures are 16 bits wide, so a bracket's value above 0xFFFF cannot be taken for a
        // plain record: 0x1FFF4 is the BEGIN of a map, 0x2FFF5 the END of an area and 0xFFF4 the
        // map record itself.
        std::vector<DWORD> out;
        bool seen = false;
        for (const Record& record : Output()) {
            const bool bracket = record.signature == kBegin || record.signature == kEnd;
            // Everything up to the graphic's END is passed over, and so is that END, because the
            // step that finds it also continues. Without such an END the result is empty.
            if (!seen) {
                seen = record.signature == kEnd && Wrapped(record) == kGraphic;
                continue;
            }
            out.push_back(bracket ? DWORD(Wrapped(record)) + (record.signature == kBegin ? 0x10000u : 0x20000u)
                                  : DWORD(record.signature));
        }
        return out;
    }
    // The pointer leads into records_, so it holds until the next call of First and no longer.
    const Record* First(WORD signature) {
        // The list is kept in the fixture because a pointer into the value Output returns would
        // dangle as soon as this function ends.
        records_ = Output();
        for (const Record& record : records_)
            if (record.signature == signature) return &record;
        return nullptr;
    }
    // Looks at one record at a time, so text that is split over two records is not found.
    bool OutputHolds(const std::string& text) {
        for (const Record& record : Output()) {
            // Built from a range and not from a C string, so zero bytes inside a record do not cut
            // the search short.
            const std::string bytes(record.bytes.begin(), record.bytes.end());
            if (bytes.find(text) != std::string::npos) return true;
        }
        return false;
    }

    // Keeps alive the record that First last returned a pointer to.
    std::vector<Record> records_;
    // Copied when the fixture is constructed, before a test body can put its own function in, so
    // TearDown has the real entries to restore.
    graphic_import_entries saved_ = graphic_import_entry_points;
};

// The image resource hand-off (2424) has no method: the host sends it.
WORD ImageResource(TarvoRTChunk* chunk) {
    // Calls the chunk's general entry with the action number, so the tests of the insert side and
    // the first-record rule can run this action next to the Append methods. The casts are there
    // only because the parameters are not const.
    return chunk->AlterRichText(GRAPHIC_ACTION_RESOURCE, 1, 19, 0, 0, const_cast<char*>("logo.gif"),
                                const_cast<char*>("ImageWidth=10"), nullptr, nullptr);
}

// --- AppendHotspot ------------------------------------------------------

TEST_F(GraphicOperationsTest, HotspotKindAndCodeTypeTable) {
    // The upper and lower case mix is deliberate, and "lotuscript" with one s gives the same 0x100
    // as the usual spelling. A kind without a code type gets the formula's 0x10, as POPUP and
    // MOUSEOVER show, while COMPUTEDTEXT adds 0x40000 to it.
    struct Case {
        const char* type;
        WORD kind;
        DWORD codeType;
    } cases[] = {
        {"BUTTON FORMULA", 3, 0x10},       {"Action LotusScript", 2, 0x100}, {"button lotuscript", 3, 0x100},
        {"BUTTON JAVASCRIPT", 3, 0x200000}, {"COMPUTEDTEXT", 1, 0x40010},      {"POPUP TEXT", 1, 0},
        {"MOUSEOVER", 22, 0x10},            {"POPUP", 1, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b")}, "Text 2");
        // The code "1" is short enough to be accepted as a formula and as either script, so one
        // call serves every row of the table.
        EXPECT_EQ(chunk_->AppendHotspot(const_cast<char*>(c.type), const_cast<char*>("1"), 1, nullptr,
                                        const_cast<char*>("label"), 5),
                  NOERROR);
        // The kind and code type stay in the session after the call, which is how the test can see
        // what the type string was turned into.
        EXPECT_EQ(session_->internal->hotspot_kind, c.kind);
        EXPECT_EQ(session_->internal->hotspot_code_type, c.codeType);
        EXPECT_EQ(chunk_->event_data_kind, 0);
    }
}

TEST_F(GraphicOperationsTest, HotspotRefusalsSayWhyOnlyWithAHandler) {
    // Two groups: a known kind with a code type it does not take is an error in argument 1, while
    // a design element that does not belong in a data document gets its own sentence.
    struct Case {
        const char* type;
        const char* message;  // null: refused without one
    } cases[] = {
        {"POPUP JAVASCRIPT", "Dovra: Error in argument #1"},
        {"MOUSEOVER LOTUSSCRIPT", "Dovra: Error in argument #1"},
        {"SUBFORM", "Dovra: Attempt to add subform to data document failed"},
        {"FILEUPLOAD", "Dovra: Attempt to add file upload to data document failed"},
        {"FILE UPLOAD", "Dovra: Attempt to add file upload to data document failed"},
        {"NOTHING", nullptr},
    };
    // Runs the table twice because the status, the extended error and the untouched note must not
    // depend on whether somebody listens for messages.
    for (bool handler : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.type) + (handler ? " with handler" : " without"));
            StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b")}, "Text 2");
            const NoteState before = State();
            // Declared inside the loop, so its capture ends with each case and the count of one
            // message below is for this call alone.
            MessageCapture capture;
            if (handler) capture.Start();
            EXPECT_EQ(chunk_->AppendHotspot(const_cast<char*>(c.type), const_cast<char*>("x"), 1, nullptr, nullptr, 0),
                      STATUS_BAD_ARGUMENT);
            // The unknown type "NOTHING" is refused with the status alone, so nothing is claimed
            // about its extended error.
            if (c.message) {
                EXPECT_EQ(chunk_->extended_error, 20017);
            }
            if (handler && c.message) {
                ASSERT_EQ(CapturedMessages().size(), 1u);
                EXPECT_EQ(CapturedMessages()[0], c.message);
            } else if (handler) {
                EXPECT_TRUE(CapturedMessages().empty());
            }
            EXPECT_TRUE(State() == before);
        }
    }
}

TEST_F(GraphicOperationsTest, ButtonWithoutTextIsLabelledActionHotspot) {
    StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b")}, "Text 2");
    // Looked for before the call as well, since otherwise a text already in the body could make
    // the later check pass.
    EXPECT_FALSE(OutputHolds("Action Hotspot"));
    EXPECT_EQ(chunk_->AppendHotspot(const_cast<char*>("BUTTON FORMULA"), const_cast<char*>("@Now"), 4, nullptr,
                                    nullptr, 0),
              NOERROR);
    EXPECT_TRUE(OutputHolds("Action Hotspot"));
    ExpectStoredItemWalks();
}

TEST_F(GraphicOperationsTest, FormulaThatDoesNotCompileIsRefused) {
    StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b")}, "Text 2");
    const NoteState before = State();
    MessageCapture capture;
    capture.Start();
    // The open bracket is never closed, so the formula cannot compile. The four is the length of
    // "@If(".
    EXPECT_EQ(chunk_->AppendHotspot(const_cast<char*>("BUTTON FORMULA"), const_cast<char*>("@If("), 4, nullptr,
                                    nullptr, 0),
              STATUS_BAD_ARGUMENT);
    EXPECT_EQ(chunk_->extended_error, 20017);
    ASSERT_EQ(CapturedMessages().size(), 1u);
    // The wording after the prefix is left open. The test asks only that the prefix comes first
    // and that a reason follows it.
    EXPECT_EQ(CapturedMessages()[0].rfind("Dovra: ", 0), 0u);
    EXPECT_GT(CapturedMessages()[0].size(), std::strlen("Dovra: "));
    EXPECT_TRUE(State() == before);
}

// The script frame, written out here line by line.
const char kFrame[] =
    "'++LotusScript Development Environment:2:5:(Options):0:66\n\n"
    "'++LotusScript Development Environment:2:5:(Forward):0:1\n"
    "Declare Sub Click(Source As Button)\n\n"
    "'++LotusScript Development Environment:2:5:(Declarations):0:2\n\n"
    "'++LotusScript Development Environment:2:2:BindEvents:1:129\n"
    "Private Sub BindEvents(Byval Objectname_ As String)\n"
    "  Static Source As BUTTON\n"
    "  Set Source = Bind(Objectname_)\n"
    "  On Event Click From Source Call Click\n"
    "End Sub\n\n"
    "'++LotusScript Development Environment:2:2:Click:1:12\n";

TEST_F(GraphicOperationsTest, LotusScriptGoesIntoTheFrameByteForByte) {
    // Bare statements are put between a Sub line and End Sub. Code that already brings its own Sub
    // Click goes behind the frame as it is, so it does not end up with one Sub inside another.
    struct Case {
        const char* code;
        std::string slot;
    } cases[] = {
        {"Print 1", std::string(kFrame) + "Sub Click(Source As Button)\nPrint 1\nEnd Sub"},
        {"Sub Click(Source As Button)\nBeep\nEnd Sub", std::string(kFrame) + "Sub Click(Source As Button)\nBeep\nEnd Sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b")}, "Text 2");
        EXPECT_EQ(chunk_->AppendHotspot(const_cast<char*>("BUTTON LOTUSSCRIPT"), const_cast<char*>(c.code),
                                        static_cast<WORD>(std::strlen(c.code)), nullptr, nullptr, 0),
                  NOERROR);
        const _internal_SESS* internal = session_->internal;
        // Compared over the stored length and not up to a NUL. A NUL counted into the length of
        // LotusScript would make the strings differ; other code does count its NUL, as
        // SlotFormOfOtherCodeKeepsItsNul shows.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(internal->hotspot_code), internal->hotspot_code_length),
                  c.slot);
    }
}

// A code whose slot form passes the slot (and the 16-bit length) is
// refused before anything runs, not wrapped.
TEST_F(GraphicOperationsTest, CodeLongerThanTheSlotIsRefused) {
    // Both lengths are still below 65536, so the casts to WORD lose nothing and the refusal cannot
    // come from a length that wrapped on the way in. What is too long is the form in the slot,
    // with the frame or the closing NUL added.
    const std::string script(64000, 'x');
    const std::string javaScript(65000, 'y');
    struct Case {
        const char* type;
        // A reference, so the long strings are not copied for each row. Both strings have to
        // outlive the table.
        const std::string& code;
        // SetImageHotspot takes the code type alone, whereas AppendHotspot wants the hotspot's
        // kind in front of it.
        bool image;
    } cases[] = {
        {"BUTTON LOTUSSCRIPT", script, false},
        {"BUTTON JAVASCRIPT", javaScript, false},
        {"LOTUSSCRIPT", script, true},
        {"JAVASCRIPT", javaScript, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A graphic is needed for the image rows, and the other two rows use the same body so that
        // one comparison fits all four.
        StoreBody(GraphicBody(Bytes(8, 1), {cdbytes::Text("b"), cdbytes::Text("c")}), "Graphic 1");
        const NoteState before = State();
        const WORD status =
            c.image ? chunk_->SetImageHotspot(const_cast<char*>(c.type), const_cast<char*>(c.code.c_str()),
                                              static_cast<WORD>(c.code.size()), nullptr, nullptr, 0)
                    : chunk_->AppendHotspot(const_cast<char*>(c.type), const_cast<char*>(c.code.c_str()),
                                            static_cast<WORD>(c.code.size()), nullptr, nullptr, 0);
        EXPECT_EQ(status, STATUS_BAD_ARGUMENT);
        EXPECT_EQ(chunk_->extended_error, 20017);
        EXPECT_TRUE(State() == before);
    }
}

TEST_F(GraphicOperationsTest, SlotFormOfOtherCodeKeepsItsNul) {
    const char code[] = "alert(1)";
    // The length passed is 8, without the NUL, and 9 is what has to be stored: sizeof code counts
    // the terminator as well.
    ASSERT_EQ(FillCodeSlot(session_, false, false, code, std::strlen(code)), CODE_SLOT_FILLED);
    EXPECT_EQ(session_->internal->hotspot_code_length, sizeof code);
    EXPECT_EQ(std::memcmp(session_->internal->hotspot_code, code, sizeof code), 0);
}

// --- Hand-offs at the chunk -------------------------------------------------

// Each builder's records land on the side the chunk asks for: before the
// chunk's text "b" or after it.
TEST_F(GraphicOperationsTest, BuildersWriteOnTheChunksInsertSide) {
    // `first` set to 0 means that no particular record is counted and only growth of the output is
    // checked. `wrapped` set to 0 means that the signature alone identifies the record.
    struct Case {
        const char* what;
        // A plain function pointer is enough because none of the lambdas captures anything; each
        // gets its chunk as the argument.
        WORD (*run)(TarvoRTChunk*);
        WORD first;  // the first record the builder writes
        WORD wrapped;
    } cases[] = {
        {"hotspot",
         [](TarvoRTChunk* c) {
             return c->AppendHotspot(const_cast<char*>("BUTTON FORMULA"), const_cast<char*>("@Now"), 4, nullptr,
                                     nullptr, 0);
         },
         0xFFAD, 0},
        {"link",
         [](TarvoRTChunk* c) {
             return c->AppendLink(const_cast<char*>("go"), 2, const_cast<char*>("http://x.y"), nullptr, nullptr,
                                  nullptr, 0, nullptr, 0, nullptr, 0);
         },
         0xFFAD, 0},
        {"layer",
         [](TarvoRTChunk* c) {
             return c->AppendLayer(nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr, nullptr, 0);
         },
         kBegin, 0x6C},
        {"URL graphic",
         [](TarvoRTChunk* c) {
             return c->AppendGraphic(const_cast<char*>("URL"), const_cast<char*>("http://x.y/p.gif"), nullptr);
         },
         0, 0},
        {"image resource", [](TarvoRTChunk* c) { return ImageResource(c); }, kBegin, kGraphic},
    };
    // The two sides are told apart below by being zero or not: zero is before the chunk, anything
    // else is after it.
    for (DWORD side : {CHUNK_INSERT_BEFORE, CHUNK_INSERT_AFTER}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (side ? " after" : " before"));
            StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b"), cdbytes::Paragraph(),
                       cdbytes::Text("c")},
                      "Text 2");
            chunk_->insert_side = side;
            // Counted before the call, so a builder that answers NOERROR but writes nothing is
            // caught even where `first` is 0.
            const size_t count = Output().size();
            ASSERT_EQ(c.run(chunk_), NOERROR);
            const std::vector<Record> out = Output();
            EXPECT_GT(out.size(), count);
            size_t b = 0;
            // A text record has 4 bytes of header and 4 of font before its characters. One letter
            // thus makes 9 bytes with the letter at index 8, and an empty text is 8 bytes long.
            while (b < out.size() && !(out[b].signature == kText && out[b].bytes.size() == 9 && out[b].bytes[8] == 'b'))
                ++b;
            // If the chunk's own text were gone, b would run to the end and every hit would count
            // as before it, so its presence is settled first.
            ASSERT_LT(b, out.size());
            if (!c.first) continue;
            size_t before = 0, after = 0;
            for (size_t i = 0; i < out.size(); ++i) {
                const bool hit = out[i].signature == c.first && (!c.wrapped || Wrapped(out[i]) == c.wrapped);
                (i < b ? before : after) += hit;
            }
            // Exactly one on the side asked for and none on the other, which also catches a
            // builder that writes its records twice.
            EXPECT_EQ(before, side ? 0u : 1u);
            EXPECT_EQ(after, side ? 1u : 0u);
            ExpectStoredItemWalks();
        }
    }
}

// A construct put before a chunk at the item's first record gets a
// paragraph and an empty text in front of it.
TEST_F(GraphicOperationsTest, FirstRecordRuleBeforeLayersAndStorageLinks) {
    struct Case {
        const char* what;
        WORD (*run)(TarvoRTChunk*);
        // False for the link, which may open the item without the paragraph and the empty text.
        bool rule;
    } cases[] = {
        {"layer",
         [](TarvoRTChunk* c) {
             return c->AppendLayer(nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr, nullptr, 0);
         },
         true},
        {"storage link",
         [](TarvoRTChunk* c) {
             return c->AppendGraphic(const_cast<char*>("URL"), const_cast<char*>("http://x.y/p.gif"), nullptr);
         },
         true},
        {"link",
         [](TarvoRTChunk* c) {
             return c->AppendLink(const_cast<char*>("go"), 2, const_cast<char*>("http://x.y"), nullptr, nullptr,
                                  nullptr, 0, nullptr, 0, nullptr, 0);
         },
         false},
        {"image resource", [](TarvoRTChunk* c) { return ImageResource(c); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // "Text 1" is the item's first record, so inserting before it puts the construct at the
        // very start.
        StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b")}, "Text 1");
        chunk_->insert_side = CHUNK_INSERT_BEFORE;
        ASSERT_EQ(c.run(chunk_), NOERROR);
        const std::vector<Record> out = Output();
        ASSERT_GE(out.size(), 3u);
        // 0x81 is the paragraph. The text behind it is 8 bytes, header and font with no
        // characters.
        if (c.rule) {
            EXPECT_EQ(out[0].signature, 0x81);
            EXPECT_EQ(out[1].signature, kText);
            EXPECT_EQ(out[1].bytes.size(), 8u);
        } else {
            // Only the absence of a leading paragraph is required here; which record the link
            // starts with is not fixed.
            EXPECT_NE(out[0].signature, 0x81);
        }
        ExpectStoredItemWalks();
    }
}

// A section (2404) opens before the chunk, after an empty text when the
// record before the chunk is not a text, and closes after it with the
// hotspot's end, a new paragraph and an empty text.
TEST_F(GraphicOperationsTest, SectionWrapsTheChunk) {
    struct Case {
        const char* what;
        // The two bodies differ in the record just before "b", a paragraph in one and a text in
        // the other, and that alone decides whether an empty text is added.
        std::vector<Bytes> body;
        bool emptyTextFirst;
    } cases[] = {
        {"after a paragraph", {cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b"), cdbytes::Text("c")}, true},
        {"after a text", {cdbytes::Text("a"), cdbytes::Text("b"), cdbytes::Text("c")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreBody(c.body, "Text 2");
        ASSERT_EQ(chunk_->AlterRichText(GRAPHIC_ACTION_SECTION, 0, 0, 0, 0, const_cast<char*>("Title"), nullptr,
                                        nullptr, nullptr),
                  NOERROR);
        const std::vector<Record> out = Output();
        // `bar` becomes the index of the section's title record, 0xFFAC, and `b` that of the
        // chunk's text. Both run to the end of the list when not found.
        size_t bar = 0, b = 0;
        while (bar < out.size() && out[bar].signature != 0xFFAC) ++bar;
        while (b < out.size() && !(out[b].signature == kText && out[b].bytes.size() == 9 && out[b].bytes[8] == 'b'))
            ++b;
        ASSERT_LT(bar, b);
        // The five records behind the chunk's text are read by index further down, so the list has
        // to reach that far.
        ASSERT_LT(b + 5, out.size());
        // Before the bar: [empty text] PARAGRAPH, reference, empty text, BEGIN, hotspot.
        size_t open = bar;
        while (open > 0 && out[open - 1].signature != 0x81) --open;
        // The loop stops just behind the last paragraph before the bar, so 0 here means that there
        // was none. With "a", paragraph, reference, empty text, BEGIN, hotspot, bar, it goes from
        // 6 down to 2.
        ASSERT_GT(open, 0u);
        // Steps back onto the paragraph itself, 1 in that example, so the record before it is
        // index 0, the text "a".
        --open;
        const Record& before = out[open - 1];
        if (c.emptyTextFirst) {
            EXPECT_EQ(before.signature, kText);
            EXPECT_EQ(before.bytes.size(), 8u);
        } else {
            EXPECT_EQ(before.bytes.size(), 9u) << "the text before the chunk, nothing added";
            EXPECT_EQ(before.bytes[8], 'a');
        }
        // The hotspot's end and the END of its bracket, then the paragraph.
        EXPECT_EQ(out[b + 1].signature, 0xAE);
        // The bracket wraps the hotspot's end record 0xAE, so the END carries that value and not
        // the signature of the hotspot's opening record.
        EXPECT_EQ(out[b + 2].signature, kEnd);
        EXPECT_EQ(Wrapped(out[b + 2]), 0xAE);
        EXPECT_EQ(out[b + 3].signature, 0x81);
        EXPECT_EQ(out[b + 4].signature, 0x83);
        EXPECT_EQ(out[b + 5].signature, kText);
        EXPECT_EQ(out[b + 5].bytes.size(), 8u);
        EXPECT_TRUE(OutputHolds("Title"));
        ExpectStoredItemWalks();
    }
}

// --- AppendLink and AppendLayer -----------------------------------------

TEST_F(GraphicOperationsTest, LinkNeedsAColonAndFillsTheEventSlots) {
    StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b")}, "Text 2");
    const NoteState before = State();
    // The refused link leaves event_data_kind at 3, so the chunk's event fields have already been
    // filled in when the address is turned down. The note, though, has not been touched.
    EXPECT_EQ(chunk_->AppendLink(const_cast<char*>("t"), 1, const_cast<char*>("no colon"), nullptr, nullptr, nullptr,
                                 0, nullptr, 0, nullptr, 0),
              STATUS_BAD_ARGUMENT);
    EXPECT_EQ(chunk_->event_data_kind, 3);
    EXPECT_TRUE(State() == before);

    EXPECT_EQ(chunk_->AppendLink(const_cast<char*>("site"), 4, const_cast<char*>("http://example.com"), nullptr,
                                 nullptr, const_cast<char*>("pop"), 3, nullptr, 0, nullptr, 0),
              NOERROR);
    // Here the pop-up text was given too, and the kind is 4 with the text in slot 3.
    EXPECT_EQ(chunk_->event_data_kind, 4);
    ASSERT_NE(chunk_->event_slots[3], nullptr);
    EXPECT_STREQ(chunk_->event_slots[3], "pop");
    EXPECT_TRUE(OutputHolds("http://example.com"));
    EXPECT_TRUE(OutputHolds("site"));
    ExpectStoredItemWalks();
}

// The engine's failure is the call's: an interrupted walk used to answer 0.
TEST_F(GraphicOperationsTest, LinkAndLayerReportTheEnginesFailure) {
    struct Case {
        const char* what;
        WORD (*run)(TarvoRTChunk*);
    } cases[] = {
        {"link",
         [](TarvoRTChunk* c) {
             return c->AppendLink(const_cast<char*>("t"), 1, const_cast<char*>("http://x"), nullptr, nullptr,
                                  nullptr, 0, nullptr, 0, nullptr, 0);
         }},
        {"layer",
         [](TarvoRTChunk* c) {
             return c->AppendLayer(nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr, nullptr, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b")}, "Text 2");
        const NoteState before = State();
        // No calm calls, so the first question the engine asks already stops it.
        Interrupt();
        EXPECT_EQ(c.run(chunk_), STATUS_INTERRUPTED);
        // Taken away before the note is read again, and before the next pass stores its body, so
        // that neither runs under the break.
        ControlBreak = nullptr;
        EXPECT_TRUE(State() == before);
    }
}

TEST_F(GraphicOperationsTest, LayerPositionsWithBlanksOrSemicolonsAreRefused) {
    // Each row spoils one position and leaves the rest null, so the message has to name the
    // argument that is wrong and not just the first one. A lone blank is refused, although an
    // empty string is taken as a default in the next test.
    struct Case {
        const char* top;
        const char* left;
        const char* height;
        const char* width;
        const char* message;
    } cases[] = {
        {"1 px", nullptr, nullptr, nullptr, "DOVRA: Invalid 'top' for AppendLayer. No spaces or semicolons!"},
        {nullptr, "1;", nullptr, nullptr, "DOVRA: Invalid 'left' for AppendLayer. No spaces or semicolons!"},
        {nullptr, nullptr, " ", nullptr, "DOVRA: Invalid 'height' for AppendLayer. No spaces or semicolons!"},
        {nullptr, nullptr, nullptr, "a;b", "DOVRA: Invalid 'width' for AppendLayer. No spaces or semicolons!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b")}, "Text 2");
        const NoteState before = State();
        MessageCapture capture;
        capture.Start();
        // The extended code is the return value itself here, unlike AppendHotspot, which answers
        // STATUS_BAD_ARGUMENT and leaves 20017 in extended_error only.
        EXPECT_EQ(chunk_->AppendLayer(const_cast<char*>(c.top), const_cast<char*>(c.left), const_cast<char*>(c.height),
                                      const_cast<char*>(c.width), 1, nullptr, nullptr, nullptr, 0),
                  20017);
        EXPECT_EQ(chunk_->extended_error, 20017);
        ASSERT_EQ(CapturedMessages().size(), 1u);
        EXPECT_EQ(CapturedMessages()[0], c.message);
        EXPECT_TRUE(State() == before);
    }
}

TEST_F(GraphicOperationsTest, LayerWithDefaultsAndAFormulaThatDoesNotCompile) {
    StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b")}, "Text 2");
    // An empty string counts as not given, the same as null.
    EXPECT_EQ(chunk_->AppendLayer(nullptr, const_cast<char*>(""), nullptr, nullptr, 2, nullptr, nullptr, nullptr, 0),
              NOERROR);
    size_t layers = 0;
    // A layer is recognised by its BEGIN wrapping 0x6C, and one call must open exactly one.
    for (const Record& record : Output()) layers += record.signature == kBegin && Wrapped(record) == 0x6C;
    EXPECT_EQ(layers, 1u);
    ExpectStoredItemWalks();

    // The operation still runs; the call answers the compile failure.
    StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b")}, "Text 2");
    // Unlike a refusal this one does not compare the note, because the layer is still built; only
    // the formula is left out.
    EXPECT_EQ(chunk_->AppendLayer(nullptr, nullptr, nullptr, nullptr, 2, nullptr, nullptr, const_cast<char*>("@If("),
                                  4),
              STATUS_INTERRUPTED);
    EXPECT_EQ(chunk_->extended_error, 20017);
    // A length of 0 shows that nothing of the failed formula, or of code from an earlier call,
    // stays in the slot.
    EXPECT_EQ(session_->internal->hotspot_code_length, 0);
}

// --- SetImageHotspot ------------------------------------------------------

TEST_F(GraphicOperationsTest, ImageHotspotCodeTypes) {
    StoreBody(GraphicBody(Bytes(8, 1), {cdbytes::Text("b"), cdbytes::Text("c")}), "Graphic 1");
    const NoteState before = State();
    // An unknown code type and no code type at all get the same answer, and it is not the
    // bad-argument status AppendHotspot gives.
    EXPECT_EQ(chunk_->SetImageHotspot(const_cast<char*>("VBSCRIPT"), nullptr, 0, nullptr, nullptr, 0),
              STATUS_INTERRUPTED);
    EXPECT_EQ(chunk_->SetImageHotspot(nullptr, nullptr, 0, nullptr, nullptr, 0), STATUS_INTERRUPTED);
    // The length is 0 and yet the bad formula is noticed, so with 0 the text is taken up to its
    // NUL.
    EXPECT_EQ(chunk_->SetImageHotspot(const_cast<char*>("Formula"), const_cast<char*>("@If("), 0, nullptr, nullptr,
                                      0),
              20017);
    EXPECT_TRUE(State() == before);
}

TEST_F(GraphicOperationsTest, ImageHotspotWithoutShapeMakesANewMapWithADefaultArea) {
    StoreBody(GraphicBody(Bytes(8, 1), {cdbytes::Text("b"), cdbytes::Text("c")}), "Graphic 1");
    ASSERT_EQ(chunk_->SetImageHotspot(const_cast<char*>("FORMULA"), const_cast<char*>("@Command([EditDocument])"),
                                      0, nullptr, nullptr, 0),
              NOERROR);
    const std::vector<DWORD> after = AfterGraphic();
    // Read as BEGIN map, map, BEGIN area, area, the 0xFFF9 record, END area, END map, then the
    // texts "b" and "c". The map stands directly behind the graphic and ahead of the old text.
    const std::vector<DWORD> want = {0x1FFF4, kMap, 0x1FFF5, kArea, 0xFFF9, 0x2FFF5, 0x2FFF4, kText, kText};
    EXPECT_EQ(after, want);
    const Record* area = First(kArea);
    ASSERT_NE(area, nullptr);
    // The shape follows the 4-byte header and 4 bytes of flags, hence offset 8.
    EXPECT_EQ(Word(*area, 8), 4) << "default shape";
    ExpectStoredItemWalks();
}

// One map at the end: the old areas and the new one, nothing twice.
TEST_F(GraphicOperationsTest, ImageHotspotJoinsTheMapThatFollowsTheGraphic) {
    // The same map is reached in two ways, depending on where the chunk ends, and both have to
    // give the same records.
    struct Case {
        const char* definition;
        WORD rectangles;  // the map's rectangle counter afterwards
    } cases[] = {
        {"Graphic 1", 3},  // joined at the map's END inside the chunk
        {"Record 7", 3},   // the graphic's END alone: the map is copied
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        // The list is built in a lambda called on the spot because the two texts have to stand
        // behind the map's END.
        StoreBody(GraphicBody(Bytes(8, 1), [] {
                      std::vector<Bytes> after = ExistingMap();
                      after.push_back(cdbytes::Text("b"));
                      after.push_back(cdbytes::Text("c"));
                      return after;
                  }()),
                  c.definition);
        ASSERT_EQ(chunk_->SetImageHotspot(const_cast<char*>("FORMULA"), nullptr, 0, nullptr,
                                          const_cast<char*>("rect left=5"), 0),
                  NOERROR);
        const std::vector<DWORD> after = AfterGraphic();
        // A single 0x1FFF4 and a single 0x2FFF4 show that no second map was made. The old area
        // comes first, without 0xFFF9, and the new one is added just before the map closes.
        const std::vector<DWORD> want = {0x1FFF4, kMap, 0x1FFF5, kArea, 0x2FFF5, 0x1FFF5, kArea, 0xFFF9, 0x2FFF5,
                                         0x2FFF4, kText, kText};
        EXPECT_EQ(after, want);
        const Record* map = First(kMap);
        ASSERT_NE(map, nullptr);
        // The new rectangle raises the counter to 3. If the map were copied without raising it,
        // the next area would get a number already in use.
        EXPECT_EQ(Word(*map, 12), c.rectangles);
        ExpectStoredItemWalks();
    }
}

// The close of 2447 on a graphic's END that is not part of the chunk
// (the record that closes it from outside): the map after it is copied
// ahead of the walk, which then passes over the END as well, so the END
// has to be written first or it is lost.
TEST_F(GraphicOperationsTest, ImageHotspotCloseOutsideTheChunkKeepsTheGraphicsEnd) {
    std::vector<Bytes> body = GraphicBody(Bytes(8, 1), ExistingMap());
    StoreBody(body, "Everything");
    // The records are read into a list of their own, so the step can be run on one chosen record
    // without the full walk around it.
    body_context* list = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, note_, "Body");
    ASSERT_NE(list, nullptr);
    record_storage* end = list->records;
    while (end && !(end->signature == kEnd && end->length >= 6 && end->data[4] == kGraphic)) end = end->next;
    ASSERT_NE(end, nullptr);

    // Stands in for the state the walk would have built up by the time it comes to the graphic's
    // END. The record pointer and the record number have to name the same record.
    chunk_process_state* context = new chunk_process_state();
    context->session = session_;
    context->sink.session = session_;
    context->sink.item = item_;
    context->chunk_item = item_;
    context->chunk = chunk_;
    context->action = GRAPHIC_ACTION_IMAGE_HOTSPOT;
    context->rewrites = 1;
    context->current_record = end;
    context->record_number = end->count;
    // As the chunk's stop handler calls it: with no length.
    EXPECT_EQ(RunGraphicStopStep(context, end->data, end->signature, 0), NOERROR);
    // Behind the END come BEGIN map at +1, map at +2, BEGIN area at +3, area at +4, END area at +5
    // and END map at +6. The mark is therefore on the area's END, and the map's END is left to the
    // walk.
    EXPECT_EQ(context->read_ahead_mark, DWORD(end->count + 5)) << "up to the record before the map's END";

    std::vector<DWORD> written;
    // Without any output the list stays empty and the last comparison fails, so no separate check
    // is needed.
    if (body_context* output = item_->internal->output) {
        StoreBodyItem(&context->sink);
        for (record_storage* n = output->records; n; n = n->next) {
            const bool bracket = n->signature == kBegin || n->signature == kEnd;
            // The two bytes are put together low byte first; the length check keeps a short
            // bracket from being read past its end.
            const WORD wrapped = bracket && n->length >= 6 ? WORD(n->data[4] | n->data[5] << 8) : 0;
            written.push_back(bracket ? DWORD(wrapped) + (n->signature == kBegin ? 0x10000u : 0x20000u)
                                      : DWORD(n->signature));
        }
        DeleteBodyContext(session_, output);
        // Cleared because the list has just been deleted and the item would otherwise still point
        // at it.
        item_->internal->output = nullptr;
    }
    delete context;
    // Comes last, since the context's current_record points into this list.
    DeleteBodyContext(session_, list);
    // 0x20099, the graphic's END, has to lead. The map is still open at the end, with no 0x2FFF4,
    // and the new area is already in place behind the old one.
    const std::vector<DWORD> want = {0x20099, 0x1FFF4, kMap, 0x1FFF5, kArea, 0x2FFF5, 0x1FFF5, kArea, 0x2FFF5};
    EXPECT_EQ(written, want);
}

// --- ExportGraphic --------------------------------------------------------

TEST_F(GraphicOperationsTest, ExportWritesTheImageUnderTheNameRules) {
    const Bytes image = imgbytes::Gif(2, 2, 64);
    // The image type's letters are added as they are, without a dot: "out." becomes "out.gif" but
    // "plain" becomes "plaingif". A name that already ends in .gif is kept.
    struct Case {
        std::string given;
        std::string written;
    } cases[] = {
        {dir_.File("out."), dir_.File("out.gif")},
        {dir_.File("pic.gif"), dir_.File("pic.gif")},
        {dir_.File("plain"), dir_.File("plaingif")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        StoreBody(GraphicBody(image, {cdbytes::Text("b")}), "Graphic 1");
        const NoteState before = State();
        EXPECT_EQ(chunk_->ExportGraphic(const_cast<char*>(c.given.c_str()), nullptr), NOERROR);
        // The name really used is left in the session's scratch text, where the caller can read
        // it.
        EXPECT_EQ(std::string(session_->main_scratch), c.written);
        // Equal to the segment's content alone, so nothing of the record headers gets into the
        // file.
        EXPECT_EQ(ReadFile(c.written), std::string(image.begin(), image.end()));
        EXPECT_TRUE(State() == before);
    }
}

// Outside tools judge the exported file: `file` names its type and size,
// `cmp` finds it equal to the picture that was imported.
TEST_F(GraphicOperationsTest, ExportedPictureIsTheOriginalForFileAndCmp) {
    if (RunCommand("command -v file cmp").empty()) GTEST_SKIP() << "file or cmp missing";
    struct Case {
        const char* name;
        Bytes image;
        uint16_t type;
        const char* kind;
        // The two strings are written differently because `file` prints a size with blanks for GIF
        // and without them for JPEG.
        const char* size;
    } cases[] = {
        {"pic.gif", imgbytes::Gif(37, 21, 300), 1, "GIF image data", "37 x 21"},
        {"pic.jpg", imgbytes::Jpeg(0xC0, 33, 17, 400), 2, "JPEG image data", "33x17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The type has to match the image, 1 for GIF and 2 for JPEG.
        StoreBody(GraphicBody(c.image, {cdbytes::Text("b")}, c.type), "Graphic 1");
        const std::string original = WriteFile(std::string("original-") + c.name, std::string(c.image.begin(), c.image.end()));
        const std::string exported = dir_.File(c.name);
        ASSERT_EQ(chunk_->ExportGraphic(const_cast<char*>(exported.c_str()), nullptr), NOERROR);
        // With -b the file's name is not printed, so the searches below look at the description
        // alone.
        const std::string described = RunCommand("file -b '" + exported + "'");
        EXPECT_NE(described.find(c.kind), std::string::npos) << described;
        EXPECT_NE(described.find(c.size), std::string::npos) << described;
        // Starts at -1 so that a command that never sets it does not pass for equality, which cmp
        // reports as 0.
        int status = -1;
        RunCommand("cmp -s '" + original + "' '" + exported + "'", &status);
        EXPECT_EQ(status, 0) << "cmp finds a difference";
    }
}

TEST_F(GraphicOperationsTest, ExportWithoutANameUsesTheItemsFileName) {
    const Bytes image = imgbytes::Gif(2, 2, 40);
    StoreBody(GraphicBody(image, {cdbytes::Text("b")}), "Graphic 1");
    const std::string base = dir_.File("saved.cd");
    // The item holds this name as a malloc'ed string, so the old one is freed and the new one
    // comes from strdup.
    free(item_->ImportExportFile);
    item_->ImportExportFile = strdup(base.c_str());
    // An empty name is a request for the item's own file name; a null one is refused, as the next
    // test shows.
    EXPECT_EQ(chunk_->ExportGraphic(const_cast<char*>(""), nullptr), NOERROR);
    // Here the extension is replaced and not added to: "saved.cd" gives "saved.gif".
    EXPECT_EQ(std::string(session_->main_scratch), dir_.File("saved.gif"));
    EXPECT_EQ(ReadFile(dir_.File("saved.gif")), std::string(image.begin(), image.end()));
}

TEST_F(GraphicOperationsTest, ExportRefusesNoNameABitmapAndANameTooLong) {
    StoreBody(GraphicBody(imgbytes::Gif(2, 2, 40), {cdbytes::Text("b")}), "Graphic 1");
    EXPECT_EQ(chunk_->ExportGraphic(nullptr, nullptr), STATUS_BAD_ARGUMENT);

    // A name the work buffer cannot hold writes no file at all.
    const std::string longName = dir_.File(std::string(SESSION_TEXT_SIZE, 'n'));
    EXPECT_EQ(chunk_->ExportGraphic(const_cast<char*>(longName.c_str()), nullptr), STATUS_BAD_ARGUMENT);
    // The scratch text is empty and does not hold a cut-off path that a caller could take for the
    // file written.
    EXPECT_STREQ(session_->main_scratch, "");

    StoreBody({cdbytes::Text("a"), mapbytes::BitmapHeader(8, 1), mapbytes::BitmapSegment(Bytes(8, 0)),
               cdbytes::Text("b")},
              "Everything");
    MessageCapture capture;
    capture.Start();
    // A bitmap is turned down with a status of its own, and the reason goes into extended_error
    // and the message.
    EXPECT_EQ(chunk_->ExportGraphic(const_cast<char*>(dir_.File("bitmap.gif").c_str()), nullptr), STATUS_NOT_OPENED);
    EXPECT_EQ(chunk_->extended_error, 20034);
    ASSERT_EQ(CapturedMessages().size(), 1u);
    EXPECT_EQ(CapturedMessages()[0],
              "DOVRA: ExportGraphic method for bitmaps requires Notes 6.0.2 or later, and appropriate Dovra version");
}

// --- Bitmaps to GIF -------------------------------------------------------

// The converter writes nothing: the bitmap has to stay.
TEST_F(GraphicOperationsTest, BitmapStaysWhenTheConverterWritesNothing) {
    StoreBody({cdbytes::Text("a"), mapbytes::BitmapHeader(8, 1), mapbytes::BitmapSegment(Bytes(8, 0)),
               cdbytes::Text("b")},
              "Everything");
    // A conversion that produces nothing is not an error for the caller, so the answer cannot
    // tell; the records have to be counted.
    EXPECT_EQ(chunk_->AlterRichText(GRAPHIC_ACTION_BITMAPS_TO_GIF, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
              NOERROR);
    const std::vector<WORD> signatures = Signatures();
    EXPECT_EQ(Count(signatures, kBitmapHeader), 1u);
    EXPECT_EQ(Count(signatures, kBitmapSegment), 1u);
}

// --- AppendGraphic and attachments ----------------------------------------

TEST_F(GraphicOperationsTest, GraphicKinds) {
    StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b")}, "Text 2");
    const NoteState before = State();
    EXPECT_EQ(chunk_->AppendGraphic(const_cast<char*>("PICTURE"), const_cast<char*>("x"), nullptr),
              STATUS_BAD_ARGUMENT);
    // The kind "attachment" is accepted but adds nothing, so the one comparison at the end covers
    // this call along with the two refusals.
    EXPECT_EQ(chunk_->AppendGraphic(const_cast<char*>("attachment"), const_cast<char*>("x"), nullptr), NOERROR);
    EXPECT_EQ(chunk_->AppendGraphic(const_cast<char*>("URL"), nullptr, nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(State() == before);
}

// A file with neither a filter nor ".CD" is refused with the extended
// error left alone.
TEST_F(GraphicOperationsTest, FileWithoutFilterOrCdIsRefused) {
    StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b")}, "Text 2");
    const NoteState before = State();
    const std::string path = WriteFile("notes.xyz", "data");
    // With no kind given the argument is taken as a file to import, the same road AppendImportFile
    // takes below.
    EXPECT_EQ(chunk_->AppendGraphic(nullptr, const_cast<char*>(path.c_str()), nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(chunk_->extended_error, 0);
    EXPECT_EQ(chunk_->AppendImportFile(const_cast<char*>(path.c_str()), nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(chunk_->extended_error, 0);
    EXPECT_TRUE(State() == before);
}

// The filter's rich text file goes whether or not it could be appended.
TEST_F(GraphicOperationsTest, FilterImportRemovesItsTemporaryFile) {
    // The setting below names the filter TESTFILTER, and this link gives the test library the
    // matching file name.
    ASSERT_EQ(symlink(DOVRA_BINARY_DIR "/tests/filter_library/libtest_filter.so",
                      dir_.File("libTESTFILTER.so").c_str()),
              0);
    Bytes cd;
    // A rich text file starts with one word, and the records follow it.
    cdbytes::PutWord(cd, 1);
    cdbytes::AppendRecord(cd, cdbytes::Text("converted"));
    struct Case {
        const char* what;
        std::string bytes;
        WORD status;
    } cases[] = {
        {"a rich text file", std::string(cd.begin(), cd.end()), NOERROR},
        {"a damaged one", "\x01\x00\x85\xFF\x40\x00junk", 20032},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b")}, "Text 2");
        const NoteState before = State();
        const std::string converted = WriteFile("converted.cd", c.bytes);
        const std::string temporary = dir_.File("filter-out.cd");
        // The setting ties the extension .XYZ to the filter, and the input named "picture.xyz"
        // shows that case does not matter. The filter's argument says which file to copy and where
        // the temporary result goes.
        OSSetEnvironmentVariable("EDITIMP1", ("Test,0,TESTFILTER,copy=" + converted + ";out=" + temporary + ",.XYZ,").c_str());
        const std::string input = WriteFile("picture.xyz", "anything");
        const WORD status = chunk_->AppendGraphic(nullptr, const_cast<char*>(input.c_str()), nullptr);
        if (c.status == NOERROR) {
            EXPECT_EQ(status, NOERROR);
            EXPECT_TRUE(OutputHolds("converted"));
        } else {
            // On failure the reason is looked for in extended_error; of the returned status only
            // that it is not NOERROR.
            EXPECT_NE(status, NOERROR);
            EXPECT_EQ(chunk_->extended_error, c.status);
            EXPECT_TRUE(State() == before);
        }
        // access answers 0 for a file that exists, so any other value means it is gone. This is
        // checked after the failed import too.
        EXPECT_NE(access(temporary.c_str(), F_OK), 0) << "the temporary file is kept";
    }
}

// A rich text file named ".CD" (or imported with ".CD" options) is
// appended as it stands; a damaged one adds nothing and says why.
TEST_F(GraphicOperationsTest, CdFileImport) {
    Bytes cd;
    cdbytes::PutWord(cd, 1);
    cdbytes::AppendRecord(cd, cdbytes::Text("imported"));
    cdbytes::AppendRecord(cd, cdbytes::Paragraph());
    struct Case {
        const char* what;
        const char* name;
        // Options ending in ".cd" decide the format on their own, so "page.bin" is read as rich
        // text.
        const char* options;
        std::string bytes;
        WORD status;
        WORD extended;
    } cases[] = {
        {"a .cd file", "page.cd", nullptr, std::string(cd.begin(), cd.end()), NOERROR, 0},
        {"upper case", "PAGE.CD", nullptr, std::string(cd.begin(), cd.end()), NOERROR, 0},
        {"named by the options", "page.bin", "Tarvo.cd", std::string(cd.begin(), cd.end()), NOERROR, 0},
        {"a damaged file", "bad.cd", nullptr, "\x01\x00\x85\xFF\x40\x00junk", 20032, 20032},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b")}, "Text 2");
        const NoteState before = State();
        const std::string path = WriteFile(c.name, c.bytes);
        const WORD status = chunk_->AppendImportFile(const_cast<char*>(path.c_str()), const_cast<char*>(c.options));
        EXPECT_EQ(chunk_->extended_error, c.extended);
        if (c.status == NOERROR) {
            EXPECT_EQ(status, NOERROR);
            const std::vector<Record> out = Output();
            size_t b = 0, imported = 0;
            // Both indexes start at 0. If the imported text never turns up, `imported` stays 0 and
            // the comparison below fails.
            for (size_t i = 0; i < out.size(); ++i) {
                const std::string bytes(out[i].bytes.begin(), out[i].bytes.end());
                if (out[i].signature == kText && bytes.find("imported") != std::string::npos) imported = i;
                if (out[i].signature == kText && out[i].bytes.size() == 9 && out[i].bytes[8] == 'b') b = i;
            }
            EXPECT_GT(imported, b) << "after the chunk";
            ExpectStoredItemWalks();
        } else {
            EXPECT_NE(status, NOERROR);
            EXPECT_TRUE(State() == before);
        }
    }
}

TEST_F(GraphicOperationsTest, BuiltInTextImportAndItsFailure) {
    struct Case {
        const char* options;
        // What the replaced importer answers. Its failure has to come back as the call's status,
        // with 20014 as the extended error.
        STATUS answer;
        WORD status;
        WORD extended;
        // 132 is the default and also takes the place of values outside the accepted range: 40000
        // would fit in a WORD but is not passed on, and 0 is not either.
        WORD lineLength;
    } cases[] = {
        {"Tarvo.txt", NOERROR, NOERROR, 0, 132},
        {"TARVO.TXT LineLength=40", NOERROR, NOERROR, 0, 40},
        {"tarvo.txt LineLength=40000", NOERROR, NOERROR, 0, 132},
        {"Tarvo.txt LineLength=0", STATUS_BAD_ARGUMENT, STATUS_BAD_ARGUMENT, 20014, 132},
    };
    // Static because a lambda that becomes a plain function pointer cannot capture; it can reach
    // only variables of static storage.
    static STATUS answer;
    static WORD lineLength;
    // The file name is ignored, so "in.txt" is never created. The real entry comes back in
    // TearDown.
    graphic_import_entry_points.text_file = [](const char*, WORD length, chunk_process_state*) {
        lineLength = length;
        return answer;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b")}, "Text 2");
        answer = c.answer;
        // Set to 0 so that a length left from the row before cannot be taken for this call's; no
        // row expects 0.
        lineLength = 0;
        EXPECT_EQ(chunk_->AppendImportFile(const_cast<char*>("in.txt"), const_cast<char*>(c.options)), c.status);
        EXPECT_EQ(chunk_->extended_error, c.extended);
        EXPECT_EQ(lineLength, c.lineLength);
    }
}

TEST_F(GraphicOperationsTest, AttachmentNamesTakeTheFilesOwnExtension) {
    // Takes the names "report" and "pic.gif", so the first two rows need a substitute while
    // "new.txt" is free and is kept.
    ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, WriteFile("src", "1").c_str(), "report", 0), NOERROR);
    ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, WriteFile("src", "2").c_str(), "pic.gif", 0), NOERROR);
    struct Case {
        const char* source;
        const char* name;
    } cases[] = {
        {"/d/v1.2/report", "Att0"},  // a '.' in a directory is no extension
        {"/d/pic.gif", "Att0.gif"},
        {"C:\\x\\new.txt", "new.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::string chosen;
        // The directory is cut off before the name is tried, for '/' and for '\\' alike. The
        // source paths need not exist, since only their text is used.
        EXPECT_EQ(FreeAttachmentName(note_, AttachmentNameOf(c.source), c.source, chosen), NOERROR);
        EXPECT_EQ(chosen, c.name);
    }
}

// With Att0 to Att999 taken there is no free name: no name is reused.
TEST_F(GraphicOperationsTest, AttachmentNamesRunOutAfterAtt999) {
    const std::string source = WriteFile("src", "1");
    ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, source.c_str(), "a.txt", 0), NOERROR);
    // Fills every number the search would try, with the extension of the file in question; with
    // another extension the names would still be free.
    for (int i = 0; i < GRAPHIC_ATTACHMENT_NAME_TRIES; ++i)
        ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, source.c_str(), ("Att" + std::to_string(i) + ".txt").c_str(), 0),
                  NOERROR);
    // Starts with a text in it to show that a failed search clears the result and does not leave
    // an old name there.
    std::string chosen = "x";
    EXPECT_EQ(FreeAttachmentName(note_, "a.txt", "/d/a.txt", chosen), STATUS_TARGET_EXISTS);
    EXPECT_EQ(chosen, "");

    StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b")}, "Text 2");
    const NoteState before = State();
    const std::string file = WriteFile("a.txt", "new");
    // Both ways of attaching answer with the status of the name search, and the thousand
    // attachments already there are part of the comparison.
    EXPECT_EQ(chunk_->AppendGraphic(nullptr, const_cast<char*>(file.c_str()), const_cast<char*>("Attach=Yes")),
              STATUS_TARGET_EXISTS);
    EXPECT_EQ(chunk_->AppendFileAttachment(const_cast<char*>(file.c_str()), nullptr, 0, nullptr), STATUS_TARGET_EXISTS);
    EXPECT_TRUE(State() == before);
}

TEST_F(GraphicOperationsTest, AttachedGraphicsAreNamedAtt0ThenAtt1) {
    StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b")}, "Text 2");
    const std::string source = WriteFile("pic.gif", "GIF89a-bytes");
    // The chunk is used again without a new body. Each pass checks that its name is free first, so
    // an early Att1.gif would be noticed.
    for (const char* name : {"pic.gif", "Att0.gif", "Att1.gif"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Attached(name));
        EXPECT_EQ(chunk_->AppendGraphic(nullptr, const_cast<char*>(source.c_str()), const_cast<char*>("Attach=Yes")),
                  NOERROR);
        EXPECT_TRUE(Attached(name));
    }
}

// The attach's failure ends the call before anything refers to it.
TEST_F(GraphicOperationsTest, FailingAttachWritesNothing) {
    StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b")}, "Text 2");
    const NoteState before = State();
    // This path is never written, so it is the attach itself that fails.
    const std::string missing = dir_.File("missing.gif");
    EXPECT_NE(chunk_->AppendGraphic(nullptr, const_cast<char*>(missing.c_str()), const_cast<char*>("Attach=yes")),
              NOERROR);
    EXPECT_TRUE(State() == before);
}

// A failing action after the attach takes the attachment away again.
TEST_F(GraphicOperationsTest, FailedActionLeavesNoAttachmentBehind) {
    std::vector<Bytes> body;
    // The body has to be longer than 100 records, because the second interruption below falls on
    // record 101.
    for (int i = 0; i < 120; ++i) body.push_back(cdbytes::Text("t" + std::to_string(i)));
    StoreBody(body, "Text 2");
    chunk_->insert_side = CHUNK_INSERT_BEFORE;
    const NoteState before = State();
    const std::string source = WriteFile("doc.txt", "some text");

    // The first question already breaks. Since the snapshot includes $FILE, the attachment must be
    // gone again as well.
    Interrupt();
    EXPECT_EQ(chunk_->AppendGraphic(nullptr, const_cast<char*>(source.c_str()), const_cast<char*>("Attach=Yes")),
              STATUS_INTERRUPTED);
    EXPECT_TRUE(State() == before);

    // The attachment step runs at record 2; the walk stops at record 101.
    Interrupt(1);
    EXPECT_EQ(chunk_->AppendFileAttachment(const_cast<char*>(source.c_str()), nullptr, 0, nullptr),
              STATUS_INTERRUPTED);
    EXPECT_TRUE(State() == before);
    ControlBreak = nullptr;

    // The same call without a break succeeds, and the file gets its own name and not Att0.txt, so
    // the two failed calls did not leave "doc.txt" taken.
    EXPECT_EQ(chunk_->AppendFileAttachment(const_cast<char*>(source.c_str()), nullptr, 0, nullptr), NOERROR);
    EXPECT_TRUE(Attached("doc.txt"));
}

// Extracted again, an attached file is the source for `cmp`.
TEST_F(GraphicOperationsTest, AttachedFileComesBackByteForByte) {
    // The test does not skip without cmp, because the bytes are compared here in any case; the
    // tool is a second opinion.
    const bool haveCmp = !RunCommand("command -v cmp").empty();
    std::string bytes(5000, '\0');
    // Runs 3, 10, 17 and so on modulo 256. As 7 is odd, each byte value occurs, zero and line ends
    // included, so any treatment of the file as text would show.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    const std::string source = WriteFile("blob.bin", bytes);
    struct Case {
        const char* what;
        WORD (*run)(TarvoRTChunk*, const std::string&);
    } cases[] = {
        {"AppendFileAttachment",
         [](TarvoRTChunk* c, const std::string& path) {
             return c->AppendFileAttachment(const_cast<char*>(path.c_str()), nullptr, 0, nullptr);
         }},
        {"AppendGraphic Attach=",
         [](TarvoRTChunk* c, const std::string& path) {
             return c->AppendGraphic(nullptr, const_cast<char*>(path.c_str()), const_cast<char*>("Attach=Yes"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Frees the name for the second row, which would otherwise get Att0.bin. In the first row
        // there is nothing to remove, and the result is not looked at.
        RemoveAttachmentByName(note_, "blob.bin");
        StoreBody({cdbytes::Text("a"), cdbytes::Paragraph(), cdbytes::Text("b")}, "Text 2");
        ASSERT_EQ(c.run(chunk_, source), NOERROR);
        ASSERT_TRUE(Attached("blob.bin"));
        BLOCKID item;
        // Finds the first $FILE item, which is the right one because this is the only attachment
        // at that point.
        ASSERT_EQ(NSFItemInfo(note_, "$FILE", 5, &item, nullptr, nullptr, nullptr), NOERROR);
        const std::string out = dir_.File("extracted.bin");
        // Removes the file extracted in the row before, so that an extraction that writes nothing
        // cannot pass on old bytes.
        std::remove(out.c_str());
        ASSERT_EQ(NSFNoteExtractFile(note_, item, out.c_str(), nullptr), NOERROR);
        EXPECT_EQ(ReadFile(out), bytes);
        if (haveCmp) {
            int status = -1;
            RunCommand("cmp -s '" + source + "' '" + out + "'", &status);
            EXPECT_EQ(status, 0) << "cmp finds a difference";
        }
        ExpectStoredItemWalks();
    }
}

}  // namespace
