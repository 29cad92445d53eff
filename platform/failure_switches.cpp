// The countdowns behind the test controls that fail calls on demand.
#include "platform/failure_switches.h"

#include <atomic>
#include <mutex>

#include "platform/testing.h"

namespace failure_switches {
namespace {

struct Switches {
    std::mutex mutex;
    int countdown[kKindCount] = {};
    int run[kKindCount] = {};  // calls that fail once the countdown ends
    int fired = 0;
    // Switches armed of any kind: calls count under the lock only then,
    // since every allocation asks.
    std::atomic<int> armed{0};
};

// Recounts the armed switches; under the lock.
void CountArmed(Switches& s) {
    int armed = 0;
    for (int countdown : s.countdown)
        if (countdown != 0) ++armed;
    s.armed.store(armed, std::memory_order_release);
}

Switches& State() {
    static Switches* state = new Switches;
    return *state;
}

}  // namespace

void Arm(Kind kind, int n) { ArmRun(kind, n, 1); }

void ArmRun(Kind kind, int n, int count) {
    Switches& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    const bool armed = n > 0 && count > 0;
    s.countdown[kind] = armed ? n : 0;
    s.run[kind] = armed ? count : 0;
    CountArmed(s);
}

bool Fires(Kind kind) {
    Switches& s = State();
    if (s.armed.load(std::memory_order_acquire) == 0) return false;
    std::lock_guard<std::mutex> guard(s.mutex);
    if (s.countdown[kind] == 0 || --s.countdown[kind] != 0) return false;
    // The next call fails too while the run lasts.
    if (--s.run[kind] > 0) s.countdown[kind] = 1;
    ++s.fired;
    if (s.countdown[kind] == 0) CountArmed(s);
    return true;
}

}  // namespace failure_switches

extern "C" {

void PlatformTestResetFailures(void) {
    failure_switches::Switches& s = failure_switches::State();
    std::lock_guard<std::mutex> guard(s.mutex);
    for (int& countdown : s.countdown) countdown = 0;
    for (int& run : s.run) run = 0;
    s.fired = 0;
    CountArmed(s);
}

int PlatformTestFailuresFired(void) {
    failure_switches::Switches& s = failure_switches::State();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.fired;
}

int PlatformTestHeapAllocationFails(void) { return failure_switches::Fires(failure_switches::kAllocation); }

}  // extern "C"
