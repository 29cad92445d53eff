// Target properties: GetHTMLValue and GetTargetProperties, and the
// per-record work of 2421, 2436 and 2422.
#include "engine/target_properties.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/pool.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/property_application.h"
#include "engine/property_parameters.h"
#include "engine/target_types.h"
#include "generation/attribute_records.h"
#include "generation/emit_brackets.h"
#include "generation/image_maps.h"
#include "generation/layer_builder.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "generation/table_properties.h"

namespace {

enum : WORD {
    SIG_TIMERINFO = 0x00E1,
    SIG_FRAME = 0xFFF2,
    SIG_LAYER_BACKGROUND = 0x0063,
};

// The field record: the name's length word, and where the skipped parts
// before the name are counted (their lengths at 24, 26 and 30).
constexpr DWORD kFieldFixedLength = 40;
constexpr DWORD kFieldNameLengthOffset = 32;
constexpr DWORD kFieldSkipOffsets[] = {24, 26, 30};
// The answer's head that the field builder clears.
constexpr DWORD kFieldAnswerClear = 256;
// The frame record: name length at 4, the name after 12 bytes.
constexpr DWORD kFrameFixedLength = 12;
constexpr DWORD kFrameNameLengthOffset = 4;

// Graphic and Layer ID/NAME strings are property indexes 2 to 7; the
// section's 11 to 16 and the table's 19 to 24.
constexpr WORD kGraphicIdNameBase = 2;
constexpr WORD kLayerIdNameBase = 2;
constexpr WORD kSectionIdNameBase = 11;
constexpr WORD kTableIdNameBase = 19;
constexpr WORD kGraphicCount = 17;
constexpr WORD kLayerCount = 17;
constexpr WORD kSectionCount = 17;
constexpr WORD kTableCount = 29;

// Without a chunk the answer is Everything, so callers can compare the result with Table, Row or
// Column and need no null test of their own.
WORD ChunkTargetType(const chunk_process_state* context) {
    return context->chunk ? context->chunk->target_type : WORD(TARGETTYPE_EVERYTHING);
}

bool InScope(WORD signature, WORD scope) {
    // With no scope both kinds of record match; Table accepts only the plain ID/NAME record and
    // Cell only the table cell one. Any other scope code matches nothing.
    return (signature == SIG_CD_IDNAME && (scope == HTML_SCOPE_NONE || scope == HTML_SCOPE_TABLE)) ||
           (signature == SIG_CD_TABLECELL_IDNAME && (scope == HTML_SCOPE_NONE || scope == HTML_SCOPE_CELL));
}

// A record whose header claims no more than the bytes it has.
bool HeaderInside(const BYTE* record, DWORD length, DWORD fixed) {
    // The test for 4 bytes comes before the header's length word at byte 2 is read, and holds even
    // for a smaller fixed size. With 20 bytes present and a fixed size of 12, a claimed length of
    // 24 or of 8 is refused and 16 is accepted.
    return record && length >= fixed && length >= 4 && WordAt(record, 2) <= length && WordAt(record, 2) >= fixed;
}

// --- 2421 ---

void ReadHtmlValue(chunk_process_state* context, WORD signature, const BYTE* record, DWORD length) {
    // For this action p2 holds the scope code and p1 the attribute code, as GetHTMLValue passes
    // them.
    if (!InScope(signature, context->p2)) return;
    idname_strings strings;
    if (!ReadIdNameStrings(record, length, &strings)) return;
    context->target_found = 1;
    const int field = IdNameFieldOfAttribute(context->p1);
    LSXLsiSession* session = context->session;
    // Both the text and its length come from this record: the last one wins
    // whole, an empty string included.
    const WORD size = strings.length[field];
    // One byte is kept for the terminator. A value that does not fit leaves the answer as it
    // stood, though the record has already counted as found.
    if (size >= SESSION_RETURN_TEXT_SIZE) return;
    std::memcpy(session->return_text, record + strings.offset[field], size);
    session->return_text[size] = '\0';
    session->return_text_length = size;
}

// --- 2436 ---

void SetAnswerLength(LSXLsiSession* session) {
    // The text builders do not hand back a length, so it is counted from the buffer. The bound
    // stops the count inside the buffer even if no terminator is there.
    session->return_text_length = static_cast<WORD>(strnlen(session->return_text, SESSION_RETURN_TEXT_SIZE - 1));
}

// Answers with the key and the field's name. The name has no fixed place: it follows three parts
// of varying length, and it is copied by its length word, not up to a terminator.
void DescribeField(LSXLsiSession* session, const BYTE* record, DWORD length) {
    if (length < kFieldFixedLength) return;
    DWORD start = kFieldFixedLength;
    // With skip lengths of 8, 0 and 4 the name starts at 40 + 12 = 52. Three 16-bit lengths cannot
    // overflow the 32-bit sum.
    for (DWORD offset : kFieldSkipOffsets) start += WordAt(record, offset);
    const DWORD nameLength = WordAt(record, kFieldNameLengthOffset);
    static const char kKey[] = "Fieldname=";
    const DWORD keyLength = sizeof kKey - 1;
    // The first test keeps the name inside the record, the second leaves room for the terminator.
    // Both come before the clear, so a refused record does not disturb an earlier answer.
    if (start + nameLength > length || keyLength + nameLength >= SESSION_RETURN_TEXT_SIZE) return;
    // This has to precede the copies. It covers 256 bytes only, so with the 10-character key a
    // name of 246 bytes or more depends on the terminator written below.
    std::memset(session->return_text, 0, kFieldAnswerClear);
    std::memcpy(session->return_text, kKey, keyLength);
    std::memcpy(session->return_text + keyLength, record + start, nameLength);
    session->return_text[keyLength + nameLength] = '\0';
    session->return_text_length = static_cast<WORD>(keyLength + nameLength);
}

void DescribeFrame(LSXLsiSession* session, const BYTE* record, DWORD length) {
    if (length < kFrameFixedLength) return;
    const DWORD nameLength = WordAt(record, kFrameNameLengthOffset);
    if (kFrameFixedLength + nameLength > length) return;
    // The precision keeps the read within the name, which need not be terminated in the record.
    // The result is the length before any cut, so the answer's length is counted afterwards and
    // not taken from here.
    const int written = std::snprintf(session->return_text, SESSION_RETURN_TEXT_SIZE, "Target=%.*s",
                                      static_cast<int>(nameLength),
                                      reinterpret_cast<const char*>(record + kFrameFixedLength));
    if (written < 0) session->return_text[0] = '\0';
    SetAnswerLength(session);
}

// Describes an ID/NAME record whose strings lie inside it.
void DescribeIdName(chunk_process_state* context, const BYTE* record, DWORD length, const char* prefix,
                    WORD base, WORD count) {
    // The offsets are not used here. Reading them proves that the strings end inside the record,
    // which matters because the call below gets the record without its length.
    idname_strings strings;
    if (!ReadIdNameStrings(record, length, &strings)) return;
    CalculateAttributesIDNAMEString(reinterpret_cast<const CDIDNAME*>(record), context->session->return_text,
                                    SESSION_RETURN_TEXT_SIZE, prefix, context->p1, base, count, context->done_flags);
}

// Adds what one record contributes to the answer for the target type in p2 and the property index
// in p1. It runs once per record, so an answer may be gathered from several records, with
// done_flags passed along to the builders. Cases that break have the answer's length counted again
// at the end, even when the record did not match; Field and URLLink set it themselves.
void DescribeRecord(chunk_process_state* context, WORD signature, const BYTE* record, DWORD length) {
    LSXLsiSession* session = context->session;
    char* answer = session->return_text;
    const DWORD size = SESSION_RETURN_TEXT_SIZE;
    const WORD index = context->p1;
    DWORD* done = context->done_flags;
    const record_storage* node = context->current_record;

    switch (context->p2) {
    case TARGETTYPE_FIELD:
        if (signature == SIG_CD_FIELD) DescribeField(session, record, length);
        return;
    case TARGETTYPE_URLLINK:
        if (signature == SIG_FRAME) DescribeFrame(session, record, length);
        return;
    case TARGETTYPE_GRAPHIC:
        // The length check comes before the cast, since the builder receives only a typed pointer.
        // Alt text and caption each get a pointer to their own done flag instead of the start of
        // the array.
        if (signature == SIG_CD_ALTTEXT && HeaderInside(record, length, sizeof(CDALTTEXT)))
            CalculateGraphicAttributesALTTEXTString(reinterpret_cast<const CDALTTEXT*>(record), answer, size, index,
                                                    done + GRAPHIC_PROPERTY_ALTTEXT);
        else if (signature == SIG_CD_CAPTION && HeaderInside(record, length, sizeof(CDCAPTION)))
            CalculateGraphicAttributesCAPTIONString(reinterpret_cast<const CDCAPTION*>(record), answer, size, index,
                                                    done + GRAPHIC_PROPERTY_CAPTION);
        else if (signature == SIG_CD_IDNAME)
            DescribeIdName(context, record, length, "Graphic", kGraphicIdNameBase, kGraphicCount);
        break;
    case TARGETTYPE_LAYER:
        if (signature == SIG_CD_POSITIONING)
            CalculateLayerAttributesPOSITIONINGString(record, length, answer, size, index, done);
        else if (signature == SIG_CD_IDNAME)
            DescribeIdName(context, record, length, "Layer", kLayerIdNameBase, kLayerCount);
        break;
    case TARGETTYPE_SECTION:
        // The innermost open BEGIN tells whose ID/NAME record this is. One that stands under
        // another construct is not the section's.
        if (signature == SIG_CD_IDNAME && InnermostBegin(context) == SIG_CD_V4HOTSPOTBEGIN)
            DescribeIdName(context, record, length, "Section", kSectionIdNameBase, kSectionCount);
        break;
    case TARGETTYPE_TABLE:
        // This leaves target_found unset, because the table's begin record comes after it and
        // still has to be read.
        if (signature == SIG_CD_PRETABLEBEGIN && !context->target_found) {
            CalculateTableAttributesPRETABLEString(record, length, answer, size, index, done);
        } else if ((signature == SIG_CD_TABLEBEGIN || signature == SIG_CD_NESTEDTABLEBEGIN) &&
                   !context->target_found) {
            // Only the chunk's first table answers from these.
            CalculateTableAttributesTABLEBEGINString(record, length, answer, size, index, done);
            // Set only here, so the begin records of later or nested tables in the chunk, and the
            // records before them, are passed over.
            context->target_found = 1;
        } else if (signature == SIG_TIMERINFO) {
            // Neither this branch nor the next looks at target_found, so these records still count
            // after the table's begin record has set it.
            CalculateTableAttributesTIMERINFOString(record, length, answer, size, index, done);
        } else if (signature == SIG_CD_IDNAME && InnermostBegin(context) == SIG_CD_PRETABLEBEGIN) {
            DescribeIdName(context, record, length, "Table", kTableIdNameBase, kTableCount);
        }
        break;
    case TARGETTYPE_HR:
        // The rule and map builders work from the stored node and not from the record bytes, so
        // there is nothing to do without a current node.
        if (signature == SIG_CD_HORIZONTALRULE && node)
            CalculateHRuleAttributesString(node, answer, size, index, done);
        break;
    case TARGETTYPE_IMAGEMAP:
        // No signature is tested here or in the next case: the builder is handed the node of
        // whatever record is current.
        if (node) CalculateMapElementAttributesString(node, answer, size, index);
        break;
    case TARGETTYPE_GRAPHICHOTSPOT:
        if (node) CalculateAreaElementAttributesString(node, answer, size, index);
        break;
    default:
        return;
    }
    SetAnswerLength(session);
}

// --- 2422 ---

// A zeroed tracked block of the record's length rounded up to even.
tarvo_allocation* NewRecordBlock(LSXLsiSession* session, DWORD length, WORD* status) {
    // An odd length gains one byte, so 13 gives a block of 14, and the zeroing makes that pad byte
    // 0. The caller owns the block.
    tarvo_allocation* block = TarvoAllocate(session, __LINE__, DOVRA_SOURCE_FILE, length + (length & 1), 1);
    *status = block && block->data ? WORD(NOERROR) : WORD(STATUS_OUT_OF_MEMORY);
    // A handle without data is released here, so callers need to test only the pointer. The status
    // was set before the pointer is cleared.
    if (block && !block->data) {
        TarvoDeallocate(session, block);
        block = nullptr;
    }
    return block;
}

// A new ID/NAME record holding only the value, in the attribute's slot.
// 1028 when it would pass the longest record.
tarvo_allocation* NewIdNameRecord(chunk_process_state* context, WORD signature, DWORD* length, WORD* status) {
    const size_t valueLength = std::strlen(context->text2);
    DWORD padded = static_cast<DWORD>(IDNAME_FIXED_LENGTH + valueLength);
    // The value's length is tested by itself as well as in the sum, since the sum is cast to 32
    // bits and a huge value could wrap round to a small one.
    if (valueLength > SINK_MAX_RECORD_LENGTH || padded + (padded & 1) > SINK_MAX_RECORD_LENGTH) {
        *status = STATUS_BAD_ARGUMENT;
        return nullptr;
    }
    padded += padded & 1;
    tarvo_allocation* block = NewRecordBlock(context->session, padded, status);
    if (!block) return nullptr;
    BYTE* record = static_cast<BYTE*>(block->data);
    PutWord(record, 0, signature);
    PutWord(record, 2, static_cast<WORD>(padded));
    // Only this attribute's length word is set. The others stay 0, so the earlier strings take no
    // space and the value starts right behind the fixed part, whichever field it belongs to.
    PutWord(record, offsetof(CDIDNAME, IDLength) + 2 * IdNameFieldOfAttribute(context->p1),
            static_cast<WORD>(valueLength));
    // The value is stored without a terminator; its length word marks the end.
    std::memcpy(record + IDNAME_FIXED_LENGTH, context->text2, valueLength);
    *length = padded;
    return block;
}

WORD WriteNewIdName(chunk_process_state* context, WORD signature) {
    DWORD length = 0;
    WORD status = NOERROR;
    tarvo_allocation* block = NewIdNameRecord(context, signature, &length, &status);
    if (!block) return status;
    status = CopyCDUpdated(block->data, signature, length, &context->sink);
    // The block is freed whether or not the write succeeded, so the sink must have finished with
    // the bytes when CopyCDUpdated returns.
    TarvoDeallocate(context->session, block);
    return status;
}

// Puts the new value into an ID/NAME record in scope, overwriting it in a copy when the length is
// unchanged and rebuilding the record when it is not. If a table reaches its pretable record with
// none found, a new record is written there. Failures are reported through leave and status
// together; a plain return lets the record go on as it is.
void SetHtmlValue(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length,
                  tarvo_allocation*& temporary, bool& leave, WORD& status) {
    if (!context->text2) {
        leave = true;
        status = STATUS_BAD_ARGUMENT;
        return;
    }
    const WORD scope = context->p2;
    if (InScope(signature, scope)) {
        idname_strings strings;
        if (!ReadIdNameStrings(record, length, &strings)) return;  // passed over, copied as it is
        context->target_found = 1;
        const int field = IdNameFieldOfAttribute(context->p1);
        const size_t valueLength = std::strlen(context->text2);
        const DWORD old = strings.length[field];
        if (valueLength == old) {
            // Both the old and the new value are empty, so there is nothing to write and no copy
            // is needed.
            if (!old) return;
            // With equal lengths the offsets and length words stay right and only the value's
            // bytes change. They are changed in a copy, as the incoming record is read-only.
            BYTE* edited = EditableRecord(context, record, length, temporary, leave, status);
            if (edited) std::memcpy(edited + strings.offset[field], context->text2, old);
            return;
        }
        // The sizes of the strings ahead of and behind the one replaced. With strings of 3, 4 and
        // 5 bytes and the middle one replaced by 9, before is 3, after is 5 and the strings grow
        // from 12 to 17 bytes. Old padding past the last string is left out.
        const DWORD before = strings.offset[field] - IDNAME_FIXED_LENGTH;
        const DWORD after = strings.end - strings.offset[field] - old;
        // Tested before the sum below is cast to 32 bits, so that a very long value cannot wrap
        // and pass the second limit.
        if (valueLength > SINK_MAX_RECORD_LENGTH) {
            leave = true;
            status = STATUS_BAD_ARGUMENT;
            return;
        }
        DWORD rebuilt = static_cast<DWORD>(IDNAME_FIXED_LENGTH + before + valueLength + after);
        rebuilt += rebuilt & 1;
        if (rebuilt > SINK_MAX_RECORD_LENGTH) {
            leave = true;
            status = STATUS_BAD_ARGUMENT;
            return;
        }
        WORD made = NOERROR;
        tarvo_allocation* block = NewRecordBlock(context->session, rebuilt, &made);
        if (!block) {
            leave = true;
            status = made;
            return;
        }
        BYTE* out = static_cast<BYTE*>(block->data);
        // Three pieces in order: the fixed part with the earlier strings, the new value, then the
        // later strings. The fixed part brings the old length words with it, so the record's
        // length and this field's length must be set afterwards; the others still hold.
        std::memcpy(out, record, IDNAME_FIXED_LENGTH + before);
        std::memcpy(out + IDNAME_FIXED_LENGTH + before, context->text2, valueLength);
        std::memcpy(out + IDNAME_FIXED_LENGTH + before + valueLength, record + strings.offset[field] + old, after);
        PutWord(out, 2, static_cast<WORD>(rebuilt));
        PutWord(out, offsetof(CDIDNAME, IDLength) + 2 * field, static_cast<WORD>(valueLength));
        // The caller frees the block through temporary. Record and length are changed with it so
        // that the rebuilt record is the one carried on.
        temporary = block;
        record = out;
        length = rebuilt;
        MarkModified(context);
        return;
    }
    // Reached when no matching record came before the table. The new record goes straight to the
    // sink, so it lands ahead of the pretable record that is still being handled.
    if (scope == HTML_SCOPE_TABLE && signature == SIG_CD_PRETABLEBEGIN && !context->target_found) {
        const WORD written = WriteNewIdName(context, SIG_CD_IDNAME);
        if (written != NOERROR) {
            leave = true;
            status = written;
            return;
        }
        context->target_found = 0;
        // The END pairs the BEGIN the start step wrote before this very
        // record; inside a wrapper the table already had, its own END
        // follows later.
        if (context->chunk_start && ChunkTargetType(context) == TARGETTYPE_TABLE) {
            const WORD ended = GenerateCDEnd(SIG_CD_PRETABLEBEGIN, 1, &context->sink);
            if (ended != NOERROR) {
                leave = true;
                status = ended;
                return;
            }
        }
        MarkModified(context);
        return;
    }
    // A table begins here, so an ID/NAME record found ahead of it must not count as the cell's.
    // Were the flag left set, the stop step would not write the cell's record.
    if ((scope == HTML_SCOPE_NONE || scope == HTML_SCOPE_CELL) &&
        (signature == SIG_CD_TABLEBEGIN || signature == SIG_CD_NESTEDTABLEBEGIN))
        context->target_found = 0;
}

}  // namespace

