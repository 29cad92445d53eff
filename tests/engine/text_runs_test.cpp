// Text runs and the text and font methods of the chunk: font changes,
// highlights, the font query, replacement in runs and in record values,
// finding text, merging and splitting cells, and the comparison settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/comparison.h"
#include "engine/process_chunk.h"
#include "engine/text_stream.h"
#include "generation/process_state.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/sink_bytes.h"
#include "tests/support/text_run_bytes.h"

namespace {

using cdbytes::Bytes;

// Runs built by cdbytes::Text without a font argument are taken to carry kOwn, so Tokens marks a
// run with a star as soon as its font differs. Bold is one bit on top of it: the tests expect
// ChangeFont with "Bold" to turn kOwn into exactly kOwn | 0x0100.
constexpr uint32_t kOwn = cdbytes::kDefaultFont;
constexpr uint32_t kBoldFont = kOwn | 0x0100;

// Reads a little-endian word, so the bytes 85 FF give 0xFF85. There is no bounds check: the caller
// must know that offset + 1 lies inside the record, which is why the tests check sizes or counts
// before they index.
uint16_t WordOf(const Bytes& record, size_t offset) {
    return static_cast<uint16_t>(record[offset] | record[offset + 1] << 8);
}
// The low word comes first, so the bytes 00 00 01 00 give 0x10000, the hotspot flag the value
// tests look for.
uint32_t DwordOf(const Bytes& record, size_t offset) {
    return static_cast<uint32_t>(WordOf(record, offset) | WordOf(record, offset + 2) << 16);
}

// The compiled form of a formula, from the platform.
Bytes Compiled(const std::string& formula) {
    // The handle starts as null so that a failed compile can be told from a good one below and
    // nothing is locked or freed for it.
    FORMULAHANDLE handle = NULLHANDLE;
    WORD length = 0;
    // EXPECT and not ASSERT, because an ASSERT can only stand in a function that returns void.
    // After a failure the test goes on with the empty result.
    EXPECT_EQ(NSFFormulaCompile(nullptr, 0, formula.c_str(), static_cast<WORD>(formula.size()), &handle, &length,
                                nullptr, nullptr, nullptr, nullptr, nullptr),
              NOERROR)
        << formula;
    if (!handle) return {};
    const BYTE* bytes = static_cast<const BYTE*>(OSLockObject(handle));
    // The bytes are copied while the handle is locked; the pointer must not be used after the
    // unlock, and the memory is gone after the free.
    Bytes out(bytes, bytes + length);
    OSUnlockObject(handle);
    OSMemFree(handle);
    return out;
}

// The source of a compiled formula, from the platform.
std::string Source(const Bytes& compiled) {
    DHANDLE handle = NULLHANDLE;
    WORD length = 0;
    if (NSFFormulaDecompile(reinterpret_cast<const char*>(compiled.data()), FALSE, &handle, &length) != NOERROR)
        return "?";
    // The length bounds the copy, so the text need not end in a NUL. As in Compiled, the copy
    // comes before the unlock and the free.
    std::string out(static_cast<const char*>(OSLockObject(handle)), length);
    OSUnlockObject(handle);
    OSMemFree(handle);
    return out;
}

// A test first calls Item to store records and load them as a list in memory, then runs a chunk
// method or an action through Run, and then looks at the same list as bytes with Out or as a short
// string with Tokens. Since the list is rewritten in place of the note, Item must be called again
// before each case that needs fresh records.
class TextRunsTest : public ChunkOnNoteFixture {
protected:
    // The records as Body, an Everything chunk; rewrites stay in memory.
    void Item(const std::vector<Bytes>& records) {
        StoreBody(records, "Everything");
        item_->CacheRecords = 1;
        // The old list is released before its pointer is overwritten. The list loaded next is the
        // one Out walks, so what a test sees after an action is what the action left there.
        DeleteBodyContext(session_, item_->internal->pending);
        item_->internal->pending = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
        // An ASSERT in a helper ends only the helper, not the test that called it. The test then
        // runs on with no list, and Out returns an empty vector.
        ASSERT_NE(item_->internal->pending, nullptr);
    }
    // The item's records now (native).
    std::vector<Bytes> Out() {
        // Each record is copied out of its node, so a result kept as "before" stays valid when a
        // later action or a new Item replaces the list.
        std::vector<Bytes> records;
        body_context* list = item_->internal->pending;
        // A null node asks for the first record, and a null list skips the loop, so an item
        // without a list gives no records instead of a crash.
        for (record_storage* node = list ? GetNextCDRecord(list, nullptr) : nullptr; node;
             node = GetNextCDRecord(list, node))
            records.emplace_back(node->data, node->data + node->length);
        return records;
    }
    // The records as words: TEXT as its text (with * when not in own font),
    // < and > for BEGIN and END, c for a colour record, f for a font
    // record, P for a paragraph, else the signature in hex.
    std::string Tokens(uint32_t own = kOwn) {
        // Tokens are joined by single spaces with none at the ends, so expected strings must be
        // built the same way. Example: a plain run "a" followed by a highlighted "b" gives 'a' <
        // 'b'* c >.
        std::string out;
        for (const Bytes& record : Out()) {
            if (!out.empty()) out += ' ';
            const uint16_t signature = sinkbytes::SignatureOf(record);
            if (signature == 0xFF85) {
                // In a TEXT record the font is the four bytes at 4 and the text runs from byte 8
                // to the record's end. An empty run therefore still shows, as two quotes with
                // nothing between them.
                out += "'" + std::string(record.begin() + 8, record.end()) + "'";
                if (DwordOf(record, 4) != own) out += '*';
            } else if (signature == 0xDD) {
                out += '<';
            } else if (signature == 0xDE) {
                out += '>';
            } else if (signature == 0xD2) {
                out += 'c';
            } else if (signature == 0xFFC3) {
                out += 'f';
            } else if (signature == 0x81) {
                out += 'P';
            } else {
                char hex[8];
                // A signature is 16 bits, so it prints as at most four hex digits and the eight
                // bytes always hold it with its NUL.
                snprintf(hex, sizeof hex, "%X", signature);
                out += hex;
            }
        }
        return out;
    }
    // Runs an action by number on the item's own note and name. The order of the texts matters:
    // for the actions used here text2 is what is searched for, and for 2399 text1 is what is put
    // in its place. The numbers p1 to p4 mean different things to different actions, such as the
    // corners of a cell area for 2405.
    WORD Run(WORD action, WORD p1, WORD p2, WORD p3, WORD p4, const char* text1, const char* text2) {
        return ProcessChunk(chunk_, item_->note_handle, item_->item_name, action, p1, p2, p3, p4,
                            const_cast<char*>(text1), const_cast<char*>(text2), 0, nullptr, nullptr);
    }
};

// --- Text runs ---------------------------------------------------------------

struct RunShape {
    const char* what;
    // Plain function pointers are enough, because the lambdas in kShapes capture nothing. The pair
    // must agree: own gives the tokens of what records builds, or of a piece cut from it.
    std::vector<Bytes> (*records)(const std::string& text);
    // Tokens of a piece in the run's own wrapping, for text t.
    std::string (*own)(const std::string& t);
};

// The order is part of the contract: ChangeFontUnderItsFilter takes the envelope shape as
// kShapes[2], so a shape put in front of it would change that test.
const RunShape kShapes[] = {
    {"plain", [](const std::string& t) { return std::vector<Bytes>{cdbytes::Text(t)}; },
     [](const std::string& t) { return "'" + t + "'"; }},
    {"font record",
     [](const std::string& t) { return std::vector<Bytes>{textbytes::FontRecord(kOwn), cdbytes::Text(t)}; },
     [](const std::string& t) { return "f '" + t + "'"; }},
    {"envelope",
     [](const std::string& t) {
         // The colour record stands inside the envelope, after the TEXT and before the END. The
         // same order is expected of the envelopes the engine writes.
         return std::vector<Bytes>{cdbytes::Begin(0xFF85), cdbytes::Text(t), textbytes::ColorRecord(1, 0, 0, 255),
                                   cdbytes::End(0xFF85)};
     },
     [](const std::string& t) { return "< '" + t + "' c >"; }},
    {"font record and envelope",
     [](const std::string& t) {
         // The font record stands before the BEGIN, outside the envelope, so it is the first
         // record of the run and the tokens start with f.
         return std::vector<Bytes>{textbytes::FontRecord(kOwn), cdbytes::Begin(0xFF85), cdbytes::Text(t),
                                   textbytes::ColorRecord(1, 0, 0, 255), cdbytes::End(0xFF85)};
     },
     [](const std::string& t) { return "f < '" + t + "' c >"; }},
};

// The highlight font (RED +BOLD) brings a colour: each match is written in
// an envelope with its colour record.
std::string Highlighted(const std::string& t) { return "< '" + t + "'* c >"; }

// Unmatched pieces must keep the wrapping of the run they came from, while matches get the
// highlight envelope whatever the shape was. With "abcdbe" and "b", the font record shape gives f
// 'a' < 'b'* c > f 'cd' < 'b'* c > f 'e': the font record is repeated for each piece left over.
TEST_F(TextRunsTest, HighlightTextSplitsEachRunShapeAtItsMatches) {
    struct Case {
        const char* text;
        const char* find;
        std::vector<std::pair<std::string, bool>> pieces;  // text, highlighted
    } cases[] = {
        {"abcdbe", "b", {{"a", false}, {"b", true}, {"cd", false}, {"b", true}, {"e", false}}},
        {"bab", "b", {{"b", true}, {"a", false}, {"b", true}}},
        {"xyz", "q", {{"xyz", false}}},
    };
    for (const RunShape& shape : kShapes) {
        // The second text starts and ends with a match, so no empty piece may be written before
        // the first or after the last. The third has no match and must come back in its own
        // wrapping.
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(shape.what) + ": " + c.text);
            Item(shape.records(c.text));
            // A length of 0 takes the whole pattern up to its NUL. The const_cast is there because
            // the method takes a char pointer that is not const.
            ASSERT_EQ(chunk_->HighlightText(const_cast<char*>(c.find), 0), NOERROR);
            std::string expected;
            for (const auto& piece : c.pieces) {
                if (!expected.empty()) expected += ' ';
                expected += piece.second ? Highlighted(piece.first) : shape.own(piece.first);
            }
            EXPECT_EQ(Tokens(), expected);
        }
    }
}

