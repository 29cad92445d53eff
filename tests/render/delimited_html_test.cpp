// Marking of delimited HTML before rendering and the escaping of HTML
// typed between markers before an import: the lists they leave, their
// record numbers, and markers of any length.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/session.h"
#include "core/status.h"
#include "render/delimited_html.h"
#include "tests/support/cd_bytes.h"

namespace {

constexpr uint16_t kBegin = 0xFFCC;
constexpr uint16_t kEnd = 0xFFCD;

cdbytes::Bytes Passthru(uint16_t signature) {
    cdbytes::Bytes record;
    cdbytes::PutWord(record, signature);
    cdbytes::PutWord(record, 8);
    cdbytes::PutDword(record, 0);
    return record;
}

class RecordList : public ::testing::Test {
protected:
    void SetUp() override { session_ = new LSXLsiSession(); }
    void TearDown() override {
        ReleaseItemsRecords(session_, &list_);
        delete session_;
    }
    void Build(const std::vector<cdbytes::Bytes>& records) {
        record_storage* previous = nullptr;
        WORD number = 0;
        for (const cdbytes::Bytes& bytes : records) {
            record_storage* node = NewRecordStorage(static_cast<DWORD>(bytes.size()));
            ASSERT_NE(node, nullptr);
            std::memcpy(RecordInlineData(node), bytes.data(), bytes.size());
            node->data = RecordInlineData(node);
            node->length = static_cast<DWORD>(bytes.size());
            node->signature = static_cast<WORD>(bytes[0] | (bytes[1] << 8));
            node->flags = RECORD_OWNS_DATA;
            node->count = ++number;
            node->prev = previous;
            if (previous)
                previous->next = node;
            else
                list_.records = node;
            previous = node;
        }
        list_.last_record = previous;
    }
    // "T:text", "B" (HTMLBEGIN), "E" (HTMLEND); checks numbers and links.
    std::vector<std::string> Describe() {
        std::vector<std::string> out;
        WORD number = 0;
        const record_storage* previous = nullptr;
        for (const record_storage* node = list_.records; node; node = node->next) {
            EXPECT_EQ(node->count, ++number);
            EXPECT_EQ(node->prev, previous);
            previous = node;
            WORD length = 0;
            std::memcpy(&length, node->data + 2, 2);
            EXPECT_EQ(length, node->length);
            if (node->signature == kBegin) out.push_back("B");
            else if (node->signature == kEnd) out.push_back("E");
            else out.push_back("T:" + std::string(reinterpret_cast<const char*>(node->data) + 8, node->length - 8));
        }
        EXPECT_EQ(list_.last_record, previous);
        return out;
    }

