// The doc-link rewrite of one mail: the driver, the two passes over the
// field's stored values, and what each record becomes.
#include "gateway/link_rewrite.h"

#include <string.h>

#include "core/item_values.h"
#include "core/little_endian.h"
#include "core/lmbcs_characters.h"
#include "core/status.h"
#include "gateway/allocator.h"
#include "gateway/gateway_globals.h"
#include "gateway/link_files.h"
#include "gateway/link_policy.h"
#include "gateway/link_settings.h"
#include "gateway/utilities.h"
#include "gateway/zn_context.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/names.h"
#include "platform/settings.h"
#include "platform/status.h"
#include "platform/timedate.h"

namespace {

constexpr char kBody[] = "Body";
constexpr char kLinks[] = "$Links";
constexpr DWORD kLargestRecord = 65405;
constexpr WORD kDocLinkTextSize = 64;      // at most 63 characters
constexpr WORD kAttachmentTextSize = 257;  // at most 256 characters
constexpr size_t kAttachmentTextLimit = 30;  // characters
// These sizes include the terminating NUL, so a failure line shows at most 100 characters of a
// field.
constexpr WORD kMailFieldSize = 101;       // Subject and SendTo in failure lines

// Signatures as WalkValue hands them on. A high byte of 0xFF means a word length follows and stays
// part of the signature. For short records the high byte is the length itself and is stripped: a
// first word of 0x06DD arrives here as 0x00DD with length 6. That is why the end signatures and
// the begin/end pair have a zero high byte.
constexpr WORD SIG_TEXT = 0xFF85;
constexpr WORD SIG_LINK_BY_INDEX = 0xFF91;
constexpr WORD SIG_LINK_EXPORT = 0xFF92;
constexpr WORD SIG_LINK_DATA = 0xFFF6;
constexpr WORD SIG_V4_HOTSPOT_BEGIN = 0xFFAD;
constexpr WORD SIG_HOTSPOT_BEGIN = 0xFFA9;
constexpr WORD SIG_FURTHER_HOTSPOT_BEGIN = 0xFF7E;
constexpr WORD SIG_V4_HOTSPOT_END = 0x00AE;
constexpr WORD SIG_HOTSPOT_END = 0x00AA;
constexpr WORD SIG_FURTHER_HOTSPOT_END = 0x007F;
constexpr WORD SIG_BEGIN = 0x00DD;
constexpr WORD SIG_END = 0x00DE;

// Smallest lengths at which the fixed part of a record may be read. Each handler compares the
// record length with its constant before it reads a field, since WalkValue only makes sure that
// the header is there and that the record lies within the value.
constexpr DWORD kBeginEndLength = 6;     // header, version, signature
constexpr DWORD kTextFixed = 8;          // header, FONTID
constexpr DWORD kHotspotFixed = 12;      // header, type, flags, data length
constexpr DWORD kLinkByIndexFixed = 6;   // header, index
constexpr DWORD kLinkExportFixed = 44;   // header, NOTELINK
constexpr DWORD kLinkDataKindEnd = 10;   // header, flags, kind
constexpr DWORD kLinkDataFixed = 28;
constexpr WORD kLinkDataNoteLink = 2;    // kind
constexpr DWORD kLinkDataHoldsNoteLink = 0x2;  // flag
constexpr DWORD kLinksHeader = 4;        // type word, count

constexpr WORD kUrlHotspot = 11;
constexpr WORD kFormulaHotspot = 32;
// One of these bits is enough to keep a URL hotspot out of the reserve; together they are 0x45000.
// Flags of 0x1001 meet the mask and the hotspot is copied, flags of 0x0001 do not and it is
// collected.
constexpr DWORD kHotspotNotCollected = 0x1000 | 0x4000 | 0x40000;

// Compared with the whole record length, header and FONTID included, so the longest text kept is
// 511 - 8 = 503 bytes.
constexpr WORD kTextInLinkLimit = 511;
constexpr size_t kServerLimit = 79;
constexpr size_t kLinkTextLimit = 511;

bool IsHotspotBegin(WORD signature) {
    return signature == SIG_V4_HOTSPOT_BEGIN || signature == SIG_FURTHER_HOTSPOT_BEGIN ||
           signature == SIG_HOTSPOT_BEGIN;
}

// An end record may name the hotspot by its begin or by its end signature, and ProcessEnd accepts
// either. With the begin forms left out, a collected hotspot closed that way would stay in the
// reserve.
bool EndsHotspot(WORD signature) {
    return signature == SIG_V4_HOTSPOT_END || signature == SIG_FURTHER_HOTSPOT_END || signature == SIG_HOTSPOT_END ||
           IsHotspotBegin(signature);
}

void Log(const char* line) { AddInLogMessageText("%s", 0, line); }

// Returns the status for damaged data after logging the exact spot. replace_links_in_note
// recognises STATUS_INTERRUPTED and adds no general error line, so a new caller that returns this
// status must have logged its reason.
STATUS Damaged(const char* line) {
    Log(line);
    return STATUS_INTERRUPTED;
}

// Copies at most limit characters of a text of `length` bytes (which may
// hold a NUL earlier) and terminates it.
void CopyText(char* target, size_t limit, const BYTE* text, size_t length) {
    // The target needs limit + 1 bytes, because the NUL goes behind the last byte copied: a limit
    // of 79 needs a buffer of 80.
    size_t n = length < limit ? length : limit;
    memcpy(target, text, n);
    target[n] = '\0';
}

// The common name of a hierarchical name; empty when it cannot be taken.
void CommonName(const char* name, char* target, size_t size) {
    target[0] = '\0';
    DN_COMPONENTS parts;
    if (DNParse(0, nullptr, name, &parts, sizeof parts) != NOERROR || !parts.CN) return;
    // The CN part is given by pointer and length and is not terminated where it ends, so it is
    // copied by length. A name too long for the target is cut to size - 1 bytes.
    size_t n = parts.CNLength < size ? parts.CNLength : size - 1;
    memcpy(target, parts.CN, n);
    target[n] = '\0';
}

void NoteUnidText(NOTEHANDLE note, char* target) {
    ORIGINATORID oid;
    // Cleared first, so that the text is built from zeros and not from stack contents if the note
    // info leaves the structure untouched.
    memset(&oid, 0, sizeof oid);
    NSFNoteGetInfo(note, _NOTE_OID, &oid);
    const DWORD words[4] = {oid.File.Innards[0], oid.File.Innards[1], oid.Note.Innards[0], oid.Note.Innards[1]};
    get_unid_text(words, target, 0, 0);
}

// Bytes of the first kAttachmentTextLimit characters of an LMBCS text.
size_t AttachmentTextBytes(const char* text) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(text);
    const DWORD length = static_cast<DWORD>(strlen(text));
    // Counts characters but returns bytes: 30 characters of two bytes each give 60, while a text
    // of 12 single-byte characters ends the loop at its length and gives 12.
    DWORD taken = 0;
    for (size_t characters = 0; characters < kAttachmentTextLimit && taken < length; ++characters)
        taken += LmbcsCharacterBytes(bytes + taken, length - taken);
    return taken;
}

