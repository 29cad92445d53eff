// The whole HTML file import (AppendImportFile into a blank Body: read,
// parsed and repaired, walked, written out) against libtidy's bare
// tidyParseString of the same bytes (default options, report silenced),
// both measured in the same run: in guest instructions under the insncount
// plugin (see bench/insn_count.h), else in wall time. Pages: the fixed-seed
// pages of bench/html_pages.h (100 KB and 2 MB, and 100 paragraphs each
// naming a face of its own), a table of 200 rows by 10 cells, and pages
// installed on the machine, looked for at run time (the nettle manual, a
// table-heavy reference page, a page of npm's documentation, Python's
// policy manual, libxslt's reference page); one that is missing is named as
// such. Any further page is
// taken by its path. Target: each import within 2 times the bare parse.
//
// A page whose records pass the item's 65,535 is refused with 3116: the
// bench shows what was spent before the refusal, instructions and the
// heap's high-water mark above what was live before the import.
//
// With --dump DIR every imported note's items (name, flags, value bytes)
// are written to DIR/<page>.items, so that two builds can be compared.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bare_parse.h"
#include "bench/heap_meter.h"
#include "bench/html_pages.h"
#include "bench/insn_count.h"
#include "bench/scratch_database.h"
#include "bench/verdict.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "platform/database.h"
#include "platform/status.h"

