// Text replacement: the result and the last match, results and matches
// longer than the session's 4,096-byte buffers, the 65,535-byte limit,
// action 2399's bound on text1, and failures that leave nothing half done.
#include "generation/text_replace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "platform/testing.h"

namespace {

// U+1F600 in LMBCS: two 0x14 groups (six bytes, one search character).
const std::string kPair = "\x14\xD8\x3D\x14\xF6\xDE";

// Each test starts with a new state tied to its own session. The tests set only the fields they
// need, then read the outcome from the state and from the session's main scratch.
class ReplaceText : public ::testing::Test {
protected:
    void SetUp() override {
        state_.reset(new chunk_process_state());
        state_->session = &session_;
        state_->accent_sensitive = 1;
        // A marker no test uses as a match: if it is still there after a call, the call wrote no
        // last match to the scratch.
        std::strcpy(session_.main_scratch, "before");
    }
    void TearDown() override {
        // The areas are released while the state still exists, and the failure settings are
        // cleared so that an armed allocation failure can't reach the next test.
        ReleaseReplaceAreas(state_.get());
        PlatformTestResetFailures();
    }

    // Replaces in a copy of text, which must come back unchanged.
    WORD Replace(const std::string& text) {
        // The copy has exactly the text's bytes and no NUL after them, so the length alone marks
        // the end. The cast to WORD limits text to 65,535 bytes.
        std::vector<char> buffer(text.begin(), text.end());
        WORD length = ReplaceTextInBuffer(buffer.data(), static_cast<WORD>(text.size()), state_.get());
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), text) << "the caller's text was written";
        return length;
    }
    // Reads the area the last call left in the state, so it must run before another Replace or a
    // release. The NUL is expected just after the counted bytes.
    std::string Result(WORD length) const {
        EXPECT_EQ(state_->replace_result[length], '\0');
        return std::string(state_->replace_result, length);
    }

    // Declared before state_, so it is destroyed after the state that points to it.
    LSXLsiSession session_;
    std::unique_ptr<chunk_process_state> state_;
};

// One row of the table. A p2 or p1 of 0 takes the text up to its NUL; otherwise it is a byte
// count, as 3 takes "cat" from "catalog".
struct Case {
    const char* what;
    std::string text;
    const char* text2;
    WORD p2;
    const char* text1;
    WORD p1;
    WORD action;
    bool wildcards, caseSensitive, words;
    std::string result;
    std::string lastMatch;  // "before": the main scratch as it was
};

// Action 2392 puts in the whole of text1, while 2399 puts in as many bytes as were matched: "cat"
// takes "XYZ" from "XYZW", and "cart" takes all four.
const Case kCases[] = {
    {"matches do not overlap", "aaaa", "aa", 0, "b", 0, 2392, false, false, false, "bb", "aa"},
    {"no match copies the text", "abc", "x", 0, "y", 0, 2392, false, false, false, "abc", "before"},
    {"no text1 deletes", "a-b-c", "-", 0, nullptr, 0, 2392, false, false, false, "abc", "-"},
    {"no text2 finds nothing", "abc", nullptr, 0, "y", 0, 2392, false, false, false, "abc", "before"},
    {"p2 and p1 are lengths", "the cat", "catalog", 3, "dogma", 3, 2392, false, false, false, "the dog", "cat"},
    {"case-blind", "Cat CAT", "cat", 0, "dog", 0, 2392, false, false, false, "dog dog", "CAT"},
    {"case-sensitive", "Cat cat", "cat", 0, "dog", 0, 2392, false, true, false, "Cat dog", "cat"},
    {"word boundaries", "concat cat cats", "cat", 0, "dog", 0, 2392, false, false, true, "concat dog cats", "cat"},
    {"wildcards: the matched stretch", "a cat, a cot", "c?t", 0, "dog", 0, 2392, true, false, false,
     "a dog, a dog", "cot"},
    {"wildcards: a '*' to the end", "say hello world", "h*", 0, "bye", 0, 2392, true, false, false, "say bye",
     "hello world"},
    {"2399 puts back the match's length of text1", "the cat sat", "cat", 0, "XYZW", 0, 2399, false, false, false,
     "the XYZ sat", "cat"},
    {"2399 with a longer match", "a cart", "c*t", 0, "XYZW", 0, 2399, true, false, false, "a XYZW", "cart"},
    {"a pair replaced whole", "a" + kPair + "b", "a?b", 0, "x", 0, 2392, true, false, false, "x",
     "a" + kPair + "b"},
};

// All rows share one state, so each field that differs between rows is set every time;
// accent_sensitive keeps its value from SetUp.
TEST_F(ReplaceText, Cases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::strcpy(session_.main_scratch, "before");
        state_->text2 = c.text2;
        state_->p2 = c.p2;
        state_->text1 = c.text1;
        state_->p1 = c.p1;
        state_->action = c.action;
        state_->text_wildcards = c.wildcards;
        state_->case_sensitive = c.caseSensitive;
        state_->search_word_boundaries = c.words;
        WORD length = Replace(c.text);
        EXPECT_EQ(state_->replace_status, 0);
        EXPECT_EQ(Result(length), c.result);
        EXPECT_EQ(std::string(session_.main_scratch), c.lastMatch);
        // After a row without a match only the scratch is checked, since nothing is expected of
        // replace_match there.
        if (c.lastMatch != "before") {
            EXPECT_EQ(std::string(state_->replace_match), c.lastMatch);
        }
    }
}