void LogMailOfFailure(NOTEHANDLE note) {
    char text[kMailFieldSize];
    NSFItemConvertToText(note, "Subject", text, sizeof text, ';');
    AddInLogMessageText("Mail subject: '%s'", 0, text);
    NSFItemConvertToText(note, "SendTo", text, sizeof text, ';');
    AddInLogMessageText("Mail send to: '%s'", 0, text);
}

// The NOTELINK of a $Links entry: 0, 970 for an index at or beyond the
// count (or no $Links at all), 257 for a count the value cannot hold.
STATUS ReadLinkEntry(NOTEHANDLE note, WORD index, NOTELINK* link) {
    BLOCKID value;
    DWORD length = 0;
    // The value is a type word, a count word and then the NOTELINKs, so entry 2 starts at 4 + 2 *
    // 40 = 84. A missing item is reported like a bad index, which makes ProcessLinkRecord leave
    // the link as it is instead of failing the mail.
    STATUS status = NSFItemInfo(note, kLinks, sizeof kLinks - 1, nullptr, nullptr, &value, &length);
    if (status == ERR_ITEM_NOT_FOUND) return STATUS_BAD_LINK_INDEX;
    if (status != NOERROR) return status;
    const BYTE* bytes = static_cast<const BYTE*>(OSLockBlock(value));
    if (!bytes) {
        Log("ZarnLinks: Memory could not be locked at CDR347");
        return STATUS_OUT_OF_MEMORY;
    }
    if (length < kLinksHeader) {
        status = Damaged("ZarnLinks: Invalid $Links item encountered at CDR352");
    } else {
        WORD count = WordAt(bytes + 2);
        // The count is checked against the value's length before the index is checked against the
        // count; only both together keep the copy below inside the locked block. The cast to DWORD
        // comes before the multiplication, and even 65535 entries fit.
        if (kLinksHeader + static_cast<DWORD>(count) * sizeof(NOTELINK) > length)
            status = Damaged("ZarnLinks: Invalid $Links item encountered at CDR355");
        else if (index >= count)
            status = STATUS_BAD_LINK_INDEX;
        else
            memcpy(link, bytes + kLinksHeader + static_cast<DWORD>(index) * sizeof(NOTELINK), sizeof *link);
    }
    // Every path after the successful lock comes through here, so a new check above must set
    // status and not return.
    OSUnlockBlock(value);
    return status;
}

// The texts of a 0xFF92 record: up to three NUL-terminated texts after the
// NOTELINK, each within the record.
STATUS ReadLinkExportTexts(const BYTE* record, DWORD length, zn_rewrite_state* state) {
    // The texts come in the order comment, server, anchor, and trailing ones may be absent.
    // Clearing all three first makes an absent text empty instead of a leftover from an earlier
    // link. A record of 44 bytes has none; one of 47 bytes with "ab" and its NUL sets the comment,
    // and the loop ends at 47.
    state->comment[0] = state->server[0] = state->anchor[0] = '\0';
    char* targets[3] = {state->comment, state->server, state->anchor};
    const size_t limits[3] = {kLinkTextLimit, kServerLimit, kLinkTextLimit};
    DWORD at = kLinkExportFixed;
    for (int i = 0; i < 3 && at < length; ++i) {
        const BYTE* text = record + at;
        const void* nul = memchr(text, 0, length - at);
        if (!nul) return Damaged("ZarnLinks: Invalid text in doc link encountered at CDR371");
        size_t textLength = static_cast<size_t>(static_cast<const BYTE*>(nul) - text);
        // The server is stored as a full name but kept as its common name, so it takes a detour
        // through a local buffer. It stays empty if the name cannot be parsed.
        if (i == 1) {
            char server[kServerLimit + 1];
            CopyText(server, kServerLimit, text, textLength);
            CommonName(server, state->server, sizeof state->server);
        } else {
            CopyText(targets[i], limits[i], text, textLength);
        }
        at += static_cast<DWORD>(textLength) + 1;
    }
    return NOERROR;
}