    LSXLsiSession* session_ = nullptr;
    body_context list_{};
};

using V = std::vector<std::string>;

TEST_F(RecordList, MarkDelimitedHTMLCases) {
    struct Case {
        std::vector<cdbytes::Bytes> records;
        const char* start;
        const char* end;
        V expected;
    };
    const std::string longStart(100, 's');
    const std::vector<Case> cases = {
        {{cdbytes::Text("[<"), cdbytes::Text("b>x</b"), cdbytes::Text(">]")}, nullptr, nullptr,
         {"B", "T:<!--DelimitedStart--><", "T:b>x</b", "T:><!--DelimitedEnd-->", "E"}},
        // Not marked again inside a run; ">]" outside a run stays text.
        {{Passthru(kBegin), cdbytes::Text("[<"), Passthru(kEnd), cdbytes::Text(">]")}, nullptr, nullptr,
         {"B", "T:[<", "E", "T:>]"}},
        // A list that ends inside a run gets its closing HTMLEND.
        {{cdbytes::Text("[<"), cdbytes::Text("x")}, "S", "E", {"B", "T:S<", "T:x", "E"}},
        {{Passthru(kBegin), cdbytes::Text("x")}, nullptr, nullptr, {"B", "T:x", "E"}},
        // A marker far longer than any fixed work area.
        {{cdbytes::Text("[<"), cdbytes::Text(">]")}, longStart.c_str(), longStart.c_str(),
         {"B", "T:" + longStart + "<", "T:>" + longStart, "E"}},
        {{cdbytes::Text("ab"), cdbytes::Text("[<x")}, nullptr, nullptr, {"T:ab", "T:[<x"}},
    };
    for (const Case& c : cases) {
        ReleaseItemsRecords(session_, &list_);
        list_ = body_context{};
        Build(c.records);
        ASSERT_EQ(MarkDelimitedHTML(session_, &list_, c.start, c.end), NOERROR);
        EXPECT_EQ(Describe(), c.expected);
    }
}

TEST_F(RecordList, EncodePassthruHTMLEscapesTheRegion) {
    struct Case {
        std::vector<cdbytes::Bytes> records;
        V expected;
    };
    const std::vector<Case> cases = {
        {{cdbytes::Text("a{{<b>&\"x\"}}c")}, {"T:a[&lt;b&gt;&amp;&quot;x&quot;]c"}},
        // A region not starting with "<" begins with an empty comment.
        {{cdbytes::Text("{{x}}")}, {"T:[<!-- -->x]"}},
        // A start string that ends the record is not recognised.
        {{cdbytes::Text("ab{{")}, {"T:ab{{"}},
        // Inside pass-thru: the run is closed before the region and reopened after it.
        {{Passthru(kBegin), cdbytes::Text("{{<i>}}"), Passthru(kEnd)}, {"B", "E", "T:[&lt;i&gt;]", "B", "E"}},
        // A region spanning records.
        {{cdbytes::Text("{{<a"), cdbytes::Text("&b}}c")}, {"T:[&lt;a", "T:&amp;b]c"}},
    };
    for (const Case& c : cases) {
        ReleaseItemsRecords(session_, &list_);
        list_ = body_context{};
        Build(c.records);
        ASSERT_EQ(EncodePassthruHTML(session_, &list_, "{{", "}}"), NOERROR);
        EXPECT_EQ(Describe(), c.expected);
    }
}

TEST_F(RecordList, EscapedTextBeyondOneRecordGoesOnInFurtherRecords) {
    Build({cdbytes::Text("{{" + std::string(30000, '<') + "}}"), cdbytes::Text("z")});
    ASSERT_EQ(EncodePassthruHTML(session_, &list_, "{{", "}}"), NOERROR);
    const V records = Describe();
    ASSERT_GE(records.size(), 3u);
    std::string joined;
    for (size_t i = 0; i + 1 < records.size(); ++i) {
        const std::string text = records[i].substr(2);
        EXPECT_LE(text.size() + 8, 0xFFFFu);
        // Every record ends on a whole entity.
        EXPECT_EQ(text.back() == ';' || text.back() == ']', true);
        joined += text;
    }
    std::string expected = "[";
    for (int i = 0; i < 30000; ++i) expected += "&lt;";
    EXPECT_EQ(joined, expected + "]");
    EXPECT_EQ(records.back(), "T:z");
}

}  // namespace

#include "core/item.h"
#include "tests/support/chunk_fixture.h"

namespace {

class MarkedItem : public ChunkOnNoteFixture {};

// The rendering marks the item's loaded records; the numbers of the list
// and of its stored values follow the inserted records.
TEST_F(MarkedItem, MarkingKeepsTheItemsRecordNumbers) {
    StoreBody({cdbytes::Text("a"), cdbytes::Text("[<"), cdbytes::Text("b"), cdbytes::Text(">]"), cdbytes::Text("c")},
              "Everything");
    char properties[] = "Generation=Fragment MarkDelimitedHTML=Yes";
    chunk_->GenerateHTML(const_cast<char*>(""), const_cast<char*>("HTML"), properties, 0, nullptr, nullptr);
    const std::string second(
        chunk_->GenerateHTML(const_cast<char*>(""), const_cast<char*>("HTML"), properties, 0, nullptr, nullptr));
    EXPECT_EQ(chunk_->last_error, 0);
    // The marked text is pass-thru HTML: it goes out unescaped.
    EXPECT_EQ(second, "a<!--DelimitedStart--><b><!--DelimitedEnd-->c");
    body_context* list = item_->internal->pending;
    ASSERT_NE(list, nullptr);
    WORD number = 0;
    for (record_storage* node = list->records; node; node = node->next) EXPECT_EQ(node->count, ++number);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(list->last_record->count, 7);
    ASSERT_NE(list->first_body_item, nullptr);
    EXPECT_EQ(list->first_body_item->first_record, 1);
    EXPECT_EQ(list->first_body_item->last_record, 7);
}

}  // namespace
