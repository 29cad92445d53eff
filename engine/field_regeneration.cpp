/*
 * Rewrites form fields inside a chunk and adds new ones at its edge. Regeneration sees one record
 * per call and remembers in g_regeneration whether a chosen field is open: its BEGIN opens it, the
 * records that follow fill the chunk's field buffers and event slots, and the matching END has
 * GenerateField write the field from them. A record is taken out of the copy by setting its length
 * to 0. Adding needs no such state: it is one GenerateField call at the chunk's start or stop, as
 * the insert side says.
 */
#include "engine/field_regeneration.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "generation/emit_text.h"
#include "generation/event_records.h"
#include "generation/field_generation.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"

namespace {

// A field at the item's first record gets a paragraph and an empty text in
// the default font first, so that it does not open the item.
WORD FirstRecordRule(chunk_process_state* context) {
    if (context->record_number != 1) return NOERROR;
    WORD status = CopyCDUpdated(&context->current_paragraph, SIG_CD_PARAGRAPH, sizeof context->current_paragraph,
                                &context->sink);
    const CDTEXT font = {{SIG_CD_TEXT, sizeof(CDTEXT)}, EMIT_DEFAULT_FONTID};
    const WORD text = GenerateCDText(reinterpret_cast<const BYTE*>(""), 0, &font, &context->sink);
    // The text is written even when the paragraph failed; the paragraph's status is the one
    // reported first.
    return status != NOERROR ? status : text;
}

enum : WORD {
    SIG_FIELD_SECOND = 0xFFB0,
    SIG_FIELD_THIRD = 0xFFFE,
    SIG_FIELD_CONTROL = 0xFFF7,
};

// FIELD record: fixed part, then the default value formula, the input
// translation, the input validation and the name, by these lengths.
constexpr DWORD kFieldFixed = 40;
// Offsets, within the fixed part, of the words that hold the four lengths.
constexpr DWORD kDefaultValueLength = 24;
constexpr DWORD kTranslationLength = 26;
constexpr DWORD kValidationLength = 30;
constexpr DWORD kNameLength = 32;
// EVENT: type and action type words, the action's length; BLOBPART: its
// data after the fixed part.
constexpr DWORD kEventTypeOffset = 8;
constexpr DWORD kEventActionOffset = 10;
constexpr DWORD kEventLengthOffset = 12;
// Keeps an event text within 16 bits, so that its size survives the cast to WORD in CollectEvents.
constexpr DWORD kScriptMax = 65340;

// Indexed by event type less one: type 1 is OnClick, type 21 OnSelect.
const char* const kEventNames[] = {"OnClick",   "OnDblClick", "OnMouseDown", "OnMouseUp", "OnMouseOver",
                                   "OnMouseMove", "OnMouseOut", "OnKeyPress", "OnKeyDown", "OnKeyUp",
                                   "OnFocus",   "OnBlur",     "OnLoad",      "OnUnload",  "Header",
                                   "OnSubmit",  "OnReset",    "OnChange",    "OnError",   "OnHelp",
                                   "OnSelect"};

// The field being regenerated, for the context it belongs to.
struct regeneration_state {
    // Compared with the running context to notice a new walk; it is not followed as a pointer.
    const chunk_process_state* context;
    bool active;        // inside the bracket of a chosen field
    WORD bracket;       // the signature the bracket names
};
// Lives between calls because a field spans several records. There is one for all contexts, so a
// walk that interleaves with another resets it.
regeneration_state g_regeneration = {nullptr, false, 0};

bool IsFieldBracket(WORD wrapped) {
    return wrapped == SIG_CD_FIELD || wrapped == SIG_FIELD_CONTROL || wrapped == SIG_FIELD_SECOND ||
           wrapped == SIG_FIELD_THIRD;
}

// Gives 0 for a null or short node. The node's own signature is not checked here; the caller does
// that.
WORD Wrapped(const record_storage* node) {
    return node && node->length >= sizeof(CDBEGINRECORD) ? WordAt(node->data + offsetof(CDBEGINRECORD, Signature))
                                                         : 0;
}

// Whether the FIELD record is the one asked for.
bool NameMatches(const chunk_process_state* context, const BYTE* field, DWORD length) {
    if (!context->p1) return true;
    if (length < kFieldFixed || !context->text1) return false;
    // Added as DWORD, since three 16-bit lengths can exceed a WORD.
    const DWORD before = static_cast<DWORD>(WordAt(field + kDefaultValueLength)) + WordAt(field + kTranslationLength) +
                         WordAt(field + kValidationLength);
    const DWORD nameLength = WordAt(field + kNameLength);
    // Tested in this order so that no subtraction wraps. With a record of 60 bytes and 10 bytes
    // before the name, the name may take at most 60 - 40 - 10 = 10.
    if (before > length - kFieldFixed || nameLength > length - kFieldFixed - before) return false;
    // The lengths must be equal, so a name that merely begins with text1 does not match; strnlen
    // makes sure text1 really has that many characters.
    if (nameLength != context->p1 || strnlen(context->text1, nameLength) != nameLength) return false;
    return strncasecmp(reinterpret_cast<const char*>(field + kFieldFixed + before), context->text1, nameLength) == 0;
}

// The FIELD of the bracket that begins at node, or null.
const record_storage* FieldOfBracket(const record_storage* node, WORD bracket) {
    for (const record_storage* n = node ? node->next : nullptr; n; n = n->next) {
        if (n->signature == SIG_CD_FIELD) return n;
        // An END of another kind is passed over; the bracket's own END means it holds no FIELD.
        if (n->signature == SIG_CD_END && Wrapped(n) == bracket) return nullptr;
    }
    return nullptr;
}

void Keep(_internal_RTCHUNK* internal, int slot, const BYTE* record, DWORD length) {
    BYTE* buffer = internal->field_buffers[slot];
    if (!buffer) return;
    // Zeroed first so that a shorter record leaves nothing of the previous one behind it. A longer
    // record is cut at the buffer's size.
    std::memset(buffer, 0, CHUNK_FIELD_BUFFER_SIZE);
    std::memcpy(buffer, record, length < CHUNK_FIELD_BUFFER_SIZE ? length : CHUNK_FIELD_BUFFER_SIZE);
}

// The JavaScript events after the FIELD into the chunk's slots: at most
// CHUNK_EVENT_SLOTS, never past them.
void CollectEvents(chunk_process_state* context, const record_storage* field) {
    TarvoRTChunk* chunk = context->chunk;
    WORD used = 0;
    const record_storage* n = field->next;
    // The walk ends at the first record that is not an EVENT once a pair or a lone EVENT has been
    // passed.
    while (n && n->signature == SIG_CD_EVENT) {
        const record_storage* blob = n->next;
        const bool pair = n->length >= EVENT_RECORD_LENGTH &&
                          WordAt(n->data + kEventActionOffset) == EVENT_ACTION_JAVASCRIPT && blob &&
                          blob->signature == SIG_CD_BLOBPART && blob->length >= BLOBPART_FIXED_LENGTH;
        if (!pair) {
            n = n->next;
            continue;
        }
        // Further pairs are still walked but no longer stored.
        if (used < CHUNK_EVENT_SLOTS) {
            const WORD type = WordAt(n->data + kEventTypeOffset);
            const char* name = type >= 1 && type <= 21 ? kEventNames[type - 1] : "UNDEFINED_EVENT";
            DWORD script = DwordAt(n->data + kEventLengthOffset);
            const DWORD held = blob->length - BLOBPART_FIXED_LENGTH;
            // The length in the EVENT is not relied on beyond the data present: 500 announced with
            // 300 held takes 300.
            if (script > held) script = held;
            std::string text = std::string("JavaScript:") + name + ":";
            text.append(reinterpret_cast<const char*>(blob->data + BLOBPART_FIXED_LENGTH), script);
            if (text.size() > kScriptMax) text.resize(kScriptMax);
            chunk->SetEventRetString(static_cast<WORD>(used + 1), &text[0], static_cast<WORD>(text.size()));
            ++used;
        }
        n = blob->next;
    }
    // Set after the loop, so it counts the slots filled here and replaces the earlier value.
    chunk->event_data_kind = used;
}

void ClearEvents(TarvoRTChunk* chunk) {
    for (WORD slot = 1; slot <= CHUNK_EVENT_SLOTS; ++slot) chunk->CleanupEventRetString(slot);
    chunk->event_data_kind = 0;
}

}  // namespace

