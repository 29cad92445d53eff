// The chunk's properties by name: each is answered by the chunk itself or
// by one engine action whose answer is read from the session's buffers.
#include "engine/chunk_properties.h"

#include <stdint.h>
#include <string.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/body_context.h"
#include "core/item.h"
#include "core/item_properties.h"
#include "core/item_values.h"
#include "core/messages.h"
#include "core/names.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/chunk_properties_table.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/nls.h"
#include "platform/status.h"

namespace {

constexpr WORD kPassthruAction = 48;
constexpr WORD kMergeTextAction = 49;
constexpr WORD kGetTextAction = 9;
constexpr WORD kSetTextAction = 10;
constexpr WORD kMessageTextMax = 1024;  // platform status texts
constexpr char kReadOnlyMessage[] = "@Dovra: Unable to set read-only property '%s'";
constexpr char kNoHandlerMessage[] = "@Dovra: No handler enabled to set property '%s'";
constexpr char kDecompileError[] = "*** Error: ";
// The hide-when formula's actions (its property id is shared).
constexpr WORD kGetHideFormulaAction = 24;
constexpr WORD kSetHideFormulaAction = 25;

// The bytes of the first chars characters of text, a NUL ending them
// sooner; more than 0xFFFF when they do not fit a word.
size_t TextBytes(const char* text, WORD chars, NLS_PINFO info) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(text);
    // A count of 0xFFFF would read as "up to the NUL": the last character
    // is measured on its own.
    const WORD first = chars == NLS_NULLTERM ? WORD(chars - 1) : chars;
    WORD measured = 0;
    const STATUS status = NLS_string_bytes(bytes, first, &measured, info);
    if (status == ERR_NLS_STRING_TOO_LONG) return size_t(0xFFFF) + 1;
    if (status != NOERROR) return strnlen(text, chars);
    if (first == chars || text[measured] == '\0') return measured;
    WORD last = 0;
    if (NLS_string_bytes(bytes + measured, 1, &last, info) != NOERROR) last = 1;
    return size_t(measured) + last;
}

// The setters look at every row, not stopping at a greater name.
const rtchunk_prop* FindSettableRow(const char* name) {
    if (!name) return nullptr;
    const rtchunk_prop* row = rtchunk_prop_table;
    for (int looked = 0; looked < PROPERTY_TABLE_ROWS_MAX && row->name; ++looked, ++row)
        if (TarvoCompareNames(row->name, name) == 0) return row;
    return nullptr;
}

bool IsTextKind(WORD kind) { return kind <= CHUNK_ANSWER_RETURN_TEXT_ONLY; }

// The value as the 16-bit integer the engine takes; out of range it wraps as
// the processor's 32-bit conversion would.
WORD ToWord(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return 0;
    return static_cast<WORD>(static_cast<uint32_t>(static_cast<int32_t>(value)));
}

WORD* SearchOption(TarvoRTChunk* chunk, WORD id) {
    switch (id) {
    case RTCHUNK_PROP_ACCENT_SENSITIVE: return &chunk->AccentSensitive;
    case RTCHUNK_PROP_CASE_SENSITIVE: return &chunk->CaseSensitive;
    case RTCHUNK_PROP_REGULAR_EXPRESSION: return &chunk->RegularExpression;
    case RTCHUNK_PROP_SEARCH_WORD_BOUNDARIES: return &chunk->SearchWordBoundaries;
    case RTCHUNK_PROP_SET_IMPLIED_PROPERTIES: return &chunk->SetImpliedProperties;
    case RTCHUNK_PROP_TEXT_WILDCARDS: return &chunk->TextWildcards;
    default: return nullptr;
    }
}

