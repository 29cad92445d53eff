// The time HTML Tidy alone takes over a page, quietly: the floor an import's
// parse is measured against.
#ifndef BENCH_BARE_PARSE_H
#define BENCH_BARE_PARSE_H

#include <tidy/tidy.h>

#include <string>

#include "bench/body_values.h"

namespace bare_parse {

inline Bool TIDY_CALL Silence(TidyDoc, TidyReportLevel, uint, uint, ctmbstr) { return no; }

inline double BareParse(const std::string& page) {
    const Clock::time_point start = Clock::now();
    TidyDoc doc = tidyCreate();
    tidySetReportFilter(doc, Silence);
    tidyParseString(doc, page.c_str());
    tidyRelease(doc);
    return Seconds(start);
}

}  // namespace bare_parse

#endif
