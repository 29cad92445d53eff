// Growth of the HTML import (memory text into a blank item) along the
// three sizes a text's look depends on, each pair timed in the same run:
// the nesting depth of styled text (2,000 styled spans at depth 10 and at
// depth 900: the same work, so the ratio should stay near 1), the
// attributes of one element (300 and 3,000) and the distinct faces a page
// names (200 and 2,000, through font elements and through font-family; the
// item's face table is full after 247), each ten times larger: linear
// growth gives about 10. libtidy's own bare parse of the attribute pages is
// timed beside them: it compares each attribute with those before it, so
// its ratio is a floor for the import's. Target: depth ratio at most 2, the
// others at most 15 per 10 times, or libtidy's own ratio where that is more
// (the median of the rounds).
#include <stdio.h>

#include <string>
#include <vector>

#include "bench/bare_parse.h"
#include "bench/body_values.h"
#include "bench/page_import.h"
#include "bench/scratch_database.h"
#include "bench/verdict.h"
#include "core/status.h"
#include "platform/database.h"

namespace {

constexpr int kRounds = 3;
constexpr double kDepthTarget = 2.0;
constexpr double kGrowthTarget = 15.0;

// 2,000 spans with a style of their own inside depth nested divisions.
std::string DeepPage(int depth, int spans) {
    std::string page = "<html><body>";
    for (int i = 0; i < depth; i++) page += "<div>";
    for (int i = 0; i < spans; i++)
        page += "<span style=\"color: #336699; font-weight: bold\">t" + std::to_string(i) + "</span> ";
    for (int i = 0; i < depth; i++) page += "</div>";
    return page + "</body></html>";
}

// One paragraph with that many attributes around a few styled texts.
std::string AttributePage(int attributes) {
    std::string page = "<html><body><p";
    for (int i = 0; i < attributes; i++) page += " data-a" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
    page += " style=\"color: red\">";
    for (int i = 0; i < 20; i++) page += "<b>bold</b> plain ";
    return page + "</p></body></html>";
}

// That many distinct faces, each named once by a font element or a style.
std::string FacePage(int faces, bool fontElements) {
    std::string page = "<html><body><p>";
    for (int i = 0; i < faces; i++) {
        const std::string name = "Face" + std::to_string(i);
        page += fontElements ? "<font face=\"" + name + "\">x</font> "
                             : "<span style=\"font-family: " + name + "\">x</span> ";
    }
    return page + "</p></body></html>";
}

// The two pages timed alternately: the median of each and their ratio;
// with bare, libtidy's bare parse of each too.
void Pair(DBHANDLE db, const char* what, const std::string& small, const std::string& large, double target,
          const char* expected, bool bare = false) {
    std::vector<double> a, b, bare_a, bare_b;
    STATUS status = NOERROR;
    for (int round = 0; round < kRounds && status == NOERROR; round++) {
        a.push_back(TimedPageImport(db, small, &status));
        if (status == NOERROR) b.push_back(TimedPageImport(db, large, &status));
        if (bare) {
            bare_a.push_back(bare_parse::BareParse(small));
            bare_b.push_back(bare_parse::BareParse(large));
        }
    }
    if (status != NOERROR) {
        printf("%s: the import failed with %u  NOT met\n", what, static_cast<unsigned>(status));
        return;
    }
    const double small_seconds = Median(a);
    const double large_seconds = Median(b);
    const double ratio = small_seconds > 0 ? large_seconds / small_seconds : 0;
    const double bare_ratio = bare && Median(bare_a) > 0 ? Median(bare_b) / Median(bare_a) : 0;
    if (bare_ratio > target) target = bare_ratio;
    printf("%s: %.1f ms against %.1f ms, ratio %.2f (%s; target <= %.1f)  %s\n", what, large_seconds * 1000,
           small_seconds * 1000, ratio, expected, target, AtMost(ratio, target));
    if (bare)
        printf("    libtidy's bare parse of the same pages: %.1f ms against %.1f ms, ratio %.2f\n",
               Median(bare_b) * 1000, Median(bare_a) * 1000, bare_ratio);
}

}  // namespace

int main() {
    ScratchDatabase database("text_look_growth_bench");
    if (!database.Open()) {
        printf("the scratch database cannot be made\n");
        return 1;
    }
    const DBHANDLE db = database.Handle();
    printf("HTML import growth with depth, attributes and faces, median of %d rounds\n", kRounds);
    Pair(db, "2,000 styled spans at depth 900 against depth 10", DeepPage(10, 2000), DeepPage(900, 2000),
         kDepthTarget, "the same texts: linear is 1");
    Pair(db, "3,000 attributes on one element against 300", AttributePage(300), AttributePage(3000),
         kGrowthTarget, "10 times the input: linear is 10", true);
    Pair(db, "2,000 font element faces against 200", FacePage(200, true), FacePage(2000, true), kGrowthTarget,
         "10 times the input: linear is 10");
    Pair(db, "2,000 font-family faces against 200", FacePage(200, false), FacePage(2000, false), kGrowthTarget,
         "10 times the input: linear is 10");
    return 0;
}
