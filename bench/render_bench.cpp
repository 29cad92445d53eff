// Rendering speed: an item of about 1 MB of mostly non-ASCII text (entity
// characters, numeric-reference characters that need the character sets,
// and the euro) rendered as HTML to ActOnText, in MB of output a second;
// beside it the speed of libtidy parsing the same output in the same run.
// The target: rendering is faster than that parse. Each figure is the
// median of the rounds.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/body_values.h"
#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "platform/database.h"

namespace {

constexpr int kRounds = 3;
constexpr size_t kItemBytes = 1 << 20;
constexpr size_t kValueMax = 49022;
constexpr double kTarget = 1.0;

void PutWord(Bytes& out, unsigned value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

// One paragraph's text: words of e-acute, the euro, a-macron (in no entity:
// a numeric reference through the character sets), alpha, and some ASCII.
Bytes ParagraphText() {
    const Bytes pieces[] = {
        {0x82, 0x82, 0x82, ' '},              // e-acute, in the table
        {0x14, 0x20, 0xAC, '5', ' '},         // euro
        {0x14, 0x01, 0x01, 0x14, 0x01, 0x01, ' '},  // a-macron, outside the table
        {0x02, 0xA4, 0x02, 0xA4, ' '},        // Alpha
        {'t', 'e', 'x', 't', ' '},
    };
    Bytes text;
    while (text.size() < 400)
        for (const Bytes& piece : pieces) text.insert(text.end(), piece.begin(), piece.end());
    return text;
}

std::vector<Bytes> Values() {
    const Bytes text = ParagraphText();
    std::vector<Bytes> values(1);
    size_t total = 0;
    while (total < kItemBytes) {
        Bytes record = {0x81, 2};  // PARAGRAPH
        PutWord(record, 0xFF85);
        PutWord(record, static_cast<unsigned>(8 + text.size()));
        PutWord(record, 0x0001);
        PutWord(record, 0x0A00);
        record.insert(record.end(), text.begin(), text.end());
        if (record.size() & 1) record.push_back(0);
        if (values.back().size() + record.size() > kValueMax) values.emplace_back();
        values.back().insert(values.back().end(), record.begin(), record.end());
        total += record.size();
    }
    return values;
}

std::string g_output;

WORD Collect(TarvoRTChunk*, char* text, WORD length) {
    g_output.append(text, length);
    return 0;
}

// libtidy, loaded at run time so that the library's build needs none.
struct Tidy {
    void* handle = nullptr;
    void* (*create)() = nullptr;
    int (*parse)(void*, const char*) = nullptr;
    void* (*error_file)(void*, const char*) = nullptr;
    void (*release)(void*) = nullptr;

    bool Load() {
        for (const char* name : {"libtidy.so", "libtidy.so.5deb1", "libtidy.so.5"}) {
            handle = dlopen(name, RTLD_NOW);
            if (handle) break;
        }
        if (!handle) return false;
        create = reinterpret_cast<void* (*)()>(dlsym(handle, "tidyCreate"));
        parse = reinterpret_cast<int (*)(void*, const char*)>(dlsym(handle, "tidyParseString"));
        error_file = reinterpret_cast<void* (*)(void*, const char*)>(dlsym(handle, "tidySetErrorFile"));
        release = reinterpret_cast<void (*)(void*)>(dlsym(handle, "tidyRelease"));
        return create && parse && error_file && release;
    }
    // Seconds for one parse, negative on failure.
    double Time(const std::string& text) {
        void* doc = create();
        if (!doc) return -1;
        error_file(doc, "/dev/null");
        const auto start = Clock::now();
        const int result = parse(doc, text.c_str());
        const double seconds = Seconds(start);
        release(doc);
        return result < 0 ? -1 : seconds;
    }
};

}  // namespace

int main() {
    char dir[] = "/tmp/dovra_bench_XXXXXX";
    if (!mkdtemp(dir)) return 1;
    setenv("NOTES_DATA", dir, 1);
    DBHANDLE db = NULLHANDLE;
    if (NSFDbCreate("bench.nsf", 0, TRUE) != NOERROR || NSFDbOpen("bench.nsf", &db) != NOERROR) return 1;
    Tidy tidy;
    const bool haveTidy = tidy.Load();
    const std::vector<Bytes> values = Values();
    std::vector<double> renderRates, tidyRates;
    size_t outputBytes = 0;
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
        NOTEHANDLE note = NULLHANDLE;
        ok = NSFNoteCreate(db, &note) == NOERROR;
        for (const Bytes& value : values)
            ok = ok && NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, value.data(),
                                     static_cast<DWORD>(value.size())) == NOERROR;
        LSXLsiSession session;
        TarvoRTItem* item = new TarvoRTItem(&session);
        ok = ok && item->ConnectBackend(note, "Body", 0) == NOERROR;
        TarvoRTChunk* chunk = ok ? item->DefineChunk(const_cast<char*>("Everything")) : nullptr;
        ok = chunk != nullptr;
        if (ok) {
            g_output.clear();
            const auto start = Clock::now();
            const char* tail = chunk->GenerateHTML(const_cast<char*>(""), const_cast<char*>("HTML"),
                                                   const_cast<char*>("OutputToEvent=Yes"), 0, Collect, nullptr);
            const double seconds = Seconds(start);
            ok = tail && chunk->last_error == 0;
            if (ok) {
                g_output.append(tail, session.return_text_length);
                outputBytes = g_output.size();
                renderRates.push_back(g_output.size() / 1e6 / seconds);
                if (haveTidy) {
                    const double parse = tidy.Time(g_output);
                    if (parse > 0) tidyRates.push_back(g_output.size() / 1e6 / parse);
                }
            }
        }
        delete chunk;
        delete item;
        NSFNoteClose(note);
    }
    NSFDbClose(db);
    NSFDbDelete("bench.nsf");
    rmdir(dir);
    if (!ok || renderRates.empty()) {
        std::printf("render: the rendering failed\n");
        return 1;
    }
    const double render = Median(renderRates);
    std::printf("render: %.0f KB item, %zu bytes of HTML out\n", kItemBytes / 1024.0, outputBytes);
    std::printf("  rendering: %.2f MB/s\n", render);
    if (tidyRates.empty()) {
        std::printf("  libtidy parse: not available (scripts/install-deps installs libtidy)\n");
        return 0;
    }
    const double parse = Median(tidyRates);
    const double ratio = render / parse;
    std::printf("  libtidy parse of the same output: %.2f MB/s\n", parse);
    std::printf("  rendering / parse: %.2fx  (target: above %.1fx)  %s\n", ratio, kTarget,
                ratio > kTarget ? "ok" : "SLOW");
    return 0;
}
