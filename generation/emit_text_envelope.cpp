// Text runs written again inside their text envelopes.
#include "generation/emit_text_envelope.h"

#include "core/status.h"
#include "generation/emit_text.h"
#include "generation/record_sink.h"

namespace {

STATUS Send(const record_storage* node, record_sink_state* sink) {
    return CopyCDUpdated(node->data, node->signature, node->length, sink);
}

// Where the records before the run's text end.
struct leading_records {
    const record_storage* stop;  // the run's first TEXT or END; null at the end of the list
    bool begin_seen;
};

// Sends the records from the run's first node to its first TEXT or END.
STATUS SendLeadingRecords(chunk_process_state* context, leading_records* lead) {
    lead->stop = nullptr;
    lead->begin_seen = false;
    for (const record_storage* node = context->text_run_start; node; node = node->next) {
        if (node->signature == SIG_CD_TEXT || node->signature == SIG_CD_END) {
            lead->stop = node;
            return NOERROR;
        }
        if (node->signature == SIG_CD_BEGIN) lead->begin_seen = true;
        STATUS status = Send(node, &context->sink);
        if (status != NOERROR) return status;
    }
    return NOERROR;
}

// From the run's first TEXT or END: skips the TEXT records there and sends
// the records after them up to and including the END.
STATUS SendClosingRecords(const record_storage* node, record_sink_state* sink) {
    while (node && node->signature == SIG_CD_TEXT) node = node->next;
    for (; node; node = node->next) {
        STATUS status = Send(node, sink);
        if (status != NOERROR || node->signature == SIG_CD_END) return status;
    }
    return NOERROR;
}

}  // namespace

extern "C" STATUS GenerateTextEnvelopeData(const BYTE* text, LONG length, const CDTEXT* textTemplate,
                                           chunk_process_state* context) {
    if (!context || length < 0 || (length > 0 && !text)) return STATUS_BAD_ARGUMENT;
    leading_records lead = {};
    STATUS status = SendLeadingRecords(context, &lead);
    if (status != NOERROR) return status;
    status = GenerateCDText(text, length, textTemplate, &context->sink);
    if (status != NOERROR || !lead.begin_seen) return status;
    return SendClosingRecords(lead.stop, &context->sink);
}

extern "C" STATUS GenerateTextEnvelope(chunk_process_state* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    leading_records lead = {};
    STATUS status = SendLeadingRecords(context, &lead);
    if (status != NOERROR) return status;
    // Only a TEXT is written again: an END is the bracket's, sent below.
    if (!lead.stop) return NOERROR;
    if (lead.stop->signature == SIG_CD_TEXT) {
        status = Send(lead.stop, &context->sink);
        if (status != NOERROR) return status;
    }
    if (!lead.begin_seen) return NOERROR;
    return SendClosingRecords(lead.stop, &context->sink);
}
