// Tables through the HTML import's tree walk: the record skeleton of a
// table, where each cell's content lands (spans, nested and tabbed
// tables), the settings a cell writes into its record, and tables beyond
// the grids' bounds.
#include "htmlimport/table_walk.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/cd_records.h"
#include "core/item.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "generation/table_builder.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/parse_interface.h"
#include "htmlimport/parse_switches.h"
#include "htmlimport/sparse_table.h"
#include "htmlimport/style_lookup.h"
#include "htmlimport/tab_tables.h"
#include "htmlimport/table_grid.h"
#include "htmlimport/tree_walk.h"
#include "htmlimport/css_rules.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/html_page_fixture.h"
#include "tests/support/note_fixture.h"
#include "tests/support/run_command.h"

namespace {

using cdbytes::Bytes;

constexpr uint16_t kPreTable = 0xFFFB;
constexpr uint16_t kBorderInfo = 0xFFFC;
constexpr uint16_t kText = 0xFF85;
constexpr uint16_t kPabDef = 0xFF82;

uint16_t Word(const Bytes& b, size_t at) { return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0; }

// A record's signature as the list keeps it: byte signatures below 0x100.
uint16_t Signature(const Bytes& b) {
    if (b.empty()) return 0;
    return b[0] == 0xFF ? 0 : (b.size() >= 2 && b[1] == 0xFF) ? Word(b, 0) : b[0];
}


class TableWalkTest : public ItemOnNoteFixture {
protected:
    void SetUp() override {
        ItemOnNoteFixture::SetUp();
        ResetParseSwitchesForTests();
        PlatformTestResetFailures();
        ASSERT_EQ(item_->CreateBackend(note_, "Body", 1), NOERROR);
        chunk_ = new TarvoRTChunk(session_, item_);
        process_->chunk = chunk_;
        live_ = MemLiveBlockCount();
    }
    void TearDown() override {
        Release();
        std::free(context_);
        process_->chunk = nullptr;
        process_->sink.import_context = nullptr;
        delete chunk_;
        PlatformTestResetFailures();
        EXPECT_EQ(MemLiveBlockCount(), live_) << "blocks left behind";
        ResetParseSwitchesForTests();
        ItemOnNoteFixture::TearDown();
    }

