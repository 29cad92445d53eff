// The encoder and decoder against Python's base64 module
// (tests/mime/base64_python_check.py does the comparing): every length from
// 0 to 300 bytes of random data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mime/base64_decoder.h"
#include "mime/base64_encoder.h"
#include "mime/base64_streams.h"
#include "tests/support/segment_bytes.h"
#include "tests/support/run_command.h"

namespace {

// No bytes give "-", so a column of the table is never blank and each line keeps six fields. High
// nibble comes first: 0xC3 becomes "c3".
std::string Hex(const void* data, size_t length) {
    if (length == 0) return "-";
    static const char kDigits[] = "0123456789abcdef";
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// The buffer is measured with the same flags as the output, plus one for the terminator. The size
// passes through a WORD, so data must stay under 65536 bytes; the loop below stops at 300.
std::string Encode(const segbytes::Bytes& data, int lfOnly, int lineBreaks) {
    std::vector<char> out(Base64EncodedLength(static_cast<DWORD>(data.size()), lfOnly, lineBreaks) + 1);
    DWORD written = GenerateBase64StreamFromTextStream(out.data(), const_cast<BYTE*>(data.data()),
                                                       static_cast<WORD>(data.size()), lfOnly, lineBreaks);
    return std::string(out.data(), written);
}

TEST(Base64Python, AgreesWithPythonBase64) {
    ASSERT_EQ(0, std::system("command -v python3 >/dev/null 2>&1")) << "python3 is needed";
    char path[] = "/tmp/base64_check_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* table = fdopen(fd, "w");
    ASSERT_NE(nullptr, table);
    for (size_t length = 0; length <= 300; ++length) {
        // The seed depends on the length alone, so a length that fails gives the same bytes on the
        // next run.
        const segbytes::Bytes data = segbytes::RandomBytes(length, static_cast<uint32_t>(length * 2654435761u + 1));
        const std::string lf = Encode(data, 1, 1), crlf = Encode(data, 0, 1), plain = Encode(data, 1, 0);
        // Characters that are not standard Base64 stand before the CRLF text. The decoder must
        // skip them and still return the original bytes.
        const std::string junk = "\r\n-!#*\x01\xC3 " + crlf;
        std::vector<BYTE> decoded(junk.size());
        std::vector<BYTE> in(junk.begin(), junk.end());
        DWORD written = B64ToBinaryL(in.data(), decoded.data(), static_cast<DWORD>(in.size()));
        std::fprintf(table, "%s %s %s %s %s %s\n", Hex(data.data(), data.size()).c_str(),
                     Hex(lf.data(), lf.size()).c_str(), Hex(crlf.data(), crlf.size()).c_str(),
                     Hex(plain.data(), plain.size()).c_str(), Hex(junk.data(), junk.size()).c_str(),
                     Hex(decoded.data(), written).c_str());
    }
    // Closing flushes the buffered lines; the script would otherwise read a cut table.
    std::fclose(table);
    int status = 0;
    const std::string output =
        RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/mime/base64_python_check.py " + std::string(path) + " 2>&1",
                   &status);
    std::remove(path);
    EXPECT_EQ(0, status) << output;
    // 301 is the number of lengths from 0 to 300. A script that ends with status 0 after reading
    // fewer lines still fails here.
    EXPECT_NE(std::string::npos, output.find("checked 301")) << output;
}

}  // namespace
