// The five field records SetupFieldData must leave in the field buffers,
// stored field records for GenerateField, and the record sequences it must
// leave in the output, packed from the record layouts by
// make_field_fixtures.py (never by the builders).
#ifndef TESTS_SUPPORT_FIELD_FIXTURES_H
#define TESTS_SUPPORT_FIELD_FIXTURES_H

#include <vector>

#include "tests/support/builder_fixtures.h"

// Null for a name the script does not write.
const BuilderSequence* FindFieldSequence(const char* name);

// The sequence's records, one vector each; a test failure and no records
// for a name the script does not write.
std::vector<std::vector<unsigned char>> FieldRecords(const char* name);

#endif
