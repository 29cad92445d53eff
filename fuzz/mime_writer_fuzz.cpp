// Any bytes as the values of the fuzz note's rich text Body, converted to a
// MIME message in item mode (ConvertToMIME) and in file mode (ExportToMIME):
// a conversion that fails leaves the note's items as they were, and no call
// leaves a platform handle behind.
// Input: one option byte (bits 0-1: number of Body values - 1; bit 2:
// MultiPart=Yes; bit 3: SkipHTML=Yes; bit 4: QuotedPrintable=Yes; bit 5:
// the conversion targets "Body" itself, else "Mime"), then the value bytes
// (composite records without the type word), split evenly between the
// values (the last takes the odd bytes).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/item.h"
#include "core/pool.h"
#include "core/session.h"
#include "fuzz/fuzz_note.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/testing.h"

namespace {

// Every item of the note: name, flags and value bytes, in order.
std::string NoteItems(NOTEHANDLE note) {
    std::string out;
    NSFItemScan(
        note,
        [](WORD, WORD flags, char* name, WORD nameLength, void* value, DWORD length, void* parameter) -> STATUS {
            std::string* text = static_cast<std::string*>(parameter);
            text->append(name, nameLength).append(1, '/').append(std::to_string(flags)).append(1, '=');
            text->append(static_cast<const char*>(value), length).append(1, '\n');
            return 0;
        },
        &out);
    return out;
}

// Live platform handles other than the session pool's blocks, which the
// pool keeps for reuse.
int HandlesOutsideThePool(LSXLsiSession* session) {
    int pool = 0;
    for (tarvo_allocation* block = session->internal->pool; block; block = block->next)
        if (block->platform_memory && block->handle) ++pool;
    return PlatformTestLiveHandleCount() - pool;
}

void DeleteAll(NOTEHANDLE note) {
    static const char* const kNames[] = {"Body", "Mime", "MIME_Version", "$MessageID", "$NoteHasNativeMIME",
                                         "$MsgTrackFlags", "$MIMETrack"};
    for (const char* name : kNames) NSFItemDelete(note, name, static_cast<WORD>(strlen(name)));
    BLOCKID item;
    while (NSFItemInfo(note, "$FILE", 5, &item, nullptr, nullptr, nullptr) == 0)
        if (NSFNoteDetachFile(note, item) != 0) break;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzNote& w = TheFuzzNote();
    const uint8_t options = data[0];
    ++data;
    --size;
    DeleteAll(w.note);
    const size_t values = (options & 3) + 1;
    const size_t part = size / values;
    for (size_t i = 0; i < values; ++i) {
        const size_t length = i + 1 == values ? size - part * i : part;
        if (NSFItemAppend(w.note, 0, "Body", 4, TYPE_COMPOSITE, data + part * i, static_cast<DWORD>(length)) != 0)
            return 0;
    }
    TarvoRTItem* item = new TarvoRTItem(w.session);
    if (item->ConnectBackend(w.note, "Body", 0) != 0 || !item->IsConnected) {
        delete item;
        return 0;
    }
    std::string text = "Overwrite='Yes' MimeTrack='fuzz'";
    if (options & 0x04) text += " MultiPart='Yes'";
    if (options & 0x08) text += " SkipHTML='Yes'";
    if (options & 0x10) text += " QuotedPrintable='Yes'";
    char target[] = "Mime";
    char flavour[] = "HTML";

    // The item keeps work buffers from its first use on: made by a first
    // export, so that each call's own handles can be counted.
    const std::string path = w.dir + "/fuzz.eml";
    std::vector<char> file(path.begin(), path.end());
    file.push_back('\0');
    char none[] = "";
    item->ExportToMIME(file.data(), nullptr, nullptr, flavour, none, 0, none, 0, nullptr);

    int handles = HandlesOutsideThePool(w.session);
    const std::string before = NoteItems(w.note);
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    const STATUS converted = item->ConvertToMIME((options & 0x20) ? nullptr : target, nullptr, nullptr, flavour,
                                                 copy.data(), 0, copy.data(), 0, nullptr);
    if (converted != 0) {
        // A failed conversion changes nothing and holds nothing.
        if (NoteItems(w.note) != before) abort();
        if (HandlesOutsideThePool(w.session) != handles) abort();
    }

    handles = HandlesOutsideThePool(w.session);
    item->ExportToMIME(file.data(), nullptr, nullptr, flavour, copy.data(), 0, copy.data(), 0, nullptr);
    if (HandlesOutsideThePool(w.session) != handles) abort();
    remove(path.c_str());
    delete item;
    return 0;
}
