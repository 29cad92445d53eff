// User names, distinguished names and address-book lookups over the views
// of names.nsf.
#include "platform/names.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/db_internal.h"
#include "platform/memory.h"
#include "platform/settings.h"
#include "platform/status.h"
#include "platform/view.h"

namespace {

// Converts names between their canonical and abbreviated forms, and looks names up in views of the
// address book. A conversion splits the name at its slashes, adds or strips keys, joins the parts
// and copies the result out whole or not at all. A lookup checks the packed texts, opens the
// database and views, and builds nested blocks with their lengths in front in a byte vector, which
// is then copied into a memory handle. The caller locks that handle, steps through it with the two
// locate calls and reads values with the text call.
const WORD kMaxLookupTexts = 256;
const WORD kLookupBlockType = 0x0400;

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(' ');
    return text.substr(begin, end - begin + 1);
}

// Gives at least one part and keeps empty ones: "Ann//Acme" gives "Ann", "" and "Acme". Canonical
// relies on this, as it types parts by position.
std::vector<std::string> Components(const char* name) {
    std::vector<std::string> parts;
    std::string text(name);
    size_t start = 0;
    for (;;) {
        size_t slash = text.find('/', start);
        parts.push_back(Trim(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start)));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string Join(const std::vector<std::string>& parts) {
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) joined += '/';
        joined += parts[i];
    }
    return joined;
}

// A flat name is only trimmed. A '=' anywhere means that the name is typed already, so a component
// without a key stays without one. Otherwise the position of each component decides its key.
std::string Canonical(const char* name) {
    if (!std::strchr(name, '/') && !std::strchr(name, '=')) return Trim(name);
    std::vector<std::string> parts = Components(name);
    if (std::strchr(name, '=')) {
        for (std::string& part : parts) {
            size_t equals = part.find('=');
            if (equals != std::string::npos) part = UpperAscii(Trim(part.substr(0, equals))) + "=" + Trim(part.substr(equals + 1));
        }
        return Join(parts);
    }
    size_t n = parts.size();
    // For "Ann Lee/Sales/Acme/US" n is 4 and the last part has two characters, so organization is
    // 2 and the keys are CN, OU, O, C. "Ann/US" has only two parts, so US gets O=.
    bool country = n >= 3 && parts[n - 1].size() == 2;
    size_t organization = country ? n - 2 : n - 1;
    for (size_t i = 0; i < n; ++i) {
        const char* key = i == 0 ? "CN=" : i == organization ? "O=" : i > organization ? "C=" : "OU=";
        parts[i] = key + parts[i];
    }
    return Join(parts);
}

// Without a '=' the text comes back as it is, blanks included. A component with an unlisted key,
// such as "L=Rome", keeps that key.
std::string Abbreviated(const char* name) {
    if (!std::strchr(name, '=')) return name;
    std::vector<std::string> parts = Components(name);
    for (std::string& part : parts) {
        size_t equals = part.find('=');
        if (equals == std::string::npos) continue;
        std::string key = UpperAscii(Trim(part.substr(0, equals)));
        if (key == "CN" || key == "OU" || key == "O" || key == "C") part = Trim(part.substr(equals + 1));
    }
    return Join(parts);
}

