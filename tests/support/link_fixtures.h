// Record sequences the link, pop-up, section, layer and image map builders
// must leave in the output, packed from the record layouts by
// make_link_fixtures.py (never by the builders).
#ifndef TESTS_SUPPORT_LINK_FIXTURES_H
#define TESTS_SUPPORT_LINK_FIXTURES_H

#include "tests/support/builder_fixtures.h"

// Null for a name the script does not write.
const BuilderSequence* FindLinkSequence(const char* name);

#endif
