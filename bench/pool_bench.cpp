// Pool churn against malloc/free: the same sequence of mixed-size requests
// and releases, with a steady set of live blocks, timed in the same run.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

template <typename Allocate, typename Release>
double Run(const std::vector<Step>& steps, Allocate allocate, Release release) {
    void* live[kLive] = {};
    auto start = std::chrono::steady_clock::now();
    for (const Step& step : steps) {
        if (live[step.slot]) release(live[step.slot]);
        live[step.slot] = allocate(step.size);
        if (live[step.slot]) static_cast<char*>(live[step.slot])[0] = 1;
    }
    for (void*& p : live)
        if (p) release(p);
    std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

}  // namespace

int main() {
    std::vector<Step> steps = MakeSequence();
    LSXLsiSession* session = new LSXLsiSession();
    double bestPool = 0, bestHeap = 0;
    for (int round = 0; round < kRounds; ++round) {
        double pool = Run(
            steps, [session](uint32_t size) { return TarvoAllocatePtr(session, __LINE__, "bench", size, 0); },
            [session](void* p) { TarvoDeallocatePtr(session, p); });
        double heap = Run(steps, [](uint32_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
        if (round == 0 || pool < bestPool) bestPool = pool;
        if (round == 0 || heap < bestHeap) bestHeap = heap;
    }
    int blocks = 0;
    for (tarvo_allocation* b = session->internal->pool; b; b = b->next) ++blocks;
    std::printf("operations per round: %d, live blocks: %d, rounds: %d (best shown)\n", kOperations, kLive, kRounds);
    std::printf("pool:        %10.2f ms  (%d blocks in the pool)\n", bestPool, blocks);
    std::printf("malloc/free: %10.2f ms\n", bestHeap);
    std::printf("pool / malloc: %.2f\n", bestHeap > 0 ? bestPool / bestHeap : 0.0);
    delete session;
    return 0;
}
