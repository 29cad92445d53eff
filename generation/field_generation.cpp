/*
 * Writes one stored form field in two phases. GenerateField first reads and checks the chunk's
 * buffers and event slots, settles the name and builds the LotusScript source, and up to that
 * point it can return early with nothing written. After that a FieldWriter sends the records in a
 * fixed order and keeps the first failure, while the work goes on to the end. The helpers above it
 * cover length limits, event slot texts and free names. The stored buffers are only read; changes
 * are made in copies.
 */
#include "generation/field_generation.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "core/item.h"
#include "core/little_endian.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "generation/builder_status.h"
#include "generation/chunk_access.h"
#include "generation/emit_brackets.h"
#include "generation/emit_text.h"
#include "generation/event_records.h"
#include "generation/field_data.h"
#include "generation/font_strings.h"
#include "generation/record_sink.h"
#include "platform/database.h"

namespace {


// The next even length: 7 gives 8, and 8 stays 8.
DWORD Even(DWORD length) { return length + (length & 1); }

// Both limits matter: the stored length must lie within the chunk's buffer, and the length after
// padding must be one the sink accepts.
bool Fits(DWORD length) { return length <= CHUNK_FIELD_BUFFER_SIZE && Even(length) <= SINK_MAX_RECORD_LENGTH; }

// A stored record is copied whole, its length word rewritten: it must hold
// its own signature and length words and fit its buffer.
bool Copyable(DWORD length) { return length >= 2 * sizeof(WORD) && Fits(length); }

// A record of a buffer is written when its length word is non-zero and it
// holds its own signature.
bool Present(const BYTE* buffer, WORD signature) {
    // Each buffer starts with a signature word, followed by a length word at byte 2. A null buffer
    // counts as absent, which lets the optional ID/NAME buffer be tested without a check of its
    // own.
    return buffer && WordAt(buffer + 2) != 0 && WordAt(buffer) == signature;
}

// Offsets of the length words inside the field record, not lengths themselves. The first four
// parts follow the fixed portion in this order, which is what NameOffset relies on.
constexpr DWORD kPartLengths[6] = {FIELD_DV_LENGTH,   FIELD_IT_LENGTH,          FIELD_IV_LENGTH,
                                   FIELD_NAME_LENGTH, FIELD_DESCRIPTION_LENGTH, FIELD_TEXT_VALUE_LENGTH};

// Where the field record's name starts, when its part lengths add up within
// its length and its buffer; 0 otherwise.
DWORD NameOffset(const BYTE* field) {
    // With parts of 0, 10 and 4 bytes before it, the name starts 14 bytes after the fixed portion.
    // A valid result is at least FIELD_FIXED_LENGTH, so 0 is free to mean failure. The sum is a
    // DWORD because six 16-bit lengths can exceed a WORD; a wrapped sum could pass the check.
    DWORD length = WordAt(field + 2);
    DWORD sum = 0;
    for (DWORD offset : kPartLengths) sum += WordAt(field + offset);
    if (length < FIELD_FIXED_LENGTH || FIELD_FIXED_LENGTH + sum > length || !Fits(length)) return 0;
    return FIELD_FIXED_LENGTH + WordAt(field + FIELD_DV_LENGTH) + WordAt(field + FIELD_IT_LENGTH) +
           WordAt(field + FIELD_IV_LENGTH);
}

struct JavaScriptEvent {
    const char* name;
    WORD type;
};
// JavaScriptSlot takes the first name that the text begins with. No name here is the beginning of
// another, so the order is free; a new name that breaks this must have the longer one first.
const JavaScriptEvent kEvents[] = {
    {"OnClick", 1},    {"OnDblClick", 2}, {"OnMouseDown", 3}, {"OnMouseUp", 4}, {"OnMouseOver", 5}, {"OnMouseMove", 6},
    {"OnMouseOut", 7}, {"OnKeyPress", 8}, {"OnKeyDown", 9},   {"OnKeyUp", 10},  {"OnFocus", 11},    {"OnBlur", 12},
    {"OnLoad", 13},    {"OnUnload", 14},  {"Header", 15},     {"OnSubmit", 16}, {"OnReset", 17},    {"OnChange", 18},
    {"OnError", 19},   {"OnHelp", 20},    {"OnSelect", 21},
};

const char kJavaScriptPrefix[] = "Javascript:";
const char kEnteringPrefix[] = "LotusScript:Entering:";
const char kExitingPrefix[] = "LotusScript:Exiting:";

// Letter case is ignored, so a slot text may spell its prefix in any case.
bool Begins(const char* text, const char* prefix) { return strncasecmp(text, prefix, strlen(prefix)) == 0; }

// The event type of a JavaScript slot text and where its script starts;
// type 0 for an unknown event name.
WORD JavaScriptSlot(const char* text, const char** script) {
    // The caller must already have matched the prefix, as the text is skipped by length alone.
    // "Javascript:OnClick:alert(1)" leaves "OnClick:alert(1)", which gives type 1 and the script
    // "alert(1)".
    const char* rest = text + strlen(kJavaScriptPrefix);
    for (const JavaScriptEvent& event : kEvents) {
        size_t n = strlen(event.name);
        if (strncasecmp(rest, event.name, n) != 0) continue;
        // The character after the name separates; a text that ends at the
        // name has an empty script.
        *script = rest[n] ? rest + n + 1 : rest + n;
        return event.type;
    }
    // The script pointer is left untouched here, so callers must test the type before they use it.
    return 0;
}

// The LotusScript source of the Entering and Exiting bodies (either may be
// null); empty when both are.
std::string ScriptSource(const char* entering, const char* exiting) {
    // An empty result tells GenerateField to leave the note's script items alone. A body that is
    // present but empty is not null and still gets a Sub.
    if (!entering && !exiting) return std::string();
    std::vector<std::string> lines = {
        "'++LotusScript Development Environment:2:5:(Options):0:66",
        "",
        "'++LotusScript Development Environment:2:5:(Forward):0:1",
        "Declare Sub Entering(Source As Field)",
        "",
        "'++LotusScript Development Environment:2:5:(Declarations):0:2",
        "",
        "'++LotusScript Development Environment:2:2:BindEvents:1:129",
        "Private Sub BindEvents(Byval Objectname_ As String)",
        "  Static Source As FIELD",
        "  Set Source = Bind(Objectname_)",
    };
    // BindEvents connects only the handlers that have a body, since each name called here needs
    // its Sub further down.
    if (entering) lines.push_back("  On Event Entering From Source Call Entering");
    if (exiting) lines.push_back("  On Event Exiting From Source Call Exiting");
    lines.push_back("End Sub");
    struct Body {
        const char* text;
        const char* marker;
        const char* sub;
        const char* header;
    };
    const Body bodies[] = {
        {entering, "'++LotusScript Development Environment:2:2:Entering:1:12", "Sub Entering",
         "Sub Entering(Source As Field)"},
        {exiting, "'++LotusScript Development Environment:2:2:Exiting:1:12", "Sub Exiting",
         "Sub Exiting(Source As Field)"},
    };
    for (const Body& body : bodies) {
        if (!body.text) continue;
        lines.push_back("");
        lines.push_back(body.marker);
        // A body in which the Sub line is found is taken as a complete procedure. Wrapping it
        // again would put one Sub inside another. Otherwise the header and End Sub are added
        // around the bare statements.
        if (stristr(body.text, body.sub)) {
            lines.push_back(body.text);
        } else {
            lines.push_back(body.header);
            lines.push_back(body.text);
            lines.push_back("End Sub");
        }
    }
    std::string source;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The newline goes between lines only, so the source does not end in one.
        if (i) source += '\n';
        source += lines[i];
    }
    return source;
}

