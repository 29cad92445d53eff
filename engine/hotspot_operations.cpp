// Hotspots, image-map areas, links and layers of the chunk: the methods
// that fill the session's operation slots and run the action.
#include "engine/hotspot_operations.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/item.h"
#include "core/item_internal.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "engine/chunk.h"
#include "engine/graphic_operations.h"
#include "engine/process_chunk.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/messages.h"

namespace {

// Checks the arguments of the chunk's hotspot, image-map, link and layer calls, parks the results
// in session and chunk fields, and hands the work to AlterRichText under an action number. Code
// travels through one shared slot, hotspot_code with hotspot_code_length, which FillCodeSlot
// rewrites; the length is set to 0 first so that a former call's code is not taken for this one's.
// Links use the chunk's event strings instead. Pointers placed in operation_properties are
// borrowed and are taken back after the action, so the order is fill, run, clear.
enum : WORD {
    ACTION_APPEND_LINK = 2353,
    ACTION_APPEND_HOTSPOT = 2423,
    ACTION_APPEND_LAYER = 2442,
    ACTION_SET_IMAGE_HOTSPOT = 2447,
};

// Event-data kinds AppendLink leaves.
enum : WORD {
    EVENT_DOCLINK = 1,
    EVENT_DOCLINK_WITH_TEXT = 3,
    EVENT_URL = 4,
};

// Code types of SetImageHotspot.
enum : DWORD {
    IMAGE_CODE_FORMULA = 1,
    IMAGE_CODE_LOTUSSCRIPT = 3,
    IMAGE_CODE_JAVASCRIPT = 4,
};

constexpr const char* kDefaultLabel = "Action Hotspot";
constexpr const char* kDefaultShape = "Default";
constexpr WORD kLoadStringMask = 0x3FFF;
constexpr WORD kErrorTextMax = 1024;

struct kind_row {
    const char* word;
    WORD kind;
};
// The first row whose word occurs in the type text wins, so a text with two of the words gets the
// kind of the earlier row: "BUTTON POPUP" is a button.
const kind_row kKinds[] = {
    {"ACTION", HOTSPOT_KIND_ACTION},       {"BUTTON", HOTSPOT_KIND_BUTTON},
    {"POPUP", HOTSPOT_KIND_POPUP},         {"MOUSEOVER", HOTSPOT_KIND_MOUSEOVER},
    {"COMPUTEDTEXT", HOTSPOT_KIND_POPUP},  {"SUBFORM", HOTSPOT_KIND_SUBFORM},
    {"FILEUPLOAD", HOTSPOT_KIND_FILE_UPLOAD}, {"FILE UPLOAD", HOTSPOT_KIND_FILE_UPLOAD},
};

struct code_row {
    const char* word;
    DWORD type;
};
// Row order matters because the match is by substring. COMPUTEDTEXT has to stand before TEXT,
// which it contains, and FORMULA before SUBFORM lets "SUBFORM FORMULA" be compiled while a plain
// "SUBFORM" is stored as text.
const code_row kCodeTypes[] = {
    {"COMPUTEDTEXT", HOTSPOT_CODE_COMPUTED | HOTSPOT_CODE_FORMULA},
    {"FORMULA", HOTSPOT_CODE_FORMULA},
    {"LOTUSSCRIPT", HOTSPOT_CODE_LOTUSSCRIPT},
    {"LOTUSCRIPT", HOTSPOT_CODE_LOTUSSCRIPT},
    {"JAVASCRIPT", HOTSPOT_CODE_JAVASCRIPT},
    {"FILEUPLOAD", HOTSPOT_CODE_TEXT},
    {"FILE UPLOAD", HOTSPOT_CODE_TEXT},
    {"SUBFORM", HOTSPOT_CODE_TEXT},
    {"TEXT", HOTSPOT_CODE_TEXT},
};

bool Contains(const char* text, const char* word) { return text && stristr(text, word) != nullptr; }

bool IsScript(DWORD codeType) { return codeType == HOTSPOT_CODE_LOTUSSCRIPT || codeType == HOTSPOT_CODE_JAVASCRIPT; }

// Sets both error fields, so the callers can return last_error afterwards. A null message sends
// nothing, as for a compile error whose text FillCodeSlot has already sent.
void Refuse(TarvoRTChunk* chunk, const char* message) {
    chunk->extended_error = GRAPHIC_EXTENDED_BAD_ARGUMENT;
    chunk->last_error = STATUS_BAD_ARGUMENT;
    if (message) SendToMessageHandler(message);
}

// "Dovra: " and the platform's text for the status.
void SendCompileError(STATUS status) {
    char message[sizeof "Dovra: " + kErrorTextMax] = "Dovra: ";
    const size_t used = std::strlen(message);
    OSLoadString(NULLHANDLE, static_cast<STATUS>(status & kLoadStringMask), message + used,
                 static_cast<WORD>(sizeof message - used));
    SendToMessageHandler(message);
}

// Checks the size before the copy, so a form that does not fit leaves the slot's bytes and length
// as they were.
bool PutSlot(_internal_SESS* internal, const std::string& bytes) {
    if (bytes.size() > sizeof internal->hotspot_code) return false;
    std::memcpy(internal->hotspot_code, bytes.data(), bytes.size());
    internal->hotspot_code_length = static_cast<WORD>(bytes.size());
    return true;
}

}  // namespace

