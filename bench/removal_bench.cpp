// RemoveHotspots over items of 50,000 and 5,000 records rich in ID/NAME
// records with no BEGIN before them: each ID/NAME asks for the nearest
// BEGIN before it, and that backward search must not make the action grow
// faster than the item. The sizes alternate round by round; the ratio is
// the median of the ratios within the rounds.
#include <stdlib.h>
#include <unistd.h>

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
#include "platform/database.h"

namespace {

using bench::PutWord;

constexpr int kRounds = 7;
constexpr int kSmallRepeats = 10;
constexpr double kTarget = 12.0;
constexpr size_t kValueMax = 49022;

// One canonical record of a word header; padded to even.
Bytes WordRecord(unsigned signature, const Bytes& payload) {
    Bytes out;
    PutWord(out, signature);
    PutWord(out, static_cast<unsigned>(4 + payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    if (out.size() % 2) out.push_back(0);
    return out;
}

// Text, an ID/NAME with a two-character id, another one, a paragraph: four
// records at a time after one definition and its reference.
std::vector<Bytes> Values(int records) {
    std::vector<Bytes> all;
    Bytes definition(66, 0);
    definition[0] = 1;  // PABID 1
    all.push_back(WordRecord(0xFF82, definition));
    all.push_back(Bytes{0x83, 4, 1, 0});
    Bytes text = {0x01, 0x00, 0x00, 0x0A, 'w', 'o', 'r', 'd'};
    Bytes idName(22, 0);
    idName[0] = 2;  // ID length
    idName.push_back('i');
    idName.push_back('d');
    for (int n = 2; n < records; ++n) {
        switch (n % 4) {
        case 0: all.push_back(WordRecord(0xFF85, text)); break;
        case 1:
        case 2: all.push_back(WordRecord(0xFF7A, idName)); break;
        default: all.push_back(Bytes{0x81, 2}); break;
        }
    }
    std::vector<Bytes> values(1);
    for (const Bytes& record : all) {
        if (values.back().size() + record.size() > kValueMax) values.emplace_back();
        values.back().insert(values.back().end(), record.begin(), record.end());
    }
    return values;
}

class Subject : public StoredItem {
public:
    Subject(DBHANDLE db, int records) : StoredItem(db, Values(records), "Everything") {}

    double Remove(int times) {
        auto start = Clock::now();
        for (int i = 0; i < times && ok_; ++i) ok_ = chunk_->RemoveHotspots() == NOERROR;
        return Seconds(start);
    }
};

}  // namespace

int main() {
    ScratchDatabase scratch("removal_bench");
    if (!scratch.Open()) return 1;
    const DBHANDLE db = scratch.Handle();
    std::vector<double> small, large, growth;
    bool ok;
    {
        Subject smallItem(db, 5000), largeItem(db, 50000);
        ok = smallItem.ok() && largeItem.ok() && smallItem.Remove(1) >= 0 && largeItem.Remove(1) >= 0;
        for (int round = 0; round < kRounds && ok; ++round) {
            double s = 0, l = 0;
            for (int half = 0; half < 2; ++half) {
                if ((round + half) % 2 == 0)
                    s = smallItem.Remove(kSmallRepeats) / kSmallRepeats;
                else
                    l = largeItem.Remove(1);
            }
            ok = smallItem.ok() && largeItem.ok();
            small.push_back(s);
            large.push_back(l);
            growth.push_back(l / s);
        }
    }
    scratch.Close();
    if (!ok) {
        std::fprintf(stderr, "removal_bench: a step failed\n");
        return 1;
    }
    const double grown = Median(growth);
    std::printf("RemoveHotspots, medians of %d rounds: %9.2f ms (5,000)   %9.2f ms (50,000)\n", kRounds,
                Median(small) * 1000, Median(large) * 1000);
    std::printf("growth 50,000 against 5,000: %.2fx  (target: within %.0fx)  %s\n", grown, kTarget,
                AtMost(grown, kTarget));
    return 0;
}
