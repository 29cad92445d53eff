// The HTML import of a large table against a small one, both inline pages
// imported through AppendHTML into blank items in the same run: 200 rows
// by 10 columns against 20 by 10. Ten times the cells should cost about
// ten times as much; a cell lookup that walked the table's records for
// every cell would make it a hundred. Target: the large table within 12
// times the small one (the median of the rounds).
#include <stdio.h>

#include <string>
#include <vector>

#include "bench/body_values.h"
#include "bench/page_import.h"
#include "bench/scratch_database.h"
#include "bench/verdict.h"
#include "core/status.h"
#include "platform/database.h"

namespace {

constexpr double kTarget = 12.0;
constexpr int kRounds = 5;
constexpr int kColumns = 10;

std::string TablePage(int rows) {
    std::string page = "<html><body><p>before</p><table border=\"1\">";
    for (int r = 0; r < rows; ++r) {
        page += "<tr>";
        for (int c = 0; c < kColumns; ++c) page += "<td>r" + std::to_string(r) + "c" + std::to_string(c) + "</td>";
        page += "</tr>";
    }
    return page + "</table><p>after</p></body></html>";
}

}  // namespace

int main() {
    ScratchDatabase database("table_import_bench");
    if (!database.Open()) {
        printf("the scratch database cannot be made\n");
        return 1;
    }
    const std::string small = TablePage(20);
    const std::string large = TablePage(200);
    std::vector<double> small_times, large_times;
    STATUS status = NOERROR;
    for (int round = 0; round < kRounds && status == NOERROR; ++round) {
        small_times.push_back(TimedPageImport(database.Handle(), small, &status));
        if (status == NOERROR) large_times.push_back(TimedPageImport(database.Handle(), large, &status));
    }
    if (status != NOERROR) {
        printf("table import: an import failed with %u  NOT met\n", static_cast<unsigned>(status));
        return 1;
    }
    const double s = Median(small_times);
    const double l = Median(large_times);
    const double ratio = s > 0 ? l / s : 0;
    printf("HTML table import, median of %d rounds: 200 x %d cells %.1f ms, 20 x %d cells %.1f ms, ratio %.2f "
           "(target <= %.1f)  %s\n",
           kRounds, kColumns, l * 1000, kColumns, s * 1000, ratio, kTarget, AtMost(ratio, kTarget));
    return 0;
}
