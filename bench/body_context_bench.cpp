// Load and save of a rich text item of 50,000 records (and of 5,000, for
// growth), in records per second, against splitting the same values into
// records and copying each into its own heap block without conversion, in
// the same run; a plain memcpy of the same bytes is shown for reference.
#include <stdlib.h>
#include <unistd.h>
#include <string.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "platform/database.h"
#include "platform/memory.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

const DWORD kValueLimit = 49022;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void PutWord(Bytes& out, unsigned value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

// A typical mix: paragraphs of a reference, a few text runs and a break,
// with a definition now and then. Canonical, padded, split into values.
std::vector<Bytes> MakeValues(int records) {
    std::vector<Bytes> values(1);
    for (int i = 0; i < records; ++i) {
        Bytes record;
        switch (i % 8) {
            case 0:
                if (i % 400 == 0) {
                    PutWord(record, 0xFF82);
                    PutWord(record, 70);
                    PutWord(record, 1 + i / 400 % 50);
                    record.resize(70, 0);
                } else {
                    record = {0x83, 4, 1, 0};
                }
                break;
            case 7:
                record = {0x81, 2};
                break;
            default: {
                size_t text = 5 + (i * 7) % 41;
                PutWord(record, 0xFF85);
                PutWord(record, static_cast<unsigned>(8 + text));
                record.insert(record.end(), {1, 0, 0, 10});
                for (size_t c = 0; c < text; ++c) record.push_back(static_cast<unsigned char>('a' + c % 26));
                break;
            }
        }
        if (record.size() & 1) record.push_back(0);
        if (values.back().size() + record.size() > kValueLimit) values.emplace_back();
        values.back().insert(values.back().end(), record.begin(), record.end());
    }
    return values;
}

// Every record of every value of Body in its own heap block, unconverted.
size_t SplitAndCopy(NOTEHANDLE note, std::vector<unsigned char*>& blocks) {
    BLOCKID item, value;
    DWORD length = 0;
    STATUS status = NSFItemInfo(note, "Body", 4, &item, nullptr, &value, &length);
    while (status == NOERROR) {
        const unsigned char* data = static_cast<const unsigned char*>(OSLockBlock(value));
        DWORD at = 2;
        while (at + 2 <= length) {
            DWORD size;
            if (data[at + 1] == 0xFF)
                size = data[at + 2] | (data[at + 3] << 8);
            else if (data[at + 1] == 0)
                size = data[at + 2] | (data[at + 3] << 8) | (data[at + 4] << 16) | (DWORD(data[at + 5]) << 24);
            else
                size = data[at + 1];
            if (size == 0 || at + size > length) break;
            unsigned char* block = new unsigned char[size];
            memcpy(block, data + at, size);
            blocks.push_back(block);
            at += size + (size & 1);
        }
        OSUnlockBlock(value);
        BLOCKID previous = item;
        status = NSFItemInfoNext(note, previous, "Body", 4, &item, nullptr, &value, &length);
    }
    size_t count = blocks.size();
    for (unsigned char* block : blocks) delete[] block;
    blocks.clear();
    return count;
}

struct Figures {
    double load_save;  // seconds per round, best of the rounds
    double baseline;
    double copy;
    size_t records;
};

bool Measure(DBHANDLE db, int records, int rounds, Figures* out) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteCreate(db, &note) != NOERROR) return false;
    std::vector<Bytes> values = MakeValues(records);
    Bytes all;
    for (const Bytes& value : values) {
        if (NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())) != NOERROR)
            return false;
        all.insert(all.end(), value.begin(), value.end());
    }
    LSXLsiSession session;
    TarvoRTItem* item = new TarvoRTItem(&session);
    *out = Figures{1e30, 1e30, 1e30, 0};
    std::vector<unsigned char*> blocks;
    blocks.reserve(records);
    Bytes target(all.size());
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        NSFItemDelete(note, "Copy", 4);
        auto start = Clock::now();
        body_context* context = StoreItemsAndRecords(item, 0, 0, nullptr, 0, 0, note, "Body");
        ok = context && context->status == NOERROR && context->last_record &&
             context->last_record->count == records;
        if (ok) {
            context->item_name = "Copy";
            ok = SaveBodyItems(context, item) == NOERROR;
        }
        DeleteBodyContext(&session, context);
        double t = Seconds(start);
        if (t < out->load_save) out->load_save = t;

        start = Clock::now();
        out->records = SplitAndCopy(note, blocks);
        t = Seconds(start);
        if (t < out->baseline) out->baseline = t;

        start = Clock::now();
        memcpy(target.data(), all.data(), all.size());
        t = Seconds(start);
        if (t < out->copy) out->copy = t;
        if (target[all.size() / 2] != all[all.size() / 2]) ok = false;
    }
    ok = ok && out->records == static_cast<size_t>(records);
    delete item;
    NSFNoteClose(note);
    return ok;
}

void Report(const char* label, const Figures& f) {
    std::printf("%s (%zu records):\n", label, f.records);
    std::printf("  load + save:             %9.2f ms  %10.0f records/s\n", f.load_save * 1000, f.records / f.load_save);
    std::printf("  baseline split + copy:   %9.2f ms  %10.0f records/s\n", f.baseline * 1000, f.records / f.baseline);
    std::printf("  memcpy of the same bytes:%9.3f ms  (reference)\n", f.copy * 1000);
}

}  // namespace

int main() {
    char templ[] = "/tmp/body_bench_XXXXXX";
    if (!mkdtemp(templ)) return 1;
    std::string dir = templ;
    setenv("NOTES_DATA", dir.c_str(), 1);
    DBHANDLE db = NULLHANDLE;
    if (NSFDbCreate("bench.nsf", 0, TRUE) != NOERROR || NSFDbOpen("bench.nsf", &db) != NOERROR) return 1;

    // The same number of rounds for both sizes: a best of more rounds would
    // flatter the small item and inflate the growth.
    Figures large, small;
    bool ok = Measure(db, 5000, 20, &small) && Measure(db, 50000, 20, &large);
    NSFDbClose(db);
    NSFDbDelete("bench.nsf");
    rmdir(dir.c_str());
    if (!ok) {
        std::fprintf(stderr, "body_context_bench: a step failed\n");
        return 1;
    }
    Report("small item", small);
    Report("large item", large);
    double ratio = large.load_save / large.baseline;
    double growth = large.load_save / small.load_save;
    std::printf("load + save against baseline: %.2fx  (target: within 5x)   %s\n", ratio,
                ratio <= 5.0 ? "met" : "NOT met");
    std::printf("growth 50,000 against 5,000:  %.2fx  (target: within 12x)  %s\n", growth,
                growth <= 12.0 ? "met" : "NOT met");
    return 0;
}
