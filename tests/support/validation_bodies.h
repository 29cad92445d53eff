// The rendering's validation items in one list: each validation test of
// tests/render takes the bodies of its own group, and the HTML import's
// round trip takes them all.
#ifndef TESTS_SUPPORT_VALIDATION_BODIES_H
#define TESTS_SUPPORT_VALIDATION_BODIES_H

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

#include "tests/support/cd_bytes.h"

namespace validationbodies {

// Groups, one per validation test.
extern const char kParagraphs[];
extern const char kHotspots[];
extern const char kLayersLinks[];
extern const char kGraphics[];
extern const char kSectionBars[];
extern const char kTabbedTables[];
extern const char kTables[];

struct body {
    const char* group;
    std::string name;
    std::vector<cdbytes::Bytes> records;
    int columns = 0;          // tables: columns of the first table
    int rows = 0;             // tables: its written rows
    bool altUnderWai = true;  // graphics: every img carries alt under WAICompliant=Yes
};

// Every body, in group order.
const std::vector<body>& All();
// The bodies of one group, in their order.
std::vector<body> Group(const char* group);
// The body of the group with the name (a test failure and an empty body
// when there is none).
const body& Named(const char* group, const std::string& name);

// The note, view and replica ids of the doc links body; a note that renders
// it keeps a $Links entry naming the replica and view.
extern const std::array<uint32_t, 2> kLinkReplica;
extern const std::array<uint32_t, 4> kLinkView;
extern const std::array<uint32_t, 4> kLinkNote;

// A canonical picture group: GRAPHIC, IMAGEHEADER, one segment of the
// image, then the records after it.
std::vector<cdbytes::Bytes> Picture(const cdbytes::Bytes& image, uint16_t type, uint16_t width, uint16_t height,
                                    const std::vector<cdbytes::Bytes>& after = {});

// A section in the records: its BEGIN, hotspot, bar (with the header
// record when asked), a title colour, two paragraphs of body and the ends.
void AddSection(std::vector<cdbytes::Bytes>* out, uint32_t flags, const std::string& title, bool header);

}  // namespace validationbodies

#endif
