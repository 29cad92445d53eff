/*
 * Hands the record sink output buffers to write into and releases its handles after a failure.
 * Opening resets the state's start, position and capacity together; closing passes the write
 * position back along with the output context. A null state is tolerated throughout.
 */
#include "generation/sink_output.h"

#include "core/body_context.h"
#include "core/body_context_internal.h"
#include "core/status.h"
#include "generation/process_state.h"
#include "platform/memory.h"

extern "C" {

STATUS CreateBodyItem(record_sink_state* state) {
    body_context** output = state ? BodyItemOutput(state->item) : nullptr;
    if (!output || !state->session) return STATUS_BAD_ARGUMENT;
    if (!*output) {
        *output = NewOutputBodyContext(BodyItemNote(state->item), BodyItemName(state->item));
        if (!*output) return STATUS_OUT_OF_MEMORY;
    }
    STATUS status = OpenOutputBuffer(state->session, *output);
    if (status != NOERROR) return status;
    state->buffer_start = (*output)->buffer_start;
    state->write_position = (*output)->buffer_start;
    state->capacity = BODY_OUTPUT_CAPACITY;
    return NOERROR;
}

void StoreBodyItem(record_sink_state* state) {
    body_context** output = state ? BodyItemOutput(state->item) : nullptr;
    if (output) CloseOutputBuffer(*output, state->write_position);
}

STATUS CleanupBodyItems(record_sink_state* state, WORD first) {
    if (!state) return NOERROR;
    // Clamping the count to the table size keeps the loop inside the array; with first 3 and count
    // 5, slots 3 and 4 are freed.
    WORD count = state->handle_count < SINK_HANDLE_TABLE_SIZE ? state->handle_count : WORD(SINK_HANDLE_TABLE_SIZE);
    for (WORD index = first; index < count; ++index) {
        if (state->handle_table[index]) OSMemFree(state->handle_table[index]);
        state->handle_table[index] = NULLHANDLE;
    }
    state->handle_count = 0;
    if (state->locked_handle) {
        // Unlock comes before free, and clearing the handle lets a second cleanup skip it.
        OSUnlockObject(state->locked_handle);
        OSMemFree(state->locked_handle);
        state->locked_handle = NULLHANDLE;
    }
    return NOERROR;
}

}
