// The text methods over an item of 50,000 TEXT records: ReplaceTextQuick
// with one occurrence every ten records, and HighlightText of the same word,
// each timed against a rewrite of the same item that changes nothing, in
// the same run. Each round stores the item afresh; each ratio is the median
// of the rounds' ratios.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/verdict.h"
#include "bench/body_values.h"
#include "bench/scratch_database.h"
#include "bench/stored_item.h"
#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "engine/process_chunk.h"
#include "platform/database.h"

namespace {

constexpr int kRecords = 50000;
constexpr int kRounds = 5;
constexpr double kTarget = 3.0;
constexpr size_t kValueMax = 49022;
// A rewriting action that asks nothing of the records it walks.
constexpr WORD kRewrite = 2389;

// Canonical TEXT records, one in ten holding the word, in values of at most
// kValueMax bytes.
std::vector<Bytes> Values() {
    std::vector<Bytes> values(1);
    for (int i = 0; i < kRecords; ++i) {
        // The highlighted word is rarer: each match adds four records, and
        // an item holds at most 65,535.
        const std::string text = i % 50 == 0 ? "some needle pin" : i % 10 == 0 ? "some needle text" : "plain text here";
        const Bytes record = bench::TextRecord(text);
        if (values.back().size() + record.size() > kValueMax) values.emplace_back();
        values.back().insert(values.back().end(), record.begin(), record.end());
    }
    return values;
}

class Subject {
public:
    explicit Subject(DBHANDLE db) : db_(db), values_(Values()) {}

    // Seconds for one call of run on a freshly stored item; negative when
    // something failed.
    template <typename Run>
    double Time(Run run) {
        StoredItem stored(db_, values_, "Everything");
        if (!stored.ok()) return -1;
        auto start = Clock::now();
        return run(stored.chunk(), stored.item()) == NOERROR ? Seconds(start) : -1;
    }

private:
    DBHANDLE db_;
    std::vector<Bytes> values_;
};

}  // namespace


int main() {
    ScratchDatabase scratch("dovra_bench");
    if (!scratch.Open()) return 1;
    const DBHANDLE db = scratch.Handle();
    Subject subject(db);
    std::vector<double> replace, highlight;
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
        const double none = subject.Time([](TarvoRTChunk* chunk, TarvoRTItem* item) {
            return ProcessChunk(chunk, item->note_handle, item->item_name, kRewrite, 0, 0, 0, 0, nullptr, nullptr, 0,
                                nullptr, nullptr);
        });
        const double replaced = subject.Time([](TarvoRTChunk* chunk, TarvoRTItem*) {
            return chunk->ReplaceTextQuick(const_cast<char*>("needle"), 6, const_cast<char*>("thread"), 6,
                                           const_cast<char*>("TEXT"));
        });
        const double highlighted = subject.Time(
            [](TarvoRTChunk* chunk, TarvoRTItem*) { return chunk->HighlightText(const_cast<char*>("pin"), 0); });
        ok = none > 0 && replaced > 0 && highlighted > 0;
        if (ok) {
            replace.push_back(replaced / none);
            highlight.push_back(highlighted / none);
        }
    }
    scratch.Close();
    if (!ok) {
        std::printf("text runs: an action failed\n");
        return 1;
    }
    const double r = Median(replace), h = Median(highlight);
    std::printf("text runs over %d records, against a rewrite that changes nothing:\n", kRecords);
    std::printf("  ReplaceTextQuick, one occurrence every ten records: %.2fx  (target: within %.0fx)  %s\n", r,
                kTarget, AtMost(r, kTarget));
    std::printf("  HighlightText, one occurrence every fifty records: %.2fx  (target: within %.0fx)  %s\n", h, kTarget,
                AtMost(h, kTarget));
    return 0;
}
