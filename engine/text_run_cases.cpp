// The per-record cases of the text and font actions.
#include "engine/text_run_cases.h"

#include <cstring>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/default_definition.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/pool.h"
#include "core/record_codec.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/text_stream.h"
#include "generation/emit_brackets.h"
#include "generation/emit_colour.h"
#include "generation/emit_text.h"
#include "generation/font_override.h"
#include "generation/link_builders.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "generation/text_replace.h"
#include "generation/text_search.h"
#include "platform/formula.h"
#include "platform/memory.h"

namespace {

// Records the cases look at beside those of core/cd_records.h.
enum : WORD {
    SIG_CD_BUTTON = 0xFFAB,
    SIG_CD_BAR = 0xFFAC,
    SIG_CD_PABHIDE = 0xFFBB,
    SIG_LINK_SIDE_2 = 0xFF71,
    SIG_LINK_SIDE_3 = 0xFF78,
    SIG_LINK_SIDE_4 = 0xFF5A,
};

// Title bar: flags, FONTID, then (with a colour) a colour word, the title.
constexpr DWORD kBarFlagsOffset = 4;
constexpr DWORD kBarFontOffset = 8;
constexpr DWORD kBarHead = 12;
constexpr DWORD kBarHeadWithColor = 14;
constexpr DWORD kBarHasColor = 0x04000000;
constexpr DWORD kBarTitleFormula = 0x2000;
constexpr DWORD kButtonFontOffset = offsetof(CDBUTTON, FontID);
constexpr DWORD kButtonHead = sizeof(CDBUTTON);
constexpr DWORD kPabHideHead = 14;

// Hotspot begin: the data follows the 16-byte head.
constexpr DWORD kHotspotHead = sizeof(CDHOTSPOTBEGIN);
constexpr DWORD kHotspotFormula = 0x10;
constexpr DWORD kHotspotUrl = 0x1000;
constexpr DWORD kHotspotCached = 0x10000;  // cleared when the data is rebuilt
enum : WORD { kHotspotPopup = 1, kHotspotButton = 3, kHotspotLink = 11, kHotspotPopupLink = 22 };

// Link side record: the value of kind 1 follows the head and two runs.
constexpr DWORD kLinkHead = sizeof(CDLINKDATA);
constexpr WORD kLinkValueKind = 1;

// Cells: Flags bits of a cell covered by a span.
constexpr BYTE kCellCoveredBelow = 0x08;
constexpr BYTE kCellCoveredRight = 0x04;
constexpr DWORD kCellSpansEnd = offsetof(CDTABLECELL, ColumnSpan) + 1;
// PABID of a merged cell: the sink's last id + the column + this.
constexpr WORD kMergePabBase = 1000;

// A match kept in the main scratch with its NUL.
constexpr size_t kScratchTextMax = SESSION_TEXT_SIZE - 1;

// What the worker gets back from a case.
struct case_call {
    const BYTE*& record;
    DWORD& length;
    tarvo_allocation*& temporary;
    bool& leave;
    WORD& status;

