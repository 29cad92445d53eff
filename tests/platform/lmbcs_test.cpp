// The LMBCS codec: decoding every group, encoding, and agreement with ICU's
// uconv (LMBCS-1) in both directions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/lmbcs.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

std::string FromHex(const std::string& hex) {
    std::string s;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) s.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return s;
}

std::string ToHex(const std::string& bytes) {
    std::string s;
    char buffer[3];
    for (unsigned char c : bytes) {
        std::snprintf(buffer, sizeof(buffer), "%02x", c);
        s += buffer;
    }
    return s;
}

std::vector<uint32_t> DecodeAll(const std::string& bytes) {
    std::vector<uint32_t> codes;
    lmbcs::Reader reader(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
    while (!reader.AtEnd()) codes.push_back(reader.Next().code);
    return codes;
}

std::string EncodeAll(const std::vector<uint32_t>& codes) {
    std::string out;
    for (uint32_t c : codes) lmbcs::Encode(c, out);
    return out;
}

std::vector<uint32_t> ParseCodes(const std::string& list) {
    std::vector<uint32_t> codes;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) codes.push_back(static_cast<uint32_t>(std::stoul(item, nullptr, 16)));
    return codes;
}

// Runs the uconv helper script; empty when python3 or uconv is missing or
// the script fails.
std::vector<std::string> RunHelper(const std::string& arguments) {
    std::vector<std::string> lines;
    if (std::system("command -v uconv >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") != 0) return lines;
    std::string command = "python3 " DOVRA_SOURCE_DIR "/tests/platform/lmbcs_uconv.py " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return lines;
    std::string line;
    char buffer[4096];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        line += buffer;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) lines.push_back(line);
    if (pclose(pipe) != 0) lines.clear();
    return lines;
}

struct DecodeCase {
    std::string bytes;
    uint32_t code;
    size_t length;
    bool valid;
};

template <size_t N>
void ExpectDecodes(const DecodeCase (&cases)[N]) {
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(ToHex(c.bytes));
        lmbcs::Char got = lmbcs::Decode(reinterpret_cast<const BYTE*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(c.code, got.code);
        EXPECT_EQ(c.length, got.length);
        EXPECT_EQ(c.valid, got.valid);
    }
}

TEST(LmbcsDecode, EveryGroupAndEveryBadForm) {
    const DecodeCase cases[] = {
        {Bytes({0x41}), 'A', 1, true},
        {Bytes({0x00}), 0, 1, true},
        {Bytes({0x0A}), 0x0A, 1, true},
        {Bytes({0x19}), 0x19, 1, true},          // as uconv reads it
        {Bytes({0x82}), 0xE9, 1, true},          // code page 850
        {Bytes({0xD5}), 0x131, 1, true},
        {Bytes({0x01, 0x07}), 0x2022, 2, true},  // bullet
        {Bytes({0x01, 0x76}), 0x2122, 2, true},  // trade mark
        {Bytes({0x02, 0xD6}), 0x3B1, 2, true},   // Greek alpha
        {Bytes({0x02, 0xA4}), 0x391, 2, true},
        {Bytes({0x03, 0x80}), 0x20AC, 2, true},  // euro in 1255
        {Bytes({0x03, 0xE0}), 0x5D0, 2, true},
        {Bytes({0x04, 0xC7}), 0x627, 2, true},
        {Bytes({0x05, 0x88}), 0x20AC, 2, true},  // euro in 1251
        {Bytes({0x05, 0xC6}), 0x416, 2, true},
        {Bytes({0x06, 0x2E}), 0x100, 2, true},
        {Bytes({0x06, 0x8A}), 0x150, 2, true},
        {Bytes({0x08, 0xD0}), 0x11E, 2, true},
        {Bytes({0x0B, 0xA1}), 0xE01, 2, true},   // Thai, through iconv
        {Bytes({0x0F, 0x21}), 0x01, 2, true},    // control characters
        {Bytes({0x0F, 0x85}), 0x85, 2, true},
        {Bytes({0x10, 0x88, 0xEA}), 0x4E00, 3, true},  // double-byte sets, through iconv
        {Bytes({0x11, 0xB0, 0xA1}), 0xAC00, 3, true},
        {Bytes({0x14, 0x20, 0xAC}), 0x20AC, 3, true},  // UCS-2 big-endian
        {Bytes({0x14, 0xF6, 0x02}), 0x200, 3, true},   // zero low byte
        // Unknown and truncated forms: '?', consuming their bytes.
        {Bytes({0x07, 0x41}), '?', 1, false},
        {Bytes({0x1F}), '?', 1, false},
        {Bytes({0x03, 0x41}), '?', 2, false},
        {Bytes({0x0F, 0x10}), '?', 2, false},
        {Bytes({0x10, 0x41, 0x41}), '?', 3, false},
        {Bytes({0x02}), '?', 1, false},
        {Bytes({0x14, 0x20}), '?', 2, false},
        {Bytes({0x14, 0x20, 0x00}), '?', 2, false},  // a NUL is never inside a character
        {Bytes({0x05, 0x00}), '?', 1, false},
    };
    ExpectDecodes(cases);
}

