// The HTML import's parse set-up (byte source, libtidy with its repair and
// clean-up, the Word 2000 notes, the copy into the import's tree and the
// pass slots) against libtidy's bare tidyParseString of the same bytes, with
// default options and the report silenced, timed in the same run. Pages are
// made from a fixed seed (100 KB, 500 KB, 2 MB and a 500 KB Word 2000
// page); any further page is taken by its path. Target: the set-up within
// 1.5 times the bare parse (the median of the rounds).
#include <stdio.h>
#include <stdlib.h>
#include <tidy/tidy.h>

#include <random>
#include <string>
#include <vector>

#include "bench/body_values.h"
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

const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "theta", "kappa",
                              "lambda", "sigma", "omega", "caf\xC3\xA9", "\xC3\xBC" "ber", "na\xC3\xAFve",
                              "\xE6\xBC\xA2\xE5\xAD\x97", "stra\xC3\x9F" "e", "&eacute;t&eacute;", "a&amp;b"};

std::string Words(std::mt19937& random, int count) {
    std::string out;
    for (int i = 0; i < count; i++) {
        if (i) out += random() % 9 == 0 ? "&nbsp;" : " ";
        out += kWords[random() % (sizeof kWords / sizeof kWords[0])];
    }
    return out;
}

std::string InlineRun(std::mt19937& random) {
    switch (random() % 6) {
        case 0: return "<b>" + Words(random, 2) + "</b>";
        case 1: return "<i>" + Words(random, 3) + "</i>";
        case 2: return "<a href=\"page" + std::to_string(random() % 100) + ".html\">" + Words(random, 2) + "</a>";
        case 3: return "<span class=\"note\">" + Words(random, 2) + "</span>";
        case 4: return "<font color=\"#336699\">" + Words(random, 2) + "</font>";
        default: return Words(random, 4);
    }
}

std::string Page(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string page =
        "<html><head><title>Report</title><meta name=\"content-type\" content=\"text/html; charset=utf-8\">"
        "<style type=\"text/css\">body {font-family: Arial} p.note {color: #333} td {padding: 2px}</style>"
        "</head><body>\n";
    while (page.size() < size) {
        page += "<h2>" + Words(random, 3) + "</h2>\n";
        for (int p = 0; p < 4; p++) {
            page += "<p>";
            for (int r = 0; r < 6; r++) page += InlineRun(random) + " ";
            page += "</p>\n";
        }
        page += "<ul>";
        for (int i = 0; i < 4; i++) page += "<li>" + InlineRun(random) + "</li>";
        page += "</ul>\n<table border=\"1\">";
        for (int r = 0; r < 3; r++) {
            page += "<tr>";
            for (int c = 0; c < 3; c++) page += "<td>" + Words(random, 2) + "</td>";
            page += "</tr>";
        }
        page += "</table>\n";
    }
    return page + "</body></html>\n";
}

std::string WordPage(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string page =
        "<html xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
        "xmlns:w=\"urn:schemas-microsoft-com:office:word\" xmlns=\"http://www.w3.org/TR/REC-html40\">\n<head>"
        "<meta name=Generator content=\"Microsoft Word 9\"><title>Memo</title>\n<style>\n<!--\n"
        "p.MsoNormal, li.MsoNormal {margin:0in; font-size:12.0pt;}\n-->\n</style></head>\n"
        "<body lang=EN-US style='tab-interval:.5in'><div class=Section1>\n";
    while (page.size() < size) {
        page += "<p class=MsoNormal style='margin-bottom:6.0pt'><span lang=DE style='font-size:10.0pt'>" +
                Words(random, 8) + "<o:p></o:p></span></p>\n";
        page += "<p class=MsoNormal style='margin-left:.5in;text-indent:-.25in;mso-list:l0 level1 lfo1'>"
                "<![if !supportLists]><span style='font-family:Symbol'>*<span style='font:7.0pt \"Times New "
                "Roman\"'>&nbsp;&nbsp; </span></span><![endif]>" +
                Words(random, 5) + "<o:p></o:p></p>\n";
        page += "<p class=MsoBodyText><b><span style='color:navy'>" + Words(random, 3) + "</span></b>" +
                Words(random, 6) + "</p>\n";
    }
    return page + "</div></body></html>\n";
}

Bool TIDY_CALL Silence(TidyDoc, TidyReportLevel, uint, uint, ctmbstr) { return no; }

double BareParse(const std::string& page) {
    const Clock::time_point start = Clock::now();
    TidyDoc doc = tidyCreate();
    tidySetReportFilter(doc, Silence);
    tidyParseString(doc, page.c_str());
    tidyRelease(doc);
    return Seconds(start);
}

double SetUp(const std::string& page, html_import_context* context, STATUS* status) {
    const Clock::time_point start = Clock::now();
    *status = LoadAndParseHTMLInline(page.c_str(), static_cast<DWORD>(page.size()), "indent", context);
    FreeParsedHTML(context);
    return Seconds(start);
}

void Run(const std::string& name, const std::string& page, html_import_context* context) {
    std::vector<double> ours, bare, measure, parse, clean, copy;
    STATUS status = NOERROR;
    for (int round = 0; round < kRounds; round++) {
        bare.push_back(BareParse(page));
        ResetParseSwitchesForTests();
        ours.push_back(SetUp(page, context, &status));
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
    printf("    of which: measuring %.1f ms, libtidy's parse %.1f ms, its clean-up %.1f ms, copy and passes %.1f ms\n",
           Median(measure) * 1000, Median(parse) * 1000, Median(clean) * 1000, Median(copy) * 1000);
}

bool ReadFile(const char* path, std::string* out) {
    FILE* file = fopen(path, "rb");
    if (!file) return false;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) out->append(buffer, got);
    fclose(file);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    LSXLsiSession session;
    html_import_context* context = static_cast<html_import_context*>(calloc(1, sizeof(html_import_context)));
    if (!context) return 1;
    context->session = &session;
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
        Run("page 100 KB", Page(100 * 1024, 1), context);
        Run("page 500 KB", Page(500 * 1024, 2), context);
        Run("page 2 MB", Page(2 * 1024 * 1024, 3), context);
        Run("Word 2000 page 500 KB", WordPage(500 * 1024, 4), context);
    }
    if (context->doclink_text) TarvoDeallocatePtr(&session, context->doclink_text);
    free(context);
    return 0;
}
