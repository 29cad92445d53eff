// BEGIN and END records.
#include "generation/emit_brackets.h"

#include "core/cd_records.h"
#include "core/status.h"
#include "generation/record_sink.h"

namespace {

// The record starts zeroed and carries its own size as its length. The bracket byte goes into the
// header and again to CopyCDUpdated as the signature, so the two must stay the same.
STATUS GenerateBracket(BYTE bracket, WORD signature, WORD version, record_sink_state* state) {
    if (!state) return STATUS_BAD_ARGUMENT;
    CDBEGINRECORD record = {};
    record.Header.Signature = bracket;
    record.Header.Length = sizeof(record);
    record.Version = version;
    // This names the construct being bracketed, while the header's signature only tells BEGIN from
    // END.
    record.Signature = signature;
    return CopyCDUpdated(&record, bracket, sizeof(record), state);
}

}  // namespace

extern "C" STATUS GenerateCDBegin(WORD signature, WORD version, record_sink_state* state) {
    return GenerateBracket(SIG_CD_BEGIN, signature, version, state);
}

extern "C" STATUS GenerateCDEnd(WORD signature, WORD version, record_sink_state* state) {
    return GenerateBracket(SIG_CD_END, signature, version, state);
}
