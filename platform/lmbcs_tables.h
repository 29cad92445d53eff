// Character tables of the LMBCS groups and the letter folding table used by
// collation and case mapping. Entries of 0 are positions with no character.
#ifndef PLATFORM_LMBCS_TABLES_H
#define PLATFORM_LMBCS_TABLES_H

#include <cstddef>
#include <cstdint>

namespace lmbcs_tables {

extern const uint16_t kCp850High[128];
extern const uint16_t kGroup01[256];
extern const uint16_t kGroup02[256];
extern const uint16_t kGroup03High[128];
extern const uint16_t kGroup04High[128];
extern const uint16_t kGroup05High[128];
extern const uint16_t kGroup06[256];
extern const uint16_t kGroup08High[128];

// Bytes first..last after the group byte and lead (0 in the one-byte group
// 0x0B; the group byte itself for a doubled group) stand for code, code + 1,
// and so on.
struct PrivateUseRun {
    uint8_t group;
    uint8_t lead;
    uint8_t first;
    uint8_t last;
    uint16_t code;
};

extern const PrivateUseRun kPrivateUse[];
extern const size_t kPrivateUseSize;

struct FoldEntry {
    uint16_t code;
    uint16_t lower;   // simple lower case (the code itself when none)
    uint16_t base;    // lower-case letter without its accents
    uint16_t accent;  // first combining accent, 0 when none
};

// Sorted by code.
extern const FoldEntry kFoldTable[];
extern const size_t kFoldTableSize;

}  // namespace lmbcs_tables

#endif
