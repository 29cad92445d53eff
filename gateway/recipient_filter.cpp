#include "gateway/recipient_filter.h"

#include <string.h>

#include "core/little_endian.h"
#include "platform/database.h"
#include "platform/mail_address.h"
#include "platform/memory.h"
#include "platform/ods.h"
#include "platform/status.h"

namespace {

constexpr WORD kEntrySize = 256;   // entries of at most 255 characters
constexpr WORD kUserSize = 257;    // user part of up to 256 characters
// The whole domain: a shorter buffer cuts a long domain and loses the
// top-level part the filter tests.
constexpr WORD kDomainSize = 256;
constexpr WORD kPathSize = 257;
constexpr WORD kFormSize = 65;     // at most 64 characters

const char* const kRecipientItems[] = {"EnterSendTo", "EnterCopyTo", "EnterBlindCopyTo"};

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII comparison without regard to case (the library's strcasecmp sorts
// its own way; only equality matters here).
bool SameText(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    return *a == *b;
}

bool EndsWith(const char* text, size_t length, const char* tail) {
    size_t tailLength = strlen(tail);
    return length >= tailLength && SameText(text + length - tailLength, tail);
}

bool TrailingJunk(char c) {
    return c == '>' || c == ' ' || c == '"' || c == '\'';
}

// 1 when the domain ends in a top-level domain the gateway renders for.
bool DomainIsInternet(char* domain) {
    size_t length = strlen(domain);
    while (length > 3 && TrailingJunk(domain[length - 1])) domain[--length] = '\0';
    if (length <= 3 || !strchr(domain, '.')) return false;
    if (domain[length - 3] == '.') return true;
    if (length > 4 && domain[length - 4] == '.') {
        static const char* const kThree[] = {"com", "net", "org", "gov", "mil", "biz"};
        for (const char* tld : kThree)
            if (SameText(domain + length - 3, tld)) return true;
    }
    if (length > 5 && domain[length - 5] == '.') {
        const char* last = domain + length - 4;
        if (SameText(last, "info") || SameText(last, "mobi")) return true;
    }
    return false;
}

// Whether one entry (length bytes, read as at most kEntrySize - 1) is a
// recipient the mode renders for.
bool EntryPasses(const BYTE* text, DWORD length, int mode) {
    char entry[kEntrySize];
    WORD n = static_cast<WORD>(length < kEntrySize - 1u ? length : kEntrySize - 1u);
    memcpy(entry, text, n);
    entry[n] = '\0';
    if (mode == 2 && strchr(entry, '@') && strchr(entry, '.')) return true;
    char user[kUserSize] = "";
    char domain[kDomainSize] = "";
    if (MailParseMailAddress(entry, n, user, sizeof user, domain, sizeof domain) != 0) return false;
    return DomainIsInternet(domain);
}

// Whether an entry of a value (type word first, length bytes in all) passes:
// a text is one entry, a list each of its entries that lie within the value,
// RFC 822 text its native text. Other types hold no address.
bool ValuePasses(const BYTE* value, DWORD length, int mode) {
    if (length < 2) return false;
    const BYTE* body = value + 2;
    const DWORD size = length - 2;
    switch (WordAt(value)) {
    case TYPE_TEXT:
        return EntryPasses(body, size, mode);
    case TYPE_TEXT_LIST: {
        if (size < 2) return false;
        const WORD count = WordAt(body);
        DWORD offset = 2 + 2UL * count;
        if (offset > size) return false;
        for (WORD i = 0; i < count; ++i) {
            const WORD entryLength = WordAt(body + 2 + 2 * i);
            if (entryLength > size - offset) return false;
            if (EntryPasses(body + offset, entryLength, mode)) return true;
            offset += entryLength;
        }
        return false;
    }
    case TYPE_RFC822_TEXT: {
        const DWORD descriptorLength = ODSLength(_RFC822ITEMDESC);
        if (size < descriptorLength) return false;
        RFC822ITEMDESC descriptor;
        void* source = const_cast<BYTE*>(body);
        ODSReadMemory(&source, _RFC822ITEMDESC, &descriptor, 1);
        const DWORD native = size - descriptorLength;
        return EntryPasses(body + descriptorLength,
                           descriptor.NotesNativeLen < native ? descriptor.NotesNativeLen : native, mode);
    }
    default:
        return false;
    }
}

// 1 when an entry of the note's first item of the name passes, 0 when none
// does or there is no such item, ZN_RECIPIENTS_UNREADABLE (with the status)
// when its value cannot be read.
int ItemPasses(NOTEHANDLE note, const char* item, int mode, STATUS* failure) {
    BLOCKID value;
    WORD type = 0;
    DWORD length = 0;
    STATUS status = NSFItemInfo(note, item, static_cast<WORD>(strlen(item)), nullptr, &type, &value, &length);
    if (status == ERR_ITEM_NOT_FOUND) return 0;
    if (status == NOERROR) {
        const BYTE* bytes = static_cast<const BYTE*>(OSLockBlock(value));
        if (bytes) {
            const bool passes = ValuePasses(bytes, length, mode);
            OSUnlockBlock(value);
            return passes ? 1 : 0;
        }
        status = ERR_BAD_HANDLE;
    }
    *failure = status;
    return ZN_RECIPIENTS_UNREADABLE;
}

}  // namespace

int IncludesActionableAddress(NOTEHANDLE note, int mode, int /*web_flag*/, STATUS* failure) {
    if (mode == 0) return 1;
    if (note == NULLHANDLE) return 0;
    // The values are read here rather than entry by entry through calls that
    // cannot tell a value they failed to read from an absent one.
    STATUS first = NOERROR;
    for (const char* item : kRecipientItems) {
        STATUS status = NOERROR;
        int passes = ItemPasses(note, item, mode, &status);
        if (passes == 1) return 1;
        if (passes == ZN_RECIPIENTS_UNREADABLE && first == NOERROR) first = status;
    }
    if (first == NOERROR) return 0;
    if (failure) *failure = first;
    return ZN_RECIPIENTS_UNREADABLE;
}

int NoteIsOstrelNeeded(DBHANDLE db, NOTEHANDLE note, const char* label, int update_flag, int web_flag) {
    if (db == NULLHANDLE || note == NULLHANDLE) return 0;
    WORD noteClass = 0;
    NSFNoteGetInfo(note, _NOTE_CLASS, &noteClass);
    if (noteClass != NOTE_CLASS_DOCUMENT) return 0;

    char path[kPathSize] = "";
    if (NSFDbPathGet(db, path, nullptr) != 0 || path[0] == '~') return 0;
    size_t pathLength = strlen(path);
    bool mailbox = EndsWith(path, pathLength, ".box");
    if (update_flag && !web_flag && !mailbox) return 0;
    if (web_flag && !update_flag && label && strncmp(label, "Server", 6) == 0 && mailbox) return 0;

    char form[kFormSize] = "";
    if (NSFItemGetText(note, "Form", form, sizeof form) == 0) return 0;
    if (!SameText(form, "Memo") && !SameText(form, "Reply") && !SameText(form, "SimplifiedReply")) return 0;
    return 1;
}
