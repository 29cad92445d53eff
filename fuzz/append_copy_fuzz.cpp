// Arbitrary bytes as the rich text of a stored source note, appended to a
// target item (AppendRTItem) and copied as a whole item (CopyRTItem through
// CopyBackend). Input: a word n, n bytes of the source's $Links value (after
// its type word), then the source's Body value. The source also holds an
// attachment "a" and an OLE object "o" for records that name them.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "fuzz/fuzz_note.h"
#include "platform/database.h"

namespace {

struct Source {
    NOTEHANDLE note = NULLHANDLE;
    TarvoRTItem* item = nullptr;
};

Source& TheSource(FuzzNote& w) {
    static Source source;
    if (!source.note) {
        if (NSFNoteCreate(w.db, &source.note) != 0) abort();
        std::string path = w.dir + "/attached";
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) abort();
        fputs("attachment bytes", f);
        fclose(f);
        NSFNoteAttachFile(source.note, "$FILE", 5, path.c_str(), "a", 0);
        NSFNoteAttachFile(source.note, "$FILE", 5, path.c_str(), "o", 0);
        remove(path.c_str());
        source.item = new TarvoRTItem(w.session);
    }
    return source;
}

const uint8_t kTargetValue[] = {0x85, 0xFF, 0x08, 0x00, 0x01, 0x00, 0x00, 0x0A};  // an empty TEXT

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    FuzzNote& w = TheFuzzNote();
    Source& source = TheSource(w);
    size_t linksLength = static_cast<size_t>(data[0] | (data[1] << 8));
    if (linksLength > size - 2) linksLength = size - 2;
    const uint8_t* links = data + 2;
    const uint8_t* value = links + linksLength;
    const size_t valueLength = size - 2 - linksLength;

    NSFItemDelete(source.note, "$Links", 6);
    NSFItemDelete(source.note, "Body", 4);
    NSFItemAppend(source.note, 0, "$Links", 6, 0x0007, links, static_cast<DWORD>(linksLength));
    NSFItemAppend(source.note, 0, "Body", 4, TYPE_COMPOSITE, value, static_cast<DWORD>(valueLength));
    if (NSFNoteUpdate(source.note, 0) != 0) return 0;
    NOTEID id = 0;
    NSFNoteGetInfo(source.note, _NOTE_ID, &id);

    NSFItemDelete(w.note, "Body", 4);
    NSFItemAppend(w.note, 0, "Body", 4, TYPE_COMPOSITE, kTargetValue, sizeof kTargetValue);
    if (w.item->ConnectBackend(w.note, "Body", 0) == 0) {
        if (TarvoRTChunk* chunk = w.item->DefineChunk("Everything")) {
            char database[] = "fuzz.nsf";
            char name[] = "Body";
            chunk->AppendRTItem(nullptr, database, id, name);
            delete chunk;
        }
    }
    if (source.item->ConnectBackend(source.note, "Body", 0) == 0) source.item->CopyBackend(w.note, "Copy", 1);
    // The target's attachments go, so that runs do not pile them up.
    BLOCKID file, fileValue;
    WORD type = 0;
    DWORD length = 0;
    while (NSFItemInfo(w.note, "$FILE", 5, &file, &type, &fileValue, &length) == 0 &&
           NSFNoteDetachFile(w.note, file) == 0) {
    }
    return 0;
}
