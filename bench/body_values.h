// The rich text values the benchmarks load, walk and save, and their clock.
#ifndef BENCH_BODY_VALUES_H
#define BENCH_BODY_VALUES_H

#include <chrono>
#include <vector>

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

// Seconds since start.
double Seconds(Clock::time_point start);

// A typical mix of records: paragraphs of a reference, a few text runs and a
// break, with a definition every 400 records. Canonical, each padded to
// even, split into values of at most 49,022 bytes. With endInText the last
// record is a TEXT (the form a rewrite leaves).
std::vector<Bytes> MakeBodyValues(int records, bool endInText);

#endif
