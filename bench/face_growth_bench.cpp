// What a page's font faces cost the HTML import as they grow towards the
// item's 247: pages of N paragraphs, each a font element with a face of its
// own, against pages of N such paragraphs that all name one face, imported
// as memory text into blank items in the same run (guest instructions under
// the insncount plugin, see bench/insn_count.h, else wall time). The cost
// of a face is the difference divided by N. Each new face must cost about
// as much as the first ones: target, the cost of a face at 247 faces
// within 1.2 times its cost at 25.
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "bench/bare_parse.h"
#include "bench/html_pages.h"
#include "bench/insn_count.h"
#include "bench/page_import.h"
#include "bench/scratch_database.h"
#include "bench/verdict.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "platform/database.h"

namespace {

constexpr double kTarget = 1.2;
const int kFaceCounts[] = {25, 100, 200, 247};
constexpr WORD kFontTableHeader = 6;
constexpr WORD kFaceEntry = 34;

using html_pages::FacePage;

// The faces the note's $Fonts holds, from its length; -1 without one.
long FacesHeld(NOTEHANDLE note) {
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    if (NSFItemInfo(note, "$Fonts", 6, &item, &type, &value, &length) != NOERROR) return -1;
    return length >= 2u + kFontTableHeader ? static_cast<long>((length - 2 - kFontTableHeader) / kFaceEntry) : 0;
}

// One import of the page into a new note's Body, measured around the
// AppendHTML call alone.
double Import(CostMeter& meter, DBHANDLE db, const std::string& page, STATUS* status, long* faces) {
    return MeasuredPageImport(
        db, page, status, [&](const std::function<void()>& run) { return meter.Measure(run, 1); },
        [&](NOTEHANDLE note) { *faces = FacesHeld(note); });
}

// Timing: the median of rounds; counting: one run.
double Cost(CostMeter& meter, DBHANDLE db, const std::string& page, STATUS* status, long* faces) {
    std::vector<double> costs;
    const int rounds = meter.CountsInstructions() ? 1 : 5;
    for (int round = 0; round < rounds && *status == NOERROR; ++round)
        costs.push_back(Import(meter, db, page, status, faces));
    return costs.empty() ? 0 : Median(costs);
}

}  // namespace

int main() {
    ScratchDatabase database("face_growth_bench");
    if (!database.Open()) {
        printf("the scratch database cannot be made\n");
        return 1;
    }
    CostMeter meter;
    printf("HTML import of pages of N font faces against pages naming one face N times\n");
    meter.PrintMode();
    STATUS status = NOERROR;
    long faces = 0;
    // What the first import of a process sets up once is left out.
    Import(meter, database.Handle(), FacePage(5, true), &status, &faces);
    std::vector<double> perFace;
    for (int count : kFaceCounts) {
        const std::string distinct = FacePage(count, true);
        const std::string same = FacePage(count, false);
        status = NOERROR;
        long distinctFaces = 0, sameFaces = 0;
        const double many = Cost(meter, database.Handle(), distinct, &status, &distinctFaces);
        const double one = status == NOERROR ? Cost(meter, database.Handle(), same, &status, &sameFaces) : 0;
        if (status != NOERROR) {
            printf("%d faces: an import failed with %u  NOT met\n", count, static_cast<unsigned>(status));
            return 1;
        }
        const double bare = meter.Measure([&] { bare_parse::BareParse(distinct); });
        const double face = (many - one) / count;
        perFace.push_back(face);
        printf("%3d faces (%zu bytes, $Fonts holds %ld and %ld): import %s, with one face %s, per face %s; "
               "import %.1f times the bare parse (%s)\n",
               count, distinct.size(), distinctFaces, sameFaces, meter.Format(many).c_str(),
               meter.Format(one).c_str(), meter.Format(face).c_str(), bare > 0 ? many / bare : 0,
               meter.Format(bare).c_str());
    }
    const double ratio = perFace.front() > 0 ? perFace.back() / perFace.front() : 0;
    printf("cost of a face at %d faces against at %d: ratio %.2f (target <= %.1f)  %s\n", kFaceCounts[3],
           kFaceCounts[0], ratio, kTarget, AtMost(ratio, kTarget));
    return 0;
}
