#include "mime/mime_part_attachments.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "core/status.h"
#include "core/attachment_backend.h"
#include "core/attachment_extract.h"
#include "core/attachment_reader.h"
#include "engine/attachment_removal.h"
#include "mime/base64_decoder.h"
#include "mime/content_locations.h"
#include "mime/mime_header_params.h"
#include "mime/mime_import.h"
#include "mime/mime_part_items.h"
#include "mime/mime_part_tree.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/nls.h"
#include "platform/status.h"

namespace {

constexpr int kLastNumber = 999;

std::string HeldName(const MimeTreePart& part) { return part.body.substr(0, part.body.find('\0')); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Quoted-printable as mail readers take it: "=" and a line end, or "=" at
// the very end, is a soft break (a CR after "=" drops the rest of its
// line); "==" is one "="; "=" without two hexadecimal digits stays.
std::string QuotedPrintableDecoded(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        if (text[i] != '=') {
            out += text[i++];
            continue;
        }
        if (++i >= n) break;
        if (text[i] == '\n' || text[i] == '\r') {
            if (text[i] != '\n')
                while (i < n && text[i] != '\n') ++i;
            if (i < n) ++i;
        } else if (text[i] == '=') {
            out += '=';
            ++i;
        } else if (i + 1 < n && HexDigit(text[i]) >= 0 && HexDigit(text[i + 1]) >= 0) {
            out += static_cast<char>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1]));
            i += 2;
        } else {
            out += '=';
        }
    }
    return out;
}

bool UuEncoding(const std::string& encoding) {
    return encoding == "x-uuencode" || encoding == "uuencode" || encoding == "uue" || encoding == "x-uue";
}

// The lines of a text split at LF, CR LF or CR.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Whether the mode of a "begin" line reads as an octal number: blanks
// around it, a sign, a "0o" prefix and single underscores between digits
// allowed.
bool OctalMode(const std::string& mode) {
    size_t i = 0, end = mode.size();
    while (i < end && Space(mode[i])) ++i;
    while (end > i && Space(mode[end - 1])) --end;
    if (i < end && (mode[i] == '+' || mode[i] == '-')) ++i;
    bool digitBefore = false;
    if (i + 1 < end && mode[i] == '0' && (mode[i + 1] == 'o' || mode[i + 1] == 'O')) {
        i += 2;
        digitBefore = true;  // an underscore may follow the prefix
    }
    bool digits = false;
    for (; i < end; ++i) {
        if (mode[i] == '_') {
            if (!digitBefore || i + 1 >= end || mode[i + 1] < '0' || mode[i + 1] > '7') return false;
            digitBefore = false;
            continue;
        }
        if (mode[i] < '0' || mode[i] > '7') return false;
        digits = digitBefore = true;
    }
    return digits;
}

// One uuencoded line: its length character, then four characters for
// every three bytes (a missing character taken as zero); anything after
// them must be blanks or "`". False for a character out of range.
bool UuLine(const std::string& line, std::string* out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    long left = static_cast<long>(line.size()) - 1;
    size_t at = 1;
    int wanted = line.empty() ? 0 : (bytes[0] - ' ') & 077;
    unsigned held = 0;
    int bits = 0;
    std::string decoded;
    for (; wanted > 0; --left, ++at) {
        unsigned c = left > 0 ? bytes[at] : 0;
        if (c == '\n' || c == '\r' || left <= 0) {
            c = 0;
        } else {
            if (c < ' ' || c > ' ' + 64) return false;
            c = (c - ' ') & 077;
        }
        held = (held << 6) | c;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            decoded += static_cast<char>((held >> bits) & 0xFF);
            held &= (1u << bits) - 1;
            --wanted;
        }
    }
    for (; left > 0; --left, ++at) {
        const unsigned char c = bytes[at];
        if (c != ' ' && c != ' ' + 64 && c != '\n' && c != '\r') return false;
    }
    *out += decoded;
    return true;
}

