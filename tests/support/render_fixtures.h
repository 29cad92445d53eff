// Items for the rendering tests, written record by record, with the markup
// each renders to as a fragment in HTML 4.01 and XHTML 1.0 and as plain
// text. The fuzz target's seed corpus holds the same items.
#ifndef TESTS_SUPPORT_RENDER_FIXTURES_H
#define TESTS_SUPPORT_RENDER_FIXTURES_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/cd_bytes.h"

struct render_fixture {
    const char* name;
    std::vector<cdbytes::Bytes> records;
    std::vector<std::pair<uint8_t, std::string>> faces;  // the item's font table additions
    uint32_t options1;                                   // beyond Generation=Fragment
    std::string html;
    std::string xhtml;
    std::string plain;
};

const std::vector<render_fixture>& RenderFixtures();

// The characters of the item's TEXT records (line break marks left out),
// as LMBCS.
std::string FixtureText(const render_fixture& fixture);

// Expects the render fuzz target's seed of this name (blanks and commas
// made "_") to hold the records, each padded as a stored value holds it;
// with DOVRA_WRITE_CORPUS set in the environment the seed is written first.
void ExpectRenderSeed(const std::string& name, const std::vector<cdbytes::Bytes>& records);

#endif
