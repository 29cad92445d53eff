// Records whose own length words claim more than the bytes they have, or
// that stop inside their fixed part, written byte by byte from the record
// layouts for the readers' length checks.
#ifndef TESTS_SUPPORT_SHORT_RECORD_BYTES_H
#define TESTS_SUPPORT_SHORT_RECORD_BYTES_H

#include <stdint.h>

#include <string>
#include <vector>

namespace shortbytes {

using Bytes = std::vector<uint8_t>;

// ID/NAME (0xFF7A, or 0xFF7B for a cell): word header claiming `claimed`
// bytes, the six text lengths (ID, class, style, title, extra, name), 10
// reserved bytes, then `texts` as given. Nothing is padded.
Bytes IdName(uint16_t claimed, const uint16_t (&lengths)[6], const std::string& texts,
             uint16_t signature = 0xFF7A);

// The first `keep` bytes of a record (a record cut inside its fixed part).
Bytes Cut(const Bytes& record, size_t keep);

}  // namespace shortbytes

#endif
