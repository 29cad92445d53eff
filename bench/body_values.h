// The rich text values the benchmarks load, walk and save, their clock and
// the median of their rounds.
#ifndef BENCH_BODY_VALUES_H
#define BENCH_BODY_VALUES_H

#include <stddef.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

// Seconds since start.
double Seconds(Clock::time_point start);

// The median of a benchmark's figures (of its rounds).
double Median(std::vector<double> values);

namespace bench {

// Appends a little-endian word, as canonical records hold them.
void PutWord(Bytes& out, unsigned value);
// Appends a little-endian doubleword.
void PutDword(Bytes& out, unsigned long value);
// GRAPHIC, IMAGEHEADER and IMAGESEGMENT of the note link icon, a 16 x 16
// GIF, canonical.
Bytes LinkIconPicture();
// A canonical TEXT record in face 1 at 10 points, padded to even.
Bytes TextRecord(const std::string& text);

}  // namespace bench

// A typical mix of records: paragraphs of a reference, a few text runs and a
// break, with a definition every 400 records. Canonical, each padded to
// even, split into values of at most 49,022 bytes. With endInText the last
// record is a TEXT (the form a rewrite leaves).
std::vector<Bytes> MakeBodyValues(int records, bool endInText);

#endif
