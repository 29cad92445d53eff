/*
 * Builds a record whose claimed lengths are written unchecked against the text that follows, and
 * cuts records short.
 */
#include "tests/support/short_record_bytes.h"

namespace shortbytes {

namespace {

void Word(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

Bytes IdName(uint16_t claimed, const uint16_t (&lengths)[6], const std::string& texts, uint16_t signature) {
    Bytes out;
    Word(out, signature);
    Word(out, claimed);
    for (uint16_t length : lengths) Word(out, length);
    // The texts therefore start at offset 26, after 4 header bytes and 12 length bytes.
    out.insert(out.end(), 10, 0);
    out.insert(out.end(), texts.begin(), texts.end());
    return out;
}

Bytes Cut(const Bytes& record, size_t keep) {
    // Clamping keep makes an overlong request return the whole record.
    return Bytes(record.begin(), record.begin() + static_cast<long>(keep < record.size() ? keep : record.size()));
}

}  // namespace shortbytes