// A link-data record of the note-link kind: hint, file hint, the NOTELINK
// (flag 2) or a $Links index, then the anchor text, all within the record.
STATUS ReadLinkData(const BYTE* record, DWORD length, zn_rewrite_state* state, bool* held) {
    if (length < kLinkDataFixed) return Damaged("ZarnLinks: Invalid link data encountered at CDR390");
    // The three lengths are words widened to DWORD, so the sum below cannot overflow. With a hint
    // of 10 bytes, a file hint of 5, an index of 2 and an anchor of 3, the record must have at
    // least 28 + 20 = 48 bytes.
    DWORD flags = DwordAt(record + 4);
    DWORD anchorLength = WordAt(record + 12);
    DWORD hintLength = WordAt(record + 14);
    DWORD fileHintLength = WordAt(record + 16);
    bool holdsLink = (flags & kLinkDataHoldsNoteLink) != 0;
    DWORD linkLength = holdsLink ? sizeof(NOTELINK) : 2;
    if (kLinkDataFixed + hintLength + fileHintLength + linkLength + anchorLength > length)
        return Damaged("ZarnLinks: Invalid link data encountered at CDR396");
    const BYTE* at = record + kLinkDataFixed;
    char server[kServerLimit + 1];
    CopyText(server, kServerLimit, at, hintLength);
    CommonName(server, state->server, sizeof state->server);
    at += hintLength;
    CopyText(state->comment, kLinkTextLimit, at, fileHintLength);
    at += fileHintLength;
    STATUS status = NOERROR;
    if (holdsLink)
        memcpy(&state->link, at, sizeof state->link);
    else
        status = ReadLinkEntry(state->note, WordAt(at), &state->link);
    // A bad index leaves before held is set, so the caller does not take state->link for the data
    // of this link.
    if (status != NOERROR) return status;
    at += linkLength;
    CopyText(state->anchor, kLinkTextLimit, at, anchorLength);
    *held = true;
    return NOERROR;
}

// Stores the record while collecting, else copies it.
STATUS Pass(const BYTE* record, WORD signature, DWORD length, zn_rewrite_state* state) {
    return state->collecting ? StoreCDInReserve(record, length, signature, state)
                             : CopyCDUpdatedZN(record, length, state);
}

// Collecting ends: the begin record that started it no longer applies, or a
// later hotspot would wait for an end that never comes.
void StopCollecting(zn_rewrite_state* state) {
    state->collecting = 0;
    state->begun_signature = 0;
}

STATUS WriteNoticeIfPending(zn_rewrite_state* state) {
    // prepend_pending is set by the check pass when it meets a link, so a mail without links gets
    // no notice. It is cleared only after a successful write, which limits the notice to one per
    // field.
    if (!state->context->prepend || !state->prepend_pending) return NOERROR;
    STATUS status = PrependMessageText(state);
    if (status == NOERROR) state->prepend_pending = 0;
    return status;
}

// Puts the held records into the output as the mail had them, followed by a blank that separates
// them from what comes next.
STATUS FlushWithBlank(zn_rewrite_state* state) {
    STATUS status = RestoreCDFromReserve(state);
    if (status == NOERROR) status = GenerateCDTextZN(" ", state, 0, FALSE);
    return status;
}

// The link met is complete: hand it to the policy and forget it.
STATUS HandlePendingLink(zn_rewrite_state* state) {
    zn_context* ctx = state->context;
    STATUS status = NOERROR;
    // Counted even if the link turns out to be excluded or the write fails; MarkProcessed uses the
    // number to decide whether the mail gets a marker.
    ++state->links_met;
    // With preserve on, the original link goes out before handle_link writes its replacement. For
    // excluded links the order is reversed, since link_skipped is known only after handle_link has
    // run. The test for !preserve keeps the same link from being written twice.
    if (ctx->preserve) status = FlushWithBlank(state);
    if (status == NOERROR) status = handle_link(state, state->server, state->comment, state->anchor, &state->link);
    if (status == NOERROR && !ctx->preserve && ctx->excluded_preserve && ctx->dynamic.link_skipped)
        status = FlushWithBlank(state);
    // The reset also runs after a failure. The next link relies on it: a leftover link_data_held
    // would make ProcessLinkRecord skip reading the new link, and a leftover
    // first_reserved_signature would mislead ProcessEnd.
    state->reserve_length = 0;
    state->server[0] = state->comment[0] = state->anchor[0] = '\0';
    memset(&state->link, 0, sizeof state->link);
    state->link_in_reserve = 0;
    state->link_data_held = 0;
    StopCollecting(state);
    state->first_reserved_signature = 0;
    return status;
}

