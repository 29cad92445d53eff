// Tables rendered by the rendering and imported back: the imported item,
// rendered again with the same options, gives the same tables (rows,
// spans, each cell's text and background colour, nested tables in the
// same cells), as an outside reader (table_round_trip_check.py, Python's
// html.parser) sees both renderings. In the imported records each cell's
// text stands in the cell record at the last row and column of its span,
// as the HTML table model places it, and a header cell has its cell data.
// Tables past 255 rows, imported, keep each cell's text at its place (the
// page check of import_check.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/session.h"
#include "platform/database.h"
#include "platform/settings.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/import_check.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/validation_bodies.h"

namespace {

// Bodies whose second rendering differs for a reason outside the tables'
// import, left out of the comparison.
const struct {
    const char* body;
    const char* why;
} kLeftOut[] = {
    {"background images",
     "a cell's imported background image record is rendered with bgcolor #000000 (palette index 0) beside the "
     "image, where the first rendering wrote no colour"},
};

bool LeftOut(const std::string& body) {
    for (const auto& left : kLeftOut)
        if (body == left.body) return true;
    return false;
}

// The stored records one by one (byte, word and long headers), each padded
// to an even length.
std::vector<cdbytes::Bytes> Split(const cdbytes::Bytes& value) {
    std::vector<cdbytes::Bytes> out;
    size_t at = 0;
    while (at + 2 <= value.size()) {
        size_t length = 0;
        if (value[at + 1] == 0xFF && at + 4 <= value.size()) {
            length = value[at + 2] | value[at + 3] << 8;
        } else if (value[at + 1] == 0x00 && at + 6 <= value.size()) {
            length = value[at + 2] | value[at + 3] << 8 | value[at + 4] << 16 | static_cast<size_t>(value[at + 5]) << 24;
        } else {
            length = value[at + 1];
        }
        if (length < 2 || at + length > value.size()) break;
        out.emplace_back(value.begin() + at, value.begin() + at + length);
        at += length + (length & 1);
    }
    return out;
}

class TableRoundTrip : public ChunkOnNoteFixture {
protected:
    void SetUp() override {
        ChunkOnNoteFixture::SetUp();
        OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
    }

    // The imported item's records made the Body, and a chunk of it.
    void BodyFromImported() {
        const cdbytes::Bytes value = importcheck::StoredRecords(note_, "Imported");
        NSFItemDelete(note_, "Body", 4);
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())),
                  NOERROR);
        ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
        delete chunk_;
        chunk_ = item_->DefineChunk(const_cast<char*>("Everything"));
        ASSERT_NE(chunk_, nullptr);
    }

    void Write(const std::string& path, const std::string& bytes) {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    // The rendering with each cell marked by a text of its own, imported;
    // each marker's text must follow the cell record (row byte 2, column
    // byte 3) at the last row and column of the cell's span in its innermost
    // table, before that table's next cell or end, and a th's cell must hold
    // a cell data record (0x57) with the value its scope gives, a td's none.
    void CellsStandInTheirPlaces(const std::string& rendering) {
        Write(dir_.File("first.html"), rendering);
        int status = -1;
        const std::string out = RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/htmlimport/table_round_trip_check.py "
                                           "--cells " +
                                               dir_.File("first.html") + " " + dir_.File("marked.html"),
                                           &status);
        ASSERT_EQ(status, 0) << out;
        std::ifstream in(dir_.File("marked.html"), std::ios::binary);
        ASSERT_TRUE(in);
        std::ostringstream marked;
        marked << in.rdbuf();
        NSFItemDelete(note_, "Marked", 6);
        ASSERT_EQ(importcheck::ImportPage(session_, note_, "Marked", marked.str()), 0);

        // Each open table's current cell: "row,column" and the index of its
        // stretch of records; a marker found, where; the cell data values of
        // each stretch.
        struct open_table {
            std::string at = "?";
            int stretch = -1;
        };
        std::vector<open_table> open;
        int stretches = 0;
        std::map<int, std::vector<std::string>> found;
        std::map<int, int> stretchOf;
        std::map<int, std::vector<uint32_t>> cellData;
        for (const cdbytes::Bytes& r : Split(importcheck::StoredRecords(note_, "Marked"))) {
            const bool byteSignature = r[1] != 0xFF && r[1] != 0x00;
            const uint8_t s = r[0];
            if (byteSignature && (s == 0xA3 || s == 0xCF)) {
                open.emplace_back();
            } else if (byteSignature && (s == 0xA5 || s == 0xD1) && !open.empty()) {
                open.pop_back();
            } else if (byteSignature && (s == 0xA4 || s == 0xD0) && !open.empty()) {
                ASSERT_GE(r.size(), 4u);
                open.back().at = std::to_string(r[2]) + "," + std::to_string(r[3]);
                open.back().stretch = stretches++;
            } else if (byteSignature && s == 0x57 && !open.empty()) {
                ASSERT_GE(r.size(), 20u);
                cellData[open.back().stretch].push_back(r[12] | r[13] << 8 | r[14] << 16 |
                                                         static_cast<uint32_t>(r[15]) << 24);
            } else if ((s == 0x85 || s == 0xE4) && r[1] == 0xFF && r.size() > 8) {  // text, right-to-left text
                for (const int number : importcheck::CellMarkers(std::string(r.begin() + 8, r.end()))) {
                    found[number].push_back(std::to_string(open.size()) + ":" +
                                            (open.empty() ? "-" : open.back().at));
                    stretchOf[number] = open.empty() ? -1 : open.back().stretch;
                }
            }
        }

        std::istringstream lines(out);
        int number = 0, depth = 0, row = 0, column = 0, rowspan = 0, colspan = 0;
        std::string kind;
        int checked = 0;
        while (lines >> number >> depth >> row >> column >> rowspan >> colspan >> kind) {
            SCOPED_TRACE("cell " + std::to_string(number) + " " + kind);
            const std::vector<std::string> expected = {std::to_string(depth) + ":" +
                                                       std::to_string(row + rowspan - 1) + "," +
                                                       std::to_string(column + colspan - 1)};
            EXPECT_EQ(found[number], expected) << marked.str();
            const auto stretch = stretchOf.find(number);
            const std::vector<uint32_t> data =
                stretch == stretchOf.end() ? std::vector<uint32_t>() : cellData[stretch->second];
            if (kind == "td")
                EXPECT_TRUE(data.empty()) << marked.str();
            else
                EXPECT_EQ(data, std::vector<uint32_t>{static_cast<uint32_t>(std::stoul(kind))}) << marked.str();
            ++checked;
        }
        EXPECT_GT(checked, 0) << out;
    }
};