// Case and accents are ignored unless the chunk asks for them, in plain
// ASCII runs as in others.
TEST_F(TextRunsTest, HighlightTextFollowsTheSearchOptions) {
    // The first two cases differ only in case sensitivity and the next two only in accent
    // sensitivity, so each option is seen both to allow and to stop a match. The last leaves
    // wildcards off: the question mark is then an ordinary character and "x?y" does not match
    // "x.y".
    struct Case {
        const char* text;
        const char* find;
        WORD caseSensitive;
        WORD accentSensitive;
        std::string tokens;
    } cases[] = {
        {"a CAT", "cat", 0, 0, "'a ' " + Highlighted("CAT")},
        {"a CAT", "cat", 1, 0, "'a CAT'"},
        {"un caf\x82", "cafe", 0, 0, "'un ' " + Highlighted("caf\x82")},
        {"un caf\x82", "cafe", 0, 1, "'un caf\x82'"},
        {"x.y", "x?y", 0, 0, "'x.y'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + c.find);
        Item({cdbytes::Text(c.text)});
        chunk_->CaseSensitive = c.caseSensitive;
        chunk_->AccentSensitive = c.accentSensitive;
        ASSERT_EQ(chunk_->HighlightText(const_cast<char*>(c.find), 0), NOERROR);
        EXPECT_EQ(Tokens(), c.tokens);
    }
}

// A pattern with a trailing '*' matches to the end of the text, and the
// search ends there.
TEST_F(TextRunsTest, StarPatternTerminates) {
    // The match starts at the first b and takes "bcabc", so the second b is inside it and is not
    // found again. Only 'a' is left in front.
    Item({cdbytes::Text("abcabc")});
    chunk_->TextWildcards = 1;
    ASSERT_EQ(chunk_->HighlightText(const_cast<char*>("b*"), 0), NOERROR);
    EXPECT_EQ(Tokens(), "'a' " + Highlighted("bcabc"));
    Item({cdbytes::Text("abc")});
    chunk_->TextWildcards = 1;
    // A lone star matches from the first character, so the whole run becomes one highlighted
    // piece. An empty match at the end, if it were taken, would show as a further token or a loop
    // without end.
    ASSERT_EQ(chunk_->HighlightText(const_cast<char*>("*"), 0), NOERROR);
    EXPECT_EQ(Tokens(), Highlighted("abc"));
}

// The length: 0 is the whole text without its NUL, else whole characters.
TEST_F(TextRunsTest, HighlightTextLengths) {
    // Were the NUL counted as part of the pattern, "X" at the end of the run would not be found.
    Item({cdbytes::Text("abX")});
    ASSERT_EQ(chunk_->HighlightText(const_cast<char*>("X"), 0), NOERROR);
    EXPECT_EQ(Tokens(), "'ab' " + Highlighted("X"));

    // Two characters of three bytes each, then a third: a count of 2 takes
    // the first two only.
    const std::string wide = "\x14\x30\x04\x14\x31\x04";
    Item({cdbytes::Text("a" + wide + "b" + wide + "\x14\x32\x04")});
    // The pattern holds three characters in nine bytes. A count of 2 must mean the first six
    // bytes; taken as bytes it would cut the first character after its second byte.
    std::string pattern = wide + "\x14\x32\x04";
    ASSERT_EQ(chunk_->HighlightText(&pattern[0], 2), NOERROR);
    // Both places with the first two characters are highlighted, and the third character after the
    // second place stays in its own font, which shows that it was not part of the pattern.
    EXPECT_EQ(Tokens(), "'a' " + Highlighted(wide) + " 'b' " + Highlighted(wide) + " '\x14\x32\x04'");

    EXPECT_EQ(chunk_->HighlightText(nullptr, 0), 20017);
}

// A text longer than any record could hold is refused before the walk.
TEST_F(TextRunsTest, HighlightTextTooLongIsRefused) {
    Item({cdbytes::Text("aaa")});
    const std::vector<Bytes> before = Out();
    // 70,000 does not fit in a 16-bit length: cut to a WORD it would become 4,464 and pass for a
    // valid shorter pattern. The refusal must come from the full length.
    std::string huge(70000, 'a');
    EXPECT_EQ(chunk_->HighlightText(&huge[0], 0), STATUS_BAD_ARGUMENT);
    // The status is both returned and kept in the chunk, so a caller that reads only last_error
    // learns of the refusal as well.
    EXPECT_EQ(chunk_->last_error, STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Out(), before);
}

// Each case checks the shape of the result with Tokens and then the font itself. The new font
// replaces the old one and is not added to it: the bold run that passes the filter becomes kOwn |
// 0x0200, without the bold bit it had.
TEST_F(TextRunsTest, ChangeFontUnderItsFilter) {
    struct Case {
        const char* what;
        std::vector<Bytes> records;
        const char* font;
        const char* filter;
        std::string tokens;
        // 0 means that the font value is not checked, as for the colour case, where only the
        // envelope and the changed font matter.
        uint32_t textFont;  // of the TEXT written
    } cases[] = {
        // Bold alone needs no font record and no colour: one TEXT.
        {"plain run", {cdbytes::Text("ab")}, "Bold", nullptr, "'ab'*", kBoldFont},
        {"filter fails: copied as it was", {cdbytes::Text("ab")}, "Bold", "Italic", "'ab'", kOwn},
        {"envelope whose colour goes", kShapes[2].records("ab"), "Bold", nullptr, "'ab'*", kBoldFont},
        {"filter passes on the bold run only",
         {cdbytes::Text("a", kBoldFont), cdbytes::Text("b")},
         "Italic",
         "Bold",
         "'a'* 'b'",
         kOwn | 0x0200},
        {"a colour brings an envelope", {cdbytes::Text("ab")}, "Red", nullptr, "< 'ab'* c >", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Item(c.records);
        ASSERT_EQ(chunk_->ChangeFont(const_cast<char*>(c.font), const_cast<char*>(c.filter), 0), NOERROR);
        EXPECT_EQ(Tokens(), c.tokens);
        // Only TEXT records whose font differs from kOwn are compared, because runs the filter
        // refused rightly keep kOwn. Where no run changed, the tokens alone carry the check.
        if (c.textFont) {
            for (const Bytes& record : Out())
                if (sinkbytes::SignatureOf(record) == 0xFF85 && DwordOf(record, 4) != kOwn) {
                    EXPECT_EQ(DwordOf(record, 4), c.textFont);
                }
        }
    }
    // Without a font name there is nothing to apply and the call returns 0. This differs from
    // HighlightText and ReplaceTextQuick, which answer 20017 to a null text.
    EXPECT_EQ(chunk_->ChangeFont(nullptr, nullptr, 1), 0);
}

// A font record that no TEXT follows is no run.
TEST_F(TextRunsTest, FontRecordWithoutTextFails) {
    // The paragraph comes where the run's TEXT should be, so the walk is interrupted and the list
    // must be exactly what it was before.
    Item({textbytes::FontRecord(kOwn), cdbytes::Paragraph()});
    const std::vector<Bytes> before = Out();
    EXPECT_EQ(chunk_->ChangeFont(const_cast<char*>("Bold"), nullptr, 0), STATUS_INTERRUPTED);
    EXPECT_EQ(Out(), before);
}

// An envelope whose END is missing is copied, not rewritten.
TEST_F(TextRunsTest, OpenEnvelopeIsCopied) {
    Item({cdbytes::Begin(0xFF85), cdbytes::Text("ab"), cdbytes::Paragraph()});
    ASSERT_EQ(chunk_->ChangeFont(const_cast<char*>("Bold"), nullptr, 0), NOERROR);
    // The missing star shows that the run kept its font. The empty TEXT at the end is added by the
    // engine after a last record that is not text.
    EXPECT_EQ(Tokens(), "< 'ab' P ''");
}

TEST_F(TextRunsTest, FontInUse) {
    // The bold run comes after one in the plain font, so the query must go on past a run that does
    // not fit before it can answer 1.
    Item({cdbytes::Paragraph(), cdbytes::Text("a"), cdbytes::Text("b", kBoldFont)});
    const std::vector<Bytes> before = Out();
    EXPECT_EQ(chunk_->FontInUse(const_cast<char*>("Bold")), 1);
    EXPECT_EQ(chunk_->FontInUse(const_cast<char*>("Italic")), 0);
    EXPECT_EQ(chunk_->FontInUse(nullptr), 0);
    EXPECT_EQ(Out(), before) << "the query rewrites nothing";
    // An item without any text has no run to ask, so the answer is 0 and not an error.
    Item({cdbytes::Paragraph(), cdbytes::PabReference(1)});
    EXPECT_EQ(chunk_->FontInUse(const_cast<char*>("Bold")), 0);
}

// Replacement in runs equals str.replace on the text of each run.
TEST_F(TextRunsTest, ReplaceInRuns) {
    // "aaaa" with "aa" gives "bb" because the search goes on after each match and matches do not
    // overlap. A replace length of 0 takes the whole text, while 2 takes only "XY" of "XYZW".
    // Replacing all of "abc" with nothing leaves an empty run, still in its wrapping.
    struct Case {
        const char* text;
        const char* find;
        const char* replace;
        WORD replaceLength;
        const char* result;
    } cases[] = {
        {"aaaa", "aa", "b", 0, "bb"},
        {"the cat sat", "cat", "XYZW", 0, "the XYZW sat"},
        {"the cat sat", "cat", "XYZW", 2, "the XY sat"},
        {"abc", "abc", "", 0, ""},
        {"abc", "q", "z", 0, "abc"},
    };
    for (const RunShape& shape : kShapes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(shape.what) + ": " + c.text + " " + c.find);
            Item(shape.records(c.text));
            // Without a scope only the text runs are searched. Unlike a highlight, a replacement
            // does not split the run, so the expected tokens are one piece in the run's own
            // wrapping.
            ASSERT_EQ(chunk_->ReplaceTextQuick(const_cast<char*>(c.find), static_cast<WORD>(std::strlen(c.find)),
                                               const_cast<char*>(c.replace), c.replaceLength, nullptr),
                      NOERROR);
            EXPECT_EQ(Tokens(), shape.own(c.result));
        }
    }
    EXPECT_EQ(chunk_->ReplaceTextQuick(nullptr, 1, const_cast<char*>("a"), 1, nullptr), 20017);
    EXPECT_EQ(chunk_->ReplaceTextQuick(const_cast<char*>("a"), 1, nullptr, 1, nullptr), 20017);
}

