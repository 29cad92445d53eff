/*
 * Cuts a packed fixture sequence into one vector per record, with the separate lengths array as
 * the only guide to where each record ends.
 */
#include "tests/support/builder_records.h"

#include <gtest/gtest.h>

#include "tests/support/builder_fixtures.h"

std::vector<std::vector<unsigned char>> SequenceRecords(const BuilderSequence* sequence,
                                                        const char* name) {
    std::vector<std::vector<unsigned char>> records;
    if (!sequence) {
        ADD_FAILURE() << "no fixture " << name;
        return records;
    }
    const unsigned char* at = sequence->bytes;
    for (unsigned i = 0; i < sequence->count; ++i) {
        records.emplace_back(at, at + sequence->lengths[i]);
        // Lengths of 4 and 6 give the byte ranges 0 to 4 and 4 to 10.
        at += sequence->lengths[i];
    }
    return records;
}

std::vector<std::vector<unsigned char>> BuilderRecords(const char* name) {
    return SequenceRecords(FindBuilderSequence(name), name);
}
