// Failures that tests ask the stand-in to inject, one switch per kind of
// call. Each switch counts down calls and fires once, or for a run of calls.
#ifndef PLATFORM_FAILURE_SWITCHES_H
#define PLATFORM_FAILURE_SWITCHES_H

namespace failure_switches {

enum Kind { kAllocation, kItemAppend, kObjectWrite, kNoteUpdate, kLock, kCollectionUpdate, kEMRegister, kKindCount };

// The n-th call of the kind from now (1 = the next) fails; 0 disarms.
void Arm(Kind kind, int n);
// The n-th call from now and the count - 1 calls after it fail.
void ArmRun(Kind kind, int n, int count);
// Counts one call of the kind: true when this call must fail.
bool Fires(Kind kind);

}  // namespace failure_switches

#endif