// With the permanent pen on, each replacement is written in the pen font.
TEST_F(TextRunsTest, ReplaceWithPermanentPen) {
    Item({cdbytes::Text("a cat")});
    // The pen is a setting of the item, not of the chunk. It makes the replacement a run of its
    // own with a colour envelope, while the text before it keeps its font.
    item_->PermanentPen = 1;
    ASSERT_EQ(chunk_->ReplaceTextQuick(const_cast<char*>("cat"), 3, const_cast<char*>("dog"), 0, nullptr), NOERROR);
    EXPECT_EQ(Tokens(), "'a ' < 'dog'* c >");
}

// 2399 puts back as many bytes of text1 as each match has.
TEST_F(TextRunsTest, ReplaceMatchLength) {
    Item({cdbytes::Text("the cat sat")});
    // "cat" has three bytes, so three of the four bytes of "XYZW" are written and the text keeps
    // its length.
    ASSERT_EQ(Run(2399, 0, 3, 1, 0, "XYZW", "cat"), NOERROR);
    EXPECT_EQ(Tokens(), "'the XYZ sat'");
}

// 2399 writes its replacements in the font the host left in the second
// event slot, and leaves the runs alone while the chunk holds event data.
TEST_F(TextRunsTest, ReplaceMatchLengthInTheHostsFont) {
    // The font in slot 2 decides how the replacement is written: a colour needs an envelope, bold
    // alone only a TEXT of its own, and without a font the replacement stays in the run. Any event
    // kind other than 0 leaves the text as it was, with or without a font in the slot.
    struct Case {
        const char* what;
        const char* hostFont;  // slot 2
        WORD eventKind;
        std::string tokens;
    } cases[] = {
        {"host font", "Red", 0, "'the ' < 'XYZ'* c > ' sat'"},
        {"host face and size", "Bold", 0, "'the ' 'XYZ'* ' sat'"},
        {"no host font", nullptr, 0, "'the XYZ sat'"},
        {"event data set", "Red", 3, "'the cat sat'"},
        {"event data set, no font", nullptr, 1, "'the cat sat'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Item({cdbytes::Text("the cat sat")});
        // The slots belong to the chunk and would carry a font from one case into the next, so
        // they are emptied before the case sets its own. These methods count slots from 1.
        for (WORD slot = 1; slot <= 6; ++slot) chunk_->CleanupEventRetString(slot);
        if (c.hostFont)
            chunk_->SetEventRetString(2, const_cast<char*>(c.hostFont), static_cast<WORD>(std::strlen(c.hostFont)));
        chunk_->event_data_kind = c.eventKind;
        ASSERT_EQ(Run(2399, 0, 3, 1, 0, "XYZW", "cat"), NOERROR);
        EXPECT_EQ(Tokens(), c.tokens);
        // Set back so that the next case stores and loads its item with no event data in the
        // chunk.
        chunk_->event_data_kind = 0;
    }
}

// Against str.replace on the item's text (tests/engine/text_runs_replace.py
// writes the cases): case-sensitive, no wildcards, no occurrence across two
// records.
std::string FromHex(const std::string& hex) {
    std::string text;
    // The sign "-" stands for an empty text. An empty field could not be read from the line, since
    // the stream skips white space and would take the next field in its place. Otherwise two
    // digits give one byte: "6162" is "ab".
    if (hex == "-") return text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return text;
}

TEST_F(TextRunsTest, ReplaceAgreesWithStrReplace) {
    // The expected results come from a script, so without an interpreter the test is skipped and
    // does not fail.
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is needed";
    FILE* pipe = popen("python3 " DOVRA_SOURCE_DIR "/tests/engine/text_runs_replace.py 30 150", "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // The output is read to its end before the close, so the script is never stopped by a closed
    // pipe. A script that fails gives a status other than 0, and its partial output is not used.
    ASSERT_EQ(pclose(pipe), 0);
    std::istringstream lines(output);
    int cases = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string records, find, replace, result;
        in >> records >> find >> replace >> result;
        std::vector<Bytes> texts;
        std::istringstream parts(records);
        // The first field is a list with commas, one TEXT record for each part. A part "-" gives
        // an empty record.
        for (std::string part; std::getline(parts, part, ',');) texts.push_back(cdbytes::Text(FromHex(part)));
        find = FromHex(find);
        replace = FromHex(replace);
        SCOPED_TRACE(line);
        Item(texts);
        // The default search ignores case, which str.replace does not, so the two would disagree
        // without this.
        chunk_->CaseSensitive = 1;
        // An empty replacement passes length 0, which asks for the whole text up to its NUL. That
        // is empty too, so both readings of 0 agree.
        ASSERT_EQ(chunk_->ReplaceTextQuick(&find[0], static_cast<WORD>(find.size()), &replace[0],
                                           static_cast<WORD>(replace.size()), const_cast<char*>("TEXT")),
                  NOERROR);
        // The texts of the TEXT records are joined without their fonts or bounds, so only the
        // characters are compared, not how they are divided into runs.
        std::string got;
        for (const Bytes& record : Out())
            if (sinkbytes::SignatureOf(record) == 0xFF85) got.append(record.begin() + 8, record.end());
        EXPECT_EQ(got, FromHex(result));
        ++cases;
    }
    // A script that printed nothing would otherwise let the test pass without having checked a
    // single case.
    EXPECT_GT(cases, 0);
}

// The font query of the property actions: the run's font as text, its
// colour record read for the highlights; the read-ahead mark covers the run.
TEST_F(TextRunsTest, FontPropertyOfARun) {
    // The state is filled by hand, without a walk over an item, so the run handler can be called
    // directly. Only the fields set below are given values by the test.
    std::unique_ptr<chunk_process_state> context(new chunk_process_state());
    context->session = session_;
    context->chunk_item = item_;
    context->action = 13;
    context->p1 = 2333;  // attributes
    // The run is one TEXT record, so the last record it covers is record 4 itself and the
    // read-ahead mark must be 4.
    context->record_number = 4;
    const Bytes bold = cdbytes::Text("a", kBoldFont);
    EXPECT_EQ(ProcessTextStream(bold.data(), 0xFF85, static_cast<DWORD>(bold.size()), context.get()), NOERROR);
    EXPECT_STREQ(session_->property_text, "Bold");
    EXPECT_EQ(context->target_found, 1u);
    EXPECT_EQ(context->read_ahead_mark, 4u);

    // A font record without its TEXT: no run.
    const Bytes font = textbytes::FontRecord(kOwn);
    // A font record is a valid start of a run but needs a TEXT after it. Here nothing follows, and
    // the handler answers as ChangeFont does in FontRecordWithoutTextFails.
    EXPECT_EQ(ProcessTextStream(font.data(), 0xFFC3, static_cast<DWORD>(font.size()), context.get()),
              STATUS_INTERRUPTED);
}

// --- Values of other records ---------------------------------------------

struct ValueItem {
    // The numbers below are positions in this list, so the list in Values and the enum must change
    // together. The gaps at 1, 3 and 5 are the records that end the three hotspots.
    std::vector<Bytes> records;
    // Index of each value place in the records.
    enum {
        kPopup = 0,
        kUrlHotspot = 2,
        kFormulaHotspot = 4,
        kLinkText = 6,
        kLinkFormula = 7,
        kBarText = 8,
        kBarFormula = 9,
        kHide = 10,
        kButton = 11,
        kLabel = 12,
        kText = 13,
    };
};

ValueItem Values() {
    ValueItem item;
    item.records = {
        cdbytes::HotspotBegin(0xFFA9, 1, 0x10000, textbytes::Of("find pop")),
        cdbytes::HotspotEnd(0xAA),
        cdbytes::HotspotBegin(0xFFA9, 11, 0x1000, textbytes::Of("http://find/")),
        cdbytes::HotspotEnd(0xAA),
        cdbytes::HotspotBegin(0xFFAD, 3, 0x10, Compiled("\"find\"")),
        cdbytes::HotspotEnd(0xAE),
        textbytes::LinkSide(0xFFF6, 0, 1, "r1", "r2", textbytes::Of("find link")),
        textbytes::LinkSide(0xFF71, 1, 1, "", "", Compiled("\"find\"")),
        textbytes::Bar(0, kOwn, "find bar"),
        textbytes::Bar(0x2000, kOwn, std::string()),
        textbytes::PabHide(Compiled("\"find\" = \"\"")),
        textbytes::Button(kOwn, "find"),
        textbytes::TableLabel("find"),
        cdbytes::Text("find"),
    };
    // A title bar whose title is a formula.
    const Bytes formula = Compiled("\"find\"");
    // The bar is built with an empty title, and the compiled formula is then put after its 12
    // fixed bytes. The record's own length must be brought up to date afterwards.
    item.records[ValueItem::kBarFormula].insert(item.records[ValueItem::kBarFormula].end(), formula.begin(),
                                                formula.end());
    // Only the low byte of the length word is written, so 12 plus the formula's size must stay
    // below 256. A longer formula here would give a wrong length.
    item.records[ValueItem::kBarFormula][2] = static_cast<uint8_t>(12 + formula.size());
    return item;
}

TEST_F(TextRunsTest, ReplaceReachesTheValuePlacesItsScopeNames) {
    using V = ValueItem;
    // Scope words are matched with their case: "text" names nothing. A null or empty scope means
    // the text runs. NONTEXT TEXT does not reach the plain run, though TEXT URL does. A link side
    // goes with NONTEXT and URL even when its value is a formula, so FORMULA alone does not change
    // it.
    struct Case {
        const char* scope;
        std::vector<int> changed;
    } cases[] = {
        {nullptr, {V::kText}},
        {"", {V::kText}},
        {"NONTEXT TEXT", {V::kPopup, V::kLinkText, V::kLinkFormula, V::kBarText, V::kButton, V::kLabel}},
        {"text", {}},
        {"FORMULA", {V::kFormulaHotspot, V::kBarFormula}},
        {"HIDEWHEN", {V::kHide}},
        {"URL", {V::kUrlHotspot, V::kLinkText, V::kLinkFormula}},
        {"TEXT URL", {V::kUrlHotspot, V::kLinkText, V::kLinkFormula, V::kText}},
        {"EVERYTHING",
         {V::kPopup, V::kUrlHotspot, V::kFormulaHotspot, V::kLinkText, V::kLinkFormula, V::kBarText, V::kBarFormula,
          V::kHide, V::kButton, V::kLabel, V::kText}},
    };
    const ValueItem values = Values();
    // The records as the engine reads them, from a walk that changes none.
    Item(values.records);
    // The scope "none" names no place, so this walk changes no value. What it leaves is the base
    // for the comparison, with whatever the walk itself does to the records already in it.
    ASSERT_EQ(chunk_->ReplaceTextQuick(const_cast<char*>("find"), 4, const_cast<char*>("gone"), 4,
                                       const_cast<char*>("none")),
              NOERROR);
    const std::vector<Bytes> before = Out();
    ASSERT_EQ(before.size(), values.records.size());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope ? c.scope : "(null)");
        Item(values.records);
        item_->Modified = 0;
        ASSERT_EQ(chunk_->ReplaceTextQuick(const_cast<char*>("find"), 4, const_cast<char*>("gone"), 4,
                                           const_cast<char*>(c.scope)),
                  NOERROR);
        const std::vector<Bytes> after = Out();
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) {
            const bool changed = std::find(c.changed.begin(), c.changed.end(), static_cast<int>(i)) != c.changed.end();
            SCOPED_TRACE(i);
            // "find" and "gone" both have four bytes, so no record may grow or shrink. A
            // difference in size would mean that the record was rebuilt.
            ASSERT_EQ(after[i].size(), before[i].size()) << "same length: in place";
            // Checks both ways: a place the scope names must differ, and one it does not name must
            // be the same byte for byte.
            EXPECT_EQ(after[i] != before[i], changed);
        }
        // Same length: the hotspot keeps its flag 0x10000.
        EXPECT_EQ(DwordOf(after[V::kPopup], 8), 0x10000u);
    }
    // The formulas replaced compile to the new text.
    const std::vector<Bytes> after = Out();
    // The list still holds the result of the last case, so EVERYTHING must stay last in the table
    // or the formulas would still say "find". In the loaded records the formula starts at byte 16
    // of the hotspot and at byte 14 of the hide record.
    EXPECT_EQ(Source(Bytes(after[V::kFormulaHotspot].begin() + 16, after[V::kFormulaHotspot].end())), "\"gone\"");
    EXPECT_EQ(Source(Bytes(after[V::kHide].begin() + 14, after[V::kHide].end())), "\"gone\" = \"\"");
}