STATUS ProcessBegin(const BYTE* record, WORD signature, DWORD length, zn_rewrite_state* state) {
    // The word at offset 4 names the kind of record that this begin announces. When it is text,
    // the notice has to go out before the begin record itself, or it would land between the begin
    // and its text.
    WORD announced = WordAt(record + 4);
    if (announced == SIG_TEXT) {
        STATUS status = WriteNoticeIfPending(state);
        if (status != NOERROR) return status;
    }
    // A begin nested in a collected run is only stored. begun_signature keeps the outer signature,
    // so the inner pair's end does not close the run unless it names a matching one.
    if (state->collecting) return StoreCDInReserve(record, length, signature, state);
    // These three can introduce a link, so holding starts here, before it is known whether one
    // follows. If none does, ProcessEnd or one of the hotspot handlers puts the records back
    // unchanged.
    if (announced == SIG_V4_HOTSPOT_BEGIN || announced == SIG_LINK_BY_INDEX || announced == SIG_LINK_EXPORT) {
        state->collecting = 1;
        state->link_in_reserve = 0;
        state->link_data_held = 0;
        state->begun_signature = announced;
        return StoreCDInReserve(record, length, signature, state);
    }
    return CopyCDUpdatedZN(record, length, state);
}

STATUS ProcessEnd(const BYTE* record, WORD signature, DWORD length, zn_rewrite_state* state, bool* pending) {
    if (!state->collecting) return CopyCDUpdatedZN(record, length, state);
    // Only a run that opened with a begin record can be closed by an end record. A run opened by a
    // bare hotspot record just stores the end and waits for the hotspot's own end in
    // ProcessHotspotEnd.
    bool startedAtBegin = state->first_reserved_signature == SIG_BEGIN;
    STATUS status = StoreCDInReserve(record, length, signature, state);
    if (status != NOERROR || !startedAtBegin) return status;
    WORD named = WordAt(record + 4);
    WORD begun = state->begun_signature;
    // A run begun for 0xFFAD closes on an end that names 0x00AE, and one begun for 0xFF91 closes
    // on an end that names 0xFF91. An end that names text (0xFF85) belongs to something inside the
    // run, and collecting goes on.
    bool closes = (IsHotspotBegin(begun) && EndsHotspot(named)) ||
                  (begun == named && (named == SIG_LINK_BY_INDEX || named == SIG_LINK_EXPORT));
    if (!closes) return NOERROR;
    if (state->link_in_reserve) {
        *pending = true;
    } else {
        status = RestoreCDFromReserve(state);
        StopCollecting(state);
    }
    return status;
}

STATUS ProcessHotspotEnd(const BYTE* record, WORD signature, DWORD length, zn_rewrite_state* state,
                         bool* pending) {
    STATUS status = NOERROR;
    if (!state->collecting) {
        status = CopyCDUpdatedZN(record, length, state);
    } else {
        status = StoreCDInReserve(record, length, signature, state);
        if (status != NOERROR) return status;
        // There are three outcomes while collecting. A link in a run without a begin record is
        // complete now. A run without a link is put back. A link in a run that opened with a begin
        // record stays held, because the end record is still to come and must go into the reserve
        // with the rest; ProcessEnd then completes it.
        if (state->link_in_reserve && state->begun_signature == 0) {
            *pending = true;
        } else if (!state->link_in_reserve) {
            status = RestoreCDFromReserve(state);
            StopCollecting(state);
        }
    }
    state->link_data_held = 0;
    return status;
}

STATUS ProcessText(const BYTE* record, WORD signature, DWORD length, zn_rewrite_state* state) {
    if (length < kTextFixed) return Damaged("ZarnLinks: Invalid text record encountered at CDR1020");
    STATUS status = WriteNoticeIfPending(state);
    if (status != NOERROR) return status;
    char* linkText = state->context->dynamic.link_text;
    // Keeps the text shown for the link being collected; a later text in the same run replaces an
    // earlier one. Text outside a run, or in a record longer than the limit, leaves link_text
    // empty.
    if (state->collecting && length <= kTextInLinkLimit)
        CopyText(linkText, ZN_TEXT_SIZE - 1, record + kTextFixed, length - kTextFixed);
    else
        linkText[0] = '\0';
    return Pass(record, signature, length, state);
}

STATUS ProcessHotspotBegin(const BYTE* record, WORD signature, DWORD length, zn_rewrite_state* state) {
    if (length < kHotspotFixed) return Damaged("ZarnLinks: Invalid hotspot encountered at CDR1040");
    WORD type = WordAt(record + 4);
    DWORD flags = DwordAt(record + 6);
    // Collecting may already be on from a begin record that announced this hotspot. Then
    // begun_signature must stay as it is, which is why the flags are set only for a run that
    // starts here.
    if (type == kFormulaHotspot || (type == kUrlHotspot && (flags & kHotspotNotCollected) == 0)) {
        if (!state->collecting) {
            state->collecting = 1;
            state->link_in_reserve = 0;
            state->link_data_held = 0;
        }
        return StoreCDInReserve(record, length, signature, state);
    }
    // Not a hotspot to collect: the records held so far, such as its begin record, go out first so
    // that the output keeps the order of the mail.
    if (state->collecting) {
        STATUS status = RestoreCDFromReserve(state);
        StopCollecting(state);
        if (status != NOERROR) return status;
    }
    return CopyCDUpdatedZN(record, length, state);
}

