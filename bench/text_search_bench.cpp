// Text search over texts of 65,535 and 6,554 bytes in which the pattern
// never fits (so every start is tried), for a plain pattern, a '?' pattern
// and "*zz": the time of the large text against the small one, which for a
// search linear in the text is about 10. For the plain and the '?' pattern
// also the time of the large text against a memmem of the plain pattern
// over the same bytes, timed in the same rounds: the floor of any search.
// The sizes are timed in alternating rounds and each ratio is the median of
// those of the rounds.
#include <string.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/verdict.h"
#include "generation/text_search.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Words of letters without a 'z', so that none of the patterns fits.
std::string MakeText(size_t length) {
    static const char* const kWords[] = {"quick", "brown", "fox", "jumps", "over", "the", "lay", "dog",
                                         "word", "words", "wording", "sword", "rd", "w"};
    std::string text;
    for (size_t i = 0; text.size() < length; ++i) {
        text += kWords[(i * 7 + i / 5) % (sizeof kWords / sizeof *kWords)];
        text += ' ';
    }
    text.resize(length);
    return text;
}

struct Pattern {
    const char* label;
    const char* text;
    bool againstMemmem;  // judged against memmem too
};

const Pattern kPatterns[] = {
    {"plain \"wordz\"", "wordz", true},
    {"'?' \"w?rdz\"", "w?rdz", true},
    {"\"*zz\"", "*zz", false},
};
constexpr double kMemmemTarget = 20.0;
constexpr int kMemmemCopies = 100;

// Seconds for times searches; false in *ok when one finds anything.
double Search(const std::string& text, const char* pattern, int times, bool* ok) {
    WORD length = static_cast<WORD>(strlen(pattern));
    auto start = Clock::now();
    for (int i = 0; i < times; ++i) {
        WORD matched = 0;
        LONG found = SearchBuffer(reinterpret_cast<const BYTE*>(text.data()), static_cast<WORD>(text.size()),
                                  reinterpret_cast<const BYTE*>(pattern), length, 1, 0, 1, 0, 0, &matched, nullptr);
        *ok = *ok && found == -1;
    }
    return Seconds(start);
}

// Through a pointer the compiler cannot see through: every call runs.
void* (*volatile gMemmem)(const void*, size_t, const void*, size_t) = memmem;

double Memmem(const std::string& text, const char* pattern, int times, bool* ok) {
    size_t length = strlen(pattern);
    auto start = Clock::now();
    for (int i = 0; i < times; ++i) *ok = *ok && gMemmem(text.data(), text.size(), pattern, length) == nullptr;
    return Seconds(start);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main() {
    const std::string small = MakeText(6554), large = MakeText(65535);
    // The small text runs ten times per timing, as long as one run of the
    // large one, so that both are timed over windows of the same length.
    const int kRounds = 11, kSmallRepeats = 10;
    bool ok = true;
    for (const Pattern& pattern : kPatterns) {
        std::vector<double> smallTimes, largeTimes, growth, floors, overFloor;
        for (int round = 0; round < kRounds; ++round) {
            double s = 0, l = 0;
            for (int half = 0; half < 2; ++half) {
                if ((round + half) % 2 == 0)
                    s = Search(small, pattern.text, kSmallRepeats, &ok) / kSmallRepeats;
                else
                    l = Search(large, pattern.text, 1, &ok);
            }
            double floor = Memmem(large, "wordz", kMemmemCopies, &ok) / kMemmemCopies;
            smallTimes.push_back(s);
            largeTimes.push_back(l);
            floors.push_back(floor);
            growth.push_back(l / s);
            overFloor.push_back(l / floor);
        }
        double grown = Median(growth);
        std::printf("%s, medians of %d rounds:\n", pattern.label, kRounds);
        std::printf("  6,554 bytes:  %9.3f ms\n", Median(smallTimes) * 1000);
        std::printf("  65,535 bytes: %9.3f ms; memmem of \"wordz\" over them: %.3f ms\n", Median(largeTimes) * 1000,
                    Median(floors) * 1000);
        std::printf("  growth 65,535 against 6,554: %.2fx  (target: within 12x)  %s\n", grown, AtMost(grown, 12.0));
        if (pattern.againstMemmem) {
            double ratio = Median(overFloor);
            std::printf("  65,535 bytes against memmem: %.1fx  (target: within %.0fx)  %s\n", ratio, kMemmemTarget,
                        AtMost(ratio, kMemmemTarget));
        }
    }
    if (!ok) {
        std::fprintf(stderr, "text_search_bench: a pattern was found\n");
        return 1;
    }
    return 0;
}