// BindEvents ties the button's Click event to a sub named Click, and the last header line opens
// that sub's section, so the text appended after it has to define Click.
const char* const kLotusScriptFrame =
    "'++LotusScript Development Environment:2:5:(Options):0:66\n"
    "\n"
    "'++LotusScript Development Environment:2:5:(Forward):0:1\n"
    "Declare Sub Click(Source As Button)\n"
    "\n"
    "'++LotusScript Development Environment:2:5:(Declarations):0:2\n"
    "\n"
    "'++LotusScript Development Environment:2:2:BindEvents:1:129\n"
    "Private Sub BindEvents(Byval Objectname_ As String)\n"
    "  Static Source As BUTTON\n"
    "  Set Source = Bind(Objectname_)\n"
    "  On Event Click From Source Call Click\n"
    "End Sub\n"
    "\n"
    "'++LotusScript Development Environment:2:2:Click:1:12\n";

std::string LotusScriptSlotForm(const char* code, size_t length) {
    std::string form(kLotusScriptFrame);
    const std::string body(code, length);
    // Code that already has its own Click sub goes in as it is, since a wrapper would nest one sub
    // in another. Otherwise the body x = 1 becomes three lines: the sub's header, x = 1 and End
    // Sub.
    if (body.find("Sub Click") == std::string::npos) {
        form += "Sub Click(Source As Button)\n";
        form += body;
        form += "\nEnd Sub";
    } else {
        form += body;
    }
    return form;
}