// A uuencoded body decoded from its "begin" line to its "end" line (or its
// last line); the body itself when it has no "begin" line, an empty line
// before the end or a line that cannot be read.
std::string UuDecoded(const std::string& body) {
    const std::vector<std::string> lines = Lines(body);
    size_t i = 0;
    for (; i < lines.size(); ++i)
        if (lines[i].compare(0, 6, "begin ") == 0 && OctalMode(lines[i].substr(6, lines[i].find(' ', 6) - 6))) break;
    if (i == lines.size()) return body;
    std::string out;
    for (++i; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty()) return body;
        const size_t first = line.find_first_not_of(" \t\r\n\f");
        if (first != std::string::npos && line.compare(first, line.find_last_not_of(" \t\r\n\f") + 1 - first, "end") == 0)
            break;
        if (UuLine(line, &out)) continue;
        // Some encoders pad or cut their lines: the line's own length.
        const size_t length = ((((static_cast<unsigned char>(line[0]) - 32) & 63) * 4 + 5) / 3);
        if (!UuLine(line.substr(0, length), &out)) return body;
    }
    return out;
}

// The leaf's bytes: its body (or the file the writer moved it to) decoded
// by its transfer encoding.
STATUS LeafBytes(NOTEHANDLE note, const MimeTreePart& part, std::string* bytes) {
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
    *bytes = MimeTransferDecoded(MimeHeaderToken(MimeTreeField(part, "Content-Transfer-Encoding")), std::move(body));
    return NOERROR;
}