TEST_F(ReplaceText, Action2399TakesNoMoreThanText1Holds) {
    // Exactly two bytes and its NUL: a match of three must not read on.
    std::unique_ptr<char[]> text1(new char[3]{'X', 'Y', '\0'});
    state_->action = 2399;
    state_->text2 = "cat";
    state_->text1 = text1.get();
    // The match has three bytes and text1 two, so two are put in and the result is one byte
    // shorter than the text.
    WORD length = Replace("the cat sat");
    EXPECT_EQ(Result(length), "the XY sat");
}

TEST_F(ReplaceText, ResultGrowsPastTheSessionBuffers) {
    state_->text2 = "a";
    state_->text1 = "bb";
    // The text's 3,001 bytes fit in a session buffer, but the result's 6,001 do not.
    WORD length = Replace(std::string(3000, 'a') + "c");
    EXPECT_EQ(state_->replace_status, 0);
    EXPECT_EQ(Result(length), std::string(6000, 'b') + "c");
}

TEST_F(ReplaceText, ResultOfExactly65535BytesIsTaken) {
    state_->text2 = "a";
    state_->text1 = "bb";
    // 32,767 matches give 65,534 bytes and the "c" one more, the largest length a WORD can return.
    WORD length = Replace(std::string(32767, 'a') + "c");
    EXPECT_EQ(state_->replace_status, 0);
    EXPECT_EQ(length, 65535);
    EXPECT_EQ(Result(length), std::string(65534, 'b') + "c");
}

TEST_F(ReplaceText, ResultAbove65535BytesIsRefused) {
    state_->text2 = "a";
    state_->text1 = "bb";
    // The result would need 80,000 bytes, which a WORD would wrap to 14,464; the call must return
    // 0 instead.
    EXPECT_EQ(Replace(std::string(40000, 'a')), 0);
    EXPECT_EQ(state_->replace_status, STATUS_BAD_ARGUMENT);
    // Matches were found before the limit was met, yet none may show in the scratch.
    EXPECT_STREQ(session_.main_scratch, "before");
    // The next call starts afresh.
    state_->text1 = "b";
    WORD length = Replace("aa");
    EXPECT_EQ(state_->replace_status, 0);
    EXPECT_EQ(Result(length), "bb");
}

TEST_F(ReplaceText, LongMatchKeptWholeAndCutBetweenCharactersInTheScratch) {
    state_->text2 = "a*b";
    state_->text_wildcards = 1;
    state_->text1 = "x";
    std::string pairs;
    for (int i = 0; i < 700; ++i) pairs += kPair;
    const std::string match = "a" + pairs + "b";
    // The match is 1 + 700 * 6 + 1 = 4,202 bytes, more than the scratch holds.
    WORD length = Replace("<" + match + ">");
    EXPECT_EQ(Result(length), "<x>");
    EXPECT_EQ(std::string(state_->replace_match), match);
    // 'a' and the 682 whole pairs that fit in 4,095 bytes.
    EXPECT_EQ(std::string(session_.main_scratch), match.substr(0, 1 + 682 * kPair.size()));
}

TEST_F(ReplaceText, AreasAreReusedAndReleased) {
    state_->text2 = "a";
    state_->text1 = "b";
    Result(Replace(std::string(100, 'a')));
    char* area = state_->replace_result;
    Result(Replace(std::string(50, 'a')));
    // The shorter second result must go into the area already held, so the pointer stays the same.
    EXPECT_EQ(state_->replace_result, area);
    // TearDown releases once more, so a release must also accept a state with no areas.
    ReleaseReplaceAreas(state_.get());
    EXPECT_EQ(state_->replace_result, nullptr);
    EXPECT_EQ(state_->replace_match, nullptr);
    EXPECT_EQ(state_->replace_result_size, 0u);
    EXPECT_EQ(state_->replace_match_size, 0u);
}

TEST_F(ReplaceText, NoMemoryIsReported) {
    state_->text2 = "a";
    state_->text1 = "b";
    // n selects which allocation fails, so each of the first two is tried in turn.
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        // Areas kept from the round before could be reused without allocating, and then the
        // failure would not fire.
        ReleaseReplaceAreas(state_.get());
        PlatformTestResetFailures();
        std::strcpy(session_.main_scratch, "before");
        PlatformTestFailAllocation(n);
        EXPECT_EQ(Replace("xax"), 0);
        // Shows that the call really reached allocation n.
        EXPECT_EQ(PlatformTestFailuresFired(), 1);
        EXPECT_EQ(state_->replace_status, STATUS_OUT_OF_MEMORY);
    }
}

TEST_F(ReplaceText, MissingArgumentsAreRefused) {
    // Without a state there is nowhere to put a status, so only the return value can be checked.
    EXPECT_EQ(ReplaceTextInBuffer(nullptr, 0, nullptr), 0);
    char text[] = "abc";
    EXPECT_EQ(ReplaceTextInBuffer(nullptr, 3, state_.get()), 0);
    EXPECT_EQ(state_->replace_status, STATUS_BAD_ARGUMENT);
    state_->session = nullptr;
    EXPECT_EQ(ReplaceTextInBuffer(text, 3, state_.get()), 0);
    EXPECT_EQ(state_->replace_status, STATUS_BAD_ARGUMENT);
    state_->session = &session_;
    // An empty text is no error: it also returns 0, so replace_status is what tells it from a
    // refusal, and the result is an empty string rather than null.
    EXPECT_EQ(ReplaceTextInBuffer(text, 0, state_.get()), 0);
    EXPECT_EQ(state_->replace_status, 0);
    EXPECT_STREQ(state_->replace_result, "");
}

}  // namespace
