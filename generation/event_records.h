// The JavaScript event of a hotspot or a field: an EVENT record naming the
// event and the length of its script, then a BLOBPART record holding the
// script bytes. Hotspots and form fields write the pair through this one
// writer.
#ifndef GENERATION_EVENT_RECORDS_H
#define GENERATION_EVENT_RECORDS_H

#include "core/export.h"
#include "generation/process_state.h"
#include "platform/types.h"

constexpr WORD SIG_CD_EVENT = 0xFFF9;
constexpr WORD SIG_CD_BLOBPART = 0xFFDC;
// The copy of a hotspot's script kept for common JavaScript.
constexpr WORD SIG_CD_EVENT_COMMON = 0xFF66;
constexpr WORD SIG_CD_BLOBPART_COMMON = 0xFF65;

constexpr DWORD EVENT_RECORD_LENGTH = 32;
constexpr DWORD BLOBPART_FIXED_LENGTH = 18;
constexpr WORD EVENT_ACTION_JAVASCRIPT = 4;
constexpr WORD EVENT_ONCLICK = 1;
// Largest BLOBPART the readers take: a hotspot's and a field's.
constexpr WORD BLOBPART_MAXIMUM_HOTSPOT = 20000;
constexpr WORD BLOBPART_MAXIMUM_FIELD = 16000;

struct event_record_pair {
    WORD event_signature;    // SIG_CD_EVENT or SIG_CD_EVENT_COMMON
    WORD blobpart_signature;  // SIG_CD_BLOBPART or SIG_CD_BLOBPART_COMMON; its owner is event_signature
    WORD event_type;          // 1 OnClick .. 21 OnSelect
    WORD blobpart_maximum;
};

// Whether a script of actionLength bytes fits one BLOBPART record (its
// bytes rounded up to even after the 18-byte head, within the longest
// record the sink takes).
int EventRecordsFit(DWORD actionLength);

extern "C" {

// Writes the EVENT (action type JavaScript, action length actionLength)
// and, when that succeeds, the BLOBPART with the actionLength bytes of
// action and one zero byte when the length is odd. 1028 with nothing
// written for a null argument (action may be null only with length 0) or
// a script that does not fit; 263 when no work block can be had; else the
// first failing sink status, or 0.
STATUS GenerateEventRecords(const event_record_pair* pair, const BYTE* action, DWORD actionLength,
                                         record_sink_state* state);
}

#endif
