// The whole import of an HTML file into a blank item (AppendImportFile with
// an ".htm" type: the bytes read, parsed and repaired, the tree walked, the
// records written to the item) against libtidy's bare tidyParseString of
// the same bytes, with default options and the report silenced, timed in
// the same run. The page is the one bench/make_import_page.py makes (at
// least 200 KB: headings, paragraphs, lists, inline styles, a style sheet,
// tables and links), or any page given by its path. Target: the import
// within 2 times the bare parse (the median of the rounds).
#include <stdio.h>
#include <stdlib.h>
#include <tidy/tidy.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bare_parse.h"
#include "bench/body_values.h"
#include "bench/scratch_database.h"
#include "bench/verdict.h"
#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "htmlimport/parse_interface.h"
#include "platform/database.h"

namespace {

constexpr double kTarget = 2.0;
constexpr int kRounds = 5;

// The parse and the walk, each timed through the drivers' interface; the
// rest of an import is its set-up and the write-out.
html_parse_entries real_entries;
double parse_seconds = 0;
double walk_seconds = 0;

STATUS TimedParse(const char* path, const char* options, html_import_context* context) {
    const Clock::time_point start = Clock::now();
    const STATUS status = real_entries.parse_file(path, options, context);
    parse_seconds += Seconds(start);
    return status;
}

void TimedWalk(chunk_process_state* state, html_import_context* context, html_node* node, WORD depth) {
    const Clock::time_point start = Clock::now();
    real_entries.walk(state, context, node, depth);
    walk_seconds += Seconds(start);
}

void TimeParts() {
    real_entries = html_parse_entry_points;
    html_parse_entry_points.parse_file = TimedParse;
    html_parse_entry_points.walk = TimedWalk;
}

using bare_parse::BareParse;
using bare_parse::ReadFile;

// One import into a new note's blank Body: its seconds, with the status and
// the number of records the item then holds.
double Import(DBHANDLE db, const char* path, STATUS* status, size_t* records) {
    NOTEHANDLE note = NULLHANDLE;
    *status = NSFNoteCreate(db, &note);
    if (*status != NOERROR) return 0;
    LSXLsiSession session;
    TarvoRTItem item(&session);
    *status = item.CreateBackend(note, "Body", 1);
    TarvoRTChunk* chunk = *status == NOERROR ? item.DefineChunk("Everything") : nullptr;
    double seconds = 0;
    if (chunk) {
        const Clock::time_point start = Clock::now();
        *status = chunk->AppendImportFile(const_cast<char*>(path), const_cast<char*>("Tarvo.htm"));
        seconds = Seconds(start);
        body_context* loaded = StoreItemsAndRecords(&item, 0, 0, nullptr, 0, 0, note, "Body");
        *records = 0;
        for (record_storage* node = loaded ? loaded->records : nullptr; node; node = node->next) ++*records;
        if (loaded) DeleteBodyContext(&session, loaded);
        delete chunk;
    } else if (*status == NOERROR) {
        *status = STATUS_BAD_ARGUMENT;
    }
    NSFNoteClose(note);
    return seconds;
}

void Run(DBHANDLE db, const char* path) {
    std::string page;
    if (!ReadFile(path, &page)) {
        printf("%s: cannot be read  NOT met\n", path);
        return;
    }
    std::vector<double> ours, bare, parse, walk, rest;
    STATUS status = NOERROR;
    size_t records = 0;
    for (int round = 0; round < kRounds && status == NOERROR; round++) {
        bare.push_back(BareParse(page));
        parse_seconds = walk_seconds = 0;
        ours.push_back(Import(db, path, &status, &records));
        parse.push_back(parse_seconds);
        walk.push_back(walk_seconds);
        rest.push_back(ours.back() - parse_seconds - walk_seconds);
    }
    if (status != NOERROR) {
        printf("%s (%zu bytes): the import failed with %u  NOT met\n", path, page.size(),
               static_cast<unsigned>(status));
        return;
    }
    const double median_ours = Median(ours);
    const double median_bare = Median(bare);
    const double ratio = median_bare > 0 ? median_ours / median_bare : 0;
    printf("%s (%zu bytes, %zu records): file import %.1f ms, bare tidyParseString %.1f ms, ratio %.2f "
           "(target <= %.1f)  %s\n",
           path, page.size(), records, median_ours * 1000, median_bare * 1000, ratio, kTarget,
           AtMost(ratio, kTarget));
    printf("    of which: parse set-up %.1f ms, tree walk %.1f ms, the rest (set-up, write-out) %.1f ms\n",
           Median(parse) * 1000, Median(walk) * 1000, Median(rest) * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    ScratchDatabase database("html_file_import_bench");
    if (!database.Open()) {
        printf("the scratch database cannot be made\n");
        return 1;
    }
    TimeParts();
    printf("HTML file import into a blank item against libtidy's bare parse, median of %d rounds\n", kRounds);
    if (argc > 1) {
        for (int i = 1; i < argc; i++) Run(database.Handle(), argv[i]);
        return 0;
    }
    const std::string page = database.Directory() + "/page.htm";
    // Tables and links are imported now: the page holds them.
    const std::string command = "python3 " DOVRA_SOURCE_DIR "/bench/make_import_page.py " + page + " --tables-links";
    if (system(command.c_str()) != 0) {
        printf("bench/make_import_page.py did not run  NOT met\n");
        return 1;
    }
    Run(database.Handle(), page.c_str());
    unlink(page.c_str());
    return 0;
}
