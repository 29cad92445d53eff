/*
 * Drives the HTML import and the rendering of rich-text items for tests, and hands an outside
 * Python script the bytes to judge. A page goes through a chunk into an item and is committed; the
 * stored values can then be read back as one byte string, or the item rendered to text through a
 * temporary file. Failures are recorded with EXPECT, so a helper goes on or returns a fallback
 * value instead of ending the test.
 */
#include "tests/support/import_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "generation/colour_tables.h"
#include "platform/database.h"
#include "render/generation_context.h"
#include "tests/support/rich_text_bytes.h"
#include "tests/support/run_command.h"

namespace importcheck {

WORD ImportPage(LSXLsiSession* session, NOTEHANDLE note, const char* itemName, const std::string& page,
                const char* properties, bool replace) {
    TarvoRTItem item(session);
    STATUS status = item.CreateBackend(note, itemName, replace ? 1 : 0);
    EXPECT_EQ(status, NOERROR) << itemName;
    // Without a backend item there is nothing to append to, so its status stands in for the
    // append's.
    if (status != NOERROR) return static_cast<WORD>(status);
    TarvoRTChunk* chunk = item.DefineChunk("Everything");
    EXPECT_NE(chunk, nullptr);
    if (!chunk) return 0xFFFF;
    const WORD appended =
        chunk->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(page.c_str()), const_cast<char*>(properties));
    // The chunk was made from the item, so it goes before the commit. The commit runs even when
    // the append failed, and the caller still gets the append's status.
    delete chunk;
    const STATUS committed = item.Commit();
    EXPECT_EQ(committed, NOERROR) << itemName;
    return appended;
}

cdbytes::Bytes StoredRecords(NOTEHANDLE note, const char* itemName) {
    cdbytes::Bytes out;
    for (const StoredValue& value : ItemValues(note, itemName)) out.insert(out.end(), value.bytes.begin(), value.bytes.end());
    return out;
}

cdbytes::Bytes Joined(const std::vector<cdbytes::Bytes>& records) {
    cdbytes::Bytes out;
    for (const cdbytes::Bytes& record : records) cdbytes::AppendRecord(out, record);
    return out;
}

std::vector<int> CellMarkers(const std::string& text) {
    std::vector<int> numbers;
    // The search resumes just past the opening mark, not past the closing one, so in "QZXQZX12XZQ"
    // the first mark is skipped for its non-digits and the second still yields 12.
    for (size_t mark = text.find("QZX"); mark != std::string::npos; mark = text.find("QZX", mark + 3)) {
        const size_t digits = mark + 3;
        const size_t end = text.find("XZQ", digits);
        // At most nine digits pass, which keeps std::stoi within a 32-bit int.
        if (end == std::string::npos || end == digits || end - digits > 9 ||
            text.find_first_not_of("0123456789", digits) != end)
            continue;
        numbers.push_back(std::stoi(text.substr(digits, end - digits)));
    }
    return numbers;
}

std::string RenderedToFile(TarvoRTChunk* chunk, const char* format, const std::string& properties, bool mime) {
    FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    if (!file) return std::string();
    unsigned long size = 0;
    char name[GENERATION_TEMP_NAME] = "";
    chunk->GenerateHTMLToMime(0, mime ? 1 : 0, const_cast<char*>(format), const_cast<char*>(properties.c_str()),
                              static_cast<WORD>(properties.size()), nullptr, &size, 2, name, file, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
    EXPECT_EQ(chunk->last_error, 0) << format << " " << properties;
    // Writing leaves the position at the end of the file, so it must go back to the start before
    // reading.
    std::rewind(file);
    std::string written;
    char block[8192];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) written.append(block, n);
    std::fclose(file);
    return written;
}

std::string RenderedItem(LSXLsiSession* session, NOTEHANDLE note, const char* itemName) {
    TarvoRTItem item(session);
    EXPECT_EQ(item.ConnectBackend(note, itemName, 0), NOERROR) << itemName;
    TarvoRTChunk* chunk = item.DefineChunk("Everything");
    EXPECT_NE(chunk, nullptr);
    if (!chunk) return std::string();
    const std::string rendered = RenderedToFile(chunk, "HTML", "");
    delete chunk;
    return rendered;
}

std::string RunCheck(const std::string& directory, const std::vector<file>& files, const std::string& arguments) {
    // Each stream is a temporary that closes at the end of its statement, so the bytes are on disk
    // before the script starts.
    for (const file& f : files) std::ofstream(directory + "/" + f.name, std::ios::binary) << f.bytes;
    int status = -1;
    const std::string out =
        RunCommand("cd '" + directory + "' && python3 " DOVRA_SOURCE_DIR "/tests/htmlimport/import_check.py " +
                       arguments + " 2>&1",
                   &status);
    // Standard error is merged into the output, so a failing script normally explains itself; only
    // a silent failure needs this text.
    return out.empty() && status != 0 ? "import_check.py did not run\n" : out;
}

std::string PaletteBytes() {
    std::string out;
    for (int i = 0; i <= PALETTE_INDEX_MAX; ++i) {
        const DWORD value = RGB_TABLE[i];
        // Low byte first whatever the host's order: 0x00112233 gives 33 22 11 00.
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    return out;
}

}  // namespace importcheck
