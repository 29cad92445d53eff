/*
 * Copies the records a builder leaves in the item's output list, then replays them through
 * CopyCDUpdated into the same item. Capture comes first: with nothing captured, Push replays
 * nothing and still returns true.
 */
#include "bench/sink_capture.h"

#include "core/body_context.h"
#include "generation/record_sink.h"

SinkBench::SinkBench() : item_(&session_) {
    item_.internal->cdtext_template.Header.Signature = SIG_CD_TEXT;
    item_.internal->cdtext_template.Header.Length = sizeof(CDTEXT);
    item_.internal->cdtext_template.FontID = 0x0A000001;
}

std::unique_ptr<chunk_process_state> SinkBench::Context() {
    std::unique_ptr<chunk_process_state> context(new chunk_process_state());
    context->session = &session_;
    context->sink.session = &session_;
    context->sink.item = &item_;
    Prepare(context.get());
    // Lives outside the context, so making a new context does not reset it.
    previous_record_type = 0;
    return context;
}

void SinkBench::Clear() {
    DeleteBodyContext(&session_, item_.internal->output);
    item_.internal->output = nullptr;
}

bool SinkBench::Capture(const std::function<bool(chunk_process_state*)>& build) {
    auto context = Context();
    if (!build(context.get())) return false;
    body_context* output = item_.internal->output;
    for (record_storage* node = GetNextCDRecord(output, nullptr); node; node = GetNextCDRecord(output, node))
        captured_.push_back({node->signature, std::vector<BYTE>(node->data, node->data + node->length)});
    // The bytes were copied above, so Push can still replay them once the output is dropped.
    Clear();
    return !captured_.empty();
}

bool SinkBench::Push() {
    auto context = Context();
    bool ok = true;
    // After the first failure the remaining records are skipped, but Clear still runs.
    for (const Record& r : captured_)
        ok = ok && CopyCDUpdated(r.bytes.data(), r.signature, static_cast<DWORD>(r.bytes.size()), &context->sink) ==
                       NOERROR;
    Clear();
    return ok;
}