// Sends records to the sink and collects the status of each step. GenerateField does not stop at a
// failed step; it passes every outcome through Note and asks First at the end.
class FieldWriter {
public:
    explicit FieldWriter(record_sink_state* sink) : sink_(sink) {}

    STATUS Note(STATUS status) { return BuilderNote(&result_, status); }
    STATUS First() const { return result_.first; }

    // The record as it stands, its even length to the sink; the pad byte
    // goes into a copy, the buffer is not changed.
    STATUS Send(const BYTE* record, WORD signature, DWORD length, bool evenLengthWord) {
        // An even record whose length word may stay goes out straight from its buffer. Otherwise a
        // copy is made: a 7-byte record becomes 8 bytes with a zero at the end, and with
        // evenLengthWord its own length word then says 8 as well.
        if (!(length & 1) && !evenLengthWord) return Note(CopyCDUpdated(record, signature, length, sink_));
        std::vector<BYTE> copy(record, record + length);
        if (length & 1) copy.push_back(0);
        if (evenLengthWord) PutWord(copy.data() + 2, static_cast<WORD>(copy.size()));
        return Note(CopyCDUpdated(copy.data(), signature, static_cast<DWORD>(copy.size()), sink_));
    }
    STATUS Send(const std::vector<BYTE>& record, WORD signature) {
        return Note(CopyCDUpdated(record.data(), signature, static_cast<DWORD>(record.size()), sink_));
    }

private:
    record_sink_state* sink_;
    builder_status result_ = {};
};