// Forms that ICU's LMBCS writes beyond the host's converters.
TEST(LmbcsDecode, DoubledGroupByteAndPrivateUse) {
    const DecodeCase cases[] = {
        // Halfwidth katakana: one byte of code page 932 after the group
        // byte written twice.
        {Bytes({0x10, 0x10, 0xA1}), 0xFF61, 3, true},
        {Bytes({0x10, 0x10, 0xB1}), 0xFF71, 3, true},
        {Bytes({0x10, 0x10, 0xDF}), 0xFF9F, 3, true},
        {Bytes({0x10, 0x10, 0x41}), 'A', 3, true},
        {Bytes({0x12, 0x12, 0xFF}), 0xF8F8, 3, true},
        {Bytes({0x10, 0x10, 0xE0}), '?', 3, false},
        {Bytes({0x10, 0x10, 0x00}), '?', 2, false},
        // Private use, in every group that holds it.
        {Bytes({0x12, 0x94, 0xFB}), 0xE758, 3, true},
        {Bytes({0x12, 0x8C, 0xEB}), 0xF600, 3, true},
        {Bytes({0x12, 0xC6, 0xEF}), 0xF6FF, 3, true},
        {Bytes({0x11, 0xC9, 0xA1}), 0xE000, 3, true},
        {Bytes({0x11, 0xFE, 0xFE}), 0xE0BB, 3, true},
        {Bytes({0x13, 0xAA, 0xA1}), 0xE000, 3, true},
        {Bytes({0x13, 0xA1, 0x40}), 0xE4C6, 3, true},
        {Bytes({0x13, 0xFE, 0xFE}), 0xE4C5, 3, true},
        {Bytes({0x10, 0xF0, 0x40}), 0xE000, 3, true},
        {Bytes({0x0B, 0xDB}), 0xF8C1, 2, true},
        {Bytes({0x0B, 0xFF}), 0xF8C8, 2, true},
        {Bytes({0x01, 0x4C}), 0xF8FF, 2, true},
        {Bytes({0x01, 0x7C}), 0xF8FB, 2, true},
        {Bytes({0x02, 0x0E}), 0xF862, 2, true},
        {Bytes({0x02, 0x1F}), 0xF89F, 2, true},
        // Beside them, unchanged.
        {Bytes({0x12, 0xA1, 0x40}), 0x3000, 3, true},
        {Bytes({0x0B, 0xDA}), 0xE3A, 2, true},
        {Bytes({0x0B, 0xDC, 0x00}), 0xF8C2, 2, true},
        {Bytes({0x01, 0x7B}), '?', 2, false},
    };
    ExpectDecodes(cases);
}

TEST(LmbcsDecode, NeverReadsPastTheGivenLength) {
    // The group wants two more bytes; only the lead byte is given.
    std::vector<BYTE> heap(1, 0x14);
    lmbcs::Char got = lmbcs::Decode(heap.data(), heap.size());
    EXPECT_EQ(1u, got.length);
    EXPECT_FALSE(got.valid);
}

TEST(LmbcsEncode, PreferredForms) {
    const std::pair<uint32_t, std::string> cases[] = {
        {'A', "41"},      {0, "00"},        {0x09, "09"},     {0x0D, "0d"},     {0x01, "0f21"},
        {0x1F, "0f3f"},   {0x19, "0f39"},   {0x85, "0f85"},   {0xE9, "82"},     {0xA0, "ff"},     {0x2022, "0107"},
        {0x2122, "0176"}, {0x3B1, "02d6"},  {0x20AC, "1420ac"}, {0x416, "140416"}, {0x200, "14f602"},
        {0x1F600, "14d83d14f6de"}, {0xF601, "3f"}, {0xD800, "3f"},
        // Private use that groups 0x01 and 0x02 hold, as ICU writes it; the
        // other groups are not written, so the rest goes in 0x14.
        {0xF8FF, "014c"}, {0xF862, "020e"}, {0xE758, "14e758"}, {0xFF71, "14ff71"}, {0xF600, "3f"}, {0xF6FF, "3f"},
    };
    for (const auto& c : cases) {
        std::string out;
        lmbcs::Encode(c.first, out);
        EXPECT_EQ(c.second, ToHex(out)) << std::hex << c.first;
    }
}

TEST(LmbcsEncode, SurrogatePairReadsBackAsOneCodePoint) {
    EXPECT_EQ(std::vector<uint32_t>({0x1F600, 'x'}), DecodeAll(FromHex("14d83d14f6de78")));
    // A lone half is not a character.
    EXPECT_EQ(std::vector<uint32_t>({'?', 'x'}), DecodeAll(FromHex("14d83d78")));
}

// What uconv writes for the sample, fed alone and in runs; made once.
const std::vector<std::string>& UconvSample() {
    static const std::vector<std::string> lines = RunHelper("encode");
    return lines;
}