// Finds the strings, which lie back to back behind the fixed part in field order, by adding up
// their lengths. Lengths of 3, 0 and 4 give offsets of 0, 3 and 3 from the fixed part and an end
// of 7. The results are filled in even when the answer is false, so use them only after true.
bool ReadIdNameStrings(const BYTE* record, DWORD length, idname_strings* strings) {
    if (!record || !strings || length < IDNAME_FIXED_LENGTH) return false;
    DWORD at = IDNAME_FIXED_LENGTH;
    for (int field = 0; field < IDNAME_FIELD_COUNT; ++field) {
        const WORD size = WordAt(record, offsetof(CDIDNAME, IDLength) + 2 * field);
        strings->offset[field] = at;
        strings->length[field] = size;
        at += size;
    }
    strings->end = at;
    // Bytes left over behind the last string are allowed, which lets records padded to an even
    // length pass.
    return at <= length;
}

// Gives a writable copy of the record and points record at it; length stays the same, so this
// serves edits that do not change the size. The copy belongs to temporary. On failure it returns
// null with leave and status set, and leaves record and temporary as they were.
BYTE* EditableRecord(chunk_process_state* context, const BYTE*& record, DWORD length,
                     tarvo_allocation*& temporary, bool& leave, WORD& status) {
    // The record is already the copy, so later edits of the same record build on the earlier ones
    // and nothing is allocated again.
    if (temporary && temporary->data == record) return static_cast<BYTE*>(temporary->data);
    WORD made = NOERROR;
    tarvo_allocation* block = length <= SINK_MAX_RECORD_LENGTH ? NewRecordBlock(context->session, length, &made)
                                                              : nullptr;
    if (!block) {
        leave = true;
        // A record over the sink's limit is never allocated, so made is still NOERROR and the bad
        // argument status is used. A failed allocation keeps its own status.
        status = made != NOERROR ? made : WORD(STATUS_BAD_ARGUMENT);
        return nullptr;
    }
    // Freed only once the new block exists. The copy below reads record after this, so record must
    // not point into the old block.
    if (temporary) TarvoDeallocate(context->session, temporary);
    std::memcpy(block->data, record, length);
    temporary = block;
    record = static_cast<const BYTE*>(block->data);
    return static_cast<BYTE*>(block->data);
}