bool IsFieldRegeneration(WORD action) { return action == ACTION_REGENERATE_FIELD; }

void RunFieldRegenerationCase(chunk_process_state* context, WORD signature, const BYTE* record, DWORD& length,
                              bool& leave, WORD& status) {
    (void)leave;
    regeneration_state& st = g_regeneration;
    // A new action, or the chunk's first record: no field is open.
    if (st.context != context || context->chunk_start) st = regeneration_state{context, false, 0};
    TarvoRTChunk* chunk = context->chunk;
    if (!chunk || !chunk->internal) return;
    _internal_RTCHUNK* internal = chunk->internal;
    const record_storage* node = context->current_record;

    if (!st.active) {
        // Outside a chosen field only a BEGIN matters; other records keep their length and are
        // left as they are.
        if (signature != SIG_CD_BEGIN || length < sizeof(CDBEGINRECORD)) return;
        const WORD wrapped = WordAt(record + offsetof(CDBEGINRECORD, Signature));
        if (!IsFieldBracket(wrapped)) return;
        // The name stands in the FIELD, which comes after this BEGIN, so it is looked up ahead:
        // the BEGIN must be taken or left now.
        const record_storage* field = FieldOfBracket(node, wrapped);
        if (!field || !NameMatches(context, field->data, field->length)) return;
        // A field need not have all five kinds of record; clearing keeps an earlier field's data
        // from standing in for a missing one.
        for (BYTE* buffer : internal->field_buffers)
            if (buffer) std::memset(buffer, 0, CHUNK_FIELD_BUFFER_SIZE);
        st.active = true;
        st.bracket = wrapped;
        length = 0;
        return;
    }
    switch (signature) {
    case SIG_CD_FIELD:
        Keep(internal, 0, record, length);
        // The events are read ahead from the record list here, which is why their own records can
        // be dropped when the walk reaches them.
        if (node) CollectEvents(context, node);
        length = 0;
        return;
    case SIG_FIELD_SECOND: Keep(internal, 1, record, length); length = 0; return;
    case SIG_FIELD_THIRD: Keep(internal, 2, record, length); length = 0; return;
    case SIG_FIELD_CONTROL: Keep(internal, 3, record, length); length = 0; return;
    case SIG_CD_IDNAME: Keep(internal, 4, record, length); length = 0; return;
    case SIG_CD_EVENT:
    case SIG_CD_BLOBPART: length = 0; return;  // written again from the slots
    case SIG_CD_BEGIN:
        // A field bracket nested in the open one is dropped too; other brackets stay.
        if (length >= sizeof(CDBEGINRECORD) && IsFieldBracket(WordAt(record + offsetof(CDBEGINRECORD, Signature))))
            length = 0;
        return;
    case SIG_CD_END: {
        const WORD wrapped = length >= sizeof(CDBEGINRECORD) ? WordAt(record + offsetof(CDBEGINRECORD, Signature)) : 0;
        if (!IsFieldBracket(wrapped)) return;
        length = 0;
        // The END of a nested field bracket is dropped but does not close the field.
        if (wrapped != st.bracket) return;
        st.active = false;
        status = GenerateField(context->text1, context->text2, 1, "Modify", context);
        // Only after GenerateField, which still needs the slots; emptied here, they do not pass
        // into the next field.
        ClearEvents(chunk);
        MarkModified(context);
        return;
    }
    default:
        return;
    }
}

bool HasFieldStep(WORD action) { return action == ACTION_ADD_FIELD; }

WORD RunFieldStep(chunk_process_state* context, bool atStart) {
    if (!context || !context->chunk) return STATUS_BAD_ARGUMENT;
    const bool before = context->chunk->insert_side == CHUNK_INSERT_BEFORE;
    // Called at both ends of the chunk, and acts at just one: insert side "before" at the start,
    // any other side at the stop.
    if (before != atStart) return NOERROR;
    WORD status = atStart ? FirstRecordRule(context) : WORD(NOERROR);
    if (status == NOERROR) status = GenerateField(context->text1, context->text2, 1, "Add", context);
    // Marked even on failure, since records may already have been written.
    MarkModified(context);
    return status;
}
