// The heap a benchmark's process holds: malloc and its kin are taken over
// in the program that links this (every library's blocks go through them),
// counting the bytes of live blocks and their high-water mark.
#ifndef BENCH_HEAP_METER_H
#define BENCH_HEAP_METER_H

#include <stddef.h>

// Bytes of the blocks now live.
size_t HeapLiveBytes();
// The most bytes live at once since the last reset.
size_t HeapPeakBytes();
// Starts a new high-water mark from the bytes now live.
void HeapResetPeak();

#endif
