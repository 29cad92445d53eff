#include "mime/mime_part_attachments.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "core/status.h"
#include "mime/attachment_backend.h"
#include "mime/attachment_extract.h"
#include "mime/attachment_reader.h"
#include "mime/attachment_removal.h"
#include "mime/base64_decoder.h"
#include "mime/mime_header_params.h"
#include "mime/mime_part_items.h"
#include "mime/mime_part_walk.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/nls.h"
#include "platform/status.h"

namespace {

constexpr int kLastNumber = 999;

// One part item as the walk needs it.
struct Part {
    BYTE type = 0;
    DWORD flags = 0;
    std::string delimiter;  // of its boundary line, "" without one
    std::string headers;
    std::string body;
    std::string media;      // lower case; "text/plain" without a Content-Type
    std::string declared;   // the boundary a multipart part declares
    int parent = -1;
};

bool Multipart(const Part& part) { return part.media.compare(0, 10, "multipart/") == 0; }

// "--X" of a boundary area, line end, closing "--" and padding taken off.
std::string Delimiter(const unsigned char* area, size_t length) {
    std::string text(reinterpret_cast<const char*>(area), length);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    if (text.compare(0, 2, "--") == 0) text.erase(0, 2);
    return text;
}

std::string Field(const std::string& headers, const char* name) {
    std::string value;
    MimeHeaderField(reinterpret_cast<const unsigned char*>(headers.data()), headers.size(), name, &value);
    return value;
}

// Reads every part item of the name; 546 when the first item is not one.
STATUS ReadParts(NOTEHANDLE note, const char* itemName, std::vector<Part>* parts) {
    // A part's failure is kept aside: to the walk 546 means "go on".
    STATUS failure = NOERROR;
    auto one = [&](BLOCKID, BLOCKID value, DWORD valueLength) -> STATUS {
        const void* locked = OSLockBlock(value);
        failure = locked ? STATUS(NOERROR) : STATUS(ERR_BAD_HANDLE);
        if (!locked) return STATUS_INTERRUPTED;
        mime_part_view view;
        failure = ReadMimePartValue(locked, valueLength, &view);
        if (failure == NOERROR) {
            Part part;
            part.type = view.record.cPartType;
            part.flags = view.record.dwFlags;
            if (view.record.dwFlags & MIME_PART_HAS_BOUNDARY)
                part.delimiter = Delimiter(view.boundary, view.boundary_length);
            part.headers.assign(reinterpret_cast<const char*>(view.headers), view.headers_length);
            part.body.assign(reinterpret_cast<const char*>(view.body), view.body_length);
            parts->push_back(std::move(part));
        }
        OSUnlockBlock(value);
        return failure == NOERROR ? STATUS(STATUS_NOT_FOUND) : STATUS(STATUS_INTERRUPTED);
    };
    bool ranOut = false;
    const STATUS status =
        WalkPartItems(note, itemName, one, [](STATUS answer) { return answer == STATUS_NOT_FOUND; }, &ranOut);
    if (failure != NOERROR) return failure;
    if (status == STATUS_NOT_FOUND && ranOut) return parts->empty() ? STATUS(STATUS_NOT_FOUND) : STATUS(NOERROR);
    return status;
}

// Each part's media type and parent: the innermost open multipart whose
// boundary its boundary line names. A multipart that declares a boundary
// already open holds nothing: that boundary ends its outer part. Each
// part is pushed and popped once, and found by its boundary.
void Relate(std::vector<Part>* parts) {
    std::vector<int> open;
    std::map<std::string, size_t> openAt;  // boundary: its place in open
    auto popTo = [&](size_t size) {
        while (open.size() > size) {
            openAt.erase((*parts)[open.back()].declared);
            open.pop_back();
        }
    };
    for (size_t i = 0; i < parts->size(); ++i) {
        Part& part = (*parts)[i];
        const std::string type = Field(part.headers, "Content-Type");
        part.media = type.empty() ? "text/plain" : MimeHeaderToken(type);
        if (Multipart(part)) MimeHeaderParameter(type, "boundary", &part.declared);
        if (!part.delimiter.empty()) {
            std::string delimiter = part.delimiter;
            const bool closing = part.type == MIME_PART_EPILOG && delimiter.size() >= 2 &&
                                 delimiter.compare(delimiter.size() - 2, 2, "--") == 0;
            if (closing) delimiter.erase(delimiter.size() - 2);
            const auto found = openAt.find(delimiter);
            if (found != openAt.end()) {
                popTo(found->second + 1);
                part.parent = open.back();
                if (closing) popTo(open.size() - 1);
            }
        }
        if (!Multipart(part) || part.declared.empty() || openAt.count(part.declared)) continue;
        openAt[part.declared] = open.size();
        open.push_back(static_cast<int>(i));
    }
}

bool Leaf(const Part& part) {
    return part.type == MIME_PART_BODY && (part.flags & MIME_PART_HAS_HEADERS) && !Multipart(part);
}

std::string Disposition(const Part& part) { return MimeHeaderToken(Field(part.headers, "Content-Disposition")); }

// The name the writer's flag-4 body area holds.
std::string HeldName(const Part& part) { return part.body.substr(0, part.body.find('\0')); }

std::string QuotedPrintableDecoded(const std::string& text) {
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out += text[i];
            continue;
        }
        // A soft line break joins the lines.
        if (i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
            i += 2;
            continue;
        }
        const int high = i + 2 < text.size() ? hex(text[i + 1]) : -1;
        const int low = high >= 0 ? hex(text[i + 2]) : -1;
        if (low < 0) {
            out += '=';
            continue;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// The leaf's file bytes: its body (or the file the writer moved it to)
// decoded by its transfer encoding.
STATUS LeafBytes(NOTEHANDLE note, const Part& part, std::string* bytes) {
    std::string body;
    if (part.flags & MIME_PART_BODY_IN_DBOBJECT) {
        const std::string name = HeldName(part);
        char* held = nullptr;
        DWORD length = 0;
        STATUS status = name.empty() || name.size() > ATTACHMENT_NAME_MAX
                            ? STATUS(STATUS_INTERRUPTED)
                            : ExtractFileToBuffer(note, name.c_str(), &held, &length);
        // The part names a file the note lacks: damaged.
        if (status == ERR_ITEM_NOT_FOUND) status = STATUS_INTERRUPTED;
        if (status != NOERROR) return status;
        body.assign(held, length);
        std::free(held);
    } else {
        body = part.body;
        // The last line break belongs to the boundary line that follows.
        if (part.flags & MIME_PART_HAS_BOUNDARY) {
            if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) body.resize(body.size() - 2);
            else if (!body.empty() && body.back() == '\n') body.pop_back();
        }
    }
    const std::string encoding = MimeHeaderToken(Field(part.headers, "Content-Transfer-Encoding"));
    if (encoding == "base64") {
        std::string decoded(body.size() * 3 / 4 + 1, '\0');
        const DWORD n = B64ToBinaryL(reinterpret_cast<BYTE*>(&body[0]), reinterpret_cast<BYTE*>(&decoded[0]),
                                     static_cast<DWORD>(body.size()));
        decoded.resize(n);
        *bytes = std::move(decoded);
    } else if (encoding == "quoted-printable") {
        *bytes = QuotedPrintableDecoded(body);
    } else {
        *bytes = std::move(body);
    }
    return NOERROR;
}

std::string Extension(const std::string& media) {
    static const struct {
        const char* media;
        const char* extension;
    } kTypes[] = {{"text/plain", ".txt"},      {"text/html", ".html"},      {"text/calendar", ".ics"},
                  {"image/gif", ".gif"},       {"image/jpeg", ".jpg"},      {"image/png", ".png"},
                  {"application/pdf", ".pdf"}, {"message/rfc822", ".eml"}};
    for (const auto& t : kTypes)
        if (media == t.media) return t.extension;
    return "";
}

std::string ToLmbcs(const std::string& utf8) {
    if (utf8.size() > ATTACHMENT_NAME_MAX * 3) return std::string(ATTACHMENT_NAME_MAX + 1, 'x');
    std::vector<char> out(utf8.size() * 3 + 2);
    const WORD n = OSTranslate(OS_TRANSLATE_NATIVE_TO_LMBCS, utf8.data(), static_cast<WORD>(utf8.size()), out.data(),
                               static_cast<WORD>(out.size() - 1));
    return std::string(out.data(), n);
}

// A stored name as the look-ups compare it: ASCII case ignored.
std::string Folded(const std::string& lmbcs) {
    std::string out = lmbcs;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

// The names of the note's attachments, folded, read in one walk; a $FILE
// that does not hold together names nothing.
// The names of the note's files, folded; a file that cannot be read is a
// failure, not a name the note lacks.
STATUS HeldNames(NOTEHANDLE note, std::set<std::string>* names) {
    names->clear();
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    STATUS status = NSFItemInfo(note, "$FILE", 5, &item, &type, &value, &length);
    while (status == NOERROR) {
        const unsigned char* bytes = static_cast<const unsigned char*>(OSLockBlock(value));
        if (!bytes) return STATUS_OUT_OF_MEMORY;
        // The type word, then the file object: its name length at 6, the
        // name after it.
        if (bytes && length >= 2 + FILEOBJECT_CANONICAL_SIZE) {
            const WORD nameLength = static_cast<WORD>(bytes[8] | (bytes[9] << 8));
            if (2u + FILEOBJECT_CANONICAL_SIZE + nameLength <= length)
                names->insert(Folded(
                    std::string(reinterpret_cast<const char*>(bytes + 2 + FILEOBJECT_CANONICAL_SIZE), nameLength)));
        }
        OSUnlockBlock(value);
        const BLOCKID previous = item;
        status = NSFItemInfoNext(note, previous, "$FILE", 5, &item, &type, &value, &length);
    }
    return status == ERR_ITEM_NOT_FOUND ? STATUS(NOERROR) : status;
}

// A name no attachment of the note has yet (held: the names taken, folded),
// as stored (LMBCS).
std::string FreeName(const std::set<std::string>& held, const std::string& wanted, const std::string& media,
                     int* generated) {
    std::string lmbcs = wanted.empty() ? std::string() : ToLmbcs(wanted);
    bool taken = lmbcs.empty() || lmbcs.size() > ATTACHMENT_NAME_MAX || held.count(Folded(lmbcs));
    if (taken && !lmbcs.empty() && lmbcs.size() <= ATTACHMENT_NAME_MAX) {
        const size_t dot = wanted.rfind('.');
        const std::string stem = dot == std::string::npos || dot == 0 ? wanted : wanted.substr(0, dot);
        const std::string extension = wanted.substr(stem.size());
        for (int number = 2; taken && number <= kLastNumber; ++number) {
            lmbcs = ToLmbcs(stem + "_" + std::to_string(number) + extension);
            if (lmbcs.size() > ATTACHMENT_NAME_MAX) break;
            taken = held.count(Folded(lmbcs)) > 0;
        }
    }
    while (taken) {
        char text[32];
        std::snprintf(text, sizeof text, "file%03d", ++*generated);
        lmbcs = text + Extension(media);
        taken = held.count(Folded(lmbcs)) > 0;
    }
    return lmbcs;
}

// MimeImagePartIsShown with the note's names at hand.
bool ImageShown(const std::set<std::string>& held, const unsigned char* headers, size_t length,
                std::string* fileName) {
    std::string disposition;
    if (!MimeHeaderField(headers, length, "Content-Disposition", &disposition) ||
        MimeHeaderToken(disposition) != "attachment")
        return true;
    std::string name;
    if (!MimeHeaderParameter(disposition, "filename", &name) || name.empty()) return false;
    const std::string lmbcs = ToLmbcs(name);
    if (lmbcs.empty() || lmbcs.size() > ATTACHMENT_NAME_MAX || !held.count(Folded(lmbcs))) return false;
    if (fileName) *fileName = lmbcs;
    return true;
}

}  // namespace

std::string MimePartFileName(const unsigned char* headers, size_t length) {
    std::string value, name;
    if (!(MimeHeaderField(headers, length, "Content-Disposition", &value) &&
          MimeHeaderParameter(value, "filename", &name) && !name.empty()) &&
        MimeHeaderField(headers, length, "Content-Type", &value))
        MimeHeaderParameter(value, "name", &name);
    // Only the last part of a path, without control characters.
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(0, 1);
    if (name == "." || name == "..") name.clear();
    return name;
}

STATUS MimeImagePartIsShown(NOTEHANDLE note, const unsigned char* headers, size_t length, std::string* fileName,
                            bool* shown) {
    *shown = true;
    std::string disposition;
    // Only an attachment needs the note's names.
    if (!MimeHeaderField(headers, length, "Content-Disposition", &disposition) ||
        MimeHeaderToken(disposition) != "attachment")
        return NOERROR;
    std::set<std::string> held;
    const STATUS status = HeldNames(note, &held);
    if (status != NOERROR) return status;
    *shown = ImageShown(held, headers, length, fileName);
    return NOERROR;
}

STATUS AttachMimeLeaves(NOTEHANDLE note, const char* itemName, std::vector<std::string>* attached,
                        std::vector<BLOCKID>* holders) {
    std::vector<Part> parts;
    STATUS status = ReadParts(note, itemName, &parts);
    if (status == ERR_ITEM_NOT_FOUND || status == STATUS_NOT_FOUND) return NOERROR;
    if (status != NOERROR) return status;
    Relate(&parts);

    // The files the writer moved bodies into, found before anything changes.
    std::vector<BLOCKID> moved;
    for (const Part& part : parts) {
        if (!(part.flags & MIME_PART_BODY_IN_DBOBJECT) || (part.flags & MIME_PART_SHARED_DBOBJECT)) continue;
        const std::string name = HeldName(part);
        if (name.empty() || name.size() > ATTACHMENT_NAME_MAX) continue;
        attachment_file file;
        status = FindFileAttachment(note, name.data(), static_cast<WORD>(name.size()), &file);
        if (status == ERR_ITEM_NOT_FOUND) continue;
        if (status != NOERROR) return status;
        moved.push_back(file.item);
    }
    status = NOERROR;

    // The HTML part and the alternatives around it stay out.
    int html = -1;
    for (size_t i = 0; i < parts.size() && html < 0; ++i)
        if (Leaf(parts[i]) && parts[i].media == "text/html" && Disposition(parts[i]) != "attachment")
            html = static_cast<int>(i);
    std::vector<bool> alternative(parts.size(), false);
    for (int p = html >= 0 ? parts[html].parent : -1; p >= 0; p = parts[p].parent)
        if (parts[p].media == "multipart/alternative") alternative[p] = true;

    // The note's names before any file of the message is attached: an
    // image stands for a file only of these.
    std::set<std::string> before;
    status = HeldNames(note, &before);
    if (status != NOERROR) return status;
    std::set<std::string> held = before;
    std::vector<std::string> made;
    int generated = 0;
    DBHANDLE db = NULLHANDLE;
    NSFNoteGetInfo(note, _NOTE_DB, &db);
    for (size_t i = 0; i < parts.size() && status == NOERROR; ++i) {
        const Part& part = parts[i];
        if (!Leaf(part) || static_cast<int>(i) == html || (part.flags & MIME_PART_SHARED_DBOBJECT)) continue;
        if (part.parent >= 0 && alternative[part.parent]) continue;
        const auto* headers = reinterpret_cast<const unsigned char*>(part.headers.data());
        if (part.media.compare(0, 6, "image/") == 0 && ImageShown(before, headers, part.headers.size(), nullptr))
            continue;
        std::string bytes;
        status = LeafBytes(note, part, &bytes);
        if (status != NOERROR) break;
        const std::string name = FreeName(held, MimePartFileName(headers, part.headers.size()), part.media, &generated);
        status = CreateAttachmentBackendFromBuffer(db, note, name.c_str(), bytes.data(), static_cast<DWORD>(bytes.size()));
        if (status != NOERROR) break;
        made.push_back(name);
        held.insert(Folded(name));
    }
    if (status != NOERROR) {
        for (const std::string& name : made) RemoveAttachmentByName(note, name.c_str());
        return status;
    }
    if (attached) attached->insert(attached->end(), made.begin(), made.end());
    if (holders) *holders = moved;
    return NOERROR;
}