// The text buffer an answer kind uses, with its size; null for kinds that
// answer in a number.
char* AnswerPlace(LSXLsiSession* session, WORD kind, size_t* size) {
    switch (kind) {
    case CHUNK_ANSWER_RETURN_TEXT:
    case CHUNK_ANSWER_RETURN_TEXT_ONLY:
        *size = sizeof session->return_text;
        return session->return_text;
    case CHUNK_ANSWER_SCRATCH1:
    case CHUNK_ANSWER_TRUE_SCRATCH1:
        *size = sizeof session->main_scratch;
        return session->main_scratch;
    case CHUNK_ANSWER_SCRATCH2:
    case CHUNK_ANSWER_ZERO_SCRATCH2:
        *size = sizeof session->message_text;
        return session->message_text;
    case CHUNK_ANSWER_SCRATCH3:
    case CHUNK_ANSWER_TRUE_SCRATCH3:
    case CHUNK_ANSWER_NUMBER_SCRATCH3:
        *size = sizeof session->property_text;
        return session->property_text;
    default:
        *size = 0;
        return nullptr;
    }
}

engine_generation_state* Answers(LSXLsiSession* session) {
    return session && session->internal ? &session->internal->generation : nullptr;
}

// Empties the place where the row's answer will be left.
void PrepareAnswer(LSXLsiSession* session, WORD kind) {
    size_t size = 0;
    if (char* place = AnswerPlace(session, kind, &size)) place[0] = '\0';
    if (kind == CHUNK_ANSWER_RETURN_TEXT || kind == CHUNK_ANSWER_RETURN_TEXT_ONLY) session->return_text_length = 0;
    engine_generation_state* answers = Answers(session);
    if (!answers) return;
    switch (kind) {
    case CHUNK_ANSWER_CONTAINS: answers->contains_answer = 0; break;
    case CHUNK_ANSWER_FIRST_RECORD:
    case CHUNK_ANSWER_LAST_RECORD:
        answers->first_record = 0;
        answers->last_record = 0;
        break;
    case CHUNK_ANSWER_RECORD_TYPE: answers->record_type_answer = 0; break;
    case CHUNK_ANSWER_PAB_ID: answers->paragraph_id_answer = 0; break;
    default: break;
    }
}

}  // namespace

