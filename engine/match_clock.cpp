/*
 * Serves the C library's time or a fixed one; a separate flag lets zero be fixed too.
 */
#include "engine/match_clock.h"

namespace {

bool fixed_set = false;
time_t fixed_seconds = 0;

}  // namespace

time_t MatchClockNow() { return fixed_set ? fixed_seconds : time(nullptr); }

void MatchClockSet(time_t seconds) {
    fixed_seconds = seconds;
    fixed_set = true;
}

void MatchClockClear() {
    fixed_set = false;
    fixed_seconds = 0;
}
