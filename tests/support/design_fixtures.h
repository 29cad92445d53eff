// The $Info value of a new design element (one canonical CDDOCUMENT, after
// the value's type word), packed by make_design_fixtures.py from the record
// layout, never by the library's own writer.
#ifndef TESTS_SUPPORT_DESIGN_FIXTURES_H
#define TESTS_SUPPORT_DESIGN_FIXTURES_H

#include <stddef.h>

extern const unsigned char kDesignInfoDocument[];
extern const size_t kDesignInfoDocumentLength;

#endif
