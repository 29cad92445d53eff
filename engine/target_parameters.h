// The record signatures that open, continue and close each target type, as
// record matching reads them. Signatures are the record list's 16-bit words
// (core/body_context.h): a byte-length record by its low byte (0x81), a
// word-length record with 0xFF above it (0xFF85), a long record by its number
// (0x99). Empty slots of the lists hold 0, which no record has.
#ifndef ENGINE_TARGET_PARAMETERS_H
#define ENGINE_TARGET_PARAMETERS_H

#include "platform/types.h"

constexpr int TARGET_INITIATORS_MAX = 4;
constexpr int TARGET_BEGIN_CONSTRUCTS_MAX = 4;
// The BEGIN test reads the first three slots only; the hotspot rows keep
// 0xFF74 in the fourth, so a BEGIN naming 0xFF74 opens no hotspot target.
constexpr int TARGET_BEGIN_CONSTRUCTS_TESTED = 3;
constexpr int TARGET_DISCRIMINATORS_MAX = 4;
constexpr int TARGET_MASKS_MAX = 3;
constexpr int TARGET_TERMINATORS_MAX = 5;
constexpr int TARGET_MEMBERS_MAX = 7;

// One row: the description of one target type.
struct target_parameters {
    WORD target_type;
    // Records that can begin the target.
    WORD initiators[TARGET_INITIATORS_MAX];
    // Unless the step's relation is INSIDE, a BEGIN record (0xDD) begins the
    // target only when the construct it names is one of these.
    WORD begin_constructs[TARGET_BEGIN_CONSTRUCTS_MAX];
    // Byte offset in the initiating record of a one-byte index that gives the
    // occurrence number (index + 1); 0 when the occurrences are counted.
    WORD ordinal_offset;
    // A 16-bit field of the initiating record that must hold one of the
    // values; no test when the count is 0. The hotspot rows test the
    // hotspot type word at byte 4.
    WORD discriminator_offset;
    WORD discriminator_count;
    WORD discriminators[TARGET_DISCRIMINATORS_MAX];
    // Not begun when any mask shares a bit with the 32-bit field at the
    // offset; no test when the count is 0.
    DWORD exclusion_offset;
    WORD exclusion_count;
    DWORD exclusion_masks[TARGET_MASKS_MAX];
    // Begun only when some mask shares a bit with the 32-bit field at the
    // offset; no test when the count is 0. ActionHotspot requires 0x10 or
    // 0x100 in the hotspot flags this way.
    DWORD requirement_offset;
    WORD requirement_count;
    DWORD requirement_masks[TARGET_MASKS_MAX];
    // Texts compared, case ignored, with the beginning (opening) and the end
    // (closing) of a text record's characters; null when absent.
    const char* opening_marker;
    const char* second_opening_marker;
    const char* closing_marker;
    const char* second_closing_marker;
    // Records, or constructs named by an END record (0xDE), that close the
    // target.
    WORD terminators[TARGET_TERMINATORS_MAX];
    // Structural records of the target itself.
    WORD members[TARGET_MEMBERS_MAX];
    // The initiating record is the whole target.
    DWORD one_record;
    // The record that closes the target is not part of it.
    DWORD exclusive_end;
};

// One row per target type 1..37, row t-1 for type t; Everything has none.
extern const target_parameters target_parameter_table[];
extern const int target_parameter_table_rows;

// The row of the target type, or null for Everything and for types beyond
// the table.
const target_parameters* TargetParameters(WORD targetType);

// Whether signature is one of the count words of list (0 never is).
bool SignatureInList(WORD signature, const WORD* list, int count);

#endif
