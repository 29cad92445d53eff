// Table records before and after a property string is applied, records for
// the writers and link-data records, packed from the record layouts by
// make_table_fixtures.py (never by the library's builders).
#ifndef TESTS_SUPPORT_TABLE_FIXTURES_H
#define TESTS_SUPPORT_TABLE_FIXTURES_H

#include <stddef.h>
#include <stdint.h>

struct TableApplyFixture {
    const char* name;
    uint16_t signature;
    const unsigned char* before;
    uint32_t beforeLength;
    const char* properties;
    int initial;
    uint32_t capacity;
    uint16_t status;
    const unsigned char* after;
    uint32_t afterLength;
};

struct TableRecordFixture {
    const char* name;
    const unsigned char* bytes;
    uint32_t length;
};

extern const TableApplyFixture kTableApplyFixtures[];
extern const size_t kTableApplyFixtureCount;
extern const TableRecordFixture kTableRecordFixtures[];
extern const size_t kTableRecordFixtureCount;

#endif
