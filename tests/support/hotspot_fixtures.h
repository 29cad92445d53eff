// Record sequences the hotspot builders must leave in the output, and the
// default file icon, packed from the record layouts by
// make_hotspot_fixtures.py (never by the builders).
#ifndef TESTS_SUPPORT_HOTSPOT_FIXTURES_H
#define TESTS_SUPPORT_HOTSPOT_FIXTURES_H

#include <vector>

#include "tests/support/builder_fixtures.h"

extern const unsigned char kHotspotIcon[180];

// Null for a name the script does not write.
const BuilderSequence* FindHotspotSequence(const char* name);

// The sequence's records, one vector each; a test failure and no records
// for a name the script does not write.
std::vector<std::vector<unsigned char>> HotspotRecords(const char* name);

#endif
