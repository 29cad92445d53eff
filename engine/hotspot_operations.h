// The hotspot code slot of the session as the chunk's hotspot, image-map
// and layer methods fill it.
#ifndef ENGINE_HOTSPOT_OPERATIONS_H
#define ENGINE_HOTSPOT_OPERATIONS_H

#include <stddef.h>

#include <string>

#include "generation/hotspot_builders.h"
#include "platform/types.h"

class LSXLsiSession;

enum code_slot_result {
    CODE_SLOT_FILLED,
    CODE_SLOT_EMPTY,          // the formula compiled to nothing
    CODE_SLOT_COMPILE_ERROR,  // its message was sent
    CODE_SLOT_TOO_LONG,       // the slot form would not fit the slot
};

// The fixed frame a LotusScript click handler is stored in.
extern const char* const kLotusScriptFrame;

// The frame and the code; code without "Sub Click" is wrapped in a Click
// sub of its own.
std::string LotusScriptSlotForm(const char* code, size_t length);

// Puts length bytes of code into the session's code slot: compiled
// (formula), framed (LotusScript) or as they are with a NUL. A slot form
// longer than the slot is refused, never cut or wrapped.
code_slot_result FillCodeSlot(LSXLsiSession* session, bool formula, bool lotusScript, const char* code,
                              size_t length);

#endif