// A grown value rebuilds its record, rounded as each kind is.
TEST_F(TextRunsTest, GrownValuesRebuildTheirRecords) {
    // "found" is one byte longer than "find", so no value fits in its old place. The offsets below
    // are those of the loaded records that Out returns.
    Item(Values().records);
    ASSERT_EQ(chunk_->ReplaceTextQuick(const_cast<char*>("find"), 4, const_cast<char*>("found"), 5,
                                       const_cast<char*>("EVERYTHING")),
              NOERROR);
    const std::vector<Bytes> out = Out();
    using V = ValueItem;
    const Bytes& popup = out[V::kPopup];
    EXPECT_EQ(DwordOf(popup, 8), 0u) << "flag 0x10000 cleared";
    EXPECT_EQ(WordOf(popup, 12), 9);
    // 16 fixed bytes and 9 of text make 25, rounded up to 26. The length word still says 9, and
    // the added byte must be zero.
    EXPECT_EQ(popup.size(), 26u) << "16 + 9 rounded up";
    EXPECT_EQ(std::string(popup.begin() + 16, popup.begin() + 25), "found pop");
    EXPECT_EQ(popup[25], 0);

    const Bytes& link = out[V::kLinkText];
    EXPECT_EQ(WordOf(link, 12), 10);
    // The two short texts of the link stand between its 28 fixed bytes and the value and must
    // survive the rebuild. The value then starts at 32 and its 10 bytes end at 42, which is even
    // and needs no rounding.
    EXPECT_EQ(std::string(link.begin() + 28, link.begin() + 32), "r1r2");
    EXPECT_EQ(std::string(link.begin() + 32, link.begin() + 42), "found link");
    EXPECT_EQ(link.size(), 42u);

    const Bytes& bar = out[V::kBarText];
    EXPECT_EQ(std::string(bar.begin() + 12, bar.begin() + 21), "found bar");
    EXPECT_EQ(bar.size(), 22u) << "12 + 9 rounded up";

    const Bytes& button = out[V::kButton];
    EXPECT_EQ(std::string(button.begin() + 16, button.end()), "found");
    EXPECT_EQ(button.size(), 21u) << "not rounded";

    // A table label has a fixed size: the text lies in its room from byte 4 and ends with a NUL,
    // so a longer text does not change the record's length.
    EXPECT_EQ(out[V::kLabel].size(), 140u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[V::kLabel][4])), "found");
    EXPECT_EQ(item_->Modified, 1);
}

