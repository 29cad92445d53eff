// Record sequences the builders must leave in the output, packed from the
// record layouts by make_builder_fixtures.py (never by the builders).
#ifndef TESTS_SUPPORT_BUILDER_FIXTURES_H
#define TESTS_SUPPORT_BUILDER_FIXTURES_H

struct BuilderSequence {
    const char* name;
    const unsigned char* bytes;  // the records back to back
    const unsigned* lengths;
    unsigned count;
};

// Null for a name the script does not write.
const BuilderSequence* FindBuilderSequence(const char* name);

#endif
