// Arbitrary bytes as HTML text in memory, imported whole (parse, tree walk,
// write-out through the record sink) into a blank Body with images never
// skipped. For every input the sink must accept every record the import
// hands it (no structure error), and the item must save and load again.
// Input: the page, up to its first NUL.
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "fuzz/fuzz_note.h"
#include "generation/record_sink.h"
#include "platform/database.h"
#include "platform/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool configured = false;
    FuzzNote& w = TheFuzzNote();
    if (!configured) {
        OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
        configured = true;
    }
    if (w.item->CreateBackend(w.note, "Body", 1) != NOERROR) abort();
    TarvoRTChunk* chunk = w.item->DefineChunk("Everything");
    if (!chunk) abort();
    std::string page(reinterpret_cast<const char*>(data), size);
    const STATUS status = chunk->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(page.c_str()), nullptr);
    if (status == STATUS_STRUCTURE_ERROR || chunk->extended_error == SINK_EXTENDED_STRUCTURE_ERROR) abort();
    delete chunk;
    if (w.item->Save() != NOERROR) abort();
    body_context* loaded = StoreItemsAndRecords(w.item, 0, 0, nullptr, 0, 0, w.note, "Body");
    if (!loaded) abort();
    DeleteBodyContext(w.session, loaded);
    return 0;
}