// Each of these records cannot take the replacement, for its content or for its size. The call
// still returns NOERROR, because such a value is passed over and is not a failure of the walk.
TEST_F(TextRunsTest, ValuesThatStayAsTheyWere) {
    struct Case {
        const char* what;
        Bytes record;
        const char* find;
        std::string replace;
        const char* scope;
    } cases[] = {
        {"a formula that no longer compiles", cdbytes::HotspotBegin(0xFFAD, 3, 0x10, Compiled("\"find\"")), "\"find\"",
         "\"", "FORMULA"},
        {"a rebuilt record past the codec's longest",
         textbytes::Button(kOwn, std::string(64000, 'x') + "find"), "find", std::string(400, 'y'), "NONTEXT"},
        {"a hotspot whose data length runs past it",
         [] {
             Bytes r = cdbytes::HotspotBegin(0xFFA9, 1, 0, textbytes::Of("find"));
             // This sets the data length in the stored form, where it is at byte 10. In the loaded
             // form that Out returns, the same field is at byte 12.
             r[10] = 200;
             return r;
         }(),
         "find", "gone", "NONTEXT"},
        {"a link value past the record",
         textbytes::LinkSide(0xFFF6, 0, 1, "", "", textbytes::Of("find"), 90), "find", "gone", "NONTEXT"},
        {"a table label without its NUL", textbytes::TableLabel(std::string(124, 'a') + "find"), "find", "gone",
         "NONTEXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Item({c.record});
        // The first walk looks for a text that is not there, so its result shows the record after
        // a walk that replaces nothing. The item is then stored afresh for the real replacement.
        ASSERT_EQ(chunk_->ReplaceTextQuick(const_cast<char*>("zzzz"), 4, const_cast<char*>("q"), 1,
                                           const_cast<char*>("NONTEXT")),
                  NOERROR);
        const std::vector<Bytes> before = Out();
        Item({c.record});
        ASSERT_EQ(chunk_->ReplaceTextQuick(const_cast<char*>(c.find), static_cast<WORD>(std::strlen(c.find)),
                                           const_cast<char*>(c.replace.c_str()),
                                           static_cast<WORD>(c.replace.size()), const_cast<char*>(c.scope)),
                  NOERROR);
        EXPECT_EQ(Out(), before);
    }
}

// A formula whose compiled form after the replacement would not fit the
// return text it is built in stays as it was, and nothing after the return
// text is touched.
TEST_F(TextRunsTest, FormulaTooLongForTheReturnTextStaysAsItWas) {
    // The source grows from 64,004 characters to 65,400 between its quotes, which still fits in a
    // 16-bit length. So it is the compiled form that does not fit, and the check on the source
    // length alone would not catch it.
    const Bytes compiled = Compiled("\"" + std::string(64000, 'x') + "find\"");
    ASSERT_FALSE(compiled.empty());
    Item({cdbytes::HotspotBegin(0xFFAD, 3, 0x10, compiled)});
    const std::vector<Bytes> before = Out();
    // A known pattern fills the error text, so a write that runs on into it is seen below.
    std::memset(session_->error_text, 'E', sizeof session_->error_text);
    const std::string longer(1400, 'y');
    ASSERT_EQ(chunk_->ReplaceTextQuick(const_cast<char*>("find"), 4, const_cast<char*>(longer.c_str()), 1400,
                                       const_cast<char*>("FORMULA")),
              NOERROR);
    const std::vector<Bytes> after = Out();
    // Stops before after[0] is read if the walk left no records.
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0], before[0]);
    // Both strings are built with an explicit size, so every byte is compared and a NUL written
    // into the pattern would not end the comparison early.
    EXPECT_EQ(std::string(session_->error_text, sizeof session_->error_text),
              std::string(sizeof session_->error_text, 'E'));
}

