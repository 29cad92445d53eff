// The clock the keyword cache's hour rule reads: the C library's time unless
// a test has set it.
#ifndef ENGINE_MATCH_CLOCK_H
#define ENGINE_MATCH_CLOCK_H

#include <time.h>

// The current time for the keyword cache.
time_t MatchClockNow();
// Fixes the clock at seconds (a test's); MatchClockClear goes back to time.
void MatchClockSet(time_t seconds);
void MatchClockClear();

#endif
