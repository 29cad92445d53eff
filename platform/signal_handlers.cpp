// Handlers installed per signal number; signal 3 is the message handler.
#include <mutex>
#include <unordered_map>

#include "platform/messages.h"

namespace {

// Keeps a mutex-guarded map from signal number to an untyped handler pointer; the pointers are
// stored and handed back, but not called here.
struct SignalHandlers {
    std::mutex mutex;
    std::unordered_map<WORD, void*> handlers;
};

// Allocated on first use and never deleted, so calls made during static destruction still find a
// live table.
SignalHandlers& Handlers() {
    static SignalHandlers* handlers = new SignalHandlers;
    return *handlers;
}

}  // namespace

extern "C" {

void* OSGetSignalHandler(WORD signal) {
    SignalHandlers& table = Handlers();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto it = table.handlers.find(signal);
    return it == table.handlers.end() ? nullptr : it->second;
}

void* OSSetSignalHandler(WORD signal, void* handler) {
    SignalHandlers& table = Handlers();
    std::lock_guard<std::mutex> guard(table.mutex);
    void* previous = nullptr;
    auto it = table.handlers.find(signal);
    if (it != table.handlers.end()) previous = it->second;
    // A null handler removes the entry, so a later lookup returns null as for a signal never set.
    if (handler)
        table.handlers[signal] = handler;
    else if (it != table.handlers.end())
        table.handlers.erase(it);
    return previous;
}

}  // extern "C"
