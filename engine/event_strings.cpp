/*
 * Keeps the texts of a chunk's event slots and hands link data to the host's callbacks. A slot
 * owns a malloc'd, zero-terminated copy, so storing into it frees the old text first and cleaning
 * it leaves null. For link data, the replica and the two ids are parsed from hexadecimal text into
 * binary form before the callback in the chunk's internal data is called; without a callback
 * nothing happens.
 */
#include "engine/event_strings.h"

#include <cstdlib>
#include <cstring>

#include "core/session.h"
#include "engine/chunk.h"

namespace {

// Hexadecimal of count characters of text from first (0-based).
DWORD HexPart(const char* text, size_t first, size_t count) {
    // Eight digits and the terminator: count must not exceed 8, and text must hold first + count
    // characters.
    char digits[9] = {0};
    std::memcpy(digits, text + first, count);
    return static_cast<DWORD>(std::strtoul(digits, nullptr, 16));
}

void ReplicaFromText(const char* text, TIMEDATE* replica) {
    if (!text || !std::strchr(text, ':')) return;
    const size_t length = std::strlen(text);
    if (length == 16) {
        replica->Innards[0] = static_cast<DWORD>(std::strtoul(text + 8, nullptr, 16));
        replica->Innards[1] = HexPart(text, 0, 8);
    } else if (length > 17 && text[0] == '_') {
        // This form has its digits at positions 2 to 17, the high half first, hence the length
        // test.
        replica->Innards[0] = HexPart(text, 10, 8);
        replica->Innards[1] = HexPart(text, 2, 8);
    }
}

void UnidFromText(const char* text, UNIVERSALNOTEID* unid) {
    if (!text || std::strlen(text) != 32) return;
    unid->File.Innards[1] = HexPart(text, 0, 8);
    unid->File.Innards[0] = HexPart(text, 8, 8);
    unid->Note.Innards[1] = HexPart(text, 16, 8);
    unid->Note.Innards[0] = HexPart(text, 24, 8);
}

WORD Length(const char* text) { return text ? static_cast<WORD>(std::strlen(text)) : 0; }

}  // namespace

void CleanupEventRetString(TarvoRTChunk* chunk, WORD slot) {
    if (!chunk || slot < 1 || slot > CHUNK_EVENT_SLOTS) return;
    std::free(chunk->event_slots[slot - 1]);
    // Cleared so that a second cleanup frees null, which does nothing.
    chunk->event_slots[slot - 1] = nullptr;
}

void TarvoRTChunk::CleanupEventRetString(WORD slot) { ::CleanupEventRetString(this, slot); }

void TarvoRTChunk::SetEventRetString(WORD slot, char* text, WORD length) {
    ::CleanupEventRetString(this, slot);
    if (slot < 1 || slot > CHUNK_EVENT_SLOTS) {
        // Nothing is stored for such a slot, and the count drops by one.
        --event_data_kind;
        return;
    }
    // malloc'd, so that this and the chunk's own cleanup free it alike.
    char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (!copy) return;
    if (length && text) std::memcpy(copy, text, length);
    // A null text is stored as an empty string, whatever length was given.
    if (!text) length = 0;
    copy[length] = 0;
    event_slots[slot - 1] = copy;
}

void TarvoRTChunk::RaiseActOnText(char* text, WORD length) {
    if (internal && internal->ActOnText) internal->ActOnText(this, text, length);
}

void TarvoRTChunk::RaiseQueryLinkData(char*, WORD, WORD kind, char* text, char* viewText, char* noteText,
                                      char* extra1, char* extra2, char* extra3) {
    if (!internal || !internal->QueryLinkData) return;
    // Zeroed first, because a text that does not parse leaves its value untouched.
    TIMEDATE replica{};
    UNIVERSALNOTEID view{};
    UNIVERSALNOTEID note{};
    ReplicaFromText(text, &replica);
    UnidFromText(viewText, &view);
    UnidFromText(noteText, &note);
    internal->QueryLinkData(this, kind, text, Length(text), &replica, &view, &note, extra1, Length(extra1), extra2,
                            Length(extra2), extra3, Length(extra3));
}

WORD TarvoRTChunk::RaiseReplaceHTMLScripting(char*, char*, char*, char*, char*) { return 0; }
