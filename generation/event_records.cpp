/*
 * Writes a script as two records, one that describes the event and one that holds the bytes. The
 * arguments and the size are checked and the work block is taken before the first record goes out,
 * so those failures leave the sink untouched.
 */
#include "generation/event_records.h"

#include "core/little_endian.h"
#include "core/pool.h"
#include "core/status.h"
#include "generation/record_buffer.h"
#include "generation/record_sink.h"

namespace {


DWORD EvenLength(DWORD length) { return length + (length & 1); }

}  // namespace

// The first test keeps the second from overflowing: 0xFFFFFFFF would round up to 0 and seem to
// fit.
int EventRecordsFit(DWORD actionLength) {
    return actionLength <= SINK_MAX_RECORD_LENGTH - BLOBPART_FIXED_LENGTH &&
           BLOBPART_FIXED_LENGTH + EvenLength(actionLength) <= SINK_MAX_RECORD_LENGTH;
}

extern "C" STATUS GenerateEventRecords(const event_record_pair* pair, const BYTE* action, DWORD actionLength,
                                       record_sink_state* state) {
    if (!pair || !state || (!action && actionLength) || !EventRecordsFit(actionLength)) return STATUS_BAD_ARGUMENT;
    DWORD blobLength = BLOBPART_FIXED_LENGTH + EvenLength(actionLength);
    BYTE* work = state->session ? static_cast<BYTE*>(POOL_ALLOC(state->session, blobLength, 1)) : nullptr;
    if (!work) return STATUS_OUT_OF_MEMORY;

    BYTE event[EVENT_RECORD_LENGTH] = {};
    PutWord(event, pair->event_signature);
    PutWord(event + 2, EVENT_RECORD_LENGTH);
    PutWord(event + 8, pair->event_type);
    PutWord(event + 10, EVENT_ACTION_JAVASCRIPT);
    // The EVENT states the exact script length and the BLOBPART the even one: a 5-byte script
    // gives 5 here and 6 there.
    PutDword(event + 12, actionLength);
    STATUS status = CopyCDUpdated(event, pair->event_signature, EVENT_RECORD_LENGTH, state);
    if (status == NOERROR) {
        // A script without its event would be read as nobody's.
        record_buffer buffer;
        RecordBufferInit(&buffer, work, blobLength);
        status = RecordBufferStart(&buffer, pair->blobpart_signature, RECORD_HEADER_WORD, BLOBPART_FIXED_LENGTH);
        if (!status) {
            PutWord(buffer.data + 4, pair->event_signature);
            PutWord(buffer.data + 6, static_cast<WORD>(EvenLength(actionLength)));
            PutWord(buffer.data + 8, pair->blobpart_maximum);
            status = RecordBufferAppend(&buffer, action, actionLength);
        }
        if (!status) status = RecordBufferEmit(&buffer, state);
    }
    // The block is released on success and on failure alike.
    TarvoDeallocatePtr(state->session, work);
    return status;
}
