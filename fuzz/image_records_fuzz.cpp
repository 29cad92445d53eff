// Arbitrary canonical records, read through the codec into a record list,
// then from every image header: the base64 length pre-count, the encoder
// (the pre-count must equal what it writes) and the graphic-file writer
// (a file it makes holds exactly the segments' data, and decodes from the
// encoded stream).
// Input: canonical records back to back, each padded to even length, as an
// item value holds them without its type word.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/record_codec.h"
#include "fuzz/fuzz_note.h"
#include "mime/base64_decoder.h"
#include "mime/base64_streams.h"
#include "core/graphic_files.h"

namespace {

std::vector<record_storage*> ReadRecords(const uint8_t* data, size_t size) {
    static std::vector<char> native(codec::kCodecBufferSize);
    std::vector<record_storage*> nodes;
    size_t at = 0;
    while (at < size && nodes.size() < 2000) {
        DWORD length = 0;
        WORD type = 0;
        if (GetBodyRecordChecked(data + at, static_cast<DWORD>(size - at), &length, &type) != NOERROR) break;
        DWORD nativeLength = length;
        if (codec::ConvertFromCanonicalData(reinterpret_cast<const char*>(data + at), type, &nativeLength,
                                            native.data(), static_cast<DWORD>(native.size())) != NOERROR)
            break;
        record_storage* node = NewRecordStorage(nativeLength);
        if (!node) abort();
        node->CreateRecordData(type, nativeLength, nativeLength);
        memcpy(node->data, native.data(), nativeLength);
        if (!nodes.empty()) {
            nodes.back()->next = node;
            node->prev = nodes.back();
        }
        nodes.push_back(node);
        at += length + (length & 1);
    }
    return nodes;
}

// The segments' data after the header, read on their own terms; false when
// one is damaged.
bool SegmentBytes(const record_storage* header, std::vector<uint8_t>& out) {
    for (const record_storage* node = header->next; node && node->signature == SIG_CD_IMAGESEGMENT;
         node = node->next) {
        if (node->length < sizeof(CDIMAGESEGMENT)) return false;
        CDIMAGESEGMENT segment;
        memcpy(&segment, node->data, sizeof segment);
        if (segment.DataSize > node->length - sizeof segment) return false;
        out.insert(out.end(), node->data + sizeof segment, node->data + sizeof segment + segment.DataSize);
    }
    return true;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return bytes;
    uint8_t buffer[8192];
    while (size_t n = fread(buffer, 1, sizeof buffer, file)) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(file);
    return bytes;
}

void CheckHeader(record_storage* header, const std::string& path) {
    for (int mode = 0; mode < 3; ++mode) {
        int lfOnly = mode == 1, lineBreaks = mode != 2;
        DWORD counted = Base64StreamLengthFromCDRecords(header, lfOnly, lineBreaks);
        std::vector<char> text(counted + 1, '\x7F');
        DWORD written = GenerateBase64StreamFromCDRecords(text.data(), header, nullptr, lfOnly, lineBreaks);
        if (written != counted || text[counted] != '\0' || strlen(text.data()) != counted) abort();
    }

    unlink(path.c_str());
    STATUS status = GenerateGraphicFileFromCDRecords(0, path.c_str(), header);
    std::vector<uint8_t> want;
    bool sound = header->signature == SIG_CD_IMAGEHEADER && header->next &&
                 header->next->signature == SIG_CD_IMAGESEGMENT && SegmentBytes(header, want);
    if ((status == NOERROR) != sound) abort();
    if (status != NOERROR) {
        if (access(path.c_str(), F_OK) == 0) abort();
        return;
    }
    if (ReadFile(path) != want) abort();
    DWORD counted = Base64StreamLengthFromCDRecords(header, 0, 1);
    std::vector<char> text(counted + 1);
    GenerateBase64StreamFromCDRecords(text.data(), header, nullptr, 0, 1);
    std::vector<BYTE> decoded(counted * 3 / 4 + 1);
    DWORD length = B64ToBinaryL(reinterpret_cast<BYTE*>(text.data()), decoded.data(), counted);
    if (length != want.size() || (length && memcmp(decoded.data(), want.data(), length) != 0)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = TheFuzzNote().dir + "/image.out";
    std::vector<record_storage*> nodes = ReadRecords(data, size);
    for (record_storage* node : nodes)
        if (node->signature == SIG_CD_IMAGEHEADER) CheckHeader(node, path);
    unlink(path.c_str());
    for (record_storage* node : nodes) FreeRecordStorage(node);
    return 0;
}
