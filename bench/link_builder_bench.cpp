// GenerateURLFromReference 6,000 times into one output, against pushing the
// same record sequence, captured once, through CopyCDUpdated in the same
// run (target: within 2x); and 6,000 links against 600 (target: within 12x,
// link matching builds one link per match). Each ratio is the median of the
// ratios of the rounds.

#include <cstdio>
#include <string>
#include <vector>

#include "bench/verdict.h"
#include "bench/body_values.h"
#include "bench/scratch_database.h"
#include "bench/sink_capture.h"
#include "generation/link_builders.h"

namespace {

const int kLinks = 6000;
const int kFewLinks = 600;

class Bench : public SinkBench {
public:
    Bench() {
        for (int i = 0; i < kLinks; ++i) {
            urls_.push_back("http://www.example.org/pages/" + std::to_string(i) + ".html");
            texts_.push_back("Link number " + std::to_string(i));
        }
    }

    bool Build(int links) {
        auto context = Context();
        bool ok = true;
        for (int i = 0; i < links && ok; ++i)
            ok = GenerateURLFromReference(texts_[i].c_str(), 0, urls_[i].c_str(), 0, context.get()) == NOERROR;
        Clear();
        return ok;
    }
    // The builder's output as it was handed to the sink: the output list's
    // nodes keep the signature and bytes of each record.
    bool Capture() {
        return SinkBench::Capture([this](chunk_process_state* context) {
            for (int i = 0; i < kLinks; ++i)
                if (GenerateURLFromReference(texts_[i].c_str(), 0, urls_[i].c_str(), 0, context) != NOERROR)
                    return false;
            return true;
        });
    }

private:
    std::vector<std::string> urls_;
    std::vector<std::string> texts_;
};

int Run() {
    Bench bench;
    if (!bench.Capture()) {
        std::fprintf(stderr, "the links could not be built\n");
        return 1;
    }
    const int kRounds = 7;
    std::vector<double> ratios, scaling;
    double buildTotal = 0, pushTotal = 0, fewTotal = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        if (!bench.Build(kLinks)) return 1;
        double build = Seconds(start);
        start = Clock::now();
        if (!bench.Push()) return 1;
        double push = Seconds(start);
        start = Clock::now();
        if (!bench.Build(kFewLinks)) return 1;
        double few = Seconds(start);
        buildTotal += build;
        pushTotal += push;
        fewTotal += few;
        ratios.push_back(build / push);
        scaling.push_back(build / few);
    }
    std::printf("GenerateURLFromReference x %d (%zu records): %.1f ms; the same records through CopyCDUpdated: "
                "%.1f ms; x %d: %.1f ms\n",
                kLinks, bench.Records(), 1000 * buildTotal / kRounds, 1000 * pushTotal / kRounds, kFewLinks,
                1000 * fewTotal / kRounds);
    const double ratio = Median(ratios), scale = Median(scaling);
    std::printf("ratio to the baseline %.2f  (target: within 2x)  %s\n", ratio, AtMost(ratio, 2.0));
    std::printf("ratio of %d links to %d %.2f  (target: within 12x)  %s\n", kLinks, kFewLinks, scale,
                AtMost(scale, 12.0));
    return 0;
}

}  // namespace

int main() { return RunInScratchFolder("link_bench", Run); }
