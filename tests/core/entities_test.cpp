// The entity table: its rows, EntityName, lookupExtended's
// index against the table scan, and the table against html.entities and
// ICU's uconv.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/entities.h"
#include "platform/nls.h"
#include "tests/support/hex_text.h"
#include "tests/support/run_command.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

std::string Column(const html_entity& e) { return std::string(reinterpret_cast<const char*>(e.lmbcs), e.lmbcs_length); }

const char* Lookup(const std::string& bytes) {
    return lookupExtended(nullptr, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<WORD>(bytes.size()));
}

const char* Scan(const std::string& bytes) {
    return lookupExtendedScan(nullptr, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<WORD>(bytes.size()));
}

std::string Name(const char* name) { return name ? name : "(none)"; }

const html_entity* Row(const std::string& name) {
    for (DWORD i = 0; i < EntityTableSize(); ++i)
        if (name == EntityTable()[i].name) return &EntityTable()[i];
    return nullptr;
}

bool CheckersPresent() {
    return std::system("command -v uconv >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") == 0;
}

const char kHint[] = "python3 and uconv (icu-devtools) are needed: scripts/install-deps";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(EntityTable, OrderAndLmbcsColumn) {
    ASSERT_EQ(252u, EntityTableSize());
    const html_entity* t = EntityTable();
    EXPECT_STREQ("nbsp", t[0].name);
    EXPECT_STREQ("yuml", t[95].name);
    EXPECT_STREQ("fnof", t[96].name);
    EXPECT_STREQ("Alpha", t[97].name);
    EXPECT_STREQ("quot", t[220].name);
    EXPECT_STREQ("euro", t[251].name);
    const struct {
        const char* name;
        DWORD code;
        std::string lmbcs;
    } rows[] = {
        {"nbsp", 32, ""},
        {"quot", 34, ""},
        {"amp", 38, ""},
        {"lt", 60, ""},
        {"gt", 62, ""},
        {"pound", 163, Bytes({0x9C})},
        {"Auml", 196, Bytes({0x8E})},
        {"Ccedil", 199, Bytes({0x80})},
        {"bull", 8226, Bytes({0x01, 0x07})},
        {"Alpha", 913, Bytes({0x02, 0xA4})},
        {"forall", 8704, Bytes({0x02, 0x66})},
        {"thetasym", 977, Bytes({0x14, 0x03, 0xD1})},
        {"euro", 8364, Bytes({0x14, 0x20, 0xAC})},
    };
    for (const auto& r : rows) {
        const html_entity* e = Row(r.name);
        ASSERT_NE(nullptr, e) << r.name;
        EXPECT_EQ(r.code, e->code) << r.name;
        EXPECT_EQ(Hex(r.lmbcs), Hex(Column(*e))) << r.name;
    }
    for (DWORD i = 0; i < EntityTableSize(); ++i) EXPECT_EQ(0, t[i].lmbcs[t[i].lmbcs_length]) << t[i].name;
}

TEST(EntityName, EveryRowByItsCode) {
    for (DWORD i = 0; i < EntityTableSize(); ++i) {
        const html_entity& e = EntityTable()[i];
        EXPECT_STREQ(e.name, EntityName(e.code)) << e.code;
    }
}

TEST(EntityName, CodesWithoutRows) {
    EXPECT_STREQ("nbsp", EntityName(32));
    EXPECT_EQ(nullptr, EntityName(160));
    EXPECT_EQ(nullptr, EntityName(0));
    EXPECT_EQ(nullptr, EntityName('A'));
    EXPECT_EQ(nullptr, EntityName(0x10FFFF));
    EXPECT_EQ(nullptr, EntityName(0xFFFFFFFFu));
}

TEST(LookupExtended, TableFormsOtherFormsAndSingleBytes) {
    // Every row's own character by its name, but for "lang" and "rang",
    // which HTML5 reads as other characters.
    for (DWORD i = 0; i < EntityTableSize(); ++i) {
        const html_entity& e = EntityTable()[i];
        if (e.lmbcs_length == 0) continue;
        const bool moved = std::string(e.name) == "lang" || std::string(e.name) == "rang";
        EXPECT_EQ(moved ? "(none)" : std::string(e.name), Name(Lookup(Column(e)))) << e.name;
    }
    const struct {
        std::string bytes;
        const char* name;
    } cases[] = {
        {Bytes({0x14, 0x20, 0xAC}), "euro"},  // the table's form
        {Bytes({0x03, 0x80}), "euro"},        // code page 1255
        {Bytes({0x05, 0x88}), "euro"},        // code page 1251
        {Bytes({0x01, 0x82}), "eacute"},  // another length than the table's 0x82
        {Bytes({0x14, 0x00, 0xE6}), nullptr},  // a NUL is never inside a character
        {Bytes({0x14, 0x20, 0x22}), "bull"},
        {Bytes({0x14, 0x03, 0x91}), "Alpha"},
        // Characters that only collate like an entity's (accents and case
        // counted) have no name: U+01D5 like "Uuml", U+1EC5 like "ecirc".
        {Bytes({0x14, 0x01, 0xD5}), nullptr},
        {Bytes({0x14, 0x1E, 0xC5}), nullptr},
        {Bytes({0x14, 0x1E, 0xBF}), nullptr},  // U+1EBF, like "eacute"
        // A single byte is its own character, not the one of group 0x01
        // that ends in it (0x01 0x07 is "bull", 0x01 0x41 "oelig").
        {Bytes({0x07}), nullptr},
        {Bytes({0x76}), nullptr},
        {Bytes({'A'}), nullptr},
        {Bytes({0xFF}), nullptr},
        {Bytes({0x14, 0x4E, 0x00}), nullptr},
        {Bytes({0x9C, 0x9C}), nullptr},  // two characters
        {Bytes({0x02}), nullptr},        // a group cut short
    };
    for (const auto& c : cases) EXPECT_EQ(Name(c.name), Name(Lookup(c.bytes))) << Hex(c.bytes);
    EXPECT_EQ(nullptr, lookupExtended(nullptr, nullptr, 2));
    EXPECT_EQ(nullptr, lookupExtended(nullptr, reinterpret_cast<const BYTE*>("\x9C"), 0));
}

