// Pool churn against malloc/free: the same sequence of mixed-size requests
// and releases, with a steady set of live blocks, timed in the same run; and
// the memory the pool holds for those live blocks.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/verdict.h"
#include "core/pool.h"
#include "core/session.h"

namespace {

constexpr int kLive = 64;         // blocks held at any moment
constexpr int kOperations = 200000;
constexpr int kRounds = 3;

struct Step {
    int slot;
    uint32_t size;
};

// Sizes typical of the engine: many small texts, some record buffers, now
// and then a 64 KiB work area.
std::vector<Step> MakeSequence() {
    std::vector<Step> steps;
    steps.reserve(kOperations);
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    static const uint32_t kSizes[] = {16, 40, 100, 256, 1000, 4000, 16000, 65406};
    static const int kWeights[] = {30, 25, 15, 10, 8, 6, 4, 2};
    for (int i = 0; i < kOperations; ++i) {
        uint32_t pick = next() % 100;
        int k = 0;
        for (uint32_t sum = 0; k < 7; ++k) {
            sum += static_cast<uint32_t>(kWeights[k]);
            if (pick < sum) break;
        }
        steps.push_back({static_cast<int>(next() % kLive), kSizes[k] + next() % 16});
    }
    return steps;
}

// Bytes at the end of a run, before the live blocks are released.
struct Memory {
    uint64_t requested = 0;  // asked for by the live blocks
    uint64_t held = 0;       // in every block of the pool, free or not
    uint64_t in_use = 0;     // in the pool's blocks that are held
    int blocks = 0;
};

Memory PoolMemory(LSXLsiSession* session) {
    Memory m;
    for (tarvo_allocation* b = session->internal->pool; b; b = b->next) {
        ++m.blocks;
        m.held += b->size;
        if (b->line != 0) m.in_use += b->size;
    }
    return m;
}

// Milliseconds for the sequence; inspect sees the live blocks' requested
// bytes before they are released, outside the timing.
template <typename Allocate, typename Release, typename Inspect>
double Run(const std::vector<Step>& steps, Allocate allocate, Release release, Inspect inspect) {
    void* live[kLive] = {};
    uint32_t sizes[kLive] = {};
    auto start = std::chrono::steady_clock::now();
    for (const Step& step : steps) {
        if (live[step.slot]) release(live[step.slot]);
        live[step.slot] = allocate(step.size);
        sizes[step.slot] = step.size;
        if (live[step.slot]) static_cast<char*>(live[step.slot])[0] = 1;
    }
    std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    uint64_t requested = 0;
    for (int i = 0; i < kLive; ++i)
        if (live[i]) requested += sizes[i];
    inspect(requested);
    start = std::chrono::steady_clock::now();
    for (void*& p : live)
        if (p) release(p);
    elapsed += std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

}  // namespace

int main() {
    std::vector<Step> steps = MakeSequence();
    LSXLsiSession* session = new LSXLsiSession();
    double bestPool = 0, bestHeap = 0;
    Memory memory;
    for (int round = 0; round < kRounds; ++round) {
        double pool = Run(
            steps, [session](uint32_t size) { return TarvoAllocatePtr(session, __LINE__, "bench", size, 0); },
            [session](void* p) { TarvoDeallocatePtr(session, p); },
            [session, &memory](uint64_t requested) {
                memory = PoolMemory(session);
                memory.requested = requested;
            });
        double heap = Run(
            steps, [](uint32_t size) { return std::malloc(size); }, [](void* p) { std::free(p); },
            [](uint64_t) {});
        if (round == 0 || pool < bestPool) bestPool = pool;
        if (round == 0 || heap < bestHeap) bestHeap = heap;
    }
    double ratio = bestHeap > 0 ? bestPool / bestHeap : 0.0;
    std::printf("operations per round: %d, live blocks: %d, rounds: %d (best shown)\n", kOperations, kLive, kRounds);
    std::printf("pool:        %10.2f ms\n", bestPool);
    std::printf("malloc/free: %10.2f ms\n", bestHeap);
    std::printf("pool / malloc: %.2fx  (no target; for reference)\n", ratio);
    // The pool hands out the largest free block that fits, so the blocks in
    // use are larger than what was asked for.
    std::printf("memory at the end of the last round:\n");
    std::printf("  in use:           %10llu bytes asked for by the %d live blocks, in blocks of %llu bytes\n",
                static_cast<unsigned long long>(memory.requested), kLive,
                static_cast<unsigned long long>(memory.in_use));
    std::printf("  held by the pool: %10llu bytes in %d blocks (%.1fx the bytes asked for)\n",
                static_cast<unsigned long long>(memory.held), memory.blocks,
                memory.requested ? static_cast<double>(memory.held) / memory.requested : 0.0);
    // Free blocks past a bound go back, so a long-running host does not keep
    // every peak.
    const double held = memory.in_use ? static_cast<double>(memory.held) / memory.in_use : 0.0;
    std::printf("bytes held against bytes in use: %.2fx  (target: at most 2x)  %s\n", held, AtMost(held, 2.0));
    delete session;
    return 0;
}
