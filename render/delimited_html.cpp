/*
 * Turns typed markers in TEXT records into pass-thru runs, and marked regions back into escaped
 * text, by editing a body context's record list in place. Both passes first count the records, so
 * that inserts stay within the limit, and remember each body item's first and last record as
 * nodes. They then walk the list once, carrying the open run or region from record to record in
 * local flags, inserting HTMLBEGIN and HTMLEND records and giving TEXT records new text. The first
 * failure ends the walk, but the renumbering still runs, because body items refer to records by
 * number.
 */
#include "render/delimited_html.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/little_endian.h"
#include "core/session.h"
#include "core/status.h"
#include "platform/nls.h"
#include "render/output_stage.h"

namespace {

constexpr DWORD kTextHead = sizeof(CDTEXT);
constexpr DWORD kPassthruLength = 8;
// Most text one record holds: its length word is 16-bit.
constexpr DWORD kMostText = 0xFFFF - kTextHead;
const char kDefaultStart[] = "<!--DelimitedStart-->";
const char kDefaultEnd[] = "<!--DelimitedEnd-->";

// Inserts may not take the list past the 16-bit record numbers.
struct list_room {
    // Records in the list plus the places granted in this pass. Take counts before the allocation,
    // so a failed insert still uses a place; the pass ends there anyway.
    DWORD records;
    bool Take() {
        if (records >= BODY_MAX_RECORDS) return false;
        ++records;
        return true;
    }
};

DWORD CountRecords(const body_context* context) {
    DWORD count = 0;
    for (const record_storage* node = context->records; node; node = node->next) ++count;
    return count;
}

// The first and last record of each body item, as nodes, so that their
// numbers can follow the renumbering.
class ValueBounds {
public:
    // Must run before the first insert, because Find goes by the numbers the records have now. A
    // number of 0, or one that no record has, gives a null node, and Renumber then leaves that end
    // of the item as it is.
    explicit ValueBounds(body_context* context) {
        for (body_item* value = context->first_body_item; value; value = value->next)
            bounds_.push_back({value, Find(context, value->first_record), Find(context, value->last_record)});
    }
    void Renumber(body_context* context) {
        // The number is 16-bit like the records' own, and list_room keeps the count within it.
        // Example: when a mark goes in before record 3, the mark becomes 3, the old record 4, and
        // an item that began at 3 now begins at 4.
        WORD number = 0;
        record_storage* last = nullptr;
        for (record_storage* node = context->records; node; node = node->next) {
            node->count = ++number;
            last = node;
        }
        context->last_record = last;
        for (const bound& b : bounds_) {
            if (b.first) b.value->first_record = b.first->count;
            if (b.last) b.value->last_record = b.last->count;
        }
    }

private:
    struct bound {
        body_item* value;
        record_storage* first;
        record_storage* last;
    };
    static record_storage* Find(body_context* context, WORD number) {
        for (record_storage* node = context->records; node && number; node = node->next)
            if (node->count == number) return node;
        return nullptr;
    }
    std::vector<bound> bounds_;
};

record_storage* NewPassthru(WORD signature) {
    record_storage* node = NewRecordStorage(kPassthruLength);
    if (!node) return nullptr;
    // The record is its signature, its length and four zero bytes, kept in the node's own storage
    // rather than in a second allocation.
    BYTE* data = RecordInlineData(node);
    const WORD length = kPassthruLength;
    std::memcpy(data, &signature, 2);
    std::memcpy(data + 2, &length, 2);
    std::memset(data + 4, 0, 4);
    node->signature = signature;
    node->length = kPassthruLength;
    node->flags = RECORD_OWNS_DATA;
    node->data = data;
    return node;
}

// False means either that the list is full or that memory ran out; the callers report both as
// STATUS_OUT_OF_MEMORY. The room is asked for first, so a refused insert leaves the list
// untouched.
bool InsertBefore(body_context* context, record_storage* at, WORD signature, list_room& room) {
    if (!room.Take()) return false;
    record_storage* node = NewPassthru(signature);
    if (!node) return false;
    at->InsertRecordBefore(node);
    // The context's head pointer has to follow when the new node goes in front of the first one,
    // or walks from context->records would miss it.
    if (context->records == at) context->records = node;
    return true;
}

bool InsertAfter(body_context* context, record_storage* at, WORD signature, list_room& room) {
    if (!room.Take()) return false;
    record_storage* node = NewPassthru(signature);
    if (!node) return false;
    at->InsertRecordAfter(node);
    if (context->last_record == at) context->last_record = node;
    return true;
}

// Text bytes of a TEXT node: within the node and its own length word.
DWORD TextLength(const record_storage* node) {
    if (!node->data || node->length < kTextHead) return 0;
    const WORD word = WordAt(node->data, 2);
    // The smaller of the two lengths counts: a length word of 20 in a node of 14 bytes gives 14 -
    // 8 = 6 text bytes. A word of 8 or less gives 0.
    const DWORD length = word < node->length ? word : node->length;
    return length > kTextHead ? length - kTextHead : 0;
}

// Gives the node a new text after its 8-byte head; the old data goes as
// FreeRecordStorage would free it.
bool ReplaceText(record_storage* node, const char* text, DWORD length) {
    const DWORD total = kTextHead + length;
    if (total > 0xFFFF) return false;
    // The new buffer is complete before the old one is released: the head is copied out of the old
    // data, and a failed allocation leaves the node as it was.
    BYTE* data = new (std::nothrow) BYTE[total];
    if (!data) return false;
    std::memcpy(data, node->data, kTextHead);
    const WORD word = static_cast<WORD>(total);
    std::memcpy(data + 2, &word, 2);
    if (length) std::memcpy(data + kTextHead, text, length);
    // Data in the node's own storage also carries RECORD_OWNS_DATA but is no allocation of its
    // own, so it must not be deleted here.
    if ((node->flags & RECORD_OWNS_DATA) && node->data != RecordInlineData(node)) delete[] node->data;
    node->data = data;
    node->length = total;
    node->flags = static_cast<WORD>(node->flags | RECORD_OWNS_DATA);
    // The side data of a TEXT node may point into the buffer just replaced. It is moved to the new
    // text unless it owns a text of its own.
    if (node->signature == SIG_CD_TEXT && node->side_data && !(node->flags & RECORD_SIDE_OWNS_TEXT)) {
        record_text_info* info = static_cast<record_text_info*>(node->side_data);
        info->text = reinterpret_cast<char*>(data + kTextHead);
        info->length = static_cast<WORD>(length);
    }
    return true;
}

bool ReplaceWith(record_storage* node, const char* first, DWORD firstLength, const char* second, DWORD secondLength) {
    // The parts are joined in a buffer of their own, so they may come from anywhere, and
    // ReplaceText copies the result into the node before the buffer is freed.
    output_bytes text{nullptr, 0, 0};
    const bool ok = OutputBytesAppend(&text, first, firstLength) == NOERROR &&
                    OutputBytesAppend(&text, second, secondLength) == NOERROR &&
                    ReplaceText(node, text.data, static_cast<DWORD>(text.length));
    OutputBytesFree(&text);
    return ok;
}

// A TEXT node after at with the head of model and the given text.
bool InsertTextAfter(body_context* context, record_storage* at, const BYTE* head, const char* text, DWORD length,
                     list_room& room) {
    if (!room.Take()) return false;
    record_storage* node = NewRecordStorage(kTextHead + length);
    if (!node) return false;
    // Node and text share one allocation here. The caller keeps length within kMostText, so that
    // the 16-bit length word below holds the total.
    BYTE* data = RecordInlineData(node);
    std::memcpy(data, head, kTextHead);
    const WORD word = static_cast<WORD>(kTextHead + length);
    std::memcpy(data + 2, &word, 2);
    std::memcpy(data + kTextHead, text, length);
    node->signature = SIG_CD_TEXT;
    node->length = kTextHead + length;
    node->flags = RECORD_OWNS_DATA;
    node->data = data;
    at->InsertRecordAfter(node);
    if (context->last_record == at) context->last_record = node;
    return true;
}

// Text that outgrew one record goes on in further TEXT records of the same
// font, each cut where a character or an entity ends (cuts are the ends of
// the units written). *last becomes the last of them.
bool ReplaceTextSplit(body_context* context, record_storage** last, const char* text, DWORD length,
                      const std::vector<DWORD>& cuts, list_room& room) {
    record_storage* node = *last;
    BYTE head[kTextHead];
    // Copied out first, because ReplaceText may free the data it stands in, and each further
    // record needs the same head.
    std::memcpy(head, node->data, kTextHead);
    DWORD start = 0;
    size_t next = 0;
    bool first = true;
    // The first round runs even for an empty text, so that the node's old text is still replaced.
    // Example: 100,000 bytes with a cut after each byte give one record of 65,527 bytes and a
    // second of 34,473.
    while (first || start < length) {
        DWORD end = length;
        if (length - start > kMostText) {
            end = start;
            while (next < cuts.size() && cuts[next] - start <= kMostText) end = cuts[next++];
            // No cut lies within reach, so a single unit is longer than a record can hold and
            // cannot be placed whole.
            if (end == start) return false;
        }
        if (first) {
            if (!ReplaceText(node, text, end)) return false;
        } else {
            if (!InsertTextAfter(context, node, head, text + start, end - start, room)) return false;
            node = node->next;
        }
        first = false;
        start = end;
    }
    *last = node;
    return true;
}

}  // namespace

