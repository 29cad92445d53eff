/*
 * Looks up a named sequence and has SequenceRecords turn it into records.
 */
#include "tests/support/builder_records.h"
#include "tests/support/field_fixtures.h"

std::vector<std::vector<unsigned char>> FieldRecords(const char* name) {
    return SequenceRecords(FindFieldSequence(name), name);
}
