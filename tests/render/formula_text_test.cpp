// A formula's result as text: one reading for the keyword lists and the
// rendered computed text, so both show a result alike.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/formula_value_text.h"
#include "engine/keyword_cache.h"
#include "platform/database.h"
#include "platform/formula.h"
#include "render/text_runs.h"
#include "tests/support/render_records.h"

namespace {

using Bytes = std::vector<unsigned char>;

void Word(Bytes& b, unsigned value) {
    b.push_back(static_cast<unsigned char>(value & 0xFF));
    b.push_back(static_cast<unsigned char>(value >> 8));
}

void Number(Bytes& b, double value) {
    unsigned char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);  // the value's own IEEE layout, little-endian on this machine
    b.insert(b.end(), bytes, bytes + sizeof bytes);
}

Bytes Text(const std::string& text) {
    Bytes b;
    Word(b, TYPE_TEXT);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// A number list: its list count, its range count 0, then the numbers.
Bytes Numbers(const std::vector<double>& numbers) {
    Bytes b;
    Word(b, TYPE_NUMBER_RANGE);
    Word(b, static_cast<unsigned>(numbers.size()));
    Word(b, 0);
    for (double n : numbers) Number(b, n);
    return b;
}

// A text list: the count, each entry's length, then the texts.
Bytes Texts(const std::vector<std::string>& entries) {
    Bytes b;
    Word(b, TYPE_TEXT_LIST);
    Word(b, static_cast<unsigned>(entries.size()));
    for (const std::string& e : entries) Word(b, static_cast<unsigned>(e.size()));
    for (const std::string& e : entries) b.insert(b.end(), e.begin(), e.end());
    return b;
}

TEST(FormulaValueText, EachTypeOfResult) {
    Bytes single;
    Word(single, TYPE_NUMBER);
    Number(single, 2.5);
    Bytes unknown;
    Word(unknown, 0x0600);
    unknown.push_back('x');
    const struct {
        const char* what;
        Bytes value;
        size_t room;
        const char* text;
    } cases[] = {
        {"text", Text("plain words"), 100, "plain words"},
        {"text past the room", Text("abcdef"), 4, "abcd"},
        {"number", single, 100, "2.5"},
        {"number list: its first", Numbers({3, 4}), 100, "3"},
        {"empty number list", Numbers({}), 100, ""},
        {"text list", Texts({"a", "bc", "def"}), 100, "a;bc;def"},
        {"text list past the room: whole entries", Texts({"a", "bc", "def"}), 5, "a;bc"},
        // A list's text is at most a 16-bit length whatever room is offered.
        {"text list with no bound on the room", Texts({"a", "bc"}), static_cast<size_t>(-1), "a;bc"},
        {"other types", unknown, 100, ""},
        {"no type word", Bytes{0x00}, 100, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormulaValueText(c.value.data(), static_cast<DWORD>(c.value.size()), c.room), c.text) << c.what;
}

// The keyword lists' reading and the rendering's give the same text for
// every kind of result.
TEST(FormulaValueText, KeywordListsAndRenderingAgree) {
    renderbytes::Rendering rendering;
    const struct {
        const char* formula;
        const char* text;
    } cases[] = {
        {"\"plain words\"", "plain words"},
        {"2.5", "2.5"},
        {"1 : 2 : 3", "1"},
        {"\"a\" : \"bc\" : \"def\"", "a;bc;def"},
        {"@Date(2024; 2; 28)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        HCOMPUTE compute = NULLHANDLE;
        ASSERT_EQ(NSFComputeStart(0, c.formula, &compute), NOERROR);
        char keyword[256];
        WORD length = 0;
        ASSERT_EQ(FormulaResultText(compute, NULLHANDLE, keyword, sizeof keyword, &length), NOERROR);
        NSFComputeStop(compute);
        std::string rendered;
        ASSERT_TRUE(EvaluateFormulaText(rendering.context(), c.formula, static_cast<WORD>(std::strlen(c.formula)),
                                        &rendered));
        EXPECT_EQ(std::string(keyword, length), rendered);
        if (c.text) {
            EXPECT_EQ(rendered, c.text);
        }
        EXPECT_FALSE(rendered.empty());
    }
}

}  // namespace