// A replacement whose result would pass 65,535 bytes is refused: the run
// or the value stays as it was and the walk goes on.
TEST_F(TextRunsTest, ReplacementTooLongLeavesRunsAndValues) {
    // Ten times "find " is 50 bytes. With each word replaced by 7,000 bytes the result would be
    // 70,010, past 65,535, while the last record with its single word gives 7,000 and fits.
    std::string words;
    for (int i = 0; i < 10; ++i) words += "find ";
    const std::string huge(7000, 'h');
    Item({cdbytes::Text(words), textbytes::Button(kOwn, words), cdbytes::Text("find")});
    const std::vector<Bytes> before = Out();
    ASSERT_EQ(chunk_->ReplaceTextQuick(const_cast<char*>("find"), 4, const_cast<char*>(huge.c_str()), 7000,
                                       const_cast<char*>("EVERYTHING")),
              NOERROR);
    const std::vector<Bytes> after = Out();
    ASSERT_EQ(after.size(), 3u);
    // The run and the button are refused as a whole: no word in them is replaced, not even the
    // first ones that would have fitted.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2].size(), 8u + 7000u) << "the short run is replaced";
}

TEST_F(TextRunsTest, TableLabelIsCutToItsRoom) {
    Item({textbytes::TableLabel("find")});
    const std::string longer(200, 'y');
    ASSERT_EQ(chunk_->ReplaceTextQuick(const_cast<char*>("find"), 4, const_cast<char*>(longer.c_str()), 200,
                                       const_cast<char*>("NONTEXT")),
              NOERROR);
    const std::vector<Bytes> out = Out();
    ASSERT_GE(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 140u);
    // The room is 128 bytes and the last is kept for the NUL, so 127 of the 200 bytes remain and
    // the record stays at 140.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[0][4])), std::string(127, 'y'));
}

// --- Title bars and buttons --------------------------------------------------