    void Leave(WORD result) {
        leave = true;
        status = result;
    }
    // A tracked block of size bytes, freed by the worker; null (and 263 at
    // once) when the pool has none.
    BYTE* Block(chunk_process_state* context, DWORD size) {
        tarvo_allocation* block = TarvoAllocate(context->session, __LINE__, DOVRA_SOURCE_FILE, size, 1);
        if (!block || !block->data) {
            Leave(STATUS_OUT_OF_MEMORY);
            return nullptr;
        }
        if (temporary) TarvoDeallocate(context->session, temporary);
        temporary = block;
        return static_cast<BYTE*>(block->data);
    }
    // A changeable copy of the record in a tracked block.
    BYTE* Copy(chunk_process_state* context) {
        BYTE* copy = Block(context, length);
        if (copy) std::memcpy(copy, record, length);
        return copy;
    }
};

// The record's node in the input list, when the context's current node
// holds it.
const record_storage* NodeOf(const chunk_process_state* context, const BYTE* record) {
    const record_storage* node = context->current_record;
    return node && node->data == record ? node : nullptr;
}

void TextRun(chunk_process_state* context, WORD signature, case_call& call) {
    call.status = ProcessTextStream(call.record, signature, call.length, context);
    call.length = 0;  // the read-ahead wrote the run
}

// The FONTID of a title bar or button with the change applied, wrapped in
// a colour when the change gives one.
void FontOfBarOrButton(chunk_process_state* context, WORD signature, case_call& call) {
    const BYTE* original = call.record;
    const bool bar = signature == SIG_CD_BAR;
    const DWORD fontOffset = bar ? kBarFontOffset : kButtonFontOffset;
    if (call.length < fontOffset + sizeof(FONTID)) return;
    // Only an override applied to this record may start a wrap.
    DWORD& rgb = context->session->internal->generation.font_override_rgb;
    rgb = 0;
    WORD highlight = 0;
    FONTID font;
    std::memcpy(&font, call.record + fontOffset, sizeof font);
    if (!FontNotFiltered(&font, &context->parsed_font[1], context->parsed_font_flags[1])) return;
    ApplyFontOverride(&font, &rgb, &highlight, &context->parsed_font[0], context->parsed_font_flags[0]);
    BYTE* changed = call.Copy(context);
    if (!changed) return;
    std::memcpy(changed + fontOffset, &font, sizeof font);
    call.record = changed;

    const bool colored = bar ? (rgb != 0 || highlight != 0) : rgb != 0;
    const record_storage* node = NodeOf(context, original);
    const bool wrappable = node && node->prev && node->prev->signature != SIG_CD_BEGIN;
    if (!colored || !wrappable) return;
    record_sink_state* sink = &context->sink;
    WORD status = GenerateCDBegin(signature, 0, sink);
    if (status == NOERROR) status = CopyCDUpdated(changed, signature, call.length, sink);
    if (status == NOERROR) status = GenerateCDColorValue(static_cast<BYTE>(SIG_CD_TEXTCOLOR), rgb, highlight, sink);
    if (status == NOERROR) status = GenerateCDEnd(signature, 0, sink);
    call.status = status;
    call.length = 0;
}

// --- Replacement in values -------------------------------------------------

enum class ValueKind { Text, Formula };

// The new value of a replacement, n bytes at bytes; false when the value
// stays as it is (nothing found, a result the replace refuses, a formula
// that does not decompile or compile again, a text too long for the return
// text). 263 from the pool ends the case.
bool NewValue(chunk_process_state* context, const BYTE* value, DWORD valueLength, ValueKind kind, case_call& call,
              const BYTE** bytes, DWORD* n) {
    LSXLsiSession* session = context->session;
    if (kind == ValueKind::Text) {
        const WORD length = ReplaceTextInBuffer(const_cast<char*>(reinterpret_cast<const char*>(value)),
                                                static_cast<WORD>(valueLength), context);
        if (context->replace_status == STATUS_OUT_OF_MEMORY) call.Leave(STATUS_OUT_OF_MEMORY);
        if (context->replace_status != NOERROR || !context->replace_result) return false;
        if (length == valueLength && std::memcmp(context->replace_result, value, length) == 0) return false;
        *bytes = reinterpret_cast<const BYTE*>(context->replace_result);
        *n = length;
        return true;
    }

    // A formula: its text, replaced, compiled again, each step in the
    // session's return text.
    if (NSFFormulaCompiledLength(value, valueLength) == 0) return false;
    DHANDLE handle = NULLHANDLE;
    WORD textLength = 0;
    if (NSFFormulaDecompile(reinterpret_cast<const char*>(value), FALSE, &handle, &textLength) != NOERROR) return false;
    const bool fits = textLength < SESSION_RETURN_TEXT_SIZE;
    if (fits) {
        const char* text = static_cast<const char*>(OSLockObject(handle));
        std::memcpy(session->return_text, text, textLength);
        session->return_text[textLength] = '\0';
        session->return_text_length = textLength;
        OSUnlockObject(handle);
    }
    OSMemFree(handle);
    if (!fits) return false;

    const WORD replaced = ReplaceTextInBuffer(session->return_text, textLength, context);
    if (context->replace_status == STATUS_OUT_OF_MEMORY) call.Leave(STATUS_OUT_OF_MEMORY);
    if (context->replace_status != NOERROR || !context->replace_result) return false;
    if (replaced == textLength && std::memcmp(context->replace_result, session->return_text, textLength) == 0)
        return false;

    FORMULAHANDLE compiled = NULLHANDLE;
    WORD compiledLength = 0;
    STATUS error = NOERROR;
    if (NSFFormulaCompile(nullptr, 0, context->replace_result, replaced, &compiled, &compiledLength, &error, nullptr,
                          nullptr, nullptr, nullptr) != NOERROR)
        return false;
    const bool compiledFits = compiledLength <= SESSION_RETURN_TEXT_SIZE;
    if (compiledFits) {
        std::memcpy(session->return_text, OSLockObject(compiled), compiledLength);
        session->return_text_length = compiledLength;
        OSUnlockObject(compiled);
    }
    OSMemFree(compiled);
    if (!compiledFits) return false;
    *bytes = reinterpret_cast<const BYTE*>(session->return_text);
    *n = compiledLength;
    return true;
}

// How a grown or shrunk value is written back.
enum class Rebuild { HotspotBegin, LinkSide, Bar, PabHide, Button };

// Replaces the value at offset (valueLength bytes) of the record. A record
// the new value would make longer than the codec takes stays as it was.
void ReplaceValue(chunk_process_state* context, case_call& call, DWORD offset, DWORD valueLength, ValueKind kind,
                  Rebuild rebuild) {
    const BYTE* bytes = nullptr;
    DWORD n = 0;
    if (!NewValue(context, call.record + offset, valueLength, kind, call, &bytes, &n)) return;

    if (n == valueLength) {
        BYTE* copy = call.Copy(context);
        if (!copy) return;
        std::memcpy(copy + offset, bytes, n);
        call.record = copy;
        MarkModified(context);
        return;
    }

    const DWORD after = call.length - offset - valueLength;
    DWORD size = 0;
    switch (rebuild) {
    case Rebuild::HotspotBegin:
        size = kHotspotHead + n;
        break;
    case Rebuild::LinkSide:
        size = offset + n + after;
        break;
    case Rebuild::Bar:
    case Rebuild::PabHide:
    case Rebuild::Button:
        size = offset + n;
        break;
    }
    const bool rounded = rebuild == Rebuild::HotspotBegin || rebuild == Rebuild::LinkSide || rebuild == Rebuild::Bar;
    if (rounded) size += size & 1;
    if (size > codec::kMaxRecordLength || n > 0xFFFF) return;

    const BYTE* old = call.record;
    BYTE* built = call.Block(context, size);  // zeroed, so the padding is 0
    if (!built) return;
    std::memcpy(built, old, offset);
    std::memcpy(built + offset, bytes, n);
    if (rebuild == Rebuild::LinkSide) std::memcpy(built + offset + n, old + offset + valueLength, after);
    PutWord(built, offsetof(WSIG, Length), static_cast<WORD>(size));
    if (rebuild == Rebuild::HotspotBegin) {
        PutDword(built, offsetof(CDHOTSPOTBEGIN, Flags), DwordAt(built, offsetof(CDHOTSPOTBEGIN, Flags)) & ~kHotspotCached);
        PutWord(built, offsetof(CDHOTSPOTBEGIN, DataLength), static_cast<WORD>(n));
    } else if (rebuild == Rebuild::LinkSide) {
        PutWord(built, offsetof(CDLINKDATA, DataLength), static_cast<WORD>(n));
    }
    call.record = built;
    call.length = size;
    MarkModified(context);
}

void ReplaceInHotspot(chunk_process_state* context, WORD scope, case_call& call) {
    if (call.length < kHotspotHead) return;
    const WORD type = WordAt(call.record, offsetof(CDHOTSPOTBEGIN, Type));
    const DWORD flags = DwordAt(call.record, offsetof(CDHOTSPOTBEGIN, Flags));
    const DWORD dataLength = WordAt(call.record, offsetof(CDHOTSPOTBEGIN, DataLength));
    if (kHotspotHead + dataLength > call.length) return;
    ValueKind kind;
    if ((scope & REPLACE_SCOPE_URL) && type == kHotspotLink && (flags & kHotspotUrl) && !(flags & kHotspotFormula)) {
        kind = ValueKind::Text;
    } else if ((scope & REPLACE_SCOPE_NONTEXT) && !(flags & (kHotspotFormula | kHotspotUrl)) &&
               (type == kHotspotPopup || type == kHotspotLink || type == kHotspotPopupLink)) {
        kind = ValueKind::Text;
    } else if ((scope & REPLACE_SCOPE_FORMULA) && (type == kHotspotButton || (flags & kHotspotFormula))) {
        kind = ValueKind::Formula;
    } else {
        return;
    }
    ReplaceValue(context, call, kHotspotHead, dataLength, kind, Rebuild::HotspotBegin);
}

void ReplaceInLinkSide(chunk_process_state* context, case_call& call) {
    if (call.length < kLinkHead || WordAt(call.record, offsetof(CDLINKDATA, Kind)) != kLinkValueKind) return;
    const DWORD offset = kLinkHead + WordAt(call.record, offsetof(CDLINKDATA, Run1Length)) +
                         WordAt(call.record, offsetof(CDLINKDATA, Run2Length));
    const DWORD valueLength = WordAt(call.record, offsetof(CDLINKDATA, DataLength));
    if (offset + valueLength > call.length) return;
    const bool formula = DwordAt(call.record, offsetof(CDLINKDATA, Flags)) & LINKDATA_FLAG_FORMULA;
    ReplaceValue(context, call, offset, valueLength, formula ? ValueKind::Formula : ValueKind::Text,
                 Rebuild::LinkSide);
}

void ReplaceInBar(chunk_process_state* context, WORD scope, case_call& call) {
    if (call.length < kBarHead) return;
    const DWORD flags = DwordAt(call.record, kBarFlagsOffset);
    const DWORD head = flags & kBarHasColor ? kBarHeadWithColor : kBarHead;
    const bool formula = (flags & kBarTitleFormula) != 0;
    if (!(formula ? scope & REPLACE_SCOPE_FORMULA : scope & REPLACE_SCOPE_NONTEXT) || call.length <= head) return;
    ReplaceValue(context, call, head, call.length - head, formula ? ValueKind::Formula : ValueKind::Text, Rebuild::Bar);
}

// The label is written in place, cut after the last whole character within
// the label's room; the record stays as long as it was.
void ReplaceInTableLabel(chunk_process_state* context, case_call& call) {
    if (call.length < sizeof(CDTABLELABEL)) return;
    const BYTE* label = call.record + offsetof(CDTABLELABEL, Label);
    const void* nul = std::memchr(label, 0, CD_TABLELABEL_TEXT_MAX + 1);
    if (!nul) return;  // a label without its NUL is left alone
    const DWORD labelLength = static_cast<DWORD>(static_cast<const BYTE*>(nul) - label);
    const BYTE* bytes = nullptr;
    DWORD n = 0;
    if (!NewValue(context, label, labelLength, ValueKind::Text, call, &bytes, &n)) return;
    const NLS_PINFO info = static_cast<NLS_PINFO>(context->session->internal->charset_info);
    DWORD kept = 0;
    while (kept < n) {
        const DWORD next = kept + static_cast<DWORD>(SearchCharacterBytes(bytes, n, kept, info));
        if (next > CD_TABLELABEL_TEXT_MAX) break;
        kept = next;
    }
    BYTE* copy = call.Copy(context);
    if (!copy) return;
    std::memcpy(copy + offsetof(CDTABLELABEL, Label), bytes, kept);
    copy[offsetof(CDTABLELABEL, Label) + kept] = 0;
    call.record = copy;
    MarkModified(context);
}

void Replace(chunk_process_state* context, WORD signature, case_call& call) {
    const WORD scope = context->p3;
    if (IsTextRunRecord(call.record, signature, call.length)) {
        if (scope & REPLACE_SCOPE_TEXT) TextRun(context, signature, call);
        return;
    }
    if (!context->text2 || !context->p2) return;
    switch (signature) {
    case SIG_CD_HOTSPOTBEGIN:
    case SIG_CD_V4HOTSPOTBEGIN:
        if (scope & (REPLACE_SCOPE_NONTEXT | REPLACE_SCOPE_FORMULA | REPLACE_SCOPE_URL))
            ReplaceInHotspot(context, scope, call);
        break;
    case SIG_CD_LINKDATA:
    case SIG_LINK_SIDE_2:
    case SIG_LINK_SIDE_3:
    case SIG_LINK_SIDE_4:
        if (scope & (REPLACE_SCOPE_NONTEXT | REPLACE_SCOPE_URL)) ReplaceInLinkSide(context, call);
        break;
    case SIG_CD_BAR:
        ReplaceInBar(context, scope, call);
        break;
    case SIG_CD_PABHIDE:
        if ((scope & REPLACE_SCOPE_HIDEWHEN) && call.length > kPabHideHead)
            ReplaceValue(context, call, kPabHideHead, call.length - kPabHideHead, ValueKind::Formula,
                         Rebuild::PabHide);
        break;
    case SIG_CD_BUTTON:
        if ((scope & REPLACE_SCOPE_NONTEXT) && call.length > kButtonHead)
            ReplaceValue(context, call, kButtonHead, call.length - kButtonHead, ValueKind::Text, Rebuild::Button);
        break;
    case SIG_CD_TABLELABEL:
        if (scope & REPLACE_SCOPE_NONTEXT) ReplaceInTableLabel(context, call);
        break;
    default:
        break;
    }
}

// --- Finding text ----------------------------------------------------------

// Every occurrence of text2 in a TEXT record, the last one left in the main
// scratch (cut after its last whole character that fits).
void FindText(chunk_process_state* context, WORD signature, case_call& call) {
    if (signature != SIG_CD_TEXT || call.length <= sizeof(CDTEXT) || !context->text2 || !context->p2) return;
    const BYTE* text = call.record + sizeof(CDTEXT);
    const WORD length = static_cast<WORD>(call.length - sizeof(CDTEXT));
    const NLS_PINFO info = static_cast<NLS_PINFO>(context->session->internal->charset_info);
    char* scratch = context->session->main_scratch;
    WORD at = 0;
    while (at < length) {
        WORD matched = 0;
        const LONG found = SearchBuffer(text + at, static_cast<WORD>(length - at),
                                        reinterpret_cast<const BYTE*>(context->text2), context->p2,
                                        static_cast<DWORD>(context->text_wildcards), context->case_sensitive,
                                        context->accent_sensitive, context->search_word_boundaries,
                                        context->regular_expression, &matched, info);
        if (found < 0 || matched == 0) break;
        const BYTE* match = text + at + found;
        size_t kept = 0;
        while (kept < matched) {
            const size_t next = kept + SearchCharacterBytes(match, matched, kept, info);
            if (next > kScratchTextMax) break;
            kept = next;
        }
        std::memcpy(scratch, match, kept);
        scratch[kept] = '\0';
        at = static_cast<WORD>(at + found + matched);
    }
}

// Every occurrence of text2 in a TEXT record made a link from the chunk's
// event data; the text around the links stays in the record's font. The link
// is built from the match where it lies, not from a copy.
void LinkText(chunk_process_state* context, WORD signature, case_call& call) {
    if (signature != SIG_CD_TEXT || call.length <= sizeof(CDTEXT) || context->sink.link_open || !context->text2 ||
        !context->p2)
        return;
    const BYTE* text = call.record + sizeof(CDTEXT);
    const WORD length = static_cast<WORD>(call.length - sizeof(CDTEXT));
    CDTEXT font;
    std::memcpy(&font, call.record, sizeof font);
    const NLS_PINFO info = static_cast<NLS_PINFO>(context->session->internal->charset_info);
    record_sink_state* sink = &context->sink;
    WORD status = NOERROR;
    WORD at = 0;
    bool first = true;
    while (status == NOERROR && at < length) {
        WORD matched = 0;
        const LONG found = SearchBuffer(text + at, static_cast<WORD>(length - at),
                                        reinterpret_cast<const BYTE*>(context->text2), context->p2,
                                        static_cast<DWORD>(context->text_wildcards), context->case_sensitive,
                                        context->accent_sensitive, context->search_word_boundaries,
                                        context->regular_expression, &matched, info);
        if (found < 0 || matched == 0) break;
        if (first) MarkModified(context);
        first = false;
        if (found > 0) status = GenerateCDText(text + at, found, &font, sink);
        if (status == NOERROR)
            status = GenerateLinkFromEventData(reinterpret_cast<const char*>(text + at + found), matched, context, 0);
        at = static_cast<WORD>(at + found + matched);
    }
    if (status == NOERROR && (at < length || first)) status = GenerateCDText(text + at, length - at, &font, sink);
    call.status = status;
    call.length = 0;
}

// --- Table cells -------------------------------------------------------------

bool IsCell(WORD signature) { return signature == SIG_CD_TABLECELL || signature == SIG_CD_NESTEDTABLECELL; }

LONG SinkLevel(const chunk_process_state* context) {
    const LONG level = context->sink.table_level;
    return level >= 0 && level < SINK_TABLE_LEVELS ? level : 0;
}

// The definition the engine starts every action from.
void DefaultDefinition(_CDPABDEFEXT& pab) { SetStoredDefaultDefinition(&pab); }

void MergeCells(chunk_process_state* context, WORD signature, case_call& call) {
    if (!IsCell(signature)) {
        if (!context->merge_drop) return;
        if (signature == SIG_CD_PARAGRAPH) {
            call.length = 0;
        } else if (signature == SIG_CD_PABREFERENCE) {
            call.length = 0;
            context->merge_drop = 0;
        }
        return;
    }
    context->merge_drop = 0;
    if (call.length < kCellSpansEnd) return;
    const WORD row = static_cast<WORD>(call.record[offsetof(CDTABLECELL, Row)] + 1);
    const WORD column = static_cast<WORD>(call.record[offsetof(CDTABLECELL, Column)] + 1);
    if (row < context->p1 || row > context->p3 || column < context->p2 || column > context->p4) return;
    const BYTE flags = call.record[offsetof(CDTABLECELL, Flags)];
    if ((flags & (kCellCoveredBelow | kCellCoveredRight)) || call.record[offsetof(CDTABLECELL, RowSpan)] > 1 ||
        call.record[offsetof(CDTABLECELL, ColumnSpan)] > 1) {
        call.Leave(STATUS_INTERRUPTED);
        return;
    }
    BYTE* changed = call.Copy(context);
    if (!changed) return;
    call.record = changed;
    if (row < context->p3)
        changed[offsetof(CDTABLECELL, Flags)] |= kCellCoveredBelow;
    else if (column < context->p4)
        changed[offsetof(CDTABLECELL, Flags)] |= kCellCoveredRight;

    record_sink_state& sink = context->sink;
    const LONG level = SinkLevel(context);
    const BYTE columnByte = changed[offsetof(CDTABLECELL, Column)];
    const WORD inset = sink.table_inset[level];
    _CDPABDEFEXT& merged = context->merge_pabdef;
    if (row == context->p1 && column == context->p2) {
        // Columns past the level block's slots, and slots never filled,
        // take the default definition.
        if (columnByte < SINK_LEVEL_COLUMNS && sink.column_pabdef[level][columnByte].Pab.Header.Length)
            merged = sink.column_pabdef[level][columnByte];
        else
            DefaultDefinition(merged);
        const WORD margin = static_cast<WORD>(inset + WordAt(changed, offsetof(CDTABLECELL, LeftMargin)));
        merged.Pab.LeftMargin = margin;
        merged.Pab.FirstLineLeftMargin = margin;
        return;
    }
    if (row == context->p3 && column == context->p4) {
        const WORD right = WordAt(changed, offsetof(CDTABLECELL, RightMargin));
        merged.Pab.RightMargin = right > inset ? static_cast<WORD>(right - inset) : 0;
        merged.Pab.PABID = static_cast<WORD>(sink.last_pab_id + columnByte + kMergePabBase);
        changed[offsetof(CDTABLECELL, RowSpan)] = static_cast<BYTE>(context->p3 - context->p1 + 1);
        changed[offsetof(CDTABLECELL, ColumnSpan)] = static_cast<BYTE>(context->p4 - context->p2 + 1);
        context->target_found = 1;
        context->merge_drop = 1;
        CDPARAGRAPH paragraph = {};
        paragraph.Header.Signature = static_cast<BYTE>(SIG_CD_PARAGRAPH);
        paragraph.Header.Length = sizeof paragraph;
        WORD status = CopyCDUpdated(changed, signature, call.length, &sink);
        if (status == NOERROR) status = CopyCDUpdated(&paragraph, SIG_CD_PARAGRAPH, sizeof paragraph, &sink);
        const DWORD mergedLength = merged.Pab.Header.Length <= sizeof merged ? merged.Pab.Header.Length : sizeof merged;
        if (status == NOERROR) status = CopyCDUpdated(&merged, SIG_CD_PABDEFINITION, mergedLength, &sink);
        if (status == NOERROR) {
            const WORD own = sink.current_pabref.PABID;
            CDPABREFERENCE reference = sink.current_pabref;
            reference.PABID = merged.Pab.PABID;
            status = CopyCDUpdated(&reference, SIG_CD_PABREFERENCE, sizeof reference, &sink);
            sink.current_pabref.PABID = own;
        }
        if (status != NOERROR) {
            call.Leave(status);
            return;
        }
        call.length = 0;
        return;
    }
    changed[offsetof(CDTABLECELL, RowSpan)] = 1;
    changed[offsetof(CDTABLECELL, ColumnSpan)] = 1;
    MarkModified(context);
}

void SplitCells(chunk_process_state* context, WORD signature, case_call& call) {
    if (!IsCell(signature) || call.length < kCellSpansEnd) return;
    BYTE* changed = call.Copy(context);
    if (!changed) return;
    changed[offsetof(CDTABLECELL, Flags)] &= static_cast<BYTE>(~(kCellCoveredBelow | kCellCoveredRight));
    changed[offsetof(CDTABLECELL, RowSpan)] = 1;
    changed[offsetof(CDTABLECELL, ColumnSpan)] = 1;
    call.record = changed;
    MarkModified(context);
}

}  // namespace