namespace {

constexpr double kTarget = 2.0;

using bare_parse::BareParse;
using bare_parse::ReadFile;

std::string TablePage(int rows, int columns) {
    std::string page = "<html><body><p>before</p><table border=\"1\">";
    for (int r = 0; r < rows; ++r) {
        page += "<tr>";
        for (int c = 0; c < columns; ++c) page += "<td>r" + std::to_string(r) + "c" + std::to_string(c) + "</td>";
        page += "</tr>";
    }
    return page + "</table><p>after</p></body></html>";
}

// A page installed on the machine: the first of its places that exists.
struct RealPage {
    const char* label;
    std::vector<const char*> places;
};

const RealPage kRealPages[] = {
    {"the nettle manual", {"/usr/share/doc/nettle-dev/nettle.html", "/usr/share/doc/nettle-doc/nettle.html"}},
    {"a table-heavy reference page (libtasn1, gtk-doc)",
     {"/usr/share/gtk-doc/html/libtasn1/libtasn1-libtasn1.html", "/usr/share/doc/libtasn1-doc/libtasn1.html"}},
    {"a page of npm's documentation",
     {"/usr/lib/node_modules/npm/docs/output/using-npm/config.html",
      "/usr/share/nodejs/npm/docs/output/using-npm/config.html"}},
    {"Python's policy manual", {"/usr/share/doc/python3/python-policy.html"}},
    {"libxslt's reference page", {"/usr/share/doc/libxslt1-dev/html/xslt.html"}},
};

struct ItemDump {
    FILE* file;
};

STATUS DumpItem(WORD /*spare*/, WORD flags, char* name, WORD nameLength, void* value, DWORD length,
                void* parameter) {
    FILE* file = static_cast<ItemDump*>(parameter)->file;
    fprintf(file, "%.*s flags=%u length=%lu\n", static_cast<int>(nameLength), name, static_cast<unsigned>(flags),
            static_cast<unsigned long>(length));
    fwrite(value, 1, length, file);
    fputc('\n', file);
    return NOERROR;
}

struct Outcome {
    double cost = 0;
    STATUS status = NOERROR;
    size_t heap_rise = 0;  // the high-water mark above the bytes live before
};

// One import of the file into a new note's blank Body, measured around the
// AppendImportFile call alone; the note's items dumped when asked.
Outcome Import(CostMeter& meter, DBHANDLE db, const std::string& path, const std::string& dump) {
    Outcome outcome;
    NOTEHANDLE note = NULLHANDLE;
    outcome.status = NSFNoteCreate(db, &note);
    if (outcome.status != NOERROR) return outcome;
    {
        LSXLsiSession session;
        TarvoRTItem item(&session);
        outcome.status = item.CreateBackend(note, "Body", 1);
        TarvoRTChunk* chunk = outcome.status == NOERROR ? item.DefineChunk("Everything") : nullptr;
        if (chunk) {
            const size_t live = HeapLiveBytes();
            HeapResetPeak();
            outcome.cost = meter.Measure(
                [&] {
                    outcome.status =
                        chunk->AppendImportFile(const_cast<char*>(path.c_str()), const_cast<char*>("Tarvo.htm"));
                },
                1);
            outcome.heap_rise = HeapPeakBytes() - live;
            delete chunk;
        } else if (outcome.status == NOERROR) {
            outcome.status = STATUS_BAD_ARGUMENT;
        }
    }
    if (!dump.empty()) {
        ItemDump target{fopen(dump.c_str(), "wb")};
        if (target.file) {
            NSFItemScan(note, DumpItem, &target);
            fclose(target.file);
        }
    }
    NSFNoteClose(note);
    return outcome;
}

std::string Slug(const std::string& label) {
    std::string slug;
    for (char c : label) slug += (isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return slug;
}

void Run(CostMeter& meter, DBHANDLE db, const std::string& label, const std::string& path,
         const std::string& dumpDirectory) {
    std::string page;
    if (!ReadFile(path.c_str(), &page)) {
        printf("%s: %s cannot be read  NOT met\n", label.c_str(), path.c_str());
        return;
    }
    const double bare = meter.Measure([&] { BareParse(page); });
    // The import is timed over rounds of its own when timing.
    const int rounds = meter.CountsInstructions() ? 1 : 3;
    std::vector<double> costs;
    Outcome outcome;
    for (int round = 0; round < rounds; ++round) {
        const std::string dump = dumpDirectory.empty() || round ? "" : dumpDirectory + "/" + Slug(label) + ".items";
        outcome = Import(meter, db, path, dump);
        costs.push_back(outcome.cost);
    }
    outcome.cost = Median(costs);
    const double ratio = bare > 0 ? outcome.cost / bare : 0;
    printf("%s (%zu bytes): import %s, bare parse %s, ratio %.2f (target <= %.1f)  %s\n", label.c_str(),
           page.size(), meter.Format(outcome.cost).c_str(), meter.Format(bare).c_str(), ratio, kTarget,
           AtMost(ratio, kTarget));
    if (outcome.status == ERR_ITEM_TOO_BIG)
        printf("    refused with %u (more records than an item holds) after %s, the heap at most %.1f MB above "
               "what was live before\n",
               static_cast<unsigned>(outcome.status), meter.Format(outcome.cost).c_str(),
               outcome.heap_rise / 1048576.0);
    else if (outcome.status != NOERROR)
        printf("    the import failed with %u\n", static_cast<unsigned>(outcome.status));
    else
        printf("    the heap at most %.1f MB above what was live before\n", outcome.heap_rise / 1048576.0);
}

std::string WritePage(const std::string& directory, const char* name, const std::string& page) {
    const std::string path = directory + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return path;
    fwrite(page.data(), 1, page.size(), file);
    fclose(file);
    return path;
}

bool Exists(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dumpDirectory;
    std::vector<std::string> given;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--dump" && i + 1 < argc)
            dumpDirectory = argv[++i];
        else
            given.push_back(argv[i]);
    }
    ScratchDatabase database("import_cost_bench");
    if (!database.Open()) {
        printf("the scratch database cannot be made\n");
        return 1;
    }
    CostMeter meter;
    printf("HTML file import into a blank item against libtidy's bare parse of the same page\n");
    meter.PrintMode();
    const std::string& directory = database.Directory();
    // What the first import or parse of a process sets up once is left out.
    {
        const std::string warm = WritePage(directory, "warm.htm", html_pages::Page(4 * 1024, 9));
        std::string page;
        ReadFile(warm.c_str(), &page);
        BareParse(page);
        Import(meter, database.Handle(), warm, "");
    }
    if (!given.empty()) {
        for (const std::string& path : given) Run(meter, database.Handle(), path, path, dumpDirectory);
        return 0;
    }
    Run(meter, database.Handle(), "bench page 100 KB",
        WritePage(directory, "page100k.htm", html_pages::Page(100 * 1024, 1)), dumpDirectory);
    Run(meter, database.Handle(), "bench page 2 MB",
        WritePage(directory, "page2m.htm", html_pages::Page(2 * 1024 * 1024, 3)), dumpDirectory);
    Run(meter, database.Handle(), "table page 200 x 10 cells",
        WritePage(directory, "table.htm", TablePage(200, 10)), dumpDirectory);
    Run(meter, database.Handle(), "face page, 100 paragraphs of a face each",
        WritePage(directory, "faces.htm", html_pages::FacePage(100, true)), dumpDirectory);
    for (const RealPage& real : kRealPages) {
        const char* found = nullptr;
        for (const char* place : real.places)
            if (!found && Exists(place)) found = place;
        if (!found) {
            printf("%s: not installed here (looked for", real.label);
            for (const char* place : real.places) printf(" %s", place);
            printf(")  NOT measured\n");
            continue;
        }
        Run(meter, database.Handle(), std::string(real.label) + ", " + found, found, dumpDirectory);
    }
    return 0;
}