// Whether the note has an item of the name: 0 yes, 546 no, or the failure.
STATUS ItemExists(NOTEHANDLE note, const std::string& name) {
    // Only the status is wanted, so all the output pointers are null.
    return NSFItemInfo(note, name.data(), static_cast<WORD>(name.size()), nullptr, nullptr, nullptr, nullptr);
}

// The name the field takes in the note: itself when no item has it, else
// the first free candidate. 1028 when every candidate is taken.
STATUS UniqueName(NOTEHANDLE note, const std::string& name, std::string* unique) {
    STATUS status = ItemExists(note, name);
    if (status == STATUS_NOT_FOUND) {
        *unique = name;
        return NOERROR;
    }
    if (status) return status;
    // A name that ends in a digit gets an underscore before the number, to keep the two apart:
    // "Price" is followed by "Price1", but "Line2" by "Line2_1" rather than "Line21".
    bool digit = !name.empty() && name.back() >= '0' && name.back() <= '9';
    // Room for 63 characters, an underscore, four digits and the NUL, 69 bytes in all. A name made
    // unique can therefore be longer than FIELD_NAME_MAX.
    char candidate[FIELD_NAME_MAX + 16];
    for (int k = 1; k <= FIELD_NAME_CANDIDATES; ++k) {
        snprintf(candidate, sizeof candidate, digit ? "%.*s_%d" : "%.*s%d", static_cast<int>(name.size()), name.c_str(),
                 k);
        status = ItemExists(note, candidate);
        if (status == STATUS_NOT_FOUND) {
            *unique = candidate;
            return NOERROR;
        }
        // A failure other than "not found" ends the search, as it says nothing about whether the
        // name is free.
        if (status) return status;
    }
    return STATUS_BAD_ARGUMENT;
}

}  // namespace