// Codes without a case of their own share the last field, so the result can index the length and
// offset arrays whatever the code is.
int IdNameFieldOfAttribute(WORD attribute) {
    switch (attribute) {
    case HTML_ATTRIBUTE_NAME:
        return IDNAME_FIELD_NAME;
    case HTML_ATTRIBUTE_ID:
        return IDNAME_FIELD_ID;
    case HTML_ATTRIBUTE_CLASS:
        return IDNAME_FIELD_CLASS;
    case HTML_ATTRIBUTE_STYLE:
        return IDNAME_FIELD_STYLE;
    case HTML_ATTRIBUTE_TITLE:
        return IDNAME_FIELD_TITLE;
    default:
        return IDNAME_FIELD_OTHER;
    }
}

bool IsTargetPropertyAction(WORD action) {
    return action == ACTION_GET_HTML_VALUE || action == ACTION_SET_HTML_VALUE ||
           action == ACTION_GET_TARGET_PROPERTIES || action == ACTION_APPLY_TARGET_PROPERTIES;
}

// The two reading actions have nothing to open or close. The actions named here and in
// HasTargetPropertyStopStep are the ones the step functions act on.
bool HasTargetPropertyStartStep(WORD action) {
    return action == ACTION_SET_HTML_VALUE || action == ACTION_APPLY_TARGET_PROPERTIES;
}

