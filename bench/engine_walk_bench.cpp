// A rewriting chunk action whose definition matches nothing, over items of
// 50,000 and 5,000 records: the engine loads the item, walks every record,
// copies them all through the record sink and commits the result. Timed
// against loading and saving the same item in the same run, and the large
// item against the small one. The sizes alternate round by round and each
// ratio is the median of the ratios within the rounds. Then the same
// action over "Text *", which opens and closes a chunk at every text
// record: the large item against the small one.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/verdict.h"
#include "bench/body_values.h"
#include "bench/scratch_database.h"
#include "bench/stored_item.h"
#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "engine/definition.h"
#include "engine/process_chunk.h"
#include "platform/database.h"

namespace {

// A rewriting action that asks nothing of the records it walks.
const WORD kRewrite = 2814;

// One item of the benchmark and a chunk of it that matches nothing.
class Subject : public StoredItem {
public:
    Subject(DBHANDLE db, int records, const char* definition)
        : StoredItem(db, MakeBodyValues(records, true), definition), records_(records) {}

    // Seconds for the action, repeated times.
    double Walk(int times) {
        auto start = Clock::now();
        for (int i = 0; i < times && ok_; ++i)
            ok_ = ProcessChunk(chunk_, note_, item_->item_name, kRewrite, 0, 0, 0, 0, nullptr, nullptr, 0, nullptr,
                               nullptr) == NOERROR;
        return Seconds(start);
    }
    // Seconds for counting the target in the chunk, repeated; the last
    // answer in count.
    double Count(int times, const char* target, int* count) {
        std::string text = target;
        auto start = Clock::now();
        for (int i = 0; i < times && ok_; ++i) {
            *count = chunk_->GetCount(&text[0]);
            ok_ = *count > 0;
        }
        return Seconds(start);
    }
    // Seconds for moving the chunk to its last target, repeated (each time
    // from the first); ok while there is one.
    double Last(int times) {
        auto start = Clock::now();
        for (int i = 0; i < times && ok_; ++i) {
            ok_ = chunk_->GetLastTarget(0) == 1;
            chunkdef_info* step = const_cast<chunkdef_info*>(LastDefinitionStep(GetChunkDefFromChunk(chunk_)));
            if (step) step->occurrences[0] = 1;
        }
        return Seconds(start);
    }
    // Seconds for a load of Body and a save of it in its place, repeated.
    double LoadSave(int times) {
        auto start = Clock::now();
        for (int i = 0; i < times && ok_; ++i) {
            body_context* context = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, note_, "Body");
            ok_ = context && context->status == NOERROR && context->last_record &&
                  context->last_record->count == records_;
            ok_ = ok_ && NSFItemDelete(note_, "Body", 4) == NOERROR && SaveBodyItems(context, item_) == NOERROR;
            DeleteBodyContext(session(), context);
        }
        return Seconds(start);
    }

private:
    int records_;
};

// A definition that parses and names nothing of these items; Everything
// when only that parses.
const char* NothingDefinition(DBHANDLE db) {
    const char* wanted = "Table 999";
    LSXLsiSession session;
    NOTEHANDLE note = NULLHANDLE;
    const char* chosen = "Everything";
    if (NSFNoteCreate(db, &note) != NOERROR) return chosen;
    TarvoRTItem item(&session);
    if (item.CreateBackend(note, "Body", 1) == NOERROR) {
        TarvoRTChunk* chunk = item.DefineChunk(wanted);
        if (chunk) chosen = wanted;
        delete chunk;
    }
    NSFNoteClose(note);
    return chosen;
}

}  // namespace