    // A zeroed context with the drivers' defaults and the engine's
    // paragraph state (definition 1 current), collecting what the sink is
    // handed; the properties are the import's copy.
    void NewContext(const std::string& properties) {
        if (context_) {
            Release();
            std::free(context_);
        }
        context_ = static_cast<html_import_context*>(std::calloc(1, sizeof(html_import_context)));
        context_->session = session_;
        SetHtmlImportDefaults(context_);
        context_->default_font = cdbytes::kDefaultFont;
        context_->font_stack[0] = context_->default_font;
        properties_.assign(properties.begin(), properties.end());
        properties_.resize(properties.size() + 8192, '\0');
        context_->properties = properties_.data();
        context_->properties_size = static_cast<DWORD>(properties_.size());
        item_->internal->cdtext_template.FontID = cdbytes::kDefaultFont;
        process_->sink.import_context = context_;
        process_->sink.current_pabref.Header.Signature = 0x83;
        process_->sink.current_pabref.Header.Length = 4;
        process_->sink.current_pabref.PABID = 1;
        process_->highest_pab_id = 1;
        global_adjustable_table = 0;
    }
    void Release() {
        if (!context_) return;
        ForgetStyleLookupMemo();
        FreeImportRecordList(context_);
        FreeParsedHTML(context_);
        FreeCSSRuleList(context_->css_rules);
        context_->css_rules = nullptr;
    }
    void Walk(const std::string& html, const std::string& properties = "") {
        NewContext(properties);
        ASSERT_EQ(LoadAndParseHTMLInline(html.c_str(), static_cast<DWORD>(html.size()), "indent", context_), NOERROR)
            << html;
        RecurseOnParsedHTML(process_, context_, context_->document, 1);
    }
    std::vector<Bytes> Listed() const {
        std::vector<Bytes> out;
        for (record_storage* node = context_->first_record; node; node = node->next)
            out.emplace_back(node->data, node->data + node->length);
        return out;
    }
    std::vector<uint16_t> Signatures() const {
        std::vector<uint16_t> out;
        for (record_storage* node = context_->first_record; node; node = node->next) out.push_back(node->signature);
        return out;
    }
    // Records of one signature, in order.
    std::vector<Bytes> Of(uint16_t signature) const {
        std::vector<Bytes> out;
        for (record_storage* node = context_->first_record; node; node = node->next)
            if (node->signature == signature) out.emplace_back(node->data, node->data + node->length);
        return out;
    }
    // Each non-empty text, with the (row,column) of the last cell record of
    // the outermost table before it ("-" outside any cell), nested cells
    // as "outer/inner".
    std::map<std::string, std::string> Placement() const {
        std::map<std::string, std::string> out;
        std::vector<std::string> at;
        for (record_storage* node = context_->first_record; node; node = node->next) {
            const uint16_t s = node->signature;
            if (s == SIG_CD_TABLEBEGIN || s == SIG_CD_NESTEDTABLEBEGIN) at.push_back("?");
            else if ((s == SIG_CD_TABLEEND || s == SIG_CD_NESTEDTABLEEND) && !at.empty()) at.pop_back();
            else if ((s == SIG_CD_TABLECELL || s == SIG_CD_NESTEDTABLECELL) && !at.empty())
                at.back() = std::to_string(node->data[2]) + "," + std::to_string(node->data[3]);
            else if (s == kText && node->length > 8) {
                std::string where;
                for (const std::string& level : at) where += (where.empty() ? "" : "/") + level;
                const std::string text(node->data + 8, node->data + node->length);
                out[text] += (out[text].empty() ? "" : " ") + (where.empty() ? "-" : where);
            }
        }
        return out;
    }
    html_node* Find(const char* name, int index = 0) {
        return FindNth(context_->document, name, &index);
    }
    static html_node* FindNth(html_node* node, const char* name, int* index) {
        for (; node; node = node->next) {
            if (node->element && strcasecmp(node->element, name) == 0 && (*index)-- == 0) return node;
            if (html_node* found = FindNth(node->content, name, index)) return found;
        }
        return nullptr;
    }