STATUS ProcessLinkRecord(const BYTE* record, WORD signature, DWORD length, zn_rewrite_state* state,
                         bool* pending) {
    bool readHere = false;
    // With link_data_held set, an earlier record of the same run has already given the link, so
    // this one is not read again and just joins the others.
    if (!state->link_data_held) {
        STATUS status = NOERROR;
        if (signature == SIG_LINK_BY_INDEX) {
            if (length < kLinkByIndexFixed) return Damaged("ZarnLinks: Invalid doc link encountered at CDR340");
            state->comment[0] = state->server[0] = state->anchor[0] = '\0';
            status = ReadLinkEntry(state->note, WordAt(record + 4), &state->link);
            if (status == NOERROR) state->link_data_held = 1;
        } else if (signature == SIG_LINK_EXPORT) {
            if (length < kLinkExportFixed) return Damaged("ZarnLinks: Invalid doc link encountered at CDR365");
            memcpy(&state->link, record + 4, sizeof state->link);
            // An export record does not set link_data_held, so the test at the end of this
            // function marks it as pending at once, even inside a run. The other two forms set it
            // and, while collecting, wait for the end of the run.
            status = ReadLinkExportTexts(record, length, state);
        } else {
            bool held = false;
            status = ReadLinkData(record, length, state, &held);
            if (held) state->link_data_held = 1;
        }
        // link_in_reserve stays unset on this path, so the end of a run that holds just this link
        // puts its records back. WalkValue turns the status into success and goes on with the next
        // record.
        if (status == STATUS_BAD_LINK_INDEX) {
            // The link stays as the mail has it.
            STATUS passed = Pass(record, signature, length, state);
            return passed != NOERROR ? passed : status;
        }
        if (status != NOERROR) return status;
        readHere = true;
    }
    state->link_in_reserve = 1;
    // Taken before the record is stored. A link read here goes into the reserve even outside a
    // run, since handle_link expects the link's records there.
    bool collecting = state->collecting != 0;
    STATUS status = collecting || readHere ? StoreCDInReserve(record, length, signature, state)
                                           : CopyCDUpdatedZN(record, length, state);
    if (status != NOERROR) return status;
    // Outside a run no end record will follow to complete the link, so it is handed on now.
    if (!state->link_data_held || !collecting) *pending = true;
    return NOERROR;
}

// Walks the records of one stored value; `check` chooses the pass.
STATUS WalkValue(NOTEHANDLE note, BLOCKID value, DWORD length, zn_rewrite_state* state, bool check) {
    // Two bytes hold just the type word. Such a value has no records; it is logged and skipped
    // without failing the mail.
    if (length <= 2) {
        char subject[kMailFieldSize];
        NSFItemConvertToText(note, "Subject", subject, sizeof subject, ';');
        AddInLogMessageText(check ? "Length too short subject: %s" : "Length too short Subject: %s", 0, subject);
        return NOERROR;
    }
    if (length >= ZN_BODY_ITEM_CAPACITY)
        return Damaged(check ? "ZarnLinks: Invalid length on rich text item encountered at CDR740"
                             : "ZarnLinks: Length too long on rich text item encountered at CDR875");
    const BYTE* base = static_cast<const BYTE*>(OSLockBlock(value));
    if (!base) {
        Log(check ? "ZarnLinks: Memory could not be locked at CDR748"
                  : "ZarnLinks: Memory could not be locked at CDR887");
        return STATUS_OUT_OF_MEMORY;
    }
    STATUS status = NOERROR;
    if (WordAt(base) != TYPE_COMPOSITE) {
        status = Damaged(check ? "ZarnLinks: Non-rich text item encountered at CDR756"
                               : "ZarnLinks: Non-rich text item encountered at CDR899");
    }
    const char* badRecord = check ? "ZarnLinks: Invalid length on composite data record encountered at CDR794"
                                  : "ZarnLinks: Invalid length on composite data record encountered at CDR934";
    DWORD at = 2;
    while (status == NOERROR && at < length) {
        const BYTE* record = base + at;
        DWORD left = length - at;
        if (left < 2) {
            status = Damaged(badRecord);
            break;
        }
        // Splits the first word into signature and length. 0xFF85 followed by the word 20 is a
        // record of 20 bytes with a 4-byte header; 0x06DD is a record of 6 bytes with a 2-byte
        // header; a high byte of zero means that a DWORD length follows and the header has 6
        // bytes. If the header itself does not fit, the length is set to 0 without reading it, and
        // the test below rejects the record.
        WORD first = WordAt(record);
        BYTE form = static_cast<BYTE>(first >> 8);
        WORD signature = first;
        DWORD header = 2;
        DWORD recordLength = form;
        if (form == 0x00 || form == 0xFF) {
            header = form == 0x00 ? 6 : 4;
            recordLength = left < header ? 0 : form == 0x00 ? DwordAt(record + 2) : WordAt(record + 2);
        } else {
            signature = first & 0xFF;
        }
        // A length below the header size must be refused here: a length of 0 would keep the loop
        // on the same record forever. The last comparison keeps the handlers inside the locked
        // value.
        if (left < header || recordLength < header || recordLength > kLargestRecord || recordLength > left) {
            status = Damaged(badRecord);
            break;
        }
        if (check) {
            status = CheckOneCDRecordZN(record, signature, recordLength, state);
            // Without a limit one link answers the question of the check pass, so the rest of the
            // value is not read. With a limit the walk goes on, because the full count is needed.
            if (status == NOERROR && state->prepend_pending && !state->context->doc_link_limit) break;
        } else {
            status = ProcessOneCDRecordZN(record, signature, recordLength, state);
            // A link left as it was does not stop the walk.
            if (status == STATUS_BAD_LINK_INDEX) status = NOERROR;
        }
        // Records start at even offsets and the pad byte is not part of the length, so a record of
        // 45 bytes moves on by 46. Behind an odd last record this may pass the end of the value,
        // which simply ends the loop.
        at += recordLength + (recordLength & 1);
    }
    OSUnlockBlock(value);
    return status;
}