STATUS MarkDelimitedHTML(LSXLsiSession*, body_context* context, const char* start, const char* end) {
    if (!context) return NOERROR;
    if (!start) start = kDefaultStart;
    if (!end) end = kDefaultEnd;
    list_room room{CountRecords(context)};
    ValueBounds values(context);
    bool inPassthru = false;
    STATUS status = NOERROR;
    // Records inserted after the node are visited next, those inserted before it are not. That is
    // why an HTMLBEGIN put in below has to set inPassthru itself, while an HTMLEND clears it when
    // the walk reaches it.
    for (record_storage* node = context->records; node && status == NOERROR; node = node->next) {
        if (node->signature == SIG_CD_HTMLBEGIN) {
            inPassthru = true;
        } else if (node->signature == SIG_CD_HTMLEND) {
            inPassthru = false;
        } else if (node->signature == SIG_CD_TEXT && node->length == kTextHead + 2 && node->data &&
                   TextLength(node) == 2) {
            const char* text = reinterpret_cast<const char*>(node->data + kTextHead);
            if (!inPassthru && text[0] == '[' && text[1] == '<') {
                if (!InsertBefore(context, node, SIG_CD_HTMLBEGIN, room) ||
                    !ReplaceWith(node, start, static_cast<DWORD>(std::strlen(start)), "<", 1))
                    status = STATUS_OUT_OF_MEMORY;
                else
                    inPassthru = true;
            } else if (inPassthru && text[0] == '>' && text[1] == ']') {
                if (!InsertAfter(context, node, SIG_CD_HTMLEND, room) ||
                    !ReplaceWith(node, ">", 1, end, static_cast<DWORD>(std::strlen(end))))
                    status = STATUS_OUT_OF_MEMORY;
            }
        }
        // Tested after the node's own edits: a final ">]" has its HTMLEND as the next record by
        // now, so no second one is added.
        if (status == NOERROR && !node->next && inPassthru && !InsertAfter(context, node, SIG_CD_HTMLEND, room))
            status = STATUS_OUT_OF_MEMORY;
    }
    // Done after a failure too, so that numbers, last_record and body items agree with the marks
    // already made.
    values.Renumber(context);
    return status;
}