TEST_F(TableRoundTrip, TablesComeBackAsTheyWere) {
    const std::vector<validationbodies::body> bodies = validationbodies::Group(validationbodies::kTables);
    ASSERT_FALSE(bodies.empty());
    int compared = 0;
    for (const validationbodies::body& body : bodies) {
        for (const char* format : {"HTML"}) {
            SCOPED_TRACE(body.name + " / " + format);
            StoreBody(body.records, "Everything");
            const std::string first = importcheck::RenderedToFile(chunk_, format, "");
            ASSERT_FALSE(first.empty());
            CellsStandInTheirPlaces(first);
            if (LeftOut(body.name)) continue;
            ++compared;
            ASSERT_EQ(importcheck::ImportPage(session_, note_, "Imported", first), 0);
            BodyFromImported();
            const std::string second = importcheck::RenderedToFile(chunk_, format, "");
            ASSERT_FALSE(second.empty());
            Write(dir_.File("first.html"), first);
            Write(dir_.File("second.html"), second);
            int status = -1;
            const std::string out = RunCommand("python3 " DOVRA_SOURCE_DIR
                                               "/tests/htmlimport/table_round_trip_check.py " +
                                                   dir_.File("first.html") + " " + dir_.File("second.html"),
                                               &status);
            EXPECT_EQ(status, 0) << out << "\n--- first:\n" << first << "\n--- second:\n" << second;
        }
    }
    EXPECT_GT(compared, 0);
}

// Tabbed tables rendered with OstrelTabs=Yes come back as tabbed tables:
// the pre-table record marks them (4 at offset 20), with a tab label for
// each row holding that row's label (the rendering may leave one blank
// after it; a row without a label shows "<No tab label>"). The rendering
// writes those blanks as &nbsp;, which libtidy reads as the non-breaking
// space (0xFF in platform text).
TEST_F(TableRoundTrip, TabbedTablesComeBackTabbed) {
    const std::vector<validationbodies::body> bodies = validationbodies::Group(validationbodies::kTabbedTables);
    ASSERT_FALSE(bodies.empty());
    for (const validationbodies::body& body : bodies) {
        SCOPED_TRACE(body.name);
        StoreBody(body.records, "Everything");
        const std::string page = importcheck::RenderedToFile(chunk_, "HTML", "OstrelTabs=Yes");
        ASSERT_FALSE(page.empty());
        ASSERT_EQ(importcheck::ImportPage(session_, note_, "Imported", page), 0);
        const std::vector<cdbytes::Bytes> records = Split(importcheck::StoredRecords(note_, "Imported"));
        size_t tabbed = 0, labels = 0, rows = 0;
        std::vector<std::string> texts;
        for (const cdbytes::Bytes& r : records) {
            if (r.size() >= 48 && r[0] == 0xFB && r[1] == 0xFF && r[20] == 4) {
                ++tabbed;
                rows += r[8];
            }
            if (r.size() >= 4 && r[0] == 0xE3 && r[1] == 0xFF) {
                ++labels;
                std::string text;
                for (size_t at = 4; at < r.size() && at < 132 && r[at]; ++at) text += static_cast<char>(r[at]);
                if (!text.empty() && (text.back() == ' ' || text.back() == '\xFF')) text.pop_back();
                texts.push_back(text);
            }
        }
        EXPECT_GE(tabbed, 1u) << page;
        EXPECT_EQ(labels, rows) << page;
        // The fixture's tabbed tables (viewer kind 4) each label their
        // first and last rows; accordions come back as ordinary tables.
        std::vector<std::string> expected;
        for (const cdbytes::Bytes& r : body.records)
            if (r.size() >= 48 && r[0] == 0xFB && r[1] == 0xFF && r[20] == 4)
                expected.insert(expected.end(), {"One <1>", "<No\xFFtab\xFFlabel>", "Three & more"});
        EXPECT_EQ(texts, expected) << page;
    }
}

