/*
 * Builds one record in caller-supplied memory and hands it to the record sink. Init binds the
 * memory, Start lays down a zeroed fixed part, the append calls grow the tail, and Finish pads and
 * writes the length, which stays zero in the header until then. The state shared by these steps is
 * the length and a sticky status, so a builder can chain appends and test only the result of
 * Finish or Emit.
 */
#include "generation/record_buffer.h"

#include <string.h>

#include "core/cd_records.h"
#include "core/record_codec.h"
#include "core/status.h"
#include "generation/record_sink.h"

namespace {

// Zero marks an unknown form, which Start turns into a refusal.
DWORD HeaderSize(BYTE form) {
    switch (form) {
        case RECORD_HEADER_BYTE:
            return sizeof(BSIG);
        case RECORD_HEADER_WORD:
            return sizeof(WSIG);
        case RECORD_HEADER_LONG:
            return sizeof(LSIG);
        default:
            return 0;
    }
}

// Room left for count more bytes, below both the capacity and the codec's
// longest record; computed so that nothing wraps.
bool Fits(const record_buffer* buffer, DWORD count) {
    DWORD limit = buffer->capacity < codec::kMaxRecordLength ? buffer->capacity : codec::kMaxRecordLength;
    // The first test keeps the subtraction from going below zero. With a limit of 100 and a length
    // of 98, a count of 2 fits and 3 does not.
    return buffer->length <= limit && count <= limit - buffer->length;
}

// Returns the status kept, which may be an earlier one than the status passed in.
STATUS Fail(record_buffer* buffer, STATUS status) {
    if (buffer->status == 0) buffer->status = status;
    return buffer->status;
}

}  // namespace

void RecordBufferInit(record_buffer* buffer, void* data, DWORD capacity) {
    buffer->data = static_cast<BYTE*>(data);
    buffer->capacity = data != nullptr ? capacity : 0;
    buffer->length = 0;
    buffer->status = 0;
    buffer->signature = 0;
    // Zero means no record has been started; appends and Finish refuse it.
    buffer->header_form = 0;
}

STATUS RecordBufferStart(record_buffer* buffer, WORD signature, record_header_form form, DWORD fixedLength) {
    // Clearing the status here lets the same buffer take a new record after a failed one.
    buffer->length = 0;
    buffer->status = 0;
    buffer->signature = signature;
    buffer->header_form = form;
    DWORD header = HeaderSize(form);
    if (buffer->data == nullptr || header == 0 || fixedLength < header || !Fits(buffer, fixedLength))
        return Fail(buffer, STATUS_BAD_ARGUMENT);
    memset(buffer->data, 0, fixedLength);
    if (form == RECORD_HEADER_BYTE) {
        // Only the low byte fits this header; Emit passes the sink the full word from the
        // signature field.
        buffer->data[0] = static_cast<BYTE>(signature & 0xFF);
    } else {
        memcpy(buffer->data, &signature, sizeof signature);
    }
    buffer->length = fixedLength;
    return 0;
}

STATUS RecordBufferAppend(record_buffer* buffer, const void* bytes, DWORD count) {
    if (buffer->status != 0) return buffer->status;
    if (buffer->header_form == 0 || !Fits(buffer, count)) return Fail(buffer, STATUS_BAD_ARGUMENT);
    // Tested before the pointer, so an empty append may pass null.
    if (count == 0) return 0;
    if (bytes == nullptr) return Fail(buffer, STATUS_BAD_ARGUMENT);
    memcpy(buffer->data + buffer->length, bytes, count);
    buffer->length += count;
    return 0;
}

STATUS RecordBufferAppendZeros(record_buffer* buffer, DWORD count) {
    if (buffer->status != 0) return buffer->status;
    if (buffer->header_form == 0 || !Fits(buffer, count)) return Fail(buffer, STATUS_BAD_ARGUMENT);
    memset(buffer->data + buffer->length, 0, count);
    buffer->length += count;
    return 0;
}

BYTE* RecordBufferAt(record_buffer* buffer, DWORD offset, DWORD count) {
    // Offset is checked first so that length - offset cannot wrap. The status is not consulted.
    if (buffer->data == nullptr || offset > buffer->length || count > buffer->length - offset) return nullptr;
    return buffer->data + offset;
}

STATUS RecordBufferFinish(record_buffer* buffer) {
    if (buffer->status != 0) return buffer->status;
    if (buffer->header_form == 0) return Fail(buffer, STATUS_BAD_ARGUMENT);
    // Padding comes before the length is stored, so 7 bytes are recorded as 8.
    if ((buffer->length & 1) != 0) {
        STATUS status = RecordBufferAppendZeros(buffer, 1);
        if (status != 0) return status;
    }
    switch (buffer->header_form) {
        case RECORD_HEADER_BYTE:
            // A length of 255 has already become 256 here, so the longest byte-header record is
            // 254.
            if (buffer->length > 0xFF) return Fail(buffer, STATUS_BAD_ARGUMENT);
            buffer->data[1] = static_cast<BYTE>(buffer->length);
            break;
        case RECORD_HEADER_WORD: {
            WORD length = static_cast<WORD>(buffer->length);  // below 64,383 by Fits
            memcpy(buffer->data + offsetof(WSIG, Length), &length, sizeof length);
            break;
        }
        // Only the long form gets here, since Start fails on unknown ones.
        default: {
            uint32_t length = buffer->length;
            memcpy(buffer->data + offsetof(LSIG, Length), &length, sizeof length);
            break;
        }
    }
    return 0;
}

STATUS RecordBufferEmit(record_buffer* buffer, record_sink_state* state) {
    STATUS status = RecordBufferFinish(buffer);
    if (status != 0) return status;
    // A refusal by the sink is returned but not kept in the buffer's status.
    return CopyCDUpdated(buffer->data, buffer->signature, buffer->length, state);
}