bool HasItem(NOTEHANDLE note, const char* name) {
    return NSFItemIsPresent(note, name, static_cast<WORD>(strlen(name))) != FALSE;
}

// What the rewrite leaves beside the field, one item only, so that a failure
// takes back no more than the field. With rendering off a mail whose links
// were counted is done: the stamp, as always. Otherwise the stamp waits for
// the conversion, and a mail whose links were met carries the marker, which
// keeps every later event from rewriting them again.
STATUS MarkProcessed(zn_context* ctx, NOTEHANDLE note, DWORD links_met) {
    // link_count rises in the check pass, which runs only if the notice or the limit is set. With
    // both off, links_met from the rewrite decides. If neither counted a link, the mail gets no
    // item.
    const bool counted = ctx->dynamic.link_count != 0;
    const char* item = nullptr;
    if (!ctx->render_follows && counted && strcmp(stored_zarnclient, "Client") != 0)
        item = gStampDate;
    else if (counted || links_met)
        item = gLinksDone;
    if (!item) return NOERROR;
    TIMEDATE now;
    OSCurrentTIMEDATE(&now);
    return NSFItemSetTime(note, item, &now);
}

// Attaches the link files, replaces the field by the output and marks the
// mail; any failure puts the field and the attachments back. The files
// attached stay listed in the context, for an event that takes the change
// back later.
STATUS ReplaceFieldZN(zn_rewrite_state* state, const char* field) {
    zn_context* ctx = state->context;
    NOTEHANDLE note = state->note;
    zn_attached_files& attached = ctx->dynamic.link_files;
    // The list may still name files of a mail handled before, and detach_attached_files below must
    // not act on those.
    attached.count = 0;
    STATUS status = NOERROR;
    // Attaching comes before the field is touched, so a failure here leaves the body as it was.
    if ((state->doc_link_type & ZN_LINK_ATTACH_NDL) && ctx->dynamic.ndl_count) {
        status = append_attachments_to_note(ctx, note, &attached);
        if (status != NOERROR) return status;
    }
    SavedItemValues saved;
    // From here the old values are in the care of saved, and each path has to end in Restore or
    // Discard. The marker is written before Discard, so a marker that cannot be written also
    // brings the old field back.
    status = saved.Take(note, field);
    if (status == NOERROR) {
        status = AppendBodyItemsZN(state, field);
        if (status == NOERROR) status = MarkProcessed(ctx, note, state->links_met);
        if (status != NOERROR)
            saved.Restore();
        else
            saved.Discard();
    }
    if (status != NOERROR) detach_attached_files(note, &attached);
    // Values the first put-back could not append get another try.
    if (saved.Holds()) saved.Restore();
    return status;
}

}  // namespace

// The check pass only counts and changes nothing in the note or the output. prepend_pending
// doubles as its answer that the field has a link; ProcessRichTextFieldZN reads it both to stop
// early and to decide whether to rewrite at all.
STATUS CheckOneCDRecordZN(const BYTE* record, WORD signature, DWORD length, zn_rewrite_state* state) {
    bool link = signature == SIG_LINK_BY_INDEX || signature == SIG_LINK_EXPORT;
    if (signature == SIG_LINK_DATA) {
        if (length < kLinkDataKindEnd) return Damaged("ZarnLinks: Invalid link data encountered at CDR800");
        link = WordAt(record + 8) == kLinkDataNoteLink;
    }
    if (link) {
        state->prepend_pending = 1;
        state->context->dynamic.link_count++;
    }
    return NOERROR;
}

STATUS ProcessOneCDRecordZN(const BYTE* record, WORD signature, DWORD length, zn_rewrite_state* state) {
    bool pending = false;
    STATUS status = NOERROR;
    switch (signature) {
        case SIG_BEGIN:
        case SIG_END:
            if (length < kBeginEndLength) return Damaged("ZarnLinks: Invalid begin or end encountered at CDR960");
            status = signature == SIG_BEGIN ? ProcessBegin(record, signature, length, state)
                                            : ProcessEnd(record, signature, length, state, &pending);
            break;
        case SIG_V4_HOTSPOT_END:
        case SIG_HOTSPOT_END:
        case SIG_FURTHER_HOTSPOT_END:
            status = ProcessHotspotEnd(record, signature, length, state, &pending);
            break;
        case SIG_TEXT:
            status = ProcessText(record, signature, length, state);
            break;
        // Just this hotspot form can open a run by itself; the other two begin signatures take the
        // default branch and are passed on like any other record.
        case SIG_V4_HOTSPOT_BEGIN:
            status = ProcessHotspotBegin(record, signature, length, state);
            break;
        case SIG_LINK_DATA:
            if (length < kLinkDataKindEnd) return Damaged("ZarnLinks: Invalid link data encountered at CDR980");
            if (WordAt(record + 8) != kLinkDataNoteLink) {
                status = Pass(record, signature, length, state);
                break;
            }
            status = ProcessLinkRecord(record, signature, length, state, &pending);
            break;
        case SIG_LINK_BY_INDEX:
        case SIG_LINK_EXPORT:
            status = ProcessLinkRecord(record, signature, length, state, &pending);
            break;
        default:
            status = Pass(record, signature, length, state);
            break;
    }
    // Runs after the handler has stored the closing record, so the reserve holds the complete run
    // when handle_link gets it.
    if (status == NOERROR && pending) status = HandlePendingLink(state);
    return status;
}