bool HasTargetPropertyStopStep(WORD action) {
    return action == ACTION_SET_HTML_VALUE || action == ACTION_APPLY_TARGET_PROPERTIES;
}

// The two reading cases get the record by value and cannot replace it; the two writing cases get
// the references and may swap in a rebuilt record. Without a context, session or record it returns
// with status and leave untouched.
void RunTargetPropertyCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length,
                           tarvo_allocation*& temporary, bool& leave, WORD& status) {
    if (!context || !context->session || !record) return;
    switch (context->action) {
    case ACTION_GET_HTML_VALUE:
        ReadHtmlValue(context, signature, record, length);
        break;
    case ACTION_GET_TARGET_PROPERTIES:
        DescribeRecord(context, signature, record, length);
        break;
    case ACTION_SET_HTML_VALUE:
        SetHtmlValue(context, signature, record, length, temporary, leave, status);
        break;
    case ACTION_APPLY_TARGET_PROPERTIES:
        ApplyTargetPropertiesToRecord(context, signature, record, length, temporary, leave, status);
        break;
    default:
        break;
    }
}

WORD RunTargetPropertyStartStep(chunk_process_state* context, const BYTE*, WORD signature, DWORD) {
    if (!context) return STATUS_BAD_ARGUMENT;
    if (context->action == ACTION_APPLY_TARGET_PROPERTIES) {
        OpenTargetPropertyOccurrence(context);
        return NOERROR;
    }
    if (context->action != ACTION_SET_HTML_VALUE) return NOERROR;
    // Refuses a missing value before anything is written.
    if (!context->text2) return STATUS_BAD_ARGUMENT;
    // The wrapper is only for a table whose chunk starts at the pretable record itself. A table
    // that starts at another record, such as a BEGIN it already has, gets no second one.
    if (ChunkTargetType(context) != TARGETTYPE_TABLE || signature != SIG_CD_PRETABLEBEGIN) return NOERROR;
    // Goes to the sink ahead of the pretable record. For the Table scope SetHtmlValue then adds
    // the ID/NAME record and the END, so the order is BEGIN, ID/NAME, END, pretable.
    const WORD status = GenerateCDBegin(SIG_CD_PRETABLEBEGIN, 1, &context->sink);
    MarkModified(context);
    return status;
}

