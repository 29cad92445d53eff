// The HTML import's parse set-up (byte source, libtidy with its repair and
// clean-up, the Word 2000 notes, the copy into the import's tree and the
// pass slots) against libtidy's bare tidyParseString of the same bytes, with
// default options and the report silenced, timed in the same run. Pages are
// made from a fixed seed (100 KB, 500 KB, 2 MB and a 500 KB Word 2000
// page); any further page is taken by its path. The system's passes run in
// the set-up as in an import, and their share is shown. Target: the set-up within
// 1.5 times the bare parse (the median of the rounds).
#include <stdio.h>
#include <stdlib.h>
#include <tidy/tidy.h>

#include <string>
#include <vector>

#include "bench/bare_parse.h"
#include "bench/body_values.h"
#include "bench/html_pages.h"
#include "bench/verdict.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "htmlimport/import_context.h"
#include "htmlimport/parse_interface.h"
#include "htmlimport/parse_setup.h"
#include "htmlimport/parse_switches.h"

namespace {

constexpr double kTarget = 1.5;
constexpr int kRounds = 5;

// The passes of the set-up, each timed.
html_parse_passes real_passes;
double passes_seconds = 0;
template <html_tree_pass html_parse_passes::*slot>
STATUS Timed(html_import_context* context, html_node* root, html_source_kind kind) {
    const Clock::time_point start = Clock::now();
    const STATUS status = (real_passes.*slot)(context, root, kind);
    passes_seconds += Seconds(start);
    return status;
}

void TimePasses() {
    real_passes = html_parse_pass_slots;
    html_parse_pass_slots = {Timed<&html_parse_passes::nested_div_p>,   Timed<&html_parse_passes::word2000_rules>,
                             Timed<&html_parse_passes::clean_tgroup>,   Timed<&html_parse_passes::strip_trailing_br>,
                             Timed<&html_parse_passes::clean_row_span>, Timed<&html_parse_passes::clean_form_and_input>,
                             Timed<&html_parse_passes::space_after_span>};
}

using bare_parse::BareParse;
using bare_parse::ReadFile;

double SetUp(const std::string& page, html_import_context* context, STATUS* status) {
    const Clock::time_point start = Clock::now();
    *status = LoadAndParseHTMLInline(page.c_str(), static_cast<DWORD>(page.size()), "indent", context);
    FreeParsedHTML(context);
    return Seconds(start);
}

void Run(const std::string& name, const std::string& page, html_import_context* context) {
    std::vector<double> ours, bare, measure, parse, clean, copy, passes;
    STATUS status = NOERROR;
    for (int round = 0; round < kRounds; round++) {
        bare.push_back(BareParse(page));
        ResetParseSwitchesForTests();
        passes_seconds = 0;
        ours.push_back(SetUp(page, context, &status));
        passes.push_back(passes_seconds);
        if (status != NOERROR) break;
        const html_parse_trace& trace = LastParseTrace();
        measure.push_back(trace.measure_seconds);
        parse.push_back(trace.parse_seconds);
        clean.push_back(trace.clean_seconds);
        copy.push_back(trace.copy_seconds);
    }
    if (status != NOERROR) {
        printf("%s (%zu bytes): the set-up refused it with %u  NOT met\n", name.c_str(), page.size(),
               static_cast<unsigned>(status));
        return;
    }
    const double median_ours = Median(ours);
    const double median_bare = Median(bare);
    const double ratio = median_bare > 0 ? median_ours / median_bare : 0;
    printf("%s (%zu bytes): set-up %.1f ms, bare tidyParseString %.1f ms, ratio %.2f (target <= %.1f)  %s\n",
           name.c_str(), page.size(), median_ours * 1000, median_bare * 1000, ratio, kTarget,
           AtMost(ratio, kTarget));
    printf("    of which: measuring %.1f ms, libtidy's parse %.1f ms, its clean-up %.1f ms, copy and passes %.1f ms"
           " (the system's passes %.1f ms)\n",
           Median(measure) * 1000, Median(parse) * 1000, Median(clean) * 1000, Median(copy) * 1000,
           Median(passes) * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    LSXLsiSession session;
    html_import_context* context = static_cast<html_import_context*>(calloc(1, sizeof(html_import_context)));
    if (!context) return 1;
    context->session = &session;
    TimePasses();
    printf("HTML parse set-up against libtidy's bare parse, median of %d rounds\n", kRounds);
    if (argc > 1) {
        for (int i = 1; i < argc; i++) {
            std::string page;
            if (!ReadFile(argv[i], &page)) {
                printf("%s: cannot be read\n", argv[i]);
                continue;
            }
            Run(argv[i], page, context);
        }
    } else {
        Run("page 100 KB", html_pages::Page(100 * 1024, 1), context);
        Run("page 500 KB", html_pages::Page(500 * 1024, 2), context);
        Run("page 2 MB", html_pages::Page(2 * 1024 * 1024, 3), context);
        Run("Word 2000 page 500 KB", html_pages::WordPage(500 * 1024, 4), context);
    }
    if (context->doclink_text) TarvoDeallocatePtr(&session, context->doclink_text);
    free(context);
    return 0;
}
