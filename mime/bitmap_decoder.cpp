// Run-coded bitmap segments expanded within the caller's buffer.
#include "mime/bitmap_decoder.h"

#include <stdio.h>
#include <string.h>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/file_output.h"

namespace {

// Size of one table entry: it divides the table's bytes into entries and scales an index to a byte
// offset.
constexpr DWORD kPatternEntrySize = 3;
constexpr DWORD kFileSizeField = 1726;
constexpr DWORD kHeaderWord16 = 128;

struct pattern_table {
    const BYTE* entries = nullptr;
    DWORD count = 0;
};

// Returns a view into the record's own data, so the table is usable only while the record list is
// held. A pattern record without data is passed over, but the first one with data ends the search,
// even if it is too short and leaves count at 0.
pattern_table FindPatternTable(const record_storage* first) {
    pattern_table table;
    for (const record_storage* node = first; node && node->signature != SIG_CD_TEXT; node = node->next) {
        if (node->signature != SIG_CD_PATTERNTABLE || !node->data) continue;
        if (node->length > sizeof(CDPATTERNTABLE)) {
            table.entries = node->data + sizeof(CDPATTERNTABLE);
            // Whole entries only: 10 bytes after the struct give 3 entries and the last byte is
            // ignored.
            table.count = (node->length - sizeof(CDPATTERNTABLE)) / kPatternEntrySize;
        }
        break;
    }
    return table;
}

void Say(const char* text) { SendToMessageHandler(text); }

// Expands one segment's codes at *out; false at the first code that cannot
// be expanded within the data, the buffer or the table.
bool ExpandSegment(const BYTE* data, DWORD dataSize, WORD segmentNumber, const pattern_table& table, BYTE* buffer,
                   DWORD bufferSize, DWORD* out) {
    char text[160];
    DWORD i = 0;
    while (i < dataSize) {
        BYTE code = data[i];
        DWORD used, length;
        int value = -1;  // -1: copy the bytes that follow
        // The top two bits choose the form. C5 FF writes FF five times; 81 2C 00 has a 14-bit
        // length, 1 * 256 + 44, and writes 300 zeros; a 01 form has the same length but its third
        // byte is a pattern index; 03 is followed by three bytes to copy.
        switch (code >> 6) {
        case 3:
            used = 2;
            length = code & 0x3F;
            if (i + used <= dataSize) value = data[i + 1];
            break;
        case 2:
        case 1:
            used = 3;
            length = i + 1 < dataSize ? ((code & 0x3F) << 8 | data[i + 1]) : 0;
            // Leaves value at -1 without reading past the data; the check after the switch then
            // reports the short code.
            if (i + used > dataSize) break;
            value = data[i + 2];
            if (code >> 6 == 1) {
                // With no table, count is 0, so every pattern code ends here.
                if (static_cast<DWORD>(value) >= table.count) {
                    snprintf(text, sizeof text, "%d%d) Len is %u, char is in pattern table offset %d (limit %d)",
                             segmentNumber, static_cast<int>(i), static_cast<unsigned>(length), value,
                             static_cast<int>(table.count));
                    Say(text);
                    return false;
                }
                // Only the first byte of the entry becomes the fill: index 2 reads entries[6].
                value = table.entries[kPatternEntrySize * static_cast<DWORD>(value)];
            }
            break;
        default:
            length = code & 0x3F;
            used = 1 + length;
            break;
        }
        if (i + used > dataSize) {
            snprintf(text, sizeof text, "i is %d, but DataSize is %d", static_cast<int>(i), static_cast<int>(dataSize));
            Say(text);
            return false;
        }
        // The subtraction cannot wrap: the caller starts *out no higher than bufferSize, and it
        // grows only by lengths that passed this test.
        if (length > bufferSize - *out) return false;
        if (value < 0)
            memcpy(buffer + *out, data + i + 1, length);
        else
            memset(buffer + *out, value, length);
        *out += length;
        i += used;
    }
    return true;
}

}  // namespace

extern "C" {

STATUS GenerateGraphicFileFromCDRecords2(BYTE* buffer, DWORD bufferSize, const char* path, record_storage* first) {
    if (!buffer || bufferSize < BITMAP_WORK_OFFSET || !path || !*path || !first ||
        first->signature != SIG_CD_BITMAPHEADER || !first->next || first->next->signature != SIG_CD_BITMAPSEGMENT)
        return STATUS_BAD_ARGUMENT;
    pattern_table table = FindPatternTable(first);
    DWORD out = BITMAP_WORK_OFFSET;
    WORD segmentNumber = 0;
    // The first record of another kind ends the bitmap. The write position carries over from one
    // segment to the next, so their bytes lie end to end.
    for (const record_storage* node = first->next; node && node->signature == SIG_CD_BITMAPSEGMENT;
         node = node->next, ++segmentNumber) {
        if (!node->data || node->length < sizeof(CDBITMAPSEGMENT)) return STATUS_INTERRUPTED;
        CDBITMAPSEGMENT segment;
        // Copied out because a byte pointer promises no alignment for the struct.
        memcpy(&segment, node->data, sizeof segment);
        // The length test above must come first, or this subtraction could wrap and let a large
        // DataSize through.
        if (segment.DataSize > node->length - sizeof segment) return STATUS_INTERRUPTED;
        if (!ExpandSegment(node->data + sizeof segment, segment.DataSize, segmentNumber, table, buffer, bufferSize,
                           &out))
            return STATUS_INTERRUPTED;
    }
    char text[80];
    snprintf(text, sizeof text, "Total length of unencoded data is %ld", static_cast<long>(out - BITMAP_WORK_OFFSET));
    Say(text);

    BYTE header[BITMAP_FILE_HEADER_SIZE] = {'B', 'M'};
    memcpy(header + 4, &kFileSizeField, sizeof kFileSizeField);
    memcpy(header + 16, &kHeaderWord16, sizeof kHeaderWord16);
    FileOutput file;
    // The file is opened only after every segment has expanded, so a bad segment leaves the path
    // untouched.
    if (!file.Open(path) || !file.Write(header, sizeof header) ||
        !file.Write(buffer + BITMAP_WORK_OFFSET, out - BITMAP_WORK_OFFSET))
        return STATUS_BAD_ARGUMENT;
    return file.Finish() ? STATUS(NOERROR) : STATUS(STATUS_BAD_ARGUMENT);
}

}  // extern "C"
