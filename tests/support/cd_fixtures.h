// Canonical CD records and their expected native forms, packed from the
// record layouts by make_cd_fixtures.py (never by the codec itself).
#ifndef TESTS_SUPPORT_CD_FIXTURES_H
#define TESTS_SUPPORT_CD_FIXTURES_H

#include <stddef.h>
#include <stdint.h>

enum class CdFixtureForm { Byte, Word, Long };

struct CdFixture {
    const char* name;
    uint16_t signature;
    CdFixtureForm form;
    const unsigned char* canonical;
    uint32_t canonicalLength;
    const unsigned char* native;
    uint32_t nativeLength;
};

extern const CdFixture kCdFixtures[];
extern const size_t kCdFixtureCount;

#endif
