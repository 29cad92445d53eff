// The cost of a region of a benchmark in guest instructions, when it runs
// under qemu-user with the insncount plugin (tools of the build machine:
// libinsncount.so), else in seconds. Instruction counts do not move between
// runs as wall times under qemu do, so one run of each side is enough:
//
//   qemu-i386 -plugin .../libinsncount.so,out=$PWD/count.txt
//       with DOVRA_INSNCOUNT=$PWD/count.txt in the environment
//
// The plugin writes "MARK id count pid=N" for every syscall 0x7f00 (which
// the kernel refuses, doing nothing else); the meter makes one before and
// one after the region and reads the two counts back from the file.
#ifndef BENCH_INSN_COUNT_H
#define BENCH_INSN_COUNT_H

#include <stddef.h>
#include <stdio.h>

#include <string>

class CostMeter {
public:
    // Instructions when DOVRA_INSNCOUNT names the plugin's output file and
    // the plugin answers a first mark; else seconds.
    CostMeter();
    ~CostMeter();
    CostMeter(const CostMeter&) = delete;
    CostMeter& operator=(const CostMeter&) = delete;

    bool CountsInstructions() const { return file_ != nullptr; }
    // "instructions" or "seconds", and a line saying how to get the other.
    const char* Unit() const;
    void PrintMode() const;

    // The cost of one run of region(argument): its instructions, or its
    // seconds (the median of rounds runs when timing; one run when
    // counting, which is exact).
    template <typename Region>
    double Measure(Region region, int rounds = 3) {
        if (CountsInstructions()) {
            const unsigned long long before = Mark();
            region();
            const unsigned long long after = Mark();
            return static_cast<double>(after - before);
        }
        return Timed([&region] { region(); }, rounds);
    }

    // Instructions so far (0 when not counting).
    unsigned long long Mark();

    // "12.3 M instructions" or "45.6 ms".
    std::string Format(double cost) const;

private:
    template <typename F>
    static double Timed(F f, int rounds);

    FILE* file_ = nullptr;
    unsigned long id_ = 0;
    int pid_ = 0;
};

#include <algorithm>
#include <chrono>
#include <vector>

template <typename F>
double CostMeter::Timed(F f, int rounds) {
    std::vector<double> seconds;
    for (int i = 0; i < (rounds > 0 ? rounds : 1); ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

#endif