namespace {

// The rows whose value is a formula that the engine keeps compiled: the
// setter compiles the text and the getter decompiles the answer.
bool IsFormulaRow(const rtchunk_prop* row) {
    return row->id == RTCHUNK_PROP_ACTION_FORMULA ||
           (row->get_action == kGetHideFormulaAction && row->set_action == kSetHideFormulaAction);
}

// Runs the row's get action and answers the compiled formula it leaves in
// the return text as formula text (or the decompiler's error text).
int DecompiledAnswer(TarvoRTChunk* chunk, const rtchunk_prop* row, char* buffer, WORD size, bool wantsText) {
    LSXLsiSession* session = chunk->session;
    session->return_text[0] = '\0';
    session->return_text_length = 0;
    chunk->AlterRichText(row->get_action, row->id, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    WORD compiledLength = session->return_text_length;
    if (compiledLength > sizeof session->return_text) compiledLength = 0;
    if (compiledLength == 0) return 0;
    int length = 0;
    DHANDLE decompiled = NULLHANDLE;
    WORD textLength = 0;
    STATUS status = NSFFormulaCompiledLength(session->return_text, compiledLength) != 0
                        ? NSFFormulaDecompile(session->return_text, FALSE, &decompiled, &textLength)
                        : ERR_FORMULA_SYNTAX;
    const char* formula = nullptr;
    if (status == NOERROR) {
        formula = static_cast<const char*>(OSLockObject(decompiled));
        if (!formula) status = ERR_BAD_HANDLE;
    }
    if (status == NOERROR) {
        if (wantsText) length = CopyWholeCharacters(buffer, size, formula, textLength);
        OSUnlockObject(decompiled);
    } else {
        char text[sizeof kDecompileError + kMessageTextMax] = "";
        std::memcpy(text, kDecompileError, sizeof kDecompileError);
        OSLoadString(NULLHANDLE, status, text + std::strlen(text), kMessageTextMax + 1);
        if (wantsText) length = CopyWholeCharacters(buffer, size, text, std::strlen(text));
    }
    if (decompiled != NULLHANDLE) OSMemFree(decompiled);
    return length;
}

// Compiles the value into the return text and runs the row's set action
// with its length; an empty value (for HideFormula) runs it with none, which
// removes the formula. 1 on success, else 0.
int SetCompiledFormula(TarvoRTChunk* chunk, const rtchunk_prop* row, const char* value, size_t valueLength) {
    LSXLsiSession* session = chunk->session;
    if (valueLength == 0 && row->id != RTCHUNK_PROP_ACTION_FORMULA) {
        session->return_text_length = 0;
        session->return_text[0] = '\0';
        chunk->last_error = 0;
        chunk->AlterRichText(row->set_action, row->id, 0, 0, 0, session->return_text, nullptr, nullptr, nullptr);
        return chunk->last_error == 0 ? 1 : 0;
    }
    FORMULAHANDLE compiled = NULLHANDLE;
    WORD compiledLength = 0;
    STATUS status = NSFFormulaCompile(nullptr, 0, value, static_cast<WORD>(valueLength), &compiled, &compiledLength,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
    // A failure before the action is the chunk's last error as the
    // action's own would be: 0 there would read as success.
    if (status != NOERROR) {
        char message[sizeof "Dovra: " + kMessageTextMax] = "Dovra: ";
        OSLoadString(NULLHANDLE, status, message + std::strlen(message), kMessageTextMax + 1);
        SendToMessageHandler(message);
        chunk->last_error = static_cast<WORD>(status);
        return 0;
    }
    const void* bytes = OSLockObject(compiled);
    int result = 0;
    if (!bytes) {
        chunk->last_error = ERR_BAD_HANDLE;
    } else if (compiledLength > sizeof session->return_text) {
        // A formula longer than the return text cannot be handed over.
        chunk->last_error = STATUS_BAD_ARGUMENT;
    } else {
        std::memcpy(session->return_text, bytes, compiledLength);
        session->return_text_length = compiledLength;
        chunk->last_error = 0;
        chunk->AlterRichText(row->set_action, row->id, compiledLength, 0, 0, session->return_text, nullptr, nullptr,
                             nullptr);
        result = row->id == RTCHUNK_PROP_ACTION_FORMULA || chunk->last_error == 0 ? 1 : 0;
    }
    if (bytes) OSUnlockObject(compiled);
    OSMemFree(compiled);
    // What the action took is not left for a later one.
    if (row->id != RTCHUNK_PROP_ACTION_FORMULA) session->return_text_length = 0;
    return result;
}

}  // namespace

int CopyChunkTextAnswer(const char* answer, size_t answerSize, char* buffer, WORD size) {
    if (!answer || !buffer || size == 0) return 0;
    // Bytes, not characters: a multi-byte answer comes back whole.
    return CopyWholeCharacters(buffer, size, answer, strnlen(answer, answerSize));
}

int TarvoRTChunk::GetPropertyInternal(const char* name, char* buffer, WORD size, double* value, WORD numberAsked) {
    if (buffer && size) buffer[0] = '\0';
    if (value) *value = 0.0;
    const rtchunk_prop* row = LookupChunkProperty(name);
    if (!row || !session) return 0;
    const bool wantsText = !numberAsked && buffer && size;
    PrepareAnswer(session, row->answer_kind);
    engine_generation_state* answers = Answers(session);

    int length = 0;
    double number = 0.0;
    if (IsFormulaRow(row) && !row->chunk_held) return DecompiledAnswer(this, row, buffer, size, wantsText);
    if (!row->chunk_held) {
        AlterRichText(row->get_action, row->id, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        size_t placeSize = 0;
        const char* place = AnswerPlace(session, row->answer_kind, &placeSize);
        char printed[64] = "";
        const char* text = nullptr;  // the text form, when not the place
        switch (row->answer_kind) {
        case CHUNK_ANSWER_TRUE_SCRATCH1:
        case CHUNK_ANSWER_TRUE_SCRATCH3:
            number = strncasecmp(place, "TRUE", sizeof "TRUE") == 0 ? 1.0 : 0.0;
            text = place;
            break;
        case CHUNK_ANSWER_ZERO_SCRATCH2: text = "0"; break;
        case CHUNK_ANSWER_CONTAINS:
            number = answers ? answers->contains_answer : 0;
            std::snprintf(printed, sizeof printed, "%u", static_cast<unsigned>(number));
            break;
        case CHUNK_ANSWER_FIRST_RECORD:
        case CHUNK_ANSWER_LAST_RECORD:
            if (answers)
                number = row->answer_kind == CHUNK_ANSWER_FIRST_RECORD ? answers->first_record : answers->last_record;
            std::snprintf(printed, sizeof printed, "%ld", static_cast<long>(number));
            break;
        case CHUNK_ANSWER_SEARCH_OPTION: text = "0"; break;
        case CHUNK_ANSWER_RECORD_TYPE:
            number = answers ? answers->record_type_answer : 0;
            std::snprintf(printed, sizeof printed, "%ld", static_cast<long>(number));
            break;
        case CHUNK_ANSWER_NUMBER_SCRATCH3:
            number = std::atof(place);
            text = place;
            break;
        case CHUNK_ANSWER_PAB_ID:
            number = answers ? answers->paragraph_id_answer : 0;
            std::snprintf(printed, sizeof printed, "%ld", static_cast<long>(number));
            break;
        default:  // the text kinds
            if (wantsText) length = CopyChunkTextAnswer(place, placeSize, buffer, size);
            break;
        }
        if (!IsTextKind(row->answer_kind)) {
            if (!text) text = printed;
            if (wantsText) CopyWholeCharacters(buffer, size, text, std::strlen(text));
        }
        if (value) *value = number;
        return length;
    }

    bool wroteText = false;  // step written into buffer by the chunk
    if (WORD* option = SearchOption(this, row->id)) {
        number = *option ? 1.0 : 0.0;
    } else {
        switch (row->id) {
        case RTCHUNK_PROP_DEFINITION:
            if (wantsText && definition) CopyWholeCharacters(buffer, size, definition, std::strlen(definition));
            wroteText = true;
            break;
        case RTCHUNK_PROP_EXISTS: number = Exists(); break;
        case RTCHUNK_PROP_ACTION_FORMULA:
            length = DecompiledAnswer(this, row, buffer, size, wantsText);
            wroteText = true;
            break;
        case RTCHUNK_PROP_TARGET_COLUMN:
        case RTCHUNK_PROP_TARGET_ROW:
        case RTCHUNK_PROP_TARGET_NTH: std::snprintf(session->property_text, sizeof session->property_text, "0"); break;
        default: break;  // the chunk does not answer the others yet
        }
    }
    if (value) *value = number;
    if (wantsText && !IsTextKind(row->answer_kind) && !wroteText) {
        char printed[64];
        std::snprintf(printed, sizeof printed, "%f", number);
        CopyWholeCharacters(buffer, size, printed, std::strlen(printed));
    }
    return length;
}

double TarvoRTChunk::GetPropertyNumber(const char* name) {
    double value = 0.0;
    GetPropertyInternal(name, nullptr, 0, &value, 1);
    return value;
}

int TarvoRTChunk::GetPropertyText(const char* name, char* buffer, WORD size) {
    return GetPropertyInternal(name, buffer, size, nullptr, 0);
}

int TarvoRTChunk::SetPropertyNumber(const char* name, double value) {
    const rtchunk_prop* row = FindSettableRow(name);
    if (!row) return 0;
    if (row->read_only) {
        ReportPropertyRow(session, kReadOnlyMessage, row->name);
        return 0;
    }
    if (!row->chunk_held && !row->set_action) {
        ReportPropertyRow(session, kNoHandlerMessage, row->name);
        return 0;
    }
    if (row->chunk_held) {
        if (WORD* option = SearchOption(this, row->id)) {
            *option = ToWord(value);
            return 1;
        }
        if (row->id != RTCHUNK_PROP_PASSTHRU_HTML) return 0;
        last_error = 0;
        // Two actions, one change: each written item is committed, so the
        // values before the first go back when the second fails.
        SavedItemValues before;
        const bool commits = item && item->internal && !item->CacheRecords;
        if (commits) {
            const STATUS saved = before.Take(item->note_handle, item->item_name);
            if (saved != NOERROR) {
                last_error = static_cast<WORD>(saved);
                return 0;
            }
        }
        AlterRichText(kPassthruAction, ToWord(value), 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        if (last_error != 0) return 0;
        AlterRichText(kMergeTextAction, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        if (last_error == 0) return 1;
        if (commits) {
            before.Restore();
            // The records the second action read are the first one's.
            DeleteBodyContext(session, item->internal->pending);
            item->internal->pending = nullptr;
        }
        return 0;
    }
    last_error = 0;
    AlterRichText(row->set_action, row->id, ToWord(value), 0, 0, nullptr, nullptr, nullptr, nullptr);
    return last_error == 0 ? 1 : 0;
}

int TarvoRTChunk::SetPropertyText(const char* name, const char* value, WORD length) {
    if (!session) return 0;
    const rtchunk_prop* row = nullptr;
    size_t valueLength = 0;
    if (!value) {
        // Property-string form: the first settable row named in it.
        if (!name || !std::strchr(name, '=')) return 0;
        for (const rtchunk_prop* candidate = rtchunk_prop_table; candidate->name; ++candidate) {
            if (!candidate->set_action) continue;
            char* key = session->message_text;
            std::snprintf(key, sizeof session->message_text, "%s=", candidate->name);
            if (ExtractPropertySized(name, key, session->main_scratch, sizeof session->main_scratch)) {
                row = candidate;
                break;
            }
        }
        if (!row) return 0;
        value = session->main_scratch;
        valueLength = std::strlen(value);
    } else {
        valueLength = length ? length : std::strlen(value);
        row = FindSettableRow(name);
        if (!row) return 0;
        if (row->read_only) {
            ReportPropertyRow(session, kReadOnlyMessage, row->name);
            return 0;
        }
        if (!row->chunk_held && !row->set_action) {
            ReportPropertyRow(session, kNoHandlerMessage, row->name);
            return 0;
        }
    }
    // The engine takes the length as a 16-bit word.
    if (valueLength > 0xFFFF) {
        last_error = STATUS_BAD_ARGUMENT;
        return 0;
    }
    // The engine only reads the set action's text.
    char* text = const_cast<char*>(value);
    if (IsFormulaRow(row) && row->id != RTCHUNK_PROP_ACTION_FORMULA)
        return SetCompiledFormula(this, row, value, valueLength);
    if (!row->chunk_held) {
        last_error = 0;
        AlterRichText(row->set_action, row->id, static_cast<WORD>(valueLength), 0, 0, text, nullptr, nullptr, nullptr);
        return last_error == 0 ? 1 : 0;
    }
    if (row->id != RTCHUNK_PROP_ACTION_FORMULA) return 0;
    return SetCompiledFormula(this, row, value, valueLength);
}

int TarvoRTChunk::GetText(const char* subDefinition, char* buffer, unsigned long size, int p1, const char* text1) {
    if (buffer && size) buffer[0] = '\0';
    if (!session) return 0;
    session->main_scratch[0] = '\0';
    session->return_text[0] = '\0';
    session->return_text_length = 0;
    // The engine only reads text1.
    AlterRichText(kGetTextAction, RTCHUNK_PROP_TEXT, static_cast<WORD>(p1), 0, 0, const_cast<char*>(text1), nullptr,
                  subDefinition, nullptr);
    size_t length = session->return_text_length;
    if (length > sizeof session->return_text) length = sizeof session->return_text;
    return CopyWholeCharacters(buffer, size, session->return_text, length);
}

WORD TarvoRTChunk::SetText(const char* subDefinition, const char* text, WORD length, const char* text2) {
    // Only an explicit sub-definition is set.
    if (!subDefinition || !*subDefinition || !session) return 0;
    if (!text) text = "";
    const NLS_PINFO info = session->internal ? static_cast<NLS_PINFO>(session->internal->charset_info) : nullptr;
    const size_t bytes = length ? TextBytes(text, length, info) : std::strlen(text);
    // The action's length is a word: a longer text is refused whole rather
    // than cut or dropped without a word.
    if (bytes > 0xFFFF) {
        last_error = STATUS_BAD_ARGUMENT;
        return last_error;
    }
    last_error = 0;
    AlterRichText(kSetTextAction, RTCHUNK_PROP_TEXT, static_cast<WORD>(bytes), 0, 0, const_cast<char*>(text),
                  const_cast<char*>(text2), subDefinition, nullptr);
    return last_error;
}