int main() {
    ScratchDatabase scratch("walk_bench");
    if (!scratch.Open()) return 1;
    const DBHANDLE db = scratch.Handle();
    const char* definition = NothingDefinition(db);

    // The small item runs ten times per timing, about as long as one run
    // of the large one.
    const int kRounds = 11, kSmallRepeats = 10;
    std::vector<double> smallWalk, largeWalk, largeLoadSave, smallLoadSave, growth, against, againstSmall;
    bool ok;
    {
        Subject smallItem(db, 5000, definition), largeItem(db, 50000, definition);
        ok = smallItem.ok() && largeItem.ok();
        // The first rewrite settles each item in the sink's normal form.
        ok = ok && smallItem.Walk(1) >= 0 && largeItem.Walk(1) >= 0 && smallItem.ok() && largeItem.ok();
        for (int round = 0; round < kRounds && ok; ++round) {
            double sw = 0, sl = 0, lw = 0, ll = 0;
            for (int half = 0; half < 2; ++half) {
                if ((round + half) % 2 == 0) {
                    sw = smallItem.Walk(kSmallRepeats) / kSmallRepeats;
                    sl = smallItem.LoadSave(kSmallRepeats) / kSmallRepeats;
                } else {
                    lw = largeItem.Walk(1);
                    ll = largeItem.LoadSave(1);
                }
            }
            ok = smallItem.ok() && largeItem.ok();
            smallWalk.push_back(sw);
            largeWalk.push_back(lw);
            smallLoadSave.push_back(sl);
            largeLoadSave.push_back(ll);
            growth.push_back(lw / sw);
            against.push_back(lw / ll);
            againstSmall.push_back(sw / sl);
        }
    }
    // Every text record a chunk: the run of records between chunks is copied
    // at each opening, which must stay linear in the item.
    std::vector<double> textGrowth, textSmall, textLarge;
    if (ok) {
        Subject smallItem(db, 5000, "Text *"), largeItem(db, 50000, "Text *");
        ok = smallItem.ok() && largeItem.ok();
        ok = ok && smallItem.Walk(1) >= 0 && largeItem.Walk(1) >= 0 && smallItem.ok() && largeItem.ok();
        for (int round = 0; round < kRounds && ok; ++round) {
            double sw = 0, lw = 0;
            for (int half = 0; half < 2; ++half) {
                if ((round + half) % 2 == 0)
                    sw = smallItem.Walk(kSmallRepeats) / kSmallRepeats;
                else
                    lw = largeItem.Walk(1);
            }
            ok = smallItem.ok() && largeItem.ok();
            textSmall.push_back(sw);
            textLarge.push_back(lw);
            textGrowth.push_back(lw / sw);
        }
    }
    // Counting every text run of the item must stay linear too.
    std::vector<double> countGrowth, countSmall, countLarge;
    int smallCount = 0, largeCount = 0;
    if (ok) {
        Subject smallItem(db, 5000, "Everything"), largeItem(db, 50000, "Everything");
        ok = smallItem.ok() && largeItem.ok();
        for (int round = 0; round < kRounds && ok; ++round) {
            double sc = 0, lc = 0;
            for (int half = 0; half < 2; ++half) {
                if ((round + half) % 2 == 0)
                    sc = smallItem.Count(kSmallRepeats, "Text", &smallCount) / kSmallRepeats;
                else
                    lc = largeItem.Count(1, "Text", &largeCount);
            }
            ok = smallItem.ok() && largeItem.ok();
            countSmall.push_back(sc);
            countLarge.push_back(lc);
            countGrowth.push_back(lc / sc);
        }
    }
    // And finding the last text run.
    std::vector<double> lastGrowth, lastSmall, lastLarge;
    if (ok) {
        Subject smallItem(db, 5000, "Text 1"), largeItem(db, 50000, "Text 1");
        ok = smallItem.ok() && largeItem.ok();
        for (int round = 0; round < kRounds && ok; ++round) {
            double sc = 0, lc = 0;
            for (int half = 0; half < 2; ++half) {
                if ((round + half) % 2 == 0)
                    sc = smallItem.Last(kSmallRepeats) / kSmallRepeats;
                else
                    lc = largeItem.Last(1);
            }
            ok = smallItem.ok() && largeItem.ok();
            lastSmall.push_back(sc);
            lastLarge.push_back(lc);
            lastGrowth.push_back(lc / sc);
        }
    }
    scratch.Close();
    if (!ok) {
        std::fprintf(stderr, "engine_walk_bench: a step failed\n");
        return 1;
    }
    std::printf("definition \"%s\", medians of %d rounds:\n", definition, kRounds);
    std::printf("  small item (5,000 records):  action %9.2f ms   load + save %9.2f ms\n",
                Median(smallWalk) * 1000, Median(smallLoadSave) * 1000);
    std::printf("  large item (50,000 records): action %9.2f ms   load + save %9.2f ms\n",
                Median(largeWalk) * 1000, Median(largeLoadSave) * 1000);
    double ratio = Median(against);
    double ratioSmall = Median(againstSmall);
    double grown = Median(growth);
    std::printf("action against load + save (50,000): %.2fx  (target: within 3x)   %s\n", ratio,
                AtMost(ratio, 3.0));
    std::printf("action against load + save (5,000):  %.2fx  (target: within 3x)   %s\n", ratioSmall,
                AtMost(ratioSmall, 3.0));
    std::printf("growth 50,000 against 5,000:         %.2fx  (target: within 12x)  %s\n", grown,
                AtMost(grown, 12.0));
    const double textGrown = Median(textGrowth);
    std::printf("definition \"Text *\": action %9.2f ms (5,000)   %9.2f ms (50,000)\n", Median(textSmall) * 1000,
                Median(textLarge) * 1000);
    std::printf("\"Text *\" growth 50,000 against 5,000: %.2fx  (target: within 12x)  %s\n", textGrown,
                AtMost(textGrown, 12.0));
    const double countGrown = Median(countGrowth);
    std::printf("GetCount(\"Text\"): %d runs %9.2f ms (5,000)   %d runs %9.2f ms (50,000)\n", smallCount,
                Median(countSmall) * 1000, largeCount, Median(countLarge) * 1000);
    std::printf("GetCount(\"Text\") growth 50,000 against 5,000: %.2fx  (target: within 12x)  %s\n", countGrown,
                AtMost(countGrown, 12.0));
    const double lastGrown = Median(lastGrowth);
    std::printf("GetLastTarget(\"Text 1\"): %9.2f ms (5,000)   %9.2f ms (50,000)\n", Median(lastSmall) * 1000,
                Median(lastLarge) * 1000);
    std::printf("GetLastTarget growth 50,000 against 5,000: %.2fx  (target: within 12x)  %s\n", lastGrown,
                AtMost(lastGrown, 12.0));
    return 0;
}