TEST(LookupExtended, LoadedLmbcsSetAnswersAsTheNullOne) {
    NLS_PINFO info = nullptr;
    ASSERT_EQ(NOERROR, NLS_load_charset(NLS_CS_LMBCS, &info));
    for (const std::string& bytes : {Bytes({0x9C}), Bytes({0x03, 0x80}), Bytes({0x14, 0x20, 0xAC}), Bytes({0x07}),
                                     Bytes({'A'}), Bytes({0x14, 0x01, 0xD5})})
        EXPECT_EQ(Name(Lookup(bytes)), Name(lookupExtended(info, reinterpret_cast<const BYTE*>(bytes.data()),
                                                           static_cast<WORD>(bytes.size()))))
            << Hex(bytes);
    NLS_unload_charset(info);
}

// The scan's answers for many forms at once. The scan takes, in table
// order, the first row (one whose name is written) with the same bytes or
// whose character decodes to the same code point. Putting every form to all 252 rows takes minutes
// under emulation; here each row's character is decoded once, and a form
// finds its rows by its bytes and by its code point.
class ScanAnswers {
public:
    ScanAnswers() {
        if (NLS_load_charset(NLS_CS_UNICODE, &unicode_) != NOERROR) unicode_ = nullptr;
        for (DWORD row = 0; row < EntityTableSize(); ++row) {
            const html_entity& e = EntityTable()[row];
            if (e.lmbcs_length == 0 || e.code == 0x2329 || e.code == 0x232A) continue;  // none, lang, rang
            WORD bytes = 0;
            if (NLS_string_bytes(e.lmbcs, 1, &bytes, nullptr) != NOERROR) bytes = 0;
            const std::string column(reinterpret_cast<const char*>(e.lmbcs), bytes);
            exact_.emplace(column, row);  // keeps the first row of those bytes
            DWORD code = 0;
            if (Decode(column, &code)) by_code_.emplace(code, row);
        }
    }
    ~ScanAnswers() {
        if (unicode_) NLS_unload_charset(unicode_);
    }

    bool Loaded() const { return unicode_ != nullptr; }

    const char* Answer(const std::string& text) const {
        DWORD best = kNone;
        auto same = exact_.find(text);
        if (same != exact_.end()) best = same->second;
        DWORD code = 0;
        if (Decode(text, &code)) {
            auto decoded = by_code_.find(code);
            if (decoded != by_code_.end() && decoded->second < best) best = decoded->second;
        }
        return best == kNone ? nullptr : EntityTable()[best].name;
    }

    // The one BMP code point the LMBCS text decodes to.
    bool Decode(const std::string& text, DWORD* code) const {
        BYTE units[8];
        WORD size = sizeof(units);
        if (!unicode_ || NLS_translate(reinterpret_cast<const BYTE*>(text.data()), static_cast<WORD>(text.size()),
                                       units, &size, NLS_SOURCEISLMBCS | NLS_TARGETISLOADED, unicode_) != NOERROR ||
            size != 2)
            return false;
        *code = static_cast<DWORD>(units[0] | units[1] << 8);
        return true;
    }

private:
    static constexpr DWORD kNone = 0xFFFFFFFF;
    NLS_PINFO unicode_ = nullptr;
    std::map<std::string, DWORD> exact_;
    std::map<DWORD, DWORD> by_code_;  // the first row of each code point
};

const ScanAnswers& Answers() {
    static const ScanAnswers answers;
    return answers;
}