// The check counts the NUL, so 9 characters need an outSize of 10. outSize must be at least 1,
// because a failure still writes the NUL. A failure leaves retLength alone, so callers set it to 0
// first.
STATUS CopyName(const std::string& text, char* out, WORD outSize, WORD* retLength) {
    if (text.size() + 1 > outSize) {
        out[0] = '\0';
        return ERR_NAME_TOO_LONG;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    if (retLength) *retLength = static_cast<WORD>(text.size());
    return NOERROR;
}

// count NUL-terminated texts one after the other; false when one is too long.
bool SplitTexts(const char* packed, WORD count, std::vector<std::string>* texts) {
    if (!packed || count == 0 || count > kMaxLookupTexts) return false;
    const char* p = packed;
    for (WORD i = 0; i < count; ++i) {
        // The scan stops one byte past the limit, so a text that is too long is noticed without
        // reading on to its NUL.
        size_t length = strnlen(p, MAXUSERNAME + 1);
        if (length > MAXUSERNAME) return false;
        texts->emplace_back(p, length);
        p += length + 1;
    }
    return true;
}

void AppendWord(std::vector<unsigned char>* out, WORD value) {
    unsigned char bytes[2];
    nsf::PutWord(bytes, value);
    out->insert(out->end(), bytes, bytes + 2);
}

void AppendDword(std::vector<unsigned char>* out, DWORD value) {
    unsigned char bytes[4];
    nsf::PutDword(bytes, value);
    out->insert(out->end(), bytes, bytes + 4);
}

// Lookup buffer: u32 total length, u16 name count; per name u32 block
// length, u16 match count; per match u32 block length, u16 item count; per
// item u16 type (0: not in the note), u32 value length, the value without
// its type word. Blocks are measured from their own first byte.
const DWORD kLookupHeader = 6;
const DWORD kBlockHeader = 6;

// One match: the asked items of the note.
STATUS AppendMatch(DBHANDLE db, NOTEID id, const std::vector<std::string>& items, std::vector<unsigned char>* out) {
    NOTEHANDLE note = NULLHANDLE;
    STATUS status = NSFNoteOpen(db, id, 0, &note);
    if (status != NOERROR) return status;
    // An offset and not a pointer, because the vector may move its bytes as it grows. The zero
    // length written next is replaced once the end of the block is known.
    size_t start = out->size();
    AppendDword(out, 0);
    AppendWord(out, static_cast<WORD>(items.size()));
    for (const std::string& name : items) {
        BLOCKID value;
        WORD type = 0;
        DWORD length = 0;
        // A missing item, or one too short for its type word, still gets an entry of type 0, so
        // entries stay in step with the items asked for.
        if (NSFItemInfo(note, name.c_str(), static_cast<WORD>(name.size()), nullptr, &type, &value, &length) !=
                NOERROR ||
            length < 2) {
            AppendWord(out, 0);
            AppendDword(out, 0);
            continue;
        }
        const unsigned char* p = static_cast<const unsigned char*>(OSLockBlock(value));
        if (!p) {
            NSFNoteClose(note);
            return ERR_BAD_HANDLE;
        }
        AppendWord(out, type);
        // length counts the 2-byte type word: a 12-byte value is stored as 10 bytes, from p + 2
        // on.
        AppendDword(out, length - 2);
        out->insert(out->end(), p + 2, p + length);
        OSUnlockBlock(value);
    }
    nsf::PutDword(out->data() + start, static_cast<DWORD>(out->size() - start));
    NSFNoteClose(note);
    return NOERROR;
}

// The note ids of the documents whose key is the name (none when it is not there).
STATUS FindDocuments(HCOLLECTION collection, const std::string& name, std::vector<NOTEID>* ids) {
    COLLECTIONPOSITION position;
    std::memset(&position, 0, sizeof position);
    DWORD matches = 0;
    STATUS status = NIFFindByName(collection, name.c_str(), FIND_CASE_INSENSITIVE, &position, &matches);
    // These statuses count as no match, so the lookup can go on to the abbreviated name or the
    // next view. Other failures end it.
    if ((status & 0x3FFF) == 1028 || status == ERR_VIEW_NOT_SORTED) return NOERROR;
    if (status != NOERROR) return status;
    // A read stops at the entry limit: the next one goes on after the last entry read.
    for (bool first = true; matches > 0; first = false) {
        DHANDLE buffer = NULLHANDLE;
        DWORD returned = 0;
        // The first read begins on the found entry itself; later reads skip 1 so that the last
        // entry is not given twice. With 5 matches and 3 returned, the next read asks for 2.
        status = NIFReadEntries(collection, &position, first ? NAVIGATE_CURRENT : NAVIGATE_NEXT, first ? 0 : 1,
                                NAVIGATE_NEXT, matches, READ_MASK_NOTEID, &buffer, nullptr, nullptr, &returned,
                                nullptr);
        if (status != NOERROR) return status;
        if (returned == 0) break;
        const NOTEID* read = static_cast<const NOTEID*>(OSLockObject(buffer));
        if (!read) {
            OSMemFree(buffer);
            return ERR_BAD_HANDLE;
        }
        for (DWORD i = 0; i < returned; ++i)
            if (!(read[i] & NOTEID_CATEGORY)) ids->push_back(read[i]);
        OSUnlockObject(buffer);
        OSMemFree(buffer);
        matches = returned < matches ? matches - returned : 0;
    }
    return NOERROR;
}

// Views are tried in the order given, each with the name as it is and then abbreviated, and the
// first view with documents ends the search. A name without documents still gets a block, with a
// match count of 0. A failure leaves out half built, so the caller must drop it.
STATUS BuildLookup(DBHANDLE db, const std::vector<HCOLLECTION>& views, const std::vector<std::string>& names,
                   const std::vector<std::string>& items, std::vector<unsigned char>* out) {
    AppendDword(out, 0);
    AppendWord(out, static_cast<WORD>(names.size()));
    for (const std::string& name : names) {
        std::vector<NOTEID> ids;
        for (HCOLLECTION view : views) {
            STATUS status = FindDocuments(view, name, &ids);
            if (status == NOERROR && ids.empty()) {
                std::string abbreviated = Abbreviated(name.c_str());
                if (abbreviated != name) status = FindDocuments(view, abbreviated, &ids);
            }
            if (status != NOERROR) return status;
            if (!ids.empty()) break;
        }
        // The match count is a 16-bit field; a longer list would make it wrap and disagree with
        // the matches written.
        if (ids.size() > 0xFFFF) ids.resize(0xFFFF);
        size_t start = out->size();
        AppendDword(out, 0);
        AppendWord(out, static_cast<WORD>(ids.size()));
        for (NOTEID id : ids) {
            STATUS status = AppendMatch(db, id, items, out);
            if (status != NOERROR) return status;
        }
        nsf::PutDword(out->data() + start, static_cast<DWORD>(out->size() - start));
    }
    // The total is known only now. NAMELocateNextName takes it as the end of the buffer.
    nsf::PutDword(out->data(), static_cast<DWORD>(out->size()));
    return NOERROR;
}

}  // namespace

