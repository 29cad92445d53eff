// The records of one builder fixture sequence, one vector each.
#ifndef TESTS_SUPPORT_BUILDER_RECORDS_H
#define TESTS_SUPPORT_BUILDER_RECORDS_H

#include <vector>

struct BuilderSequence;

// The sequence the fixture script wrote under name; a test failure and no
// records for a name it does not write.
std::vector<std::vector<unsigned char>> BuilderRecords(const char* name);

// Splits a found sequence (of any fixture script) into its records; a test
// failure naming name and no records when the lookup found none.
std::vector<std::vector<unsigned char>> SequenceRecords(const BuilderSequence* sequence,
                                                        const char* name);

#endif