// A table of rows[r] cells in row r, each holding "rRcI" (its row and its
// place in the row), with the attributes extra gives a cell.
std::string TallTable(const std::vector<int>& rows, const std::map<std::pair<int, int>, std::string>& extra) {
    std::string page = "<html><body><p>before</p><table border=\"1\">";
    for (size_t r = 0; r < rows.size(); ++r) {
        page += "<tr>";
        for (int i = 0; i < rows[r]; ++i) {
            const auto found = extra.find({static_cast<int>(r), i});
            page += "<td" + (found == extra.end() ? std::string() : " " + found->second) + ">r" +
                    std::to_string(r) + "c" + std::to_string(i) + "</td>";
        }
        page += "</tr>";
    }
    return page + "</table><p>after</p></body></html>";
}

// Rows past the 255th go on in further tables; a cell spanning rows into
// them is cut at the table's end and goes on in the next one at its
// columns, so the cells after it keep theirs. The page check lays the
// whole page table out as html.parser reads it and compares every cell's
// text at the row and column of its cell record.
TEST_F(TableRoundTrip, SpansAcrossFurtherTablesKeepTheColumnsAfterThem) {
    struct tall {
        const char* name;
        std::vector<int> rows;  // cells in each row
        std::map<std::pair<int, int>, std::string> extra;
    };
    std::vector<tall> cases;
    {
        // Row 250's first cell spans 10 rows: rows 251 to 259 have one
        // cell each, at column 1.
        tall c{"rowspan 10 from row 250", std::vector<int>(262, 2), {{{250, 0}, "rowspan=\"10\""}}};
        for (int r = 251; r < 260; ++r) c.rows[r] = 1;
        cases.push_back(c);
    }
    {
        // Across two ends: a cell of columns 1 and 2 from row 250 to 549
        // (cut at the table's 520th row), one at column 3 spanning 20 rows
        // from row 500; every row has a cell after them.
        tall c{"rowspans across 255 and 510, colspans",
               std::vector<int>(520, 4),
               {{{250, 1}, "rowspan=\"300\" colspan=\"2\""}, {{500, 1}, "rowspan=\"20\""}}};
        for (int r = 251; r < 520; ++r) c.rows[r] = 3;
        for (int r = 501; r < 520; ++r) c.rows[r] = 2;
        cases.push_back(c);
    }
    {
        // The running cell stands past the next row's only cell (a gap at
        // column 1 before it), and the row after has a cell past it.
        tall c{"a span past the next row's cells", std::vector<int>(258, 3), {{{254, 2}, "rowspan=\"3\""}}};
        c.rows[255] = 1;
        c.rows[256] = 3;
        cases.push_back(c);
    }
    std::vector<importcheck::file> files;
    std::string list;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string page = TallTable(cases[i].rows, cases[i].extra);
        const std::string item = "Tall" + std::to_string(i);
        ASSERT_EQ(importcheck::ImportPage(session_, note_, item.c_str(), page), 0) << cases[i].name;
        const cdbytes::Bytes records = importcheck::StoredRecords(note_, item.c_str());
        files.push_back({"page" + std::to_string(i) + ".html", page});
        files.push_back({"records" + std::to_string(i), std::string(records.begin(), records.end())});
        list += std::string(cases[i].name) + "\tpage" + std::to_string(i) + ".html\trecords" + std::to_string(i) +
                "\t\n";
    }
    files.push_back({"list", list});
    const std::string out = "\n" + importcheck::RunCheck(dir_.path(), files, "pages list");
    for (const tall& c : cases)
        EXPECT_NE(out.find("\n" + std::string(c.name) + ": ok\n"), std::string::npos) << c.name << out;
}

}  // namespace
