// The status rule of the builders: a builder returns the first failure it
// met. Where it writes on after a failed record, a later success must not
// hide the record that is missing from the output.
#ifndef GENERATION_BUILDER_STATUS_H
#define GENERATION_BUILDER_STATUS_H

#include "generation/process_state.h"
#include "platform/types.h"

struct builder_status {
    STATUS first;  // 0 until a failure is met
};

// Keeps status when it is the first failure; returns status unchanged, so a
// call can decide what comes next from its own result.
inline STATUS BuilderNote(builder_status* result, STATUS status) {
    if (status != 0 && result->first == 0) result->first = status;
    return status;
}

// Sets the context's extended error word (20014, 20017, 20025), which the
// engine copies to the chunk; a null context is passed over.
inline void BuilderSetExtendedError(chunk_process_state* context, WORD extended) {
    if (context != nullptr) context->sink.extended_error = extended;
}

#endif
