#include "tests/support/builder_records.h"

#include <gtest/gtest.h>

#include "tests/support/builder_fixtures.h"

std::vector<std::vector<unsigned char>> BuilderRecords(const char* name) {
    std::vector<std::vector<unsigned char>> records;
    const BuilderSequence* sequence = FindBuilderSequence(name);
    if (!sequence) {
        ADD_FAILURE() << "no fixture " << name;
        return records;
    }
    const unsigned char* at = sequence->bytes;
    for (unsigned i = 0; i < sequence->count; ++i) {
        records.emplace_back(at, at + sequence->lengths[i]);
        at += sequence->lengths[i];
    }
    return records;
}
