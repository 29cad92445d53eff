// Form field data and field generation on arbitrary bytes. The first byte
// picks the calls: bit 0 edits the stored records with SetupFieldData, bit 1
// writes them with GenerateField in mode "Modify" (else "Copy"), bit 2
// skips GenerateField, bit 3 leaves the fifth buffer out, bits 4-6 give the
// number of event slots in use (7 claims more than the six there are).
// Then five stored records, each a u16 length and that many bytes (cut to
// what is left); the rest, split at newlines, gives the property string,
// the data-type word, the kind, the field name and the event slot texts.
// Every call must return a status without reading or writing outside the
// buffers, the texts or the records.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "fuzz/fuzz_note.h"
#include "generation/field_data.h"
#include "generation/field_generation.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "platform/database.h"

namespace {

struct World {
    FuzzNote& note = TheFuzzNote();
    TarvoRTChunk* chunk = new TarvoRTChunk(note.session, note.item);
    World() { AllocateChunkFieldBuffers(chunk->internal); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 1) return 0;
    _internal_RTCHUNK* internal = world.chunk->internal;
    for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i)
        if (!internal->field_buffers[i]) return 0;
    const uint8_t options = data[0];
    size_t at = 1;
    for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i) {
        std::memset(internal->field_buffers[i], 0, CHUNK_FIELD_BUFFER_SIZE);
        if (size - at < 2) continue;
        size_t length = data[at] | data[at + 1] << 8;
        at += 2;
        if (length > size - at) length = size - at;
        if (length > CHUNK_FIELD_BUFFER_SIZE) length = CHUNK_FIELD_BUFFER_SIZE;
        std::memcpy(internal->field_buffers[i], data + at, length);
        at += length;
    }
    std::vector<std::string> texts;
    std::string current;
    for (size_t i = at; i < size; ++i) {
        if (data[i] == '\n' && texts.size() < 9) {
            texts.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    texts.push_back(current);
    while (texts.size() < 4) texts.emplace_back();

    // A fresh note each time, so names taken by earlier inputs do not pile up.
    NSFNoteClose(world.note.note);
    world.note.note = NULLHANDLE;
    if (NSFNoteCreate(world.note.db, &world.note.note) != 0) return 0;

    BYTE* idname = internal->field_buffers[FIELD_BUFFER_IDNAME];
    if (options & 0x08) internal->field_buffers[FIELD_BUFFER_IDNAME] = nullptr;
    TarvoRTChunk* chunk = world.chunk;
    for (int i = 0; i < CHUNK_EVENT_SLOTS; ++i) {
        std::free(chunk->event_slots[i]);
        chunk->event_slots[i] = nullptr;
        if (4 + size_t(i) < texts.size()) chunk->event_slots[i] = strdup(texts[4 + i].c_str());
    }
    chunk->event_data_kind = static_cast<WORD>((options >> 4) & 0x7);

    if (options & 0x01) {
        SetupFieldData(0, world.note.item, texts[3].c_str(), texts[1].c_str(), texts[2].c_str(), nullptr, 0, nullptr, 0,
                       nullptr, 0, nullptr, nullptr, 0, nullptr, texts[0].c_str(), world.note.session, chunk);
    }
    if (!(options & 0x04)) {
        std::unique_ptr<chunk_process_state> context(new chunk_process_state());
        context->session = world.note.session;
        context->sink.session = world.note.session;
        context->sink.item = world.note.item;
        context->chunk = chunk;
        context->note_handle = world.note.note;
        previous_record_type = 0;
        const char* name = texts[3].empty() ? nullptr : texts[3].c_str();
        GenerateField(name, nullptr, options & 0x02, options & 0x02 ? "Modify" : "Copy", context.get());
        DeleteBodyContext(world.note.session, world.note.item->internal->output);
        world.note.item->internal->output = nullptr;
    }
    internal->field_buffers[FIELD_BUFFER_IDNAME] = idname;
    return 0;
}