// The index against the scan over the forms of one lead byte: all bytes
// after it that make one BMP character. Every 97th form is also put to the
// scan itself, so the quick answers stay the scan's.
void CompareForms(const std::vector<int>& leads, int trailing, size_t* compared) {
    ASSERT_TRUE(Answers().Loaded());
    NLS_PINFO unicode = nullptr;
    ASSERT_EQ(NOERROR, NLS_load_charset(NLS_CS_UNICODE, &unicode));
    std::string bytes;
    size_t mismatches = 0;
    const DWORD combinations = trailing == 0 ? 1 : trailing == 1 ? 256 : 65536;
    for (int lead : leads) {
        for (DWORD rest = 0; rest < combinations; ++rest) {
            bytes.assign(1, static_cast<char>(lead));
            for (int k = trailing - 1; k >= 0; --k) bytes.push_back(static_cast<char>((rest >> (8 * k)) & 0xFF));
            BYTE units[8];
            WORD size = sizeof(units);
            if (NLS_translate(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<WORD>(bytes.size()), units,
                              &size, NLS_SOURCEISLMBCS | NLS_TARGETISLOADED, unicode) != NOERROR ||
                size != 2)
                continue;
            const std::string scan = Name(Answers().Answer(bytes));
            if (trailing < 2 || *compared % 97 == 0) {
                const std::string slow = Name(Scan(bytes));
                if (slow != scan && ++mismatches <= 20)
                    ADD_FAILURE() << Hex(bytes) << ": scan " << slow << ", quick scan " << scan;
            }
            ++*compared;
            const std::string index = Name(Lookup(bytes));
            if (index != scan && ++mismatches <= 20)
                ADD_FAILURE() << Hex(bytes) << ": index " << index << ", scan " << scan;
        }
    }
    EXPECT_EQ(0u, mismatches);
    NLS_unload_charset(unicode);
}

TEST(LookupExtendedIndex, AgreesWithTheScanOnEverySingleByte) {
    size_t compared = 0;
    std::vector<int> all;
    for (int b = 0; b < 256; ++b) all.push_back(b);
    CompareForms(all, 0, &compared);
    EXPECT_EQ(256u, compared);
}

TEST(LookupExtendedIndex, AgreesWithTheScanOnTwoByteForms) {
    size_t compared = 0;
    CompareForms({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x08, 0x0B, 0x0F}, 1, &compared);
    EXPECT_GT(compared, 1500u);
}

TEST(LookupExtendedIndex, AgreesWithTheScanOnTheUnicodeGroup) {
    size_t compared = 0;
    CompareForms({0x14}, 2, &compared);
    EXPECT_GT(compared, 60000u);
}

class DoubleByteGroup : public ::testing::TestWithParam<int> {};

TEST_P(DoubleByteGroup, IndexAgreesWithTheScan) {
    size_t compared = 0;
    CompareForms({GetParam()}, 2, &compared);
    EXPECT_GT(compared, 5000u);
}

INSTANTIATE_TEST_SUITE_P(LookupExtendedIndex, DoubleByteGroup, ::testing::Values(0x10, 0x11, 0x12, 0x13));

TEST(EntityTableOutside, NamesAndCodesMatchPythonsHtmlEntities) {
    ASSERT_TRUE(CheckersPresent()) << kHint;
    int status = 0;
    const std::vector<std::string> lines =
        Lines(RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/htmlimport/entity_checks.py names", &status));
    ASSERT_EQ(0, status) << kHint;
    std::map<std::string, DWORD> python;
    for (const std::string& line : lines) {
        std::stringstream in(line);
        std::string name;
        DWORD code = 0;
        in >> name >> code;
        python[name] = code;
    }
    ASSERT_EQ(EntityTableSize(), python.size());
    for (DWORD i = 0; i < EntityTableSize(); ++i) {
        const html_entity& e = EntityTable()[i];
        ASSERT_EQ(1u, python.count(e.name)) << e.name;
        // The one row that differs on purpose: a non-breaking space entity
        // reads as an ordinary blank.
        EXPECT_EQ(std::string(e.name) == "nbsp" ? 160u : e.code, python[e.name]) << e.name;
    }
}

TEST(EntityTableOutside, UconvDecodesTheLmbcsColumn) {
    ASSERT_TRUE(CheckersPresent()) << kHint;
    std::vector<const html_entity*> rows;
    const std::string path = ::testing::TempDir() + "entity_column_" + std::to_string(getpid()) + ".txt";
    {
        std::ofstream file(path);
        for (DWORD i = 0; i < EntityTableSize(); ++i) {
            const html_entity& e = EntityTable()[i];
            if (e.lmbcs_length == 0) continue;
            rows.push_back(&e);
            file << Hex(Column(e)) << "\n";
        }
    }
    int status = 0;
    const std::vector<std::string> lines =
        Lines(RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/htmlimport/entity_checks.py decode " + path, &status));
    std::remove(path.c_str());
    ASSERT_EQ(0, status) << kHint;
    ASSERT_EQ(247u, rows.size());
    ASSERT_EQ(rows.size(), lines.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        char expected[16];
        std::snprintf(expected, sizeof(expected), "%x", static_cast<unsigned>(rows[i]->code));
        EXPECT_EQ(expected, lines[i]) << rows[i]->name;
    }
}

}  // namespace
