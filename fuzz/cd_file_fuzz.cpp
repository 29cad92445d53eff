// Bytes taken as a CD file and appended into a blank item through
// AppendImportFile: any file gives a status, and a file that fails adds no
// record.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/body_context.h"
#include "core/item.h"
#include "fuzz/fuzz_note.h"
#include "generation/process_state.h"
#include "generation/cd_files.h"
#include "platform/status.h"

namespace {

size_t OutputRecords(TarvoRTItem* item) {
    size_t count = 0;
    body_context* output = item->internal->output;
    if (!output) return 0;
    for (record_storage* node = GetNextCDRecord(output, nullptr); node; node = GetNextCDRecord(output, node)) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzNote& note = TheFuzzNote();
    const std::string path = note.dir + "/fuzz.cd";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) abort();
    if (size && fwrite(data, 1, size, file) != size) abort();
    fclose(file);

    TarvoRTItem* item = note.item;
    DeleteBodyContext(note.session, item->internal->output);
    item->internal->output = nullptr;
    note.session->internal->font_remap.count = 0;
    chunk_process_state* state = new chunk_process_state();
    state->session = note.session;
    state->sink.session = note.session;
    state->sink.item = item;
    STATUS status = AppendImportFile(path.c_str(), state);
    // Damage in the file's layout is found before any record is added (a
    // sink failure may still come after some records, as in any action).
    const bool damaged = status == ERR_CD_TRUNCATED || status == ERR_CD_BAD_LENGTH || status == ERR_BAD_ITEM_TYPE;
    if (damaged && OutputRecords(item) != 0) abort();
    delete state;
    DeleteBodyContext(note.session, item->internal->output);
    item->internal->output = nullptr;
    return 0;
}
