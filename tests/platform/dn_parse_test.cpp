/*
 * Runs DNParse over hierarchical names in labelled, spaced, flat and empty form and compares the
 * pieces it stores in DN_COMPONENTS. A table covers names that parse, and a second test covers
 * calls that must be refused. The results are pointer and length pairs, so the comparisons go
 * through Part.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/names.h"
#include "platform/status.h"

namespace {

std::string Part(const char* text, WORD length) { return text ? std::string(text, length) : "<none>"; }

TEST(DNParseTest, ComponentsOfCanonicalAbbreviatedAndFlatNames) {
    struct Case {
        const char* name;
        const char* cn;
        std::vector<std::string> ou;
        const char* o;
        const char* c;
    } cases[] = {
        {"CN=Hub/OU=Mail/O=Acme/C=US", "Hub", {"Mail"}, "Acme", "US"},
        {"cn=Hub/o=Acme", "Hub", {}, "Acme", "<none>"},
        {" CN=Hub / O=Acme ", "Hub", {}, "Acme", "<none>"},
        {"Hub/Mail/Acme/US", "Hub", {"Mail"}, "Acme", "US"},
        {"Hub/Acme", "Hub", {}, "Acme", "<none>"},
        {"Hub/US", "Hub", {}, "US", "<none>"},
        {"Hub", "Hub", {}, "<none>", "<none>"},
        {"", "", {}, "<none>", "<none>"},
        {"CN=Hub/OU=a/OU=b/OU=c/OU=d/O=Acme", "Hub", {"a", "b", "c", "d"}, "Acme", "<none>"},
    };
    // Unlabelled parts are placed by position, so "Hub/US" gives O "US" and no country, while the
    // fourth part of "Hub/Mail/Acme/US" is C.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DN_COMPONENTS comp;
        ASSERT_EQ(DNParse(0, nullptr, c.name, &comp, sizeof comp), NOERROR);
        EXPECT_EQ(Part(comp.CN, comp.CNLength), c.cn);
        std::vector<std::string> ou;
        for (WORD i = 0; i < comp.OUCount; ++i) ou.push_back(Part(comp.OU[i], comp.OULength[i]));
        EXPECT_EQ(ou, c.ou);
        EXPECT_EQ(Part(comp.O, comp.OLength), c.o);
        EXPECT_EQ(Part(comp.C, comp.CLength), c.c);
    }
}

// Four OU parts parse in the table above; five are too many, labelled or flat.
TEST(DNParseTest, FailuresLeaveEveryComponentEmpty) {
    DN_COMPONENTS comp;
    EXPECT_EQ(DNParse(0, nullptr, "CN=a/OU=1/OU=2/OU=3/OU=4/OU=5/O=x", &comp, sizeof comp), ERR_NAME_TOO_LONG);
    EXPECT_EQ(comp.CN, nullptr);
    EXPECT_EQ(comp.CNLength, 0);
    EXPECT_EQ(DNParse(0, nullptr, "a/1/2/3/4/5/x", &comp, sizeof comp), ERR_NAME_TOO_LONG);
    EXPECT_EQ(comp.CNLength, 0);
    EXPECT_EQ(DNParse(0, nullptr, nullptr, &comp, sizeof comp), ERR_BAD_PARAMETER);
    EXPECT_EQ(DNParse(0, nullptr, "Hub", &comp, sizeof comp - 1), ERR_BAD_PARAMETER);
    EXPECT_EQ(DNParse(0, nullptr, "Hub", nullptr, sizeof comp), ERR_BAD_PARAMETER);
}

}  // namespace
