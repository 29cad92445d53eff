/*
 * Builds fixed-size records and filler text for tests, and links copies of records into a list
 * like the one the code under test walks. The byte builders stand alone; their results can be
 * passed to RecordChain::Add, which keeps both bytes and nodes alive as long as the chain.
 */
#include "tests/support/emit_bytes.h"

#include "tests/support/cd_bytes.h"

namespace emitbytes {

using cdbytes::PutDword;
using cdbytes::PutWord;

Bytes Colour(uint8_t signature, uint16_t flags, uint8_t red, uint8_t green, uint8_t blue) {
    Bytes out{signature, 8};
    PutWord(out, flags);
    out.push_back(red);
    out.push_back(green);
    out.push_back(blue);
    out.push_back(0);
    return out;
}

Bytes TableCellData(uint8_t signature, uint32_t value1, uint32_t value2) {
    Bytes out{signature, 20};
    PutWord(out, 2);
    PutWord(out, 131);
    out.insert(out.end(), 6, 0);
    PutDword(out, value1);
    PutDword(out, value2);
    return out;
}

Bytes TabLabel(uint16_t flags, const std::string& label) {
    Bytes out;
    PutWord(out, 0xFFE3);
    PutWord(out, 140);
    size_t taken = label.size() < 127 ? label.size() : 127;
    out.insert(out.end(), label.begin(), label.begin() + taken);
    // With at most 127 label bytes after the 4-byte header, at least one zero always follows; a
    // 5-letter label gets 123.
    out.insert(out.end(), 132 - out.size(), 0);  // NUL and fill to byte 131
    out.insert(out.end(), 6, 0);
    PutWord(out, flags);
    return out;
}

std::string Letters(size_t count) {
    std::string text(count, 'a');
    for (size_t i = 0; i < count; ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}

record_storage* RecordChain::Add(uint16_t signature, const Bytes& record) {
    // Deques keep existing elements in place when appending at the end, so the data, next and prev
    // pointers of earlier nodes stay valid; a vector could move them.
    data_.push_back(record);
    nodes_.emplace_back();
    record_storage* node = &nodes_.back();
    *node = record_storage{};
    node->signature = signature;
    node->length = static_cast<DWORD>(record.size());
    node->count = static_cast<WORD>(nodes_.size());
    node->data = data_.back().data();
    if (nodes_.size() > 1) {
        record_storage* previous = &nodes_[nodes_.size() - 2];
        previous->next = node;
        node->prev = previous;
    }
    return node;
}

}  // namespace emitbytes