extern "C" {

STATUS SECKFMGetUserName(char* retUserName) {
    if (!retUserName) return ERR_BAD_PARAMETER;
    retUserName[0] = '\0';
    char setting[MAXUSERNAME + 1];
    // A blank setting counts as missing and falls through to the next one. Trim reads the buffer
    // only after the call before it has reported success.
    if ((!OSGetEnvironmentString("KeyFileName_Owner", setting, sizeof setting) || !Trim(setting).size()) &&
        (!OSGetEnvironmentString("ServerName", setting, sizeof setting) || !Trim(setting).size()))
        return ERR_NO_USER_NAME;
    if (DNCanonicalize(0, nullptr, setting, retUserName, MAXUSERNAME + 1, nullptr) != NOERROR) return ERR_NO_USER_NAME;
    return NOERROR;
}

STATUS DNCanonicalize(DWORD flags, const char* templateName, const char* inName, char* outName, WORD outSize,
                      WORD* retLength) {
    (void)flags;
    (void)templateName;
    if (retLength) *retLength = 0;
    if (!inName || !outName || outSize == 0) return ERR_BAD_PARAMETER;
    return CopyName(Canonical(inName), outName, outSize, retLength);
}

STATUS DNAbbreviate(DWORD flags, const char* templateName, const char* inName, char* outName, WORD outSize,
                    WORD* retLength) {
    (void)flags;
    (void)templateName;
    if (retLength) *retLength = 0;
    if (!inName || !outName || outSize == 0) return ERR_BAD_PARAMETER;
    return CopyName(Abbreviated(inName), outName, outSize, retLength);
}

// The result is built in a local vector, and the handle is handed out only once it is filled, so
// each earlier failure leaves NULLHANDLE.
STATUS NAMELookup(const char* serverName, WORD flags, WORD numNameSpaces, const char* nameSpaces, WORD numNames,
                  const char* names, WORD numItems, const char* items, DHANDLE* rethBuffer) {
    (void)flags;
    if (!rethBuffer) return ERR_BAD_PARAMETER;
    *rethBuffer = NULLHANDLE;
    std::vector<std::string> spaces, lookedUp, asked;
    if (!SplitTexts(nameSpaces, numNameSpaces, &spaces) || !SplitTexts(names, numNames, &lookedUp) ||
        !SplitTexts(items, numItems, &asked))
        return ERR_BAD_PARAMETER;
    char path[MAXPATH + 1];
    STATUS status = OSPathNetConstruct(nullptr, serverName, NAMES_DATABASE_FILE, path);
    if (status != NOERROR) return status;
    DBHANDLE db = NULLHANDLE;
    status = NSFDbOpen(path, &db);
    if (status != NOERROR) return status;
    std::vector<HCOLLECTION> views;
    for (const std::string& space : spaces) {
        NOTEID viewId = 0;
        // A view that is not found is passed over, and status keeps its NOERROR.
        if (NIFFindDesignNote(db, space.c_str(), NOTE_CLASS_VIEW, &viewId) != NOERROR) continue;
        HCOLLECTION collection = 0;
        status = NIFOpenCollection(db, db, viewId, 0, NULLHANDLE, &collection, nullptr, nullptr, nullptr, nullptr);
        // Leaves the loop instead of returning, so that the views opened so far and the database
        // are still closed below.
        if (status != NOERROR) break;
        views.push_back(collection);
    }
    std::vector<unsigned char> buffer;
    if (status == NOERROR) status = BuildLookup(db, views, lookedUp, asked, &buffer);
    for (HCOLLECTION collection : views) NIFCloseCollection(collection);
    NSFDbClose(db);
    if (status != NOERROR) return status;
    DHANDLE handle = NULLHANDLE;
    status = OSMemoryAllocate(kLookupBlockType, static_cast<DWORD>(buffer.size()), &handle);
    if (status != NOERROR) return status;
    void* p = OSLockObject(handle);
    if (!p) {
        OSMemFree(handle);
        return ERR_BAD_HANDLE;
    }
    std::memcpy(p, buffer.data(), buffer.size());
    OSUnlockObject(handle);
    *rethBuffer = handle;
    return NOERROR;
}

// The next name begins where pName's own length ends. The total length, not the name count, marks
// the end: a single name without matches makes 12 bytes, so the step from 6 to 12 leaves no room
// for a header and gives null. pName must come from the same locked buffer.
void* NAMELocateNextName(void* pLookup, void* pName, WORD* retNumMatches) {
    if (retNumMatches) *retNumMatches = 0;
    if (!pLookup) return nullptr;
    unsigned char* base = static_cast<unsigned char*>(pLookup);
    DWORD total = nsf::GetDword(base);
    unsigned char* next = pName ? static_cast<unsigned char*>(pName) + nsf::GetDword(static_cast<unsigned char*>(pName))
                                : base + kLookupHeader;
    if (next < base + kLookupHeader || next + kBlockHeader > base + total) return nullptr;
    if (retNumMatches) *retNumMatches = nsf::GetWord(next + 4);
    return next;
}

// Steps like NAMELocateNextName but is bounded by the name's own block, so it does not run into
// the next name's matches. A name without matches is 6 bytes long and gives null at once.
void* NAMELocateNextMatch(void* pLookup, void* pName, void* pMatch) {
    if (!pLookup || !pName) return nullptr;
    unsigned char* name = static_cast<unsigned char*>(pName);
    unsigned char* end = name + nsf::GetDword(name);
    unsigned char* next =
        pMatch ? static_cast<unsigned char*>(pMatch) + nsf::GetDword(static_cast<unsigned char*>(pMatch)) : name + kBlockHeader;
    if (next < name + kBlockHeader || next + kBlockHeader > end) return nullptr;
    return next;
}

STATUS NAMEGetTextItem(void* pMatch, WORD item, WORD member, char* buffer, WORD bufferLength) {
    if (!buffer || bufferLength == 0 || !pMatch) return ERR_BAD_PARAMETER;
    buffer[0] = '\0';
    const unsigned char* match = static_cast<const unsigned char*>(pMatch);
    DWORD length = nsf::GetDword(match);
    if (item >= nsf::GetWord(match + 4)) return ERR_BAD_PARAMETER;
    DWORD offset = kBlockHeader;
    // Entries vary in length, so those before the asked one are stepped over one by one, each
    // checked against the length of the match.
    for (WORD i = 0;; ++i) {
        if (offset + 6 > length) return ERR_BAD_PARAMETER;
        WORD type = nsf::GetWord(match + offset);
        DWORD size = nsf::GetDword(match + offset + 2);
        if (size > length - offset - 6) return ERR_BAD_PARAMETER;
        const unsigned char* value = match + offset + 6;
        offset += 6 + size;
        if (i < item) continue;
        const unsigned char* text = value;
        DWORD textLength = size;
        if (type == 0) return ERR_ITEM_NOT_FOUND;
        if (type == TYPE_TEXT) {
            if (member > 0) return ERR_BAD_LIST_ENTRY;
        } else if (type == TYPE_TEXT_LIST) {
            WORD count = size >= 2 ? nsf::GetWord(value) : 0;
            // The table of entry lengths must fit in the value before the loop below reads from
            // it.
            if (member >= count || 2 + 2UL * count > size) return ERR_BAD_LIST_ENTRY;
            // A list is a count, that many 16-bit lengths, then the texts back to back. For "ab"
            // and "cde" the texts begin at 6; member 1 adds 2, so 3 bytes are read at 8, ending at
            // the size of 11.
            DWORD at = 2 + 2UL * count;
            for (WORD e = 0; e < member; ++e) at += nsf::GetWord(value + 2 + 2 * e);
            textLength = nsf::GetWord(value + 2 + 2 * member);
            if (at > size || textLength > size - at) return ERR_BAD_LIST_ENTRY;
            text = value + at;
        } else {
            return ERR_BAD_ITEM_TYPE;
        }
        DWORD n = textLength < bufferLength - 1u ? textLength : bufferLength - 1u;
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
        return NOERROR;
    }
}

}  // extern "C"