STATUS CheckOneRichTextItemZN(NOTEHANDLE note, BLOCKID item, BLOCKID value, DWORD length, zn_rewrite_state* state) {
    (void)item;
    return WalkValue(note, value, length, state, true);
}

STATUS ProcessOneRichTextItemZN(NOTEHANDLE note, BLOCKID item, BLOCKID value, DWORD length,
                                zn_rewrite_state* state) {
    (void)item;
    STATUS status = WalkValue(note, value, length, state, false);
    // The lines logged for damaged records do not say which mail they concern, so its subject and
    // recipients follow.
    if (status != NOERROR) LogMailOfFailure(note);
    return status;
}

STATUS ProcessRichTextFieldZN(zn_context* ctx, NOTEHANDLE note, const char* field) {
    tarvo_zn_allocation* block = ZN_ALLOCATE(ctx, sizeof(zn_rewrite_state));
    if (!block || !block->locked) {
        Log("ZarnLinks: Memory could not be allocated at CDR1120");
        return STATUS_OUT_OF_MEMORY;
    }
    zn_rewrite_state* state = static_cast<zn_rewrite_state*>(block->locked);
    // All flags, counters and lengths of the state start at zero; the passes rely on this, as the
    // first record may arrive without any earlier reset.
    memset(state, 0, sizeof *state);
    state->doc_link_type = ctx->doc_link_type;
    state->note = note;
    state->context = ctx;
    WORD nameLength = static_cast<WORD>(strlen(field));
    bool trace = ctx->dynamic.debug > 3;

    BLOCKID item, value;
    WORD type = 0;
    DWORD length = 0;
    STATUS status = NOERROR;
    bool process = true;
    // With both settings off there is no check pass and the field is rewritten directly, even if
    // it turns out to have no link. With one of them on, a field without links is left untouched.
    if (ctx->prepend || ctx->doc_link_limit) {
        if (trace) Log("NSFItemInfo the first rich text item");
        status = NSFItemInfo(note, field, nameLength, &item, &type, &value, &length);
        if (status != NOERROR || type != TYPE_COMPOSITE) process = false;
        if (process && trace) Log("About to check the rich text item");
        if (process) status = CheckOneRichTextItemZN(note, item, value, length, state);
        if (process && trace && status == NOERROR) Log("Checked the first rich text item");
        // Ends when the items run out or when enough is known. With no limit and a link in the
        // second of three items, the third is not visited.
        while (process && status == NOERROR && !(state->prepend_pending && !ctx->doc_link_limit)) {
            if (trace) Log("NSFItemInfoNext the next rich text item");
            BLOCKID previous = item;
            status = NSFItemInfoNext(note, previous, field, nameLength, &item, &type, &value, &length);
            if (status != NOERROR) break;
            status = CheckOneRichTextItemZN(note, item, value, length, state);
        }
        // Running out of items is the normal end of the loop, and a mail without the field is no
        // failure either.
        if (status == ERR_ITEM_NOT_FOUND) status = NOERROR;
        if (status != NOERROR || !state->prepend_pending) process = false;
        if (process) {
            if (trace) Log("About to check the doclink limit");
            // Over the limit the mail keeps its links, but counts as processed.
            if (check_doc_link_limit(ctx, note, ctx->dynamic.link_count)) {
                process = false;
                // Zero links met is enough here: prepend_pending and link_count are set together,
                // so the count is above zero and a stamp or marker is chosen.
                status = MarkProcessed(ctx, note, 0);
            }
        }
        if (process && trace) Log("About to actually process");
    }

    if (process) {
        status = CreateBodyItemZN(state);
        if (status == NOERROR) {
            STATUS found = NSFItemInfo(note, field, nameLength, &item, &type, &value, &length);
            // A field that cannot be read is a failure, not a field without links.
            if (found != NOERROR && found != ERR_ITEM_NOT_FOUND)
                status = found;
            else if (found != NOERROR || type != TYPE_COMPOSITE)
                process = false;
        }
        // The same state serves all items of the field, so a run that begins in one item can be
        // completed in the next. The field is replaced only after the last item, so a failure on
        // the way leaves the note as it was.
        while (status == NOERROR && process) {
            status = ProcessOneRichTextItemZN(note, item, value, length, state);
            if (status != NOERROR) break;
            BLOCKID previous = item;
            STATUS next = NSFItemInfoNext(note, previous, field, nameLength, &item, &type, &value, &length);
            if (next == ERR_ITEM_NOT_FOUND) break;
            if (next != NOERROR) status = next;
        }
        // Records still held when the field ends stay as the mail had them.
        if (status == NOERROR && process && state->reserve_length) {
            status = RestoreCDFromReserve(state);
            state->collecting = 0;
        }
        if (status == NOERROR && process) status = ReplaceFieldZN(state, field);
        // Both releases come after ReplaceFieldZN, which still needs the output and the link
        // files, and they also run when a step above has failed.
        ReleaseBodyItemsZN(state);
        release_ndl_files(ctx);
    }
    TarvoZNDeallocate(ctx, block);
    return status;
}