STATUS EncodePassthruHTML(LSXLsiSession* session, body_context* context, const char* start, const char* end) {
    // An empty marker would match at every offset, so it is refused along with a missing one.
    if (!context || !start || !end || !*start || !*end) return STATUS_BAD_ARGUMENT;
    void* info = session && session->internal ? session->internal->charset_info : nullptr;
    const DWORD startLength = static_cast<DWORD>(std::strlen(start));
    const DWORD endLength = static_cast<DWORD>(std::strlen(end));
    list_room room{CountRecords(context)};
    ValueBounds values(context);
    // These three carry over from record to record, so a region may span several TEXT records.
    // interrupted remembers that a pass-thru run was closed for the region and is to be opened
    // again.
    bool inPassthru = false, inRegion = false, interrupted = false;
    STATUS status = NOERROR;
    output_bytes work{nullptr, 0, 0};
    std::vector<DWORD> cuts;
    for (record_storage* node = context->records; node && status == NOERROR; node = node->next) {
        if (node->signature == SIG_CD_HTMLBEGIN) inPassthru = true;
        if (node->signature == SIG_CD_HTMLEND) inPassthru = false;
        if (node->signature != SIG_CD_TEXT || !node->data || node->length < kTextHead) continue;
        const DWORD length = TextLength(node);
        if (!inRegion && length < startLength) continue;
        const char* text = reinterpret_cast<const char*>(node->data + kTextHead);
        work.length = 0;
        cuts.clear();
        bool changed = false, justStarted = false, reopen = false;
        DWORD i = 0;
        // Adds one unit and notes where it ends as a possible cut. An entity goes in with a single
        // call, so a split never falls inside it. After a failure further calls do nothing.
        auto put = [&](const char* bytes, size_t count) {
            if (status == NOERROR && OutputBytesAppend(&work, bytes, count) != NOERROR) status = STATUS_OUT_OF_MEMORY;
            if (status == NOERROR) cuts.push_back(static_cast<DWORD>(work.length));
        };
        while (i < length && status == NOERROR) {
            if (!inRegion) {
                if (i + startLength < length && std::memcmp(text + i, start, startLength) == 0) {
                    put("[", 1);
                    i += startLength;
                    inRegion = changed = justStarted = true;
                    if (inPassthru) {
                        // The run is closed before the whole record, not at the marker, since a
                        // record cannot be divided between the two states.
                        if (!InsertBefore(context, node, SIG_CD_HTMLEND, room)) status = STATUS_OUT_OF_MEMORY;
                        inPassthru = false;
                        interrupted = true;
                    }
                } else {
                    put(text + i, 1);
                    ++i;
                }
                continue;
            }
            // Text that does not begin with '<' gets an empty HTML comment between the bracket and
            // itself. Example with the markers { and }: "{<b}" becomes "[&lt;b]", with no comment
            // needed.
            if (justStarted) {
                justStarted = false;
                if (text[i] != '<') put("<!-- -->", 8);
            }
            // Looked for before anything is escaped, so an end marker that contains '<' or '&' is
            // still found as the caller wrote it.
            if (i + endLength <= length && std::memcmp(text + i, end, endLength) == 0) {
                put("]", 1);
                i += endLength;
                inRegion = false;
                changed = true;
                if (interrupted) {
                    reopen = true;
                    interrupted = false;
                }
                continue;
            }
            WORD bytes = 0;
            // Asks for the byte count of one character, so that a later byte of a multibyte
            // character is not taken for '<' or '&'. A count of 0 becomes 1 to keep the scan
            // moving, and one past the end is cut to what is left.
            NLS_string_bytes(reinterpret_cast<const BYTE*>(text + i), 1, &bytes, static_cast<NLS_PINFO>(info));
            if (bytes == 0) bytes = 1;
            if (bytes > length - i) bytes = static_cast<WORD>(length - i);
            const char* entity = nullptr;
            if (bytes == 1) {
                switch (text[i]) {
                case '&': entity = "&amp;"; break;
                case '<': entity = "&lt;"; break;
                case '>': entity = "&gt;"; break;
                case '"': entity = "&quot;"; break;
                default: break;
                }
            }
            if (entity) {
                put(entity, std::strlen(entity));
                changed = true;
            } else {
                put(text + i, bytes);
            }
            i += bytes;
        }
        // A record without a change keeps its data. After a split, node is the last piece, so the
        // walk does not encode the new pieces again and a reopening HTMLBEGIN goes behind all of
        // them.
        if (status == NOERROR && changed &&
            !ReplaceTextSplit(context, &node, work.data, static_cast<DWORD>(work.length), cuts, room))
            status = STATUS_OUT_OF_MEMORY;
        if (status == NOERROR && reopen) {
            if (!InsertAfter(context, node, SIG_CD_HTMLBEGIN, room)) status = STATUS_OUT_OF_MEMORY;
            inPassthru = true;
        }
    }
    OutputBytesFree(&work);
    values.Renumber(context);
    return status;
}