bool IsTextAndFontAction(WORD action) {
    switch (action) {
    case TEXT_ACTION_CHANGE_FONT:
    case TEXT_ACTION_FONT_IN_USE:
    case TEXT_ACTION_HIGHLIGHT:
    case TEXT_ACTION_HIGHLIGHT_TEXT:
    case TEXT_ACTION_REPLACE:
    case TEXT_ACTION_FIND_TEXT:
    case TEXT_ACTION_LINK_TEXT:
    case TEXT_ACTION_REPLACE_MATCH_LENGTH:
    case TEXT_ACTION_MERGE_CELLS:
    case TEXT_ACTION_SPLIT_CELLS:
        return true;
    default:
        return false;
    }
}

void RunTextAndFontCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length,
                        tarvo_allocation*& temporary, bool& leave, WORD& status) {
    case_call call{record, length, temporary, leave, status};
    if (!context || !context->session || !context->session->internal || !record) return;
    switch (context->action) {
    case TEXT_ACTION_CHANGE_FONT:
    case TEXT_ACTION_HIGHLIGHT:
        if (IsTextRunRecord(record, signature, length))
            TextRun(context, signature, call);
        else if (context->p1 && (signature == SIG_CD_BAR || signature == SIG_CD_BUTTON))
            FontOfBarOrButton(context, signature, call);
        break;
    case TEXT_ACTION_FONT_IN_USE:
        if (!context->target_found && IsTextRunRecord(record, signature, length)) TextRun(context, signature, call);
        break;
    case TEXT_ACTION_HIGHLIGHT_TEXT:
        if (IsTextRunRecord(record, signature, length)) TextRun(context, signature, call);
        break;
    case TEXT_ACTION_REPLACE:
    case TEXT_ACTION_REPLACE_MATCH_LENGTH:
        Replace(context, signature, call);
        break;
    case TEXT_ACTION_FIND_TEXT:
        FindText(context, signature, call);
        break;
    case TEXT_ACTION_LINK_TEXT:
        LinkText(context, signature, call);
        break;
    case TEXT_ACTION_MERGE_CELLS:
        MergeCells(context, signature, call);
        break;
    case TEXT_ACTION_SPLIT_CELLS:
        SplitCells(context, signature, call);
        break;
    default:
        break;
    }
}