STATUS replace_links_in_note(zn_context* ctx, NOTEHANDLE note) {
    if (!ctx || !note) return STATUS_BAD_ARGUMENT;
    ctx->dynamic.link_count = 0;
    // The settings are read again for each mail, so a change takes effect without a restart.
    ctx->prepend = static_cast<DWORD>(OSGetEnvironmentLong("OstrelPrependDocLink"));
    ctx->doc_link_limit = static_cast<DWORD>(OSGetEnvironmentLong("OstrelDocLinkLimit"));
    ctx->preserve = static_cast<WORD>(OSGetEnvironmentLong("OstrelDocLinkPreserve"));
    ctx->excluded_preserve = static_cast<WORD>(OSGetEnvironmentLong("OstrelExcludedDocLinkPreserve"));
    const WORD rendered = ZN_LINK_URL_TEXT | ZN_LINK_URL_HOTSPOT | ZN_LINK_WEB_HOTSPOT;
    // When rendering follows and links become text or hotspots, the original links are kept beside
    // the replacements, whatever the two settings above say.
    if (ctx->render_follows && (ctx->doc_link_type & rendered)) ctx->preserve = ctx->excluded_preserve = 1;

    char unid[ZN_UNID_TEXT_SIZE];
    NoteUnidText(note, unid);
    WORD level = ctx->dynamic.debug;
    ctx->skip_without_links_item = static_cast<DWORD>(OSGetEnvironmentLong("OstrelSkipNoLinksItem"));
    // This setting looks at the item alone. Links that carry their NOTELINK in the record do not
    // need $Links, so with the setting on, a mail that has just such links is left as it is.
    if (ctx->skip_without_links_item && !NSFItemIsPresent(note, kLinks, sizeof kLinks - 1)) {
        if (level >= 4)
            AddInLogMessageText("%s: Not processing %s because it has no $Links item", 0, gProgramName, unid);
        return NOERROR;
    }

    ctx->dynamic.ndl_count = 0;
    char text[kAttachmentTextSize];
    MyGetEnvironmentString("OstrelDocLinkText", text, kDocLinkTextSize);
    if (!text[0]) strdncpy(text, "Link", sizeof text);
    size_t n = strlen(text);
    // Strips one pair of enclosing quotes; n - 1 bytes are moved so that the new NUL comes along.
    // For "Doc" in quotes, n is 5 and the four bytes moved are the three letters and the NUL. A
    // lone quote character is kept, as it fails the length test.
    if (n >= 2 && text[0] == '"' && text[n - 1] == '"') {
        text[n - 1] = '\0';
        memmove(text, text + 1, n - 1);
    }
    strdncpy(ctx->doc_link_text, text, kDocLinkTextSize + 1);

    // Falls back to the doc-link text, and to "Link" if that is empty. It can be empty despite the
    // default above: a setting of just two quotes passes the test for an empty text and loses both
    // quotes afterwards.
    if (MyGetEnvironmentString("OstrelAttachmentText", text, kAttachmentTextSize) == 0)
        strdncpy(text, ctx->doc_link_text[0] ? ctx->doc_link_text : "Link", sizeof text);
    n = strlen(text);
    if (n >= 2 && text[0] == '"' && text[n - 1] == '"') {
        text[n - 1] = '\0';
        memmove(text, text + 1, n - 1);
    }
    // At most the limit in characters, cut between characters: a lead byte
    // left at the end would take the link file's number into its character.
    n = AttachmentTextBytes(text);
    memcpy(ctx->attachment_text, text, n);
    ctx->attachment_text[n] = '\0';

    const char* refusal = nullptr;
    WORD bodyType = 0;
    // The first reason that applies wins, so the search for existing link files runs only if the
    // cheaper tests found nothing. The two items are the ones MarkProcessed leaves, which keeps a
    // second run from rewriting the same mail. A refusal returns success and leaves the mail
    // unmarked.
    if (HasItem(note, gStampDate))
        refusal = "already set";
    else if (HasItem(note, gLinksDone))
        refusal = "links done";
    else if (NSFItemInfo(note, kBody, sizeof kBody - 1, nullptr, &bodyType, nullptr, nullptr) == NOERROR &&
             bodyType == TYPE_MIME_PART)
        refusal = "already MIME";
    else if (check_for_existing_ndl_files(ctx, note))
        refusal = "of existing NDL files";
    // The limit-usage formula is never filled, so its test always passes.
    if (refusal) {
        if (level > 3) {
            if (strcmp(refusal, "already set") == 0)
                AddInLogMessageText("%s: Not processing %s because %s already set", 0, gProgramName, unid,
                                    gStampDate);
            else if (strcmp(refusal, "links done") == 0)
                AddInLogMessageText("%s: Not processing %s because %s already set", 0, gProgramName, unid,
                                    gLinksDone);
            else
                AddInLogMessageText("%s: Not processing %s because %s", 0, gProgramName, unid, refusal);
        }
        return NOERROR;
    }

    if (level != 0) {
        char path[MAXPATH + 1] = "";
        DBHANDLE db = NULLHANDLE;
        NSFNoteGetInfo(note, _NOTE_DB, &db);
        NSFDbPathGet(db, path, nullptr);
        AddInLogMessageText("%s: processing %s in '%s'", 0, gProgramName, unid, path);
    }

    STATUS status = ProcessRichTextFieldZN(ctx, note, kBody);
    // An interrupted status was already explained by Damaged, so it is returned to the caller
    // without another line.
    if (status != NOERROR && status != STATUS_INTERRUPTED)
        AddInLogMessageText("%s: Error replacing links", status, gProgramName);
    return status;
}