std::string Extension(const std::string& media) {
    static const struct {
        const char* media;
        const char* extension;
    } kTypes[] = {{"text/plain", ".txt"},      {"text/html", ".html"},      {"text/calendar", ".ics"},
                  {"image/gif", ".gif"},       {"image/jpeg", ".jpg"},      {"image/png", ".png"},
                  {"image/svg+xml", ".svg"},   {"image/bmp", ".bmp"},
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

// The stem cut at a character's start so that the stored name of stem and
// suffix fits, that name (LMBCS); "" when no character of the stem fits.
std::string Fitted(const std::string& stem, const std::string& suffix) {
    size_t keep = stem.size();
    if (keep > ATTACHMENT_NAME_MAX * 3u) keep = ATTACHMENT_NAME_MAX * 3u;
    for (;;) {
        while (keep > 0 && keep < stem.size() && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
        if (keep == 0) return std::string();
        const std::string lmbcs = ToLmbcs(stem.substr(0, keep) + suffix);
        if (!lmbcs.empty() && lmbcs.size() <= ATTACHMENT_NAME_MAX) return lmbcs;
        --keep;
    }
}

// A name no attachment of the note has yet (held: the names taken, folded),
// as stored (LMBCS). A name too long is cut before its extension.
std::string FreeName(const std::set<std::string>& held, const std::string& wanted, const std::string& media,
                     int* generated) {
    std::string stem = wanted, extension;
    const size_t dot = wanted.rfind('.');
    if (dot != std::string::npos && dot != 0) {
        stem = wanted.substr(0, dot);
        extension = wanted.substr(dot);
    }
    std::string lmbcs = wanted.empty() ? std::string() : Fitted(stem, extension);
    // An "extension" that leaves no room for the stem is none.
    if (lmbcs.empty() && !wanted.empty()) {
        stem = wanted;
        extension.clear();
        lmbcs = Fitted(stem, extension);
    }
    bool taken = lmbcs.empty() || held.count(Folded(lmbcs));
    for (int number = 2; taken && !lmbcs.empty() && number <= kLastNumber; ++number) {
        const std::string numbered = Fitted(stem, "_" + std::to_string(number) + extension);
        if (numbered.empty()) break;
        lmbcs = numbered;
        taken = held.count(Folded(lmbcs)) > 0;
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

// The image leaves the import places: of the images it lists (GIF or
// JPEG, shown, a body of at most MIME_INLINE_BODY_MAX bytes, its bytes not
// empty, as ExtractMIMEImages_OneItem has them), those whose content id a
// "cid:" source of the HTML names, the first listed of each id (the import
// takes the first it finds), and those a source names by location.
std::vector<bool> PlacedImages(NOTEHANDLE note, const std::vector<MimeTreePart>& parts,
                               const std::set<std::string>& before, const std::set<std::string>& shownIds,
                               const std::set<int>& shownByLocation) {
    std::vector<bool> placed(parts.size(), false);
    std::set<std::string> listed;
    for (size_t i = 0; i < parts.size() && (!shownIds.empty() || !shownByLocation.empty()); ++i) {
        const MimeTreePart& part = parts[i];
        if (part.type != MIME_PART_BODY || !(part.flags & MIME_PART_HAS_HEADERS) ||
            part.body.size() > MIME_INLINE_BODY_MAX || !MimePictureMedia(part.media))
            continue;
        const auto* headers = reinterpret_cast<const unsigned char*>(part.headers.data());
        std::string id, bytes;
        if (!ImageShown(before, headers, part.headers.size(), nullptr) || LeafBytes(note, part, &bytes) != NOERROR ||
            bytes.empty())
            continue;
        if (MimePartContentId(headers, part.headers.size(), &id)) {
            for (char& c : id)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
            placed[i] = listed.insert(id).second && shownIds.count(id) > 0;
        }
        if (shownByLocation.count(static_cast<int>(i))) placed[i] = true;
    }
    return placed;
}

}  // namespace

std::string MimeTransferDecoded(const std::string& encoding, std::string body) {
    if (encoding == "base64") {
        std::string decoded(body.size() * 3 / 4 + 1, '\0');
        const DWORD n = B64ToBinaryL(reinterpret_cast<BYTE*>(&body[0]), reinterpret_cast<BYTE*>(&decoded[0]),
                                     static_cast<DWORD>(body.size()));
        decoded.resize(n);
        return decoded;
    }
    if (encoding == "quoted-printable") return QuotedPrintableDecoded(body);
    if (UuEncoding(encoding)) return UuDecoded(body);
    return body;
}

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
    std::vector<MimeTreePart> parts;
    STATUS status = ReadMimePartTree(note, itemName, true, &parts);
    if (status == ERR_ITEM_NOT_FOUND || status == STATUS_NOT_FOUND) return NOERROR;
    if (status != NOERROR) return status;

    // The files the writer moved bodies into, found before anything changes.
    std::vector<BLOCKID> moved;
    for (const MimeTreePart& part : parts) {
        if (!(part.flags & MIME_PART_BODY_IN_DBOBJECT) || (part.flags & MIME_PART_SHARED_DBOBJECT)) continue;
        const std::string name = HeldName(part);
        if (name.empty() || name.size() > ATTACHMENT_NAME_MAX) continue;
        attachment_file file;
        status = FindFileAttachment(note, name.data(), static_cast<WORD>(name.size()), &file);
        if (status == ERR_ITEM_NOT_FOUND) continue;
        if (status != NOERROR) return status;
        moved.push_back(file.item);
    }

    // The body a reader shows and the other forms of it stay out; so do
    // the pictures its HTML shows.
    const int body = MimeChosenBody(parts);
    const std::vector<bool> forms = MimeBodyForms(parts, body);
    std::set<std::string> shownIds;
    std::set<int> shownByLocation;
    bool images = false;
    for (const MimeTreePart& part : parts) images = images || part.media.compare(0, 6, "image/") == 0;
    // Only a page with images to show is read for its sources.
    if (images && body >= 0 && parts[static_cast<size_t>(body)].media == "text/html") {
        std::string html;
        status = LeafBytes(note, parts[static_cast<size_t>(body)], &html);
        if (status != NOERROR) return status;
        shownIds = MimeHtmlContentIds(html);
        const MimeLocatedImages located = MimeImageLocations(parts, body);
        if (!located.parts.empty())
            for (const MimeImageSource& source : MimeHtmlImageSources(html)) {
                const int named = located.Named(source.value);
                if (named >= 0) shownByLocation.insert(named);
            }
    }

    // The note's names before any file of the message is attached: an
    // image stands for a file only of these.
    std::set<std::string> before;
    status = HeldNames(note, &before);
    if (status != NOERROR) return status;
    const std::vector<bool> placed = PlacedImages(note, parts, before, shownIds, shownByLocation);

    std::set<std::string> held = before;
    std::vector<std::string> made;
    int generated = 0;
    DBHANDLE db = NULLHANDLE;
    NSFNoteGetInfo(note, _NOTE_DB, &db);
    for (size_t i = 0; i < parts.size() && status == NOERROR; ++i) {
        const MimeTreePart& part = parts[i];
        if (!MimeTreeLeaf(part) || forms[i] || placed[i] || (part.flags & MIME_PART_SHARED_DBOBJECT)) continue;
        const auto* headers = reinterpret_cast<const unsigned char*>(part.headers.data());
        // A picture standing for a file of the note: that file is its.
        if (part.media.compare(0, 6, "image/") == 0 && MimeTreeDisposition(part) == "attachment" &&
            ImageShown(before, headers, part.headers.size(), nullptr))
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