TEST_F(TextRunsTest, ColourWrapOfBarsAndButtons) {
    const Bytes bar = textbytes::Bar(0, kOwn, "t");
    const Bytes button = textbytes::Button(kOwn, "b");
    const Bytes boldBar = textbytes::Bar(0, kBoldFont, "t");
    // A bar or button is wrapped in an envelope with a colour record only when the flag is 1 and a
    // record other than a BEGIN comes before it. HighlightPink colours a bar but not a button,
    // while Highlight colours both. The last two cases have two bars, to show that the colour of
    // the first is not carried over to one the filter refuses.
    struct Case {
        const char* what;
        std::vector<Bytes> records;
        const char* font;  // null: Highlight
        const char* filter;
        int flag;
        std::string tokens;
    } cases[] = {
        {"colour on a bar", {cdbytes::Paragraph(), bar}, "Red", nullptr, 1, "P < FFAC c >"},
        {"colour on a button", {cdbytes::Paragraph(), button}, "Red", nullptr, 1, "P < FFAB c >"},
        {"highlight on a bar", {cdbytes::Paragraph(), bar}, "Bold HighlightPink", nullptr, 1, "P < FFAC c >"},
        {"highlight on a button", {cdbytes::Paragraph(), button}, "Bold HighlightPink", nullptr, 1, "P FFAB"},
        {"Highlight on a button", {cdbytes::Paragraph(), button}, nullptr, nullptr, 1, "P < FFAB c >"},
        {"first record", {bar}, "Red", nullptr, 1, "FFAC"},
        {"after a BEGIN", {cdbytes::Begin(0xFFAC), bar, cdbytes::End(0xFFAC)}, "Red", nullptr, 1, "< FFAC > ''"},
        {"flag 0", {cdbytes::Paragraph(), bar, button}, "Red", nullptr, 0, "P FFAC FFAB ''"},
        // Only an override applied to the record itself may colour it.
        {"a later bar the filter refuses",
         {cdbytes::Paragraph(), boldBar, cdbytes::Paragraph(), bar},
         "Red",
         "Bold",
         1,
         "P < FFAC c > P FFAC ''"},
        {"a highlight left by an earlier bar",
         {cdbytes::Paragraph(), boldBar, cdbytes::Paragraph(), bar},
         "HighlightPink",
         "Bold",
         1,
         "P < FFAC c > P FFAC ''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Item(c.records);
        const std::vector<Bytes> before = Out();
        // The braces matter: the ASSERT macros expand to statements with an if of their own, so
        // this pair of branches relies on their form. A null font in the table selects Highlight,
        // which takes only the flag.
        if (c.font)
            ASSERT_EQ(chunk_->ChangeFont(const_cast<char*>(c.font), const_cast<char*>(c.filter), c.flag), NOERROR);
        else
            ASSERT_EQ(chunk_->Highlight(c.flag), NOERROR);
        // The closing empty TEXT is added to whichever side lacks it, so a case may be written
        // with or without it. "P FFAB" and "P FFAB ''" then compare as equal.
        std::string tokens = Tokens();
        // The engine's closing empty TEXT after a record that is not text.
        EXPECT_EQ(tokens + (tokens.size() >= 2 && tokens.compare(tokens.size() - 2, 2, "''") == 0 ? "" : " ''"),
                  c.tokens + (c.tokens.size() >= 2 && c.tokens.compare(c.tokens.size() - 2, 2, "''") == 0 ? "" : " ''"));
        // The tokens show only the signatures of bars and buttons, so the bytes are compared as
        // well. Records 1 and 2 exist because the one case with flag 0 stores three records.
        if (!c.flag) {
            const std::vector<Bytes> after = Out();
            EXPECT_EQ(after[1], before[1]);
            EXPECT_EQ(after[2], before[2]);
        }
    }
}

// --- Finding text, merging and splitting cells ------------------------------

TEST_F(TextRunsTest, FindTextLeavesTheLastOccurrence) {
    // The pattern "c?t" fits "cat" in the first run and "cot" in the third. Each match overwrites
    // the scratch, so the last one is left there.
    Item({cdbytes::Text("a cat"), cdbytes::Paragraph(), cdbytes::Text("the cot")});
    chunk_->TextWildcards = 1;
    // A known text is put in first, so that a search that finds nothing can be seen to leave the
    // scratch alone.
    std::strcpy(session_->main_scratch, "before");
    EXPECT_EQ(Run(2398, 0, 3, 0, 0, nullptr, "c?t"), NOERROR);
    EXPECT_STREQ(session_->main_scratch, "cot");
    std::strcpy(session_->main_scratch, "before");
    EXPECT_EQ(Run(2398, 0, 3, 0, 0, nullptr, "dog"), NOERROR);
    EXPECT_STREQ(session_->main_scratch, "before");
    // With p2 = 0 nothing is searched, although "cat" is in the item.
    EXPECT_EQ(Run(2398, 0, 0, 0, 0, nullptr, "cat"), NOERROR);
    EXPECT_STREQ(session_->main_scratch, "before");
}

// A match longer than the scratch is cut to what it holds.
TEST_F(TextRunsTest, FindTextCutsALongMatch) {
    Item({cdbytes::Text("<" + std::string(5000, 'm') + ">")});
    chunk_->TextWildcards = 1;
    EXPECT_EQ(Run(2398, 0, 3, 0, 0, nullptr, "<*>"), NOERROR);
    // The match has 5,002 bytes with its two brackets; 4,095 of them and the NUL fill the scratch.
    EXPECT_EQ(std::strlen(session_->main_scratch), 4095u);
}

// A table of two rows and two columns, with cells counted from 0 and one text in each. The first
// cell is passed in so that a test can give it spans or flags; a paragraph on each side keeps the
// table away from the ends of the item.
std::vector<Bytes> Table(const Bytes& firstCell) {
    return {cdbytes::Paragraph(),  cdbytes::TableBegin(),      firstCell,          cdbytes::Text("a"),
            textbytes::Cell(0, 1), cdbytes::Text("b"),         textbytes::Cell(1, 0), cdbytes::Text("c"),
            textbytes::Cell(1, 1), cdbytes::Text("d"),         cdbytes::TableEnd(),  cdbytes::Paragraph()};
}

// Picks the cells by the low byte of their signature and keeps their order, so in the table above
// index 3 is the lower right cell.
std::vector<Bytes> CellsOf(const std::vector<Bytes>& records) {
    std::vector<Bytes> cells;
    for (const Bytes& record : records)
        if (record[0] == 0xA4) cells.push_back(record);
    return cells;
}

TEST_F(TextRunsTest, MergeCells) {
    Item(Table(textbytes::Cell(0, 0)));
    // The area is first row, first column, last row, last column, counted from 1, while the cells
    // themselves count from 0. So 1, 1, 2, 2 covers the whole table.
    ASSERT_EQ(Run(2405, 1, 1, 2, 2, nullptr, nullptr), NOERROR);
    const std::vector<Bytes> cells = CellsOf(Out());
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0][11], 0x08) << "first cell, above the last row";
    EXPECT_EQ(cells[1][11], 0x08);
    EXPECT_EQ(cells[2][11], 0x04) << "last row, left of the last column";
    EXPECT_EQ(cells[3][11], 0x00);
    // Only the last cell of the area carries the spans, two rows and two columns. The others keep
    // their records and are marked by flags alone, so the count of cells stays four.
    EXPECT_EQ(cells[3][14], 2);
    EXPECT_EQ(cells[3][15], 2);
    // The last cell is followed by its paragraph, the merged definition and
    // a reference to it.
    const std::vector<Bytes> out = Out();
    // The cell is found again by its bytes, which are unique because each cell record holds its
    // own row and column.
    size_t last = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] == cells[3]) last = i;
    // Three records after the cell are read next, so there must be that many.
    ASSERT_LT(last + 3, out.size());
    EXPECT_EQ(out[last + 1][0], 0x81);
    EXPECT_EQ(WordOf(out[last + 2], 0), 0xFF82);
    EXPECT_EQ(out[last + 3][0], 0x83);
    EXPECT_EQ(WordOf(out[last + 3], 2), WordOf(out[last + 2], 4)) << "the reference names the merged definition";
}

// A column past the level block's 64 slots takes the default definition.
TEST_F(TextRunsTest, MergeCellsPastTheSavedColumns) {
    Item({cdbytes::Paragraph(), cdbytes::TableBegin(), textbytes::Cell(0, 70, 0, 1, 1, 100, 900), cdbytes::Text("a"),
          textbytes::Cell(0, 71, 0, 1, 1, 100, 900), cdbytes::Text("b"), cdbytes::TableEnd(), cdbytes::Paragraph()});
    // Columns 71 and 72 counted from 1 are the cells stored with columns 70 and 71, both past the
    // 64 slots.
    ASSERT_EQ(Run(2405, 1, 71, 1, 72, nullptr, nullptr), NOERROR);
    const std::vector<Bytes> out = Out();
    const Bytes* definition = nullptr;
    // Keeps the last definition long enough for the offsets read below. The pointer goes into the
    // vector, which must not change while it is used.
    for (const Bytes& record : out)
        if (record.size() > 30 && WordOf(record, 0) == 0xFF82) definition = &record;
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(WordOf(*definition, 14), 100) << "left margin: the table inset and the cell's";
    EXPECT_EQ(WordOf(*definition, 18), 100) << "first-line margin";
    EXPECT_EQ(WordOf(*definition, 16), 900) << "right margin";
    EXPECT_EQ(WordOf(*definition, 22), 720) << "the default tab interval";
}