// Runs in the order check, name, build, write. Any new condition that should refuse the field
// belongs before the FieldWriter is created, because from there on records and items are already
// going out.
extern "C" STATUS GenerateField(const char* newName, const char* fontString, int wrap, const char* mode,
                                chunk_process_state* context) {
    if (!context || !ChunkFieldBuffers(context->chunk)) return STATUS_BAD_ARGUMENT;
    TarvoRTChunk* chunk = context->chunk;
    BYTE* const* buffers = ChunkFieldBuffers(chunk);
    // The loop ends before FIELD_BUFFER_IDNAME, as that buffer may be missing; Present treats its
    // null as no record.
    for (int i = 0; i < FIELD_BUFFER_IDNAME; ++i)
        if (!buffers[i]) return STATUS_OUT_OF_MEMORY;
    const BYTE* field = buffers[FIELD_BUFFER_FIELD];
    const BYTE* control = buffers[FIELD_BUFFER_CONTROL];
    const BYTE* extended2 = buffers[FIELD_BUFFER_EXTENDED2];
    const BYTE* extended = buffers[FIELD_BUFFER_EXTENDED];
    const BYTE* idname = buffers[FIELD_BUFFER_IDNAME];

    // Everything is read and checked before the first record or item.
    const DWORD nameOffset = NameOffset(field);
    if (!nameOffset) return STATUS_BAD_ARGUMENT;
    const WORD nameLength = WordAt(field + FIELD_NAME_LENGTH);
    const bool hasControl = WordAt(control + 2) != 0;
    struct Stored {
        const BYTE* record;
        WORD signature;
    };
    // The array order is also the order in which these records are written, ahead of the field
    // record.
    const Stored copied[] = {{control, SIG_CD_EMBEDDEDCTL}, {extended2, SIG_CD_EXT2FIELD}, {extended, SIG_CD_EXTFIELD}};
    for (const Stored& stored : copied)
        if (Present(stored.record, stored.signature) && !Copyable(WordAt(stored.record + 2))) return STATUS_BAD_ARGUMENT;
    const bool hasIdName = Present(idname, SIG_CD_IDNAME);
    if (hasIdName && !Copyable(WordAt(idname + 2))) return STATUS_BAD_ARGUMENT;

    // The name in the record has no NUL that could be relied on, so its stored length bounds the
    // copy.
    std::string name =
        newName ? std::string(newName) : std::string(reinterpret_cast<const char*>(field + nameOffset), nameLength);
    // Cut before the search for a free name, so that the name tested is the one that would be
    // used.
    if (name.size() > FIELD_NAME_MAX) name.resize(FIELD_NAME_MAX);
    // The comparison is exact, letter case included; null or any other text means that a new field
    // is created.
    const bool modify = mode && strcmp(mode, "Modify") == 0;
    std::string finalName = name;
    bool renamed = false;
    if (!modify) {
        STATUS status = UniqueName(context->note_handle, name, &finalName);
        if (status) return status;
        renamed = finalName != name;
    }
    // The record as written: renamed, FONTID and length word set later.
    std::vector<BYTE> record(field, field + WordAt(field + 2));
    if (renamed) {
        // Only the name's bytes and its length word change. The parts behind the name move along,
        // and their own length words remain right.
        record.erase(record.begin() + nameOffset, record.begin() + nameOffset + nameLength);
        record.insert(record.begin() + nameOffset, finalName.begin(), finalName.end());
        PutWord(record.data() + FIELD_NAME_LENGTH, static_cast<WORD>(finalName.size()));
        // Checked again because a longer name may push a record that fitted before over a limit.
        if (!Fits(static_cast<DWORD>(record.size()))) return STATUS_BAD_ARGUMENT;
    }
    // The pad byte is counted in the length word: 101 bytes become 102, and the word says 102.
    if (record.size() & 1) record.push_back(0);
    PutWord(record.data() + 2, static_cast<WORD>(record.size()));

    const WORD slotCount = ChunkEventDataKind(chunk);
    char* const* slots = ChunkEventSlots(chunk);
    // Slot numbers start at 1. A number beyond the slot array reads as an empty slot instead of
    // past its end.
    auto slot = [slots](WORD number) -> const char* {
        return number >= 1 && number <= CHUNK_EVENT_SLOTS ? slots[number - 1] : nullptr;
    };
    const char* entering = nullptr;
    const char* exiting = nullptr;
    for (WORD i = 1; i <= slotCount; ++i) {
        const char* text = slot(i);
        if (!text) continue;
        // When several slots hold the same LotusScript event, the last one wins. The pointers lead
        // into the slot texts, so these must stay unchanged until the source is built.
        if (Begins(text, kEnteringPrefix)) entering = text + strlen(kEnteringPrefix);
        if (Begins(text, kExitingPrefix)) exiting = text + strlen(kExitingPrefix);
        const char* script = nullptr;
        // The length includes the NUL, exactly as it is passed to GenerateEventRecords later.
        // Unknown event names are not measured, since they are not written either.
        if (Begins(text, kJavaScriptPrefix) && JavaScriptSlot(text, &script) &&
            !EventRecordsFit(static_cast<DWORD>(strlen(script)) + 1))
            return STATUS_BAD_ARGUMENT;
    }
    const std::string source = ScriptSource(entering, exiting);
    if (source.size() > FIELD_SCRIPT_SOURCE_MAX) return STATUS_BAD_ARGUMENT;

    FieldWriter writer(&context->sink);
    record_sink_state* sink = &context->sink;
    NOTEHANDLE note = context->note_handle;
    TarvoRTItem* item = sink->item;
    const WORD bracket = hasControl ? SIG_CD_EMBEDDEDCTL : SIG_CD_FIELD_RECORD;
    if (wrap) writer.Note(GenerateCDBegin(bracket, 0, sink));
    for (const Stored& stored : copied)
        if (Present(stored.record, stored.signature))
            writer.Send(stored.record, stored.signature, WordAt(stored.record + 2), false);

    if (!modify) {
        WORD length = static_cast<WORD>(finalName.size());
        // FALSE keeps a name that is already in the list from being added a second time.
        writer.Note(NSFItemAppendTextList(note, "$Fields", finalName.data(), length, FALSE));
        // This empty item is also what makes UniqueName see the name as taken when another field
        // is generated into the same note.
        writer.Note(NSFItemAppend(note, FIELD_ITEM_FLAGS, finalName.data(), length, 0, nullptr, 0));
    }

    if (fontString) {
        FONTID font;
        // Three sources in rising priority: the record's own font, the item's default font, then
        // the parsed override. An empty or unparsable fontString still applies the item's default.
        memcpy(&font, record.data() + FIELD_FONT, sizeof font);
        if (item) font = item->default_font;
        if (fontString[0] &&
            ParseFontString(fontString, nullptr, item, context->parsed_font, context->parsed_font_flags) == NOERROR) {
            // Without a session or its internal data there is nowhere to keep the RGB value;
            // ApplyFontOverride accepts null for it.
            DWORD* rgb = context->session && context->session->internal
                             ? &context->session->internal->generation.font_override_rgb
                             : nullptr;
            ApplyFontOverride(&font, rgb, nullptr, &context->parsed_font[0], context->parsed_font_flags[0]);
        }
        memcpy(record.data() + FIELD_FONT, &font, sizeof font);
    }

    // The status word that lets the ID/NAME record through: that of the
    // last of the field record, the LotusScript item and the last known
    // JavaScript event.
    STATUS last = writer.Send(record, SIG_CD_FIELD_RECORD);

    if (!source.empty()) {
        // The longest unique name has 68 characters, so with "$", "_O" and the NUL it takes 72 of
        // the 87 bytes.
        char itemName[FIELD_NAME_MAX + 24];
        const int n = static_cast<int>(finalName.size());
        const char* forms[] = {"$%.*s_O", "$$%.*s"};
        for (const char* form : forms) {
            snprintf(itemName, sizeof itemName, form, n, finalName.c_str());
            // For a field "Price" the old items are "$Price_O" and "$$Price". They go first
            // because NSFItemAppend adds a further item and does not replace one of the same name.
            STATUS status = NSFItemDelete(note, itemName, static_cast<WORD>(strlen(itemName)));
            if (status != STATUS_NOT_FOUND) writer.Note(status);
        }
        snprintf(itemName, sizeof itemName, "$$%.*s", n, finalName.c_str());
        last = writer.Note(NSFItemAppend(note, FIELD_SCRIPT_ITEM_FLAGS, itemName, static_cast<WORD>(strlen(itemName)),
                                         TYPE_TEXT, source.data(), static_cast<DWORD>(source.size())));
    }

    for (WORD i = 1; i <= slotCount; ++i) {
        const char* text = slot(i);
        if (!text || !Begins(text, kJavaScriptPrefix)) continue;
        const char* script = nullptr;
        WORD type = JavaScriptSlot(text, &script);
        // An unknown event name is passed over and leaves last as the previous write set it.
        if (!type) continue;
        const event_record_pair pair = {SIG_CD_EVENT, SIG_CD_BLOBPART, type, BLOBPART_MAXIMUM_FIELD};
        last = writer.Note(GenerateEventRecords(&pair, reinterpret_cast<const BYTE*>(script),
                                                static_cast<DWORD>(strlen(script)) + 1, sink));
    }

    // Depends on last alone: an earlier failure, such as that of the $Fields entry, does not hold
    // this record back but is still returned at the end.
    if (hasIdName && last == NOERROR) writer.Send(idname, SIG_CD_IDNAME, WordAt(idname + 2), true);

    if (wrap) {
        // Uses the same signature as the BEGIN, so that the two form a pair.
        writer.Note(GenerateCDEnd(bracket, 0, sink));
        const CDTEXT* textTemplate = item && item->internal ? &item->internal->cdtext_template : nullptr;
        writer.Note(GenerateCDText(nullptr, 0, textTemplate, sink));
    }
    return writer.First();
}
