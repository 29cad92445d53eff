// A memo body of text and two pictures, the way the MIME writer's tests
// and the import round trip give it: a 12 x 10 GIF and a noisy 220 x 220
// JPEG made by ImageMagick, each as canonical graphic records with the data
// in segments of 10240 bytes.
#ifndef TESTS_SUPPORT_MEMO_PICTURES_H
#define TESTS_SUPPORT_MEMO_PICTURES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cd_bytes.h"
#include "tests/support/image_bytes.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/run_command.h"

namespace memopictures {

// Makes the two pictures as the files gif and jpeg; their bytes.
inline void Make(const std::string& gif, const std::string& jpeg, std::string* gifBytes, std::string* jpegBytes) {
    int status = -1;
    RunCommand("convert -size 12x10 gradient:red-blue '" + gif + "' 2>&1", &status);
    ASSERT_EQ(status, 0);
    RunCommand("convert -size 220x220 xc:gray +noise Random -quality 95 '" + jpeg + "' 2>&1", &status);
    ASSERT_EQ(status, 0);
    for (const auto& file : {std::make_pair(gif, gifBytes), std::make_pair(jpeg, jpegBytes)}) {
        std::ifstream in(file.first, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        *file.second = bytes.str();
    }
    ASSERT_GT(jpegBytes->size(), 26000u) << "past 32,704 base64 characters";
}

// The picture's records, the header claiming 12 x 10 pixels.
inline std::vector<cdbytes::Bytes> Picture(const std::string& bytes, uint16_t type) {
    imgbytes::Header header;
    header.type = type;
    header.width = 12;
    header.height = 10;
    header.size = static_cast<uint32_t>(bytes.size());
    std::vector<cdbytes::Bytes> out = {imgbytes::CanonicalGraphic({}), imgbytes::CanonicalHeader(header)};
    for (size_t at = 0; at < bytes.size(); at += 10240) {
        const std::string piece = bytes.substr(at, 10240);
        out.push_back(imgbytes::CanonicalSegment(cdbytes::Bytes(piece.begin(), piece.end())));
        ++header.segments;
    }
    out[1] = imgbytes::CanonicalHeader(header);
    return out;
}

// A paragraph of the text (UTF-8), the GIF, a paragraph, the JPEG.
inline cdbytes::Bytes Body(const std::string& text, const std::string& gifBytes, const std::string& jpegBytes) {
    cdbytes::Bytes body = cdbytes::Records(
        {cdbytes::PabDefinition(1), cdbytes::Paragraph(), cdbytes::PabReference(1), cdbytes::Text(LmbcsFromUtf8(text))});
    for (const cdbytes::Bytes& record : Picture(gifBytes, 1)) cdbytes::AppendRecord(body, record);
    cdbytes::AppendRecord(body, cdbytes::Paragraph());
    for (const cdbytes::Bytes& record : Picture(jpegBytes, 2)) cdbytes::AppendRecord(body, record);
    return body;
}

}  // namespace memopictures

#endif
