// One way for every benchmark to judge a figure against its target, so that
// every line with a target ends in "met" or "NOT met".
#ifndef BENCH_VERDICT_H
#define BENCH_VERDICT_H

inline const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

// A ratio or a time that must stay at or below its target.
inline const char* AtMost(double value, double target) { return Verdict(value <= target); }

// A rate or a ratio that must reach its target.
inline const char* AtLeast(double value, double target) { return Verdict(value >= target); }

// A figure that must stay strictly above its target.
inline const char* Above(double value, double target) { return Verdict(value > target); }

#endif
