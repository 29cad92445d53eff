#include "gateway/recipient_filter.h"

#include <string.h>

#include "platform/database.h"
#include "platform/mail_address.h"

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

}  // namespace

int IncludesActionableAddress(NOTEHANDLE note, int mode, int /*web_flag*/) {
    if (mode == 0) return 1;
    for (const char* item : kRecipientItems) {
        WORD entries = NSFItemGetTextListEntries(note, item);
        for (WORD at = 0; at < entries; ++at) {
            char entry[kEntrySize] = "";
            WORD length = NSFItemGetTextListEntry(note, item, at, entry, sizeof entry);
            if (mode == 2 && strchr(entry, '@') && strchr(entry, '.')) return 1;
            char user[kUserSize] = "";
            char domain[kDomainSize] = "";
            if (MailParseMailAddress(entry, length, user, sizeof user, domain, sizeof domain) != 0) continue;
            if (DomainIsInternet(domain)) return 1;
        }
    }
    return 0;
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
