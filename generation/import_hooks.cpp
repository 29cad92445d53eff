/*
 * Keeps one process-wide hook table in an atomic pointer; release and acquire ordering let a
 * reader see everything written to the table before it was set.
 */
#include "generation/import_hooks.h"

#include <atomic>

#include "generation/process_state.h"

namespace {
std::atomic<const import_hooks*> gHooks{nullptr};
}  // namespace

void SetImportHooks(const import_hooks* hooks) { gHooks.store(hooks, std::memory_order_release); }

const import_hooks* ImportHooksOf(const record_sink_state& sink) {
    return sink.import_context ? gHooks.load(std::memory_order_acquire) : nullptr;
}
