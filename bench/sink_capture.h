// The yardstick of the builder benchmarks: a builder's output captured once
// from the item's output list and pushed back through CopyCDUpdated, which
// is what any builder must at least do for the same records.
#ifndef BENCH_SINK_CAPTURE_H
#define BENCH_SINK_CAPTURE_H

#include <stddef.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "generation/process_state.h"

class SinkBench {
public:
    // An item whose text template is face 1 at 10 points.
    SinkBench();
    virtual ~SinkBench() = default;
    SinkBench(const SinkBench&) = delete;
    SinkBench& operator=(const SinkBench&) = delete;

    // A context for one operation on the item, as the engine makes it.
    std::unique_ptr<chunk_process_state> Context();
    // Drops the item's output.
    void Clear();
    // Runs build on a fresh context and keeps the records it left in the
    // output (the nodes keep each record's signature and bytes).
    bool Capture(const std::function<bool(chunk_process_state*)>& build);
    // The captured records through CopyCDUpdated into a fresh context.
    bool Push();
    size_t Records() const { return captured_.size(); }

protected:
    // A benchmark's own setting of each new context.
    virtual void Prepare(chunk_process_state*) {}

    LSXLsiSession session_;
    TarvoRTItem item_;

private:
    struct Record {
        WORD signature;
        std::vector<BYTE> bytes;
    };
    std::vector<Record> captured_;
};

#endif
