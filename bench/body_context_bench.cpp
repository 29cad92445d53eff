// Load and save of a rich text item of 50,000 records (and of 5,000, for
// growth), in records per second, against splitting the same values into
// records and copying each into its own heap block without conversion, in
// the same run; a plain memcpy of the same bytes is shown for reference.
// The two sizes are timed in alternating rounds and each ratio is the median
// of the ratios within the rounds.
#include <stdlib.h>
#include <unistd.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/verdict.h"
#include "bench/body_values.h"
#include "bench/scratch_database.h"
#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "platform/database.h"
#include "platform/memory.h"

namespace {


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

// One item of the benchmark: its note, its values and the bytes they hold.
class Subject {
public:
    Subject(DBHANDLE db, int records) : records_(records) {
        ok_ = NSFNoteCreate(db, &note_) == NOERROR;
        for (const Bytes& value : MakeBodyValues(records, false)) {
            ok_ = ok_ && NSFItemAppend(note_, 0, "Body", 4, TYPE_COMPOSITE, value.data(),
                                       static_cast<DWORD>(value.size())) == NOERROR;
            all_.insert(all_.end(), value.begin(), value.end());
        }
        target_.resize(all_.size());
        blocks_.reserve(records);
        item_ = new TarvoRTItem(&session_);
    }
    ~Subject() {
        delete item_;
        if (note_) NSFNoteClose(note_);
    }
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    bool ok() const { return ok_; }
    int records() const { return records_; }

    // Seconds for a load of Body and a save of it as Copy, repeated times.
    double LoadSave(int times) {
        auto start = Clock::now();
        for (int i = 0; i < times && ok_; ++i) {
            NSFItemDelete(note_, "Copy", 4);
            body_context* context = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, note_, "Body");
            ok_ = context && context->status == NOERROR && context->last_record &&
                  context->last_record->count == records_;
            if (ok_) {
                context->item_name = "Copy";
                ok_ = SaveBodyItems(context, item_) == NOERROR;
            }
            DeleteBodyContext(&session_, context);
        }
        return Seconds(start);
    }
    // Seconds for the baseline, repeated times.
    double Baseline(int times) {
        auto start = Clock::now();
        for (int i = 0; i < times; ++i)
            ok_ = ok_ && SplitAndCopy(note_, blocks_) == static_cast<size_t>(records_);
        return Seconds(start);
    }
    double Copy(int times) {
        auto start = Clock::now();
        for (int i = 0; i < times; ++i) memcpy(target_.data(), all_.data(), all_.size());
        double t = Seconds(start);
        ok_ = ok_ && target_[all_.size() / 2] == all_[all_.size() / 2];
        return t;
    }

private:
    int records_;
    bool ok_ = false;
    NOTEHANDLE note_ = NULLHANDLE;
    Bytes all_;
    Bytes target_;
    std::vector<unsigned char*> blocks_;
    LSXLsiSession session_;
    TarvoRTItem* item_ = nullptr;
};

// Per round, seconds for one pass of each.
struct Round {
    double load_save;
    double baseline;
    double copy;
};

void Report(const char* label, int records, const std::vector<Round>& rounds) {
    std::vector<double> loadSave, baseline, copy;
    for (const Round& r : rounds) {
        loadSave.push_back(r.load_save);
        baseline.push_back(r.baseline);
        copy.push_back(r.copy);
    }
    double l = Median(loadSave), b = Median(baseline), c = Median(copy);
    std::printf("%s (%d records), medians of %zu rounds:\n", label, records, rounds.size());
    std::printf("  load + save:             %9.2f ms  %10.0f records/s\n", l * 1000, records / l);
    std::printf("  baseline split + copy:   %9.2f ms  %10.0f records/s\n", b * 1000, records / b);
    std::printf("  memcpy of the same bytes:%9.3f ms  (reference)\n", c * 1000);
}

}  // namespace

int main() {
    ScratchDatabase scratch("body_bench");
    if (!scratch.Open()) return 1;
    const DBHANDLE db = scratch.Handle();

    // The sizes alternate round by round, which goes first alternating too,
    // so that a slow stretch of the machine falls on both. The small item
    // runs ten times per timing, as long as one run of the large one, so
    // that both are timed over windows of the same length.
    const int kRounds = 21, kSmallRepeats = 10;
    std::vector<Round> small, large;
    std::vector<double> growth, againstBaseline;
    bool ok;
    {
        Subject smallItem(db, 5000), largeItem(db, 50000);
        ok = smallItem.ok() && largeItem.ok();
        for (int round = 0; round < kRounds && ok; ++round) {
            Round s{}, l{};
            for (int half = 0; half < 2; ++half) {
                if ((round + half) % 2 == 0) {
                    s.load_save = smallItem.LoadSave(kSmallRepeats) / kSmallRepeats;
                    s.baseline = smallItem.Baseline(kSmallRepeats) / kSmallRepeats;
                    s.copy = smallItem.Copy(kSmallRepeats) / kSmallRepeats;
                } else {
                    l.load_save = largeItem.LoadSave(1);
                    l.baseline = largeItem.Baseline(1);
                    l.copy = largeItem.Copy(1);
                }
            }
            ok = smallItem.ok() && largeItem.ok();
            small.push_back(s);
            large.push_back(l);
            growth.push_back(l.load_save / s.load_save);
            againstBaseline.push_back(l.load_save / l.baseline);
        }
    }
    scratch.Close();
    if (!ok) {
        std::fprintf(stderr, "body_context_bench: a step failed\n");
        return 1;
    }
    Report("small item", 5000, small);
    Report("large item", 50000, large);
    // Each ratio is taken within a round, then the median over the rounds.
    double ratio = Median(againstBaseline);
    double grown = Median(growth);
    std::printf("load + save against baseline: %.2fx  (target: within 5x)   %s\n", ratio,
                AtMost(ratio, 5.0));
    std::printf("growth 50,000 against 5,000:  %.2fx  (target: within 12x)  %s\n", grown,
                AtMost(grown, 12.0));
    std::printf("  growth over the rounds: %.2fx to %.2fx\n", *std::min_element(growth.begin(), growth.end()),
                *std::max_element(growth.begin(), growth.end()));
    return 0;
}
