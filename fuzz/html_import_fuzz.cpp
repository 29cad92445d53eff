// Arbitrary bytes as HTML text in memory, imported whole (parse, tree walk,
// write-out through the record sink) into a blank Body with images never
// skipped. For every input the sink must accept every record the import
// hands it (no structure error), and the item must save and load again.
// Input: one byte of option bits (kOptions), then the page up to its first
// NUL. With no bits set the import has no properties at all.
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

namespace {

// Bit n of the first byte adds kOptions[n]: doc links, local resources and
// attachments are only resolved under these.
const char* const kOptions[8] = {
    "ResolveDoclinks=Yes",
    "ResolveLocalResources=Yes",
    "BasePathname=x.nsf",
    "AutoAttachFiles=No",
    "ZarnEditor=FCKeditor",
    "AllowZeroSize=Yes",
    "PreserveImageNotes=Yes",
    "MarkPassthruHTML=Yes PassthruHTMLStart=[[ PassthruHTMLEnd=]]",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static bool configured = false;
    FuzzNote& w = TheFuzzNote();
    if (!configured) {
        OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
        configured = true;
    }
    if (w.item->CreateBackend(w.note, "Body", 1) != NOERROR) abort();
    TarvoRTChunk* chunk = w.item->DefineChunk("Everything");
    if (!chunk) abort();
    std::string properties;
    for (int bit = 0; bit < 8; ++bit) {
        if (!(data[0] & (1u << bit))) continue;
        if (!properties.empty()) properties += ' ';
        properties += kOptions[bit];
    }
    std::string page(reinterpret_cast<const char*>(data) + 1, size - 1);
    const STATUS status = chunk->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(page.c_str()),
                                            properties.empty() ? nullptr : const_cast<char*>(properties.c_str()));
    if (status == STATUS_STRUCTURE_ERROR || chunk->extended_error == SINK_EXTENDED_STRUCTURE_ERROR) abort();
    delete chunk;
    if (w.item->Save() != NOERROR) abort();
    body_context* loaded = StoreItemsAndRecords(w.item, 0, 0, nullptr, 0, 0, w.note, "Body");
    if (!loaded) abort();
    DeleteBodyContext(w.session, loaded);
    return 0;
}
