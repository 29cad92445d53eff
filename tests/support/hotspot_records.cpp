/*
 * Hands the lookup's result, null included, to SequenceRecords along with the name.
 */
#include "tests/support/builder_records.h"
#include "tests/support/hotspot_fixtures.h"

std::vector<std::vector<unsigned char>> HotspotRecords(const char* name) {
    return SequenceRecords(FindHotspotSequence(name), name);
}