    TarvoRTChunk* chunk_ = nullptr;
    html_import_context* context_ = nullptr;
    std::vector<char> properties_;
    long live_ = 0;
};

std::string Page(const std::string& body) { return "<html><body>" + body + "</body></html>"; }

const char kTwoByTwo[] =
    "<table border=\"1\"><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>";

// The skeleton of a plain 2 x 2 table, field by field from the layouts,
// and each cell's text after its cell's empty text.
TEST_F(TableWalkTest, TwoByTwoSkeleton) {
    Walk(Page(std::string("<p>x</p>") + kTwoByTwo));
    const std::vector<Bytes> records = Listed();
    size_t i = 0;
    // Up to the table: the paragraph's records.
    while (i < records.size() && Signature(records[i]) != SIG_CD_TABLEBEGIN && !(Word(records[i], 0) == kPreTable)) ++i;
    ASSERT_GE(i, 3u);
    // PARAGRAPH, PABREFERENCE 1, BEGIN (0xFFFB) come before the pre-table record.
    EXPECT_EQ(records[i - 3], cdbytes::Paragraph());
    EXPECT_EQ(records[i - 2], cdbytes::PabReference(1));
    EXPECT_EQ(records[i - 1], cdbytes::Begin(kPreTable));
    const Bytes& pre = records[i];
    ASSERT_EQ(pre.size(), 48u);
    EXPECT_EQ(Word(pre, 2), 48);
    EXPECT_EQ(pre[8], 2);
    EXPECT_EQ(pre[9], 2);
    EXPECT_EQ(pre[20], 0);
    EXPECT_EQ(Word(records[i + 1], 0), kBorderInfo);
    EXPECT_EQ(records[i + 1].size(), 60u);
    EXPECT_EQ(records[i + 2], cdbytes::End(kPreTable));
    const Bytes& begin = records[i + 3];
    ASSERT_EQ(begin.size(), 14u);
    EXPECT_EQ(begin[0], 0xA3);
    EXPECT_EQ(Word(begin, 2), 1440);
    EXPECT_EQ(Word(begin, 4), 40);
    EXPECT_EQ(Word(begin, 6), 60);
    i += 4;
    const char* texts[4] = {"a", "b", "c", "d"};
    for (int cell = 0; cell < 4; ++cell) {
        SCOPED_TRACE(cell);
        ASSERT_LT(i + 5, records.size());
        const Bytes& c = records[i];
        ASSERT_EQ(c.size(), 18u);
        EXPECT_EQ(c[0], 0xA4);
        EXPECT_EQ(c[2], cell / 2);
        EXPECT_EQ(c[3], cell % 2);
        EXPECT_EQ(Word(c, 6) - Word(c, 4), 5100);
        EXPECT_EQ(Word(c, 4), cell % 2 == 0 ? 1440 : 1440 + 5100 + 45);
        EXPECT_EQ(c[11] & 0x0C, 0);
        EXPECT_EQ(c[14], 1);
        EXPECT_EQ(c[15], 1);
        // The table's border attribute 1 on every side of the cell.
        EXPECT_EQ(Word(c, 12), 0x1111);
        EXPECT_EQ(records[i + 1], cdbytes::Paragraph());
        EXPECT_EQ(Word(records[i + 2], 0), kPabDef);
        EXPECT_EQ(Word(records[i + 2], 14), Word(c, 4));
        EXPECT_EQ(Word(records[i + 2], 16), Word(c, 6));
        EXPECT_EQ(Word(records[i + 2], 62), 0x186);
        EXPECT_EQ(Word(records[i + 2], 68), 0x494);
        EXPECT_EQ(Word(records[i + 2], 82), 100);
        EXPECT_EQ(records[i + 3], cdbytes::PabReference(Word(records[i + 2], 4)));
        EXPECT_EQ(records[i + 4], cdbytes::Text(""));
        EXPECT_EQ(records[i + 5], cdbytes::Text(texts[cell]));
        i += 6;
    }
    ASSERT_LT(i, records.size());
    EXPECT_EQ(records[i], cdbytes::TableEnd());
}

// Every cell's text follows the cell record at the last row and column of
// its span, as Python's html.parser model of the HTML table places it.
TEST_F(TableWalkTest, PlacementAgreesWithTheTableModel) {
    const char* bodies[] = {
        "<table><tr><td id=A colspan=2>A</td><td id=B>B</td></tr><tr><td id=C>C</td><td id=D>D</td><td "
        "id=E>E</td></tr></table>",
        "<table><tr><td id=A rowspan=2>A</td><td id=B>B</td></tr><tr><td id=C>C</td></tr></table>",
        "<table><tr><td id=A rowspan=2 colspan=2>A</td><td id=B>B</td></tr><tr><td id=C>C</td></tr>"
        "<tr><td id=D>D</td><td id=E>E</td><td id=F>F</td></tr></table>",
        "<table><tbody><tr><td id=A>A</td><th id=B rowspan=3>B</th></tr><tr><td id=C>C</td></tr>"
        "<tr><td id=D>D</td></tr></tbody></table>",
        "<table><tr><td id=A>A</td><td id=B colspan=3>B</td></tr><tr><td id=C rowspan=2>C</td><td id=D>D</td>"
        "<td id=E>E</td><td id=F>F</td></tr><tr><td id=G>G</td></tr></table>",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        const std::string page = Page(body);
        const std::string path = dir_.File("page.html");
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(page.data(), 1, page.size(), file);
        std::fclose(file);
        int status = -1;
        const std::string out =
            RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/htmlimport/table_placement_model.py " + path, &status);
        ASSERT_EQ(status, 0) << out;
        Walk(page);
        const std::map<std::string, std::string> placed = Placement();
        std::istringstream lines(out);
        std::string kind, id;
        int checked = 0;
        while (lines >> kind >> id) {
            if (kind == "table") {
                int r = 0, c = 0;
                lines >> r >> c;
                continue;
            }
            int row = 0, column = 0, rowspan = 0, colspan = 0;
            lines >> row >> column >> rowspan >> colspan;
            const std::string expected = std::to_string(row + rowspan - 1) + "," + std::to_string(column + colspan - 1);
            const auto found = placed.find(id);
            ASSERT_NE(found, placed.end()) << id;
            EXPECT_EQ(found->second, expected) << id;
            ++checked;
        }
        EXPECT_GT(checked, 0);
    }
}

}  // namespace