// The first place where two lists of code points differ, for a short message.
std::string FirstDifference(const std::vector<uint32_t>& expected, const std::vector<uint32_t>& got) {
    size_t i = 0;
    while (i < expected.size() && i < got.size() && expected[i] == got[i]) ++i;
    if (i == expected.size() && i == got.size()) return std::string();
    char message[128];
    std::snprintf(message, sizeof(message), "at %zu of %zu/%zu: expected %x, got %x", i, expected.size(), got.size(),
                  i < expected.size() ? expected[i] : 0u, i < got.size() ? got[i] : 0u);
    return message;
}

TEST(LmbcsUconv, DecodesWhatUconvWrites) {
    const std::vector<std::string>& lines = UconvSample();
    ASSERT_FALSE(lines.empty()) << "uconv (icu-devtools) and python3 are needed: scripts/install-deps";
    size_t alone = 0, runs = 0;
    for (const std::string& line : lines) {
        std::stringstream in(line);
        std::string kind, list, hex;
        in >> kind >> list >> hex;
        EXPECT_EQ("", FirstDifference(ParseCodes(list), DecodeAll(FromHex(hex)))) << line.substr(0, 120);
        (kind == "alone" ? alone : runs) += 1;
    }
    // All of Latin-1 and Greek, and a spread of the rest, each alone.
    EXPECT_GT(alone, 500u);
    EXPECT_GT(runs, 5u);
    // uconv picks the euro's group from the letter before it, so the runs
    // hold both of its one-group forms.
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "alone 20ac 0380"));
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "run 416,20ac 05c60588"));
}

TEST(LmbcsUconv, DecodesEveryFormUconvWritesInTheBmp) {
    const std::vector<std::string> lines = RunHelper("forms");
    ASSERT_FALSE(lines.empty()) << "uconv (icu-devtools) and python3 are needed: scripts/install-deps";
    std::vector<bool> covered(0x10000, false);
    std::vector<std::string> wrong;
    size_t wrong_count = 0;
    for (const std::string& line : lines) {
        // "form <code point> <hex>"
        size_t space = line.find(' ', 5);
        ASSERT_EQ(0u, line.compare(0, 5, "form ")) << line;
        ASSERT_NE(std::string::npos, space) << line;
        uint32_t code = static_cast<uint32_t>(std::stoul(line.substr(5, space - 5), nullptr, 16));
        std::string bytes = FromHex(line.substr(space + 1));
        lmbcs::Char got = lmbcs::Decode(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
        if (code < covered.size()) covered[code] = true;
        if (got.code != code || got.length != bytes.size() || !got.valid) {
            ++wrong_count;
            if (wrong.size() < 20) wrong.push_back(line);
        }
    }
    EXPECT_EQ(0u, wrong_count) << "first: " << ::testing::PrintToString(wrong);
    // Every BMP character but the surrogates, in some form.
    size_t missing = 0;
    for (uint32_t c = 0; c < covered.size(); ++c)
        if (!covered[c] && (c < 0xD800 || c >= 0xE000)) ++missing;
    EXPECT_EQ(0u, missing);
    // Halfwidth katakana with the Japanese group byte doubled, and private
    // use through every group that holds it.
    for (const char* form : {"form ff71 1010b1", "form ff9f 1010df", "form e758 1294fb", "form e000 11c9a1",
                             "form e000 13aaa1", "form e000 10f040", "form f8c1 0bdb", "form f862 020e",
                             "form f8ff 014c", "form f600 128ceb"})
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), form)) << form;
}

TEST(LmbcsUconv, UconvReadsBackWhatWeWrite) {
    std::vector<std::vector<uint32_t>> samples(1);
    // Every BMP character but the surrogates, the private-use U+F6xx that we
    // write as '?', and U+FFFE and U+FFFF, which uconv reads as U+FFFD.
    for (uint32_t c = 0; c < 0xFFFE; ++c)
        if ((c < 0xD800 || c >= 0xE000) && (c >> 8) != 0xF6) samples[0].push_back(c);
    samples.push_back({0x10000, 0x1F600, 0x2A6D6, 0xE0001, 0x10FFFF});
    samples.push_back(ParseCodes("41,e9,3a9,4e00,627,20ac,2022,2122,1,1f,0,d,9,a,7f,85,ff71,e758,f8ff,f862"));
    // Named by process: other builds may run this test at the same time.
    std::string path = ::testing::TempDir() + "lmbcs_ours_" + std::to_string(getpid()) + ".txt";
    {
        std::ofstream file(path);
        for (const auto& codes : samples) file << ToHex(EncodeAll(codes)) << "\n";
    }
    std::vector<std::string> decoded = RunHelper("decode " + path);
    std::remove(path.c_str());
    ASSERT_FALSE(decoded.empty()) << "uconv (icu-devtools) and python3 are needed: scripts/install-deps";
    ASSERT_EQ(samples.size(), decoded.size());
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ("", FirstDifference(samples[i], ParseCodes(decoded[i]))) << "sample " << i;
}

}  // namespace