WORD RunTargetPropertyStopStep(chunk_process_state* context, const BYTE*, WORD, DWORD) {
    if (!context) return STATUS_BAD_ARGUMENT;
    if (context->action == ACTION_APPLY_TARGET_PROPERTIES) return CloseTargetPropertyOccurrence(context);
    if (context->action != ACTION_SET_HTML_VALUE) return NOERROR;
    const WORD target = ChunkTargetType(context);
    const WORD scope = context->p2;
    // Writes a cell record only for a Row or Column target in which the pass found none to change,
    // so a cell does not get a second one. A missing value is no error here, as the start step has
    // already refused it.
    if (context->target_found || !(scope == HTML_SCOPE_NONE || scope == HTML_SCOPE_CELL) ||
        !(target == TARGETTYPE_ROW || target == TARGETTYPE_COLUMN) || !context->text2)
        return NOERROR;
    // The cell's record goes at the end of its content, without an END.
    const WORD status = WriteNewIdName(context, SIG_CD_TABLECELL_IDNAME);
    if (status != NOERROR) return status;
    context->target_found = 0;
    MarkModified(context);
    return NOERROR;
}

// --- The methods ---

namespace {

struct attribute_word {
    const char* word;
    WORD code;
};
// Compared without regard to case. No code may be 0, because GetHTMLValue takes 0 to mean that the
// word was not found.
const attribute_word kAttributeWords[] = {
    {"NAME", HTML_ATTRIBUTE_NAME},   {"ID", HTML_ATTRIBUTE_ID},       {"CLASS", HTML_ATTRIBUTE_CLASS},
    {"STYLE", HTML_ATTRIBUTE_STYLE}, {"TITLE", HTML_ATTRIBUTE_TITLE}, {"OTHER", HTML_ATTRIBUTE_OTHER},
};

// Gives callers without a session an empty string instead of a null pointer. They can write to it,
// so ClearAnswer terminates it again on each use.
char kNoSessionAnswer[1];

// Empties the session's answer and returns the buffer itself. The pointer therefore stays good
// only until the next method that answers through the same session overwrites the text.
char* ClearAnswer(LSXLsiSession* session) {
    if (!session) {
        kNoSessionAnswer[0] = '\0';
        return kNoSessionAnswer;
    }
    session->return_text[0] = '\0';
    session->return_text_length = 0;
    return session->return_text;
}

}  // namespace

