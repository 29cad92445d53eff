// A record under construction in a buffer of known capacity. Every builder
// makes its records here, so none writes past its buffer or a length that
// wraps its header word: the length is kept in 32 bits and checked against
// both the capacity and the longest record the codec converts.
#ifndef GENERATION_RECORD_BUFFER_H
#define GENERATION_RECORD_BUFFER_H

#include <stddef.h>

#include "core/export.h"
#include "generation/process_state.h"
#include "platform/types.h"

enum record_header_form : BYTE {
    RECORD_HEADER_BYTE = 1,  // BSIG: signature byte, length byte
    RECORD_HEADER_WORD = 2,  // WSIG: signature word, length word
    RECORD_HEADER_LONG = 3,  // LSIG: signature word, 2 bytes, length dword
};

struct record_buffer {
    BYTE* data;
    DWORD capacity;  // bytes of data
    DWORD length;    // bytes written so far, header included
    STATUS status;   // first failure met; once set, every later call keeps it
    WORD signature;
    BYTE header_form;
};

// Binds the buffer; nothing is written. A null data or zero capacity makes
// every later call fail with 1028.
void RecordBufferInit(record_buffer* buffer, void* data, DWORD capacity);

// Starts a record: fixedLength zero bytes (the header among them), the
// signature written. 1028 when fixedLength is below the header's size or
// passes the capacity.
STATUS RecordBufferStart(record_buffer* buffer, WORD signature, record_header_form form, DWORD fixedLength);

// Appends bytes (or zero bytes) at the end; 1028 and nothing written when
// they would pass the capacity or the longest record the codec converts (64,382 bytes).
STATUS RecordBufferAppend(record_buffer* buffer, const void* bytes, DWORD count);
STATUS RecordBufferAppendZeros(record_buffer* buffer, DWORD count);

// Pointer to count bytes at offset inside what has been written; null when
// they are not all inside it. For filling fields of the fixed part.
BYTE* RecordBufferAt(record_buffer* buffer, DWORD offset, DWORD count);

// Closes the record: an odd length gets one zero byte, and the (padded)
// length goes into the header. 1028 when the padded length passes the
// capacity, 64,382 bytes, or 255 for a byte header. Returns the status kept.
STATUS RecordBufferFinish(record_buffer* buffer);

// Finish, then CopyCDUpdated of the record; the first failure of either.
STATUS RecordBufferEmit(record_buffer* buffer, record_sink_state* state);

#endif