// The length is zeroed before anything can fail, so every result other than CODE_SLOT_FILLED
// leaves an empty slot. formula is tested before lotusScript and wins when both are set.
code_slot_result FillCodeSlot(LSXLsiSession* session, bool formula, bool lotusScript, const char* code,
                              size_t length) {
    _internal_SESS* internal = session->internal;
    internal->hotspot_code_length = 0;
    if (formula) {
        // A formula whose text passes the compiler's word is no formula.
        if (length > 0xFFFF) return CODE_SLOT_TOO_LONG;
        FORMULAHANDLE compiled = NULLHANDLE;
        WORD compiledLength = 0;
        // The compiler takes the text length as a word, and the test above keeps that cast from
        // losing bits. On success the compiled formula comes back in a memory object that this
        // method has to free.
        const STATUS status = NSFFormulaCompile(nullptr, 0, code, static_cast<WORD>(length), &compiled,
                                                &compiledLength, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (status != NOERROR) {
            SendCompileError(status);
            return CODE_SLOT_COMPILE_ERROR;
        }
        const void* bytes = OSLockObject(compiled);
        code_slot_result result = CODE_SLOT_FILLED;
        // A failed lock counts as an empty result. None of the three outcomes returns here, so
        // each reaches the unlock and free below.
        if (!bytes || compiledLength == 0) {
            result = CODE_SLOT_EMPTY;
        } else if (compiledLength > sizeof internal->hotspot_code) {
            result = CODE_SLOT_TOO_LONG;
        } else {
            std::memcpy(internal->hotspot_code, bytes, compiledLength);
            internal->hotspot_code_length = compiledLength;
        }
        if (bytes) OSUnlockObject(compiled);
        OSMemFree(compiled);
        return result;
    }
    if (lotusScript) return PutSlot(internal, LotusScriptSlotForm(code, length)) ? CODE_SLOT_FILLED : CODE_SLOT_TOO_LONG;
    // The NUL is stored and counted: a five-character text takes six bytes of the slot.
    std::string form(code, length);
    form.push_back('\0');
    return PutSlot(internal, form) ? CODE_SLOT_FILLED : CODE_SLOT_TOO_LONG;
}

// Finds the kind and the code type in the one type text, refuses the combinations listed below,
// fills the code slot and runs the action. The checks come before hotspot_kind is set, so a
// refused call leaves the former kind. Missing code is no error: the action then runs with a code
// length of 0.
WORD TarvoRTChunk::AppendHotspot(char* type, char* code, WORD codeLength, char* properties, char* text,
                                 WORD textLength) {
    last_error = 0;
    if (!session || !session->internal || !item) {
        last_error = STATUS_BAD_ARGUMENT;
        return last_error;
    }
    _internal_SESS* internal = session->internal;
    global_rgb_set = 0;
    event_data_kind = 0;
    internal->hotspot_code_type = HOTSPOT_CODE_FORMULA;

    WORD kind = 0;
    for (const kind_row& row : kKinds)
        if (Contains(type, row.word)) {
            kind = row.kind;
            break;
        }
    if (!kind) {
        last_error = STATUS_BAD_ARGUMENT;
        return last_error;
    }
    DWORD codeType = HOTSPOT_CODE_FORMULA;
    for (const code_row& row : kCodeTypes)
        if (Contains(type, row.word)) {
            codeType = row.type;
            break;
        }
    // An item without internal data counts as a data document, so subforms and file uploads need
    // an item known to be in a design element.
    const bool dataDocument = !(item->internal && item->internal->design_element);
    const char* refusal = nullptr;
    if ((kind == HOTSPOT_KIND_POPUP || kind == HOTSPOT_KIND_MOUSEOVER) && IsScript(codeType))
        refusal = "Dovra: Error in argument #1";
    else if (kind == HOTSPOT_KIND_SUBFORM && dataDocument)
        refusal = "Dovra: Attempt to add subform to data document failed";
    else if (kind == HOTSPOT_KIND_FILE_UPLOAD && dataDocument)
        refusal = "Dovra: Attempt to add file upload to data document failed";
    else if (kind == HOTSPOT_KIND_SUBFORM && IsScript(codeType))
        refusal = "Dovra: Subform specified by other than simple name or formula";
    if (refusal) {
        Refuse(this, refusal);
        return last_error;
    }
    internal->hotspot_kind = kind;
    internal->hotspot_code_type = codeType;
    internal->hotspot_code_length = 0;

    // A codeLength of 0 means the code ends at its NUL, searched for over at most 65535 bytes.
    // With a length given, an earlier NUL still ends the code.
    const size_t length = code ? strnlen(code, codeLength ? codeLength : 0xFFFF) : 0;
    if (length) {
        // The formula flag is a bit test because computed text carries it together with
        // HOTSPOT_CODE_COMPUTED; an equality test would store that formula uncompiled.
        const code_slot_result filled = FillCodeSlot(session, (codeType & HOTSPOT_CODE_FORMULA) != 0,
                                                     codeType == HOTSPOT_CODE_LOTUSSCRIPT, code, length);
        if (filled == CODE_SLOT_COMPILE_ERROR || filled == CODE_SLOT_TOO_LONG) {
            Refuse(this, nullptr);
            return last_error;
        }
        if (filled == CODE_SLOT_EMPTY) {
            last_error = STATUS_BAD_ARGUMENT;
            return last_error;
        }
    }
    // A textLength of 0 selects the default label even when text is given, and the length becomes
    // that of the label, 14.
    if (!text || !textLength) {
        text = const_cast<char*>(kDefaultLabel);
        textLength = static_cast<WORD>(std::strlen(kDefaultLabel));
    }
    internal->operation_properties = properties;
    AlterRichText(ACTION_APPEND_HOTSPOT, 0, 0, internal->hotspot_code_length, textLength, properties, text, nullptr,
                  nullptr);
    internal->operation_properties = nullptr;
    return last_error;
}

// Works like AppendHotspot but with its own code type numbers, and operation_properties carries
// the code type text here, while the properties go to AlterRichText alone.
WORD TarvoRTChunk::SetImageHotspot(char* codeType, char* code, WORD codeLength, char* properties, char* shape,
                                   WORD shapeLength) {
    last_error = 0;
    if (!session || !session->internal || !item) {
        last_error = STATUS_BAD_ARGUMENT;
        return last_error;
    }
    _internal_SESS* internal = session->internal;
    global_rgb_set = 0;
    DWORD type = 0;
    if (Contains(codeType, "FORMULA")) type = IMAGE_CODE_FORMULA;
    else if (Contains(codeType, "LOTUSSCRIPT") || Contains(codeType, "LOTUSCRIPT")) type = IMAGE_CODE_LOTUSSCRIPT;
    else if (Contains(codeType, "JAVASCRIPT")) type = IMAGE_CODE_JAVASCRIPT;
    if (!type) {
        last_error = STATUS_INTERRUPTED;
        return last_error;
    }
    // codeType cannot be null here, since a null matches no word and leaves type at 0. Once the
    // allocation has succeeded, every return has to free the copy.
    char* copy = static_cast<char*>(std::malloc(std::strlen(codeType) + 1));
    if (!copy) {
        last_error = STATUS_OUT_OF_MEMORY;
        return last_error;
    }
    std::strcpy(copy, codeType);
    internal->hotspot_code_type = type;
    internal->hotspot_code_length = 0;
    const size_t length = code ? strnlen(code, codeLength ? codeLength : 0xFFFF) : 0;
    if (length) {
        const code_slot_result filled =
            FillCodeSlot(session, type == IMAGE_CODE_FORMULA, type == IMAGE_CODE_LOTUSSCRIPT, code, length);
        if (filled == CODE_SLOT_COMPILE_ERROR) {
            std::free(copy);
            last_error = GRAPHIC_EXTENDED_BAD_ARGUMENT;
            return last_error;
        }
        if (filled == CODE_SLOT_TOO_LONG) {
            std::free(copy);
            Refuse(this, nullptr);
            return last_error;
        }
        if (filled == CODE_SLOT_EMPTY) {
            std::free(copy);
            internal->hotspot_code_type = 0;
            return last_error;
        }
    }
    if (!shape || !*shape) {
        shape = const_cast<char*>(kDefaultShape);
        shapeLength = static_cast<WORD>(std::strlen(kDefaultShape));
    }
    internal->operation_properties = copy;
    AlterRichText(ACTION_SET_IMAGE_HOTSPOT, 0, 0, internal->hotspot_code_length, shapeLength, properties, shape,
                  nullptr, nullptr);
    // Cleared before the copy is freed, otherwise the session would hold a pointer to released
    // memory.
    internal->operation_properties = nullptr;
    std::free(copy);
    return last_error;
}

// Passes its strings through the chunk's event slots 1 to 6 and needs a reference with a colon in
// it, as in "http:". Without one the call fails, but slot 1 and a document-link kind have by then
// been set. No item is required here, unlike in the other calls.
WORD TarvoRTChunk::AppendLink(char* text, WORD textLength, char* reference, char* viewUnid, char* noteUnid,
                              char* popup, WORD popupLength, char* hint, WORD hintLength, char* anchor,
                              WORD anchorLength) {
    last_error = 0;
    if (!session || !session->internal) {
        last_error = STATUS_BAD_ARGUMENT;
        return last_error;
    }
    for (WORD slot = 1; slot <= CHUNK_EVENT_SLOTS; ++slot) CleanupEventRetString(slot);
    session->internal->operation_properties = nullptr;
    event_data_kind = text && *text ? EVENT_DOCLINK_WITH_TEXT : EVENT_DOCLINK;
    auto length = [](const char* value, WORD given) {
        return static_cast<WORD>(value ? strnlen(value, given ? given : 0xFFFF) : 0);
    };
    SetEventRetString(1, reference, length(reference, 0));
    if (!reference || !std::strchr(reference, ':')) {
        last_error = STATUS_BAD_ARGUMENT;
        return last_error;
    }
    event_data_kind = EVENT_URL;
    SetEventRetString(2, viewUnid, length(viewUnid, 0));
    SetEventRetString(3, noteUnid, length(noteUnid, 0));
    SetEventRetString(4, popup, length(popup, popupLength));
    SetEventRetString(5, hint, length(hint, hintLength));
    SetEventRetString(6, anchor, length(anchor, anchorLength));
    // The engine's failure is the call's: nothing is hidden behind a 0.
    return AlterRichText(ACTION_APPEND_LINK, textLength, popupLength, hintLength, anchorLength, text, nullptr, nullptr,
                         nullptr);
}

// Refuses positions with a space or semicolon, since semicolons separate the fields of the
// position text, and replaces missing ones by defaults. A hide formula that fails does not stop
// the action: it runs with an empty slot, and the call then reports the failure.
WORD TarvoRTChunk::AppendLayer(char* top, char* left, char* height, char* width, WORD zIndex, char* properties,
                               char* extra, char* hideFormula, WORD formulaLength) {
    last_error = 0;
    if (!session || !session->internal || !item) {
        last_error = STATUS_BAD_ARGUMENT;
        return last_error;
    }
    struct position_value {
        const char* name;
        const char* value;
        const char* fallback;
    } values[] = {{"top", top, "auto"}, {"left", left, "auto"}, {"height", height, "150px"}, {"width", width, "250px"}};
    for (position_value& value : values) {
        if (value.value && std::strpbrk(value.value, " ;")) {
            char message[96];
            std::snprintf(message, sizeof message, "DOVRA: Invalid '%s' for AppendLayer. No spaces or semicolons!",
                          value.name);
            SendToMessageHandler(message);
            extended_error = GRAPHIC_EXTENDED_BAD_ARGUMENT;
            return GRAPHIC_EXTENDED_BAD_ARGUMENT;
        }
        if (!value.value || !*value.value) value.value = value.fallback;
    }
    _internal_SESS* internal = session->internal;
    internal->hotspot_code_length = 0;
    WORD compileStatus = NOERROR;
    // Here a formulaLength of 0 means no formula, whereas the hotspot calls then measure their
    // code up to the NUL.
    const size_t length = hideFormula ? strnlen(hideFormula, formulaLength) : 0;
    if (length && FillCodeSlot(session, true, false, hideFormula, length) != CODE_SLOT_FILLED) {
        internal->hotspot_code_length = 0;
        compileStatus = STATUS_INTERRUPTED;
    }
    // The order is top, left, width, height, extra, so entries 3 and 2 of the array change places.
    // With no position given the text is "auto;auto;250px;150px;". The string has to outlive the
    // action, which gets a pointer into it.
    const std::string position = std::string(values[0].value) + ";" + values[1].value + ";" + values[3].value + ";" +
                                 values[2].value + ";" + (extra ? extra : "");
    AlterRichText(ACTION_APPEND_LAYER, zIndex, 0, 0, 0, properties, const_cast<char*>(position.c_str()), nullptr,
                  nullptr);
    if (compileStatus != NOERROR) {
        extended_error = GRAPHIC_EXTENDED_BAD_ARGUMENT;
        last_error = compileStatus;
        return compileStatus;
    }
    return last_error;
}
