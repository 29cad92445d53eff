// What the HTML import benchmarks share: the time HTML Tidy alone takes over
// a page, quietly (the floor an import's parse is measured against), and a
// page read whole from a file.
#ifndef BENCH_BARE_PARSE_H
#define BENCH_BARE_PARSE_H

#include <stdio.h>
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

// Appends the file's bytes to *out; false when it cannot be opened.
inline bool ReadFile(const char* path, std::string* out) {
    FILE* file = fopen(path, "rb");
    if (!file) return false;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) out->append(buffer, got);
    fclose(file);
    return true;
}

}  // namespace bare_parse

#endif