TEST_F(TextRunsTest, MergeCellsThatCannotBeMerged) {
    struct Case {
        const char* what;
        Bytes firstCell;
        WORD area[4];
    } cases[] = {
        {"first cell spans already", textbytes::Cell(0, 0, 0, 1, 2), {1, 1, 2, 2}},
        {"one cell", textbytes::Cell(0, 0), {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Item(Table(c.firstCell));
        const std::vector<Bytes> before = Out();
        // The area is refused before anything is written: a cell that already spans cannot start a
        // merge, and a single cell has nothing to merge with.
        EXPECT_EQ(Run(2405, c.area[0], c.area[1], c.area[2], c.area[3], nullptr, nullptr), STATUS_INTERRUPTED);
        EXPECT_EQ(Out(), before);
    }
}

TEST_F(TextRunsTest, SplitCells) {
    Item(Table(textbytes::Cell(0, 0, 0x0C, 2, 2)));
    // All four numbers are 0, so no area is named, and the cell with the spans is found from the
    // table itself.
    ASSERT_EQ(Run(2406, 0, 0, 0, 0, nullptr, nullptr), NOERROR);
    const std::vector<Bytes> cells = CellsOf(Out());
    ASSERT_EQ(cells.size(), 4u);
    // The flags 0x0C are cleared and both spans go back to 1, so the first cell is an ordinary one
    // again. No cell is added, because the other three were still in the table.
    EXPECT_EQ(cells[0][11], 0);
    EXPECT_EQ(cells[0][14], 1);
    EXPECT_EQ(cells[0][15], 1);
    EXPECT_EQ(item_->Modified, 1);
}

// 2385: each occurrence becomes a link from the chunk's event data, the
// text around it kept in the record's font.
// A match longer than the session's scratch buffers becomes one link
// whole, and nothing past the scratch buffers is touched.
TEST_F(TextRunsTest, LinkOfAMatchLongerThanTheScratch) {
    // The star takes the rest of the run, so the match is one a and 5,000 b, 5,001 bytes, while
    // FindTextCutsALongMatch shows that the main scratch holds 4,095.
    const std::string match = "a" + std::string(5000, 'b');
    Item({cdbytes::Text("x" + match)});
    chunk_->TextWildcards = 1;
    chunk_->event_slots[0] = strdup("http://x.org/");
    // The same guard as in FormulaTooLongForTheReturnTextStaysAsItWas: a known pattern that any
    // stray write would break.
    std::memset(session_->message_text, 'M', sizeof session_->message_text);
    ASSERT_EQ(Run(2385, 0, 2, 0, 0, nullptr, "a*"), NOERROR);
    // Compared as a truth value, so a failure prints the note and not two texts of more than 5,000
    // bytes.
    EXPECT_TRUE(Tokens() == "'x' < FF7E FFF6 FFAD < '" + match + "'* c > AE > ''") << "one link of the whole match";
    EXPECT_EQ(std::string(session_->message_text, sizeof session_->message_text),
              std::string(sizeof session_->message_text, 'M'));
}

TEST_F(TextRunsTest, LinkEveryOccurrence) {
    Item({cdbytes::Text("a cat, a cat"), cdbytes::Paragraph(), cdbytes::Text("dog")});
    chunk_->event_slots[0] = strdup("http://x.org/");
    ASSERT_EQ(Run(2385, 0, 3, 0, 0, nullptr, "cat"), NOERROR);
    // The link is an envelope around the link records and a hotspot, and the matched text stands
    // inside the hotspot in an envelope of its own with its colour. The two inner closings must
    // therefore come before the outer one.
    const std::string link = "< FF7E FFF6 FFAD < 'cat'* c > AE >";
    // The texts before and between the matches stay as runs in the own font. No empty run is
    // written after the second match, which ends the record, and "dog" is left alone.
    EXPECT_EQ(Tokens(), "'a ' " + link + " ', a ' " + link + " P 'dog'");
    EXPECT_EQ(item_->Modified, 1);
    // p2 = 0 changes nothing.
    Item({cdbytes::Text("a cat")});
    ASSERT_EQ(Run(2385, 0, 0, 0, 0, nullptr, "cat"), NOERROR);
    EXPECT_EQ(Tokens(), "'a cat'");
}

// --- Comparison settings -------------------------------------------------

TEST(TextRunsComparison, Defaults) {
    // This test has no fixture and owns both objects. The comparison must go first, since its
    // items live in the session's list.
    LSXLsiSession* session = new LSXLsiSession();
    TarvoRTComparison* comparison = new TarvoRTComparison(session);
    EXPECT_EQ(comparison->session, session);
    EXPECT_NE(comparison->first_item, nullptr);
    EXPECT_NE(comparison->second_item, nullptr);
    EXPECT_NE(comparison->result_item, nullptr);
    EXPECT_STREQ(comparison->text1, "(\x02-)");
    EXPECT_STREQ(comparison->text2, "(\x02+)");
    EXPECT_STREQ(comparison->text3, "(\x01-)");
    EXPECT_STREQ(comparison->text4, "(\x01+)");
    // The comparison is exact and includes case: the two strikethrough fonts are spelled
    // differently, and so are the two blue ones.
    EXPECT_STREQ(comparison->deleted_font, "RED +STRIKETHROUGH");
    EXPECT_STREQ(comparison->deleted_marker, "(-)");
    EXPECT_STREQ(comparison->inserted_marker, "(+)");
    EXPECT_STREQ(comparison->font3, "RED +Strikethrough");
    EXPECT_STREQ(comparison->font4, "Blue");
    EXPECT_STREQ(comparison->inserted_font, "BLUE");
    EXPECT_EQ(comparison->text_slot, nullptr);
    EXPECT_STREQ(comparison->rows_increased_note, "** The number of rows has increased **");
    EXPECT_STREQ(comparison->columns_decreased_note, "** The number of columns has decreased **");
    const WORD options[6] = {0, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(comparison->options[i], options[i]) << i;
    EXPECT_EQ(comparison->limit, 999);
    EXPECT_EQ(comparison->flag, 1u);
    EXPECT_EQ(comparison->word, 0u);
    for (BYTE b : comparison->area) EXPECT_EQ(b, 0);
    for (DWORD w : comparison->more_words) EXPECT_EQ(w, 0u);

    // The pointer is kept because the comparison that holds it is deleted next.
    TarvoRTItem* item = comparison->first_item;
    delete comparison;
    // The items stay with the session until it ends.
    bool listed = false;
    // The list is searched by address, so an item that had been taken out of it would be noticed
    // without being read.
    for (TarvoRTItem* i = session->rtitem_list; i; i = i->next) listed = listed || i == item;
    EXPECT_TRUE(listed);
    EXPECT_EQ(item->session, session);
    // The session goes last: it still holds the three items, and the lines above read them through
    // it.
    delete session;
}

}  // namespace