// Runs the reading action over the chunk and returns the session's buffer, which ReadHtmlValue
// fills during the run. The pointer is taken beforehand, so a run that finds no matching record
// returns the empty string.
char* TarvoRTChunk::GetHTMLValue(char* attribute, char* scope) {
    extended_error = 0;
    char* answer = ClearAnswer(session);
    if (!session || !attribute) return answer;
    // A scope that is null or not recognised stays at none, and InScope then accepts both table
    // and cell records.
    WORD scopeCode = HTML_SCOPE_NONE;
    if (scope && strcasecmp(scope, "Table") == 0) scopeCode = HTML_SCOPE_TABLE;
    else if (scope && strcasecmp(scope, "Cell") == 0) scopeCode = HTML_SCOPE_CELL;
    WORD code = 0;
    for (const attribute_word& row : kAttributeWords)
        if (strcasecmp(attribute, row.word) == 0) code = row.code;
    // An unknown attribute ends here with an empty answer. Passed on, it would be read as the
    // OTHER field.
    if (!code) return answer;
    AlterRichText(ACTION_GET_HTML_VALUE, code, scopeCode, 0, 0, attribute, nullptr, nullptr, nullptr);
    return answer;
}

// Gathers the target's properties as key and value text, then cuts the answer down to one value if
// a property was named. The records are described by DescribeRecord, which gets the property index
// as p1 and the target type as p2.
char* TarvoRTChunk::GetTargetProperties(char* targetType, char* propertyName) {
    char* answer = ClearAnswer(session);
    if (!session) return answer;
    const WORD type = LookupTargetType(targetType);
    const WORD index = LookupPropertyID(type, propertyName);
    session->main_scratch[0] = '\0';
    AlterRichText(ACTION_GET_TARGET_PROPERTIES, index, type, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // Without a property name the whole text is the answer.
    if (!propertyName || !*propertyName) return answer;
    // The key includes the equals sign: for a property named Fieldname it is Fieldname=, and an
    // answer of Fieldname=Total becomes Total. A key too long for the scratch buffer would be cut
    // and could fit another property, so it gives an empty answer, as does a property that is not
    // found.
    const int keyLength = std::snprintf(session->main_scratch, sizeof session->main_scratch, "%s=", propertyName);
    // The value is taken in place: it is never longer than the answer, so
    // it is not cut.
    if (keyLength <= 0 || static_cast<size_t>(keyLength) >= sizeof session->main_scratch ||
        !ExtractPropertySized(answer, session->main_scratch, answer, SESSION_RETURN_TEXT_SIZE))
        answer[0] = '\0';
    return answer;
}
