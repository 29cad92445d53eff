/*
 * Reads the part items of one name into a flat vector, links each part to its parent by boundary
 * line, and answers which part a mail reader shows and which images an HTML text names.
 * ReadMimePartTree fills the vector through WalkPartItems and then runs Relate, which sets media,
 * declared and parent. MimeChosenBody and MimeBodyForms search by those links through BodySearch,
 * so they need a vector that was read with status 0. The content id and HTML functions at the end
 * work on plain bytes and need no tree.
 */
#include "mime/mime_part_tree.h"

#include <cstring>
#include <map>
#include <utility>

#include "core/status.h"
#include "mime/mime_header_params.h"
#include "mime/mime_part_items.h"
#include "mime/mime_part_walk.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace {

// Deeper multiparts are not searched for the body (a reader's recursion
// stops too).
constexpr int kDeepest = 100;

bool Multipart(const MimeTreePart& part) { return part.media.compare(0, 10, "multipart/") == 0; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// A prefix test: the text may go on past word, and left bounds what is read. With 3 bytes left,
// "cid:" fails before a byte is compared.
bool SameIgnoringCase(const char* at, size_t left, const char* word) {
    const size_t n = std::strlen(word);
    if (left < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (Lower(at[i]) != Lower(word[i])) return false;
    return true;
}

// "--X" of a boundary area, line end, closing "--" and padding taken off.
std::string Delimiter(const unsigned char* area, size_t length) {
    // The area "--X" with its line end gives "X". A closing "--X--" gives "X--": its last two
    // dashes stay here and Relate removes them for an epilog part only, so a boundary that itself
    // ends in dashes still matches on other parts.
    std::string text(reinterpret_cast<const char*>(area), length);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    if (text.compare(0, 2, "--") == 0) text.erase(0, 2);
    return text;
}

// Each part's media type and parent: the innermost open multipart whose
// boundary its boundary line names. A multipart that declares a boundary
// already open holds nothing: that boundary ends its outer part. Each
// part is pushed and popped once, and found by its boundary.
void Relate(std::vector<MimeTreePart>* parts) {
    // A stack of the multiparts still open, as indexes into parts; openAt must change with it. A
    // boundary is pushed only while it is not open, so erasing by name in popTo drops just the
    // entry of the part popped.
    std::vector<int> open;
    std::map<std::string, size_t> openAt;  // boundary: its place in open
    auto popTo = [&](size_t size) {
        while (open.size() > size) {
            openAt.erase((*parts)[open.back()].declared);
            open.pop_back();
        }
    };
    for (size_t i = 0; i < parts->size(); ++i) {
        MimeTreePart& part = (*parts)[i];
        const std::string type = MimeTreeField(part, "Content-Type");
        part.media = type.empty() ? "text/plain" : MimeHeaderToken(type);
        if (Multipart(part)) MimeHeaderParameter(type, "boundary", &part.declared);
        if (!part.delimiter.empty()) {
            std::string delimiter = part.delimiter;
            const bool closing = part.type == MIME_PART_EPILOG && delimiter.size() >= 2 &&
                                 delimiter.compare(delimiter.size() - 2, 2, "--") == 0;
            if (closing) delimiter.erase(delimiter.size() - 2);
            const auto found = openAt.find(delimiter);
            if (found != openAt.end()) {
                // Inner multiparts whose closing line never came are closed here, which makes
                // open.back() the part whose boundary matched. With A, B and C open and a line
                // naming A, the stack is cut to size 1 and the parent is A. A delimiter that
                // matches nothing leaves the parent at -1 and the stack as it was.
                popTo(found->second + 1);
                part.parent = open.back();
                // The epilog still gets the multipart as its parent, but the multipart is closed,
                // so later parts fall to the outer ones.
                if (closing) popTo(open.size() - 1);
            }
        }
        if (!Multipart(part) || part.declared.empty() || openAt.count(part.declared)) continue;
        // Pushed after the part's own parent was set, so a parent's index is lower than its
        // child's and the links hold no loop.
        openAt[part.declared] = open.size();
        open.push_back(static_cast<int>(i));
    }
}

// The body search from one part, as the email package's _find_body does:
// (preference, index) of each text/html (0) and text/plain (1) part found,
// in order.
class BodySearch {
public:
    // Keeps a reference to parts, so the vector must outlive the search and stay unchanged.
    // Epilogs are left out as children; otherwise one could be taken as the first part of a
    // multipart/related that holds no other.
    explicit BodySearch(const std::vector<MimeTreePart>& parts) : parts_(parts), children_(parts.size()) {
        for (size_t i = 0; i < parts.size(); ++i)
            if (parts[i].parent >= 0 && parts[i].type != MIME_PART_EPILOG)
                children_[static_cast<size_t>(parts[i].parent)].push_back(static_cast<int>(i));
    }
    std::vector<std::pair<int, int>> From(int index) const {
        std::vector<std::pair<int, int>> found;
        Find(index, 0, &found);
        return found;
    }

private:
    // Goes depth first with children in note order, so the first entry of a preference is the
    // first such part of the message. A text part of another subtype ends its branch with nothing
    // added.
    void Find(int index, int depth, std::vector<std::pair<int, int>>* found) const {
        if (depth > kDeepest) return;
        const MimeTreePart& part = parts_[static_cast<size_t>(index)];
        if (part.type == MIME_PART_EPILOG || MimeTreeDisposition(part) == "attachment") return;
        if (part.media.compare(0, 5, "text/") == 0) {
            if (part.media == "text/html") found->emplace_back(0, index);
            else if (part.media == "text/plain") found->emplace_back(1, index);
            return;
        }
        if (!Multipart(part)) return;
        const std::vector<int>& children = children_[static_cast<size_t>(index)];
        if (part.media != "multipart/related") {
            for (int child : children) Find(child, depth + 1, found);
            return;
        }
        // Of a related part only its start, named by content id, or its
        // first part.
        std::string start;
        MimeHeaderParameter(MimeTreeField(part, "Content-Type"), "start", &start);
        int candidate = -1;
        if (!start.empty())
            for (int child : children)
                if (MimeTreeField(parts_[static_cast<size_t>(child)], "Content-ID") == start) {
                    candidate = child;
                    break;
                }
        // Also reached when a start was named but no child's Content-ID equals it exactly.
        if (candidate < 0 && !children.empty()) candidate = children.front();
        if (candidate >= 0) Find(candidate, depth + 1, found);
    }

    const std::vector<MimeTreePart>& parts_;
    std::vector<std::vector<int>> children_;
};

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

}  // namespace

std::string MimeTreeField(const MimeTreePart& part, const char* name) {
    std::string value;
    MimeHeaderField(reinterpret_cast<const unsigned char*>(part.headers.data()), part.headers.size(), name, &value);
    return value;
}

std::string MimeTreeDisposition(const MimeTreePart& part) {
    return MimeHeaderToken(MimeTreeField(part, "Content-Disposition"));
}

bool MimeTreeLeaf(const MimeTreePart& part) {
    return part.type == MIME_PART_BODY && (part.flags & MIME_PART_HAS_HEADERS) && !Multipart(part);
}

// On a status other than 0 Relate has not run: parts may hold what was read before the failure,
// with parent -1 and media empty, and is no tree to search.
STATUS ReadMimePartTree(NOTEHANDLE note, const char* itemName, bool withBodies, std::vector<MimeTreePart>* parts) {
    parts->clear();
    // A part's failure is kept aside: to the walk 546 means "go on".
    STATUS failure = NOERROR;
    auto one = [&](BLOCKID, BLOCKID value, DWORD valueLength) -> STATUS {
        const void* locked = OSLockBlock(value);
        failure = locked ? STATUS(NOERROR) : STATUS(ERR_BAD_HANDLE);
        if (!locked) return STATUS_INTERRUPTED;
        mime_part_view view;
        failure = ReadMimePartValue(locked, valueLength, &view);
        if (failure == NOERROR) {
            MimeTreePart part;
            part.type = view.record.cPartType;
            part.flags = view.record.dwFlags;
            if (view.record.dwFlags & MIME_PART_HAS_BOUNDARY)
                part.delimiter = Delimiter(view.boundary, view.boundary_length);
            part.headers.assign(reinterpret_cast<const char*>(view.headers), view.headers_length);
            if (withBodies) part.body.assign(reinterpret_cast<const char*>(view.body), view.body_length);
            parts->push_back(std::move(part));
        }
        // view points into the locked block, so the areas are copied into part before this. A
        // damaged value comes through here too and leaves no lock behind.
        OSUnlockBlock(value);
        return failure == NOERROR ? STATUS(STATUS_NOT_FOUND) : STATUS(STATUS_INTERRUPTED);
    };
    bool ranOut = false;
    const STATUS status =
        WalkPartItems(note, itemName, one, [](STATUS answer) { return answer == STATUS_NOT_FOUND; }, &ranOut);
    if (failure != NOERROR) return failure;
    // ranOut tells two meanings of 546 apart: with it the walk reached its end, without it no item
    // has the name. An end with no parts means the first item was of another type.
    if (status == STATUS_NOT_FOUND && ranOut) {
        if (parts->empty()) return STATUS_NOT_FOUND;
        Relate(parts);
        return NOERROR;
    }
    return status;
}

// The first HTML part wins even when a plain one came earlier: for a multipart/alternative at 0
// with text/plain at 1 and text/html at 2, the search finds (1, 1) and (0, 2), and the answer is
// 2.
int MimeChosenBody(const std::vector<MimeTreePart>& parts) {
    if (parts.empty()) return -1;
    int plain = -1;
    for (const auto& found : BodySearch(parts).From(0)) {
        if (found.first == 0) return found.second;
        if (plain < 0) plain = found.second;
    }
    return plain;
}

std::vector<bool> MimeBodyForms(const std::vector<MimeTreePart>& parts, int body) {
    std::vector<bool> forms(parts.size(), false);
    if (body < 0 || static_cast<size_t>(body) >= parts.size()) return forms;
    forms[static_cast<size_t>(body)] = true;
    const BodySearch search(parts);
    size_t steps = 0;
    // Climbs from the body to the root, and each alternative on the way adds its forms. With an
    // alternative at 0 holding plain text at 1 and a related part at 2, whose first part is the
    // HTML body at 3, the climb visits 2 and 0 and marks 1 and 3. The step count ends the climb
    // even if a caller's parents form a loop.
    for (int p = parts[static_cast<size_t>(body)].parent; p >= 0 && steps < parts.size();
         p = parts[static_cast<size_t>(p)].parent, ++steps)
        if (parts[static_cast<size_t>(p)].media == "multipart/alternative")
            for (const auto& found : search.From(p)) forms[static_cast<size_t>(found.second)] = true;
    return forms;
}

// True means the name was found, not that the id has text: a header with nothing after the colon
// gives true and an empty id. The id keeps its case.
bool MimePartContentId(const unsigned char* headers, size_t length, std::string* id) {
    id->clear();
    const char* text = reinterpret_cast<const char*>(headers);
    static const char kName[] = "Content-ID:";
    const size_t n = sizeof kName - 1;
    size_t at = 0;
    while (at + n <= length && !SameIgnoringCase(text + at, length - at, kName)) ++at;
    if (at + n > length) return false;
    size_t i = at + n;
    while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
    for (; i < length; ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0') break;
        *id += c;
    }
    // Only a full pair is taken off; the size check keeps a lone bracket from being read as both
    // ends.
    if (id->size() >= 2 && id->front() == '<' && id->back() == '>') *id = id->substr(1, id->size() - 2);
    return true;
}

std::vector<MimeImageSource> MimeHtmlImageSources(const std::string& text) {
    std::vector<MimeImageSource> sources;
    const size_t length = text.size();
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        if (!SameIgnoringCase(text.data() + at + 1, length - at - 1, "img")) continue;
        size_t i = at + 4;
        // The element name must end here, so a longer name that merely starts with img is passed
        // over.
        if (i < length && !Blank(text[i]) && text[i] != '/' && text[i] != '>') continue;
        // The tag's attributes, up to its end.
        while (i < length && text[i] != '>') {
            if (Blank(text[i]) || text[i] == '/') {
                ++i;
                continue;
            }
            // For an img at offset 0 with one space and src="a", the name runs from 5 to 8, the
            // opening quote is at 9, and the value is listed at 10 with length 1.
            const size_t name = i;
            while (i < length && !Blank(text[i]) && text[i] != '=' && text[i] != '>' && text[i] != '/') ++i;
            const bool src = i - name == 3 && SameIgnoringCase(text.data() + name, 3, "src");
            size_t j = i;
            while (j < length && Blank(text[j])) ++j;
            // An attribute without a value. i stays at the end of its name, and the loop goes on
            // from there.
            if (j >= length || text[j] != '=') continue;
            ++j;
            while (j < length && Blank(text[j])) ++j;
            size_t valueAt = j, valueEnd = j;
            if (j < length && (text[j] == '"' || text[j] == '\'')) {
                const char quote = text[j++];
                const size_t end = text.find(quote, j);
                valueAt = j;
                valueEnd = end == std::string::npos ? length : end;
                // i moves past the value, so a > inside quotes does not end the tag. Without a
                // closing quote the value takes the rest of the text.
                i = end == std::string::npos ? length : end + 1;
            } else {
                while (j < length && !Blank(text[j]) && text[j] != '>') ++j;
                valueEnd = j;
                i = j;
            }
            if (!src) continue;
            // The one reference a URL holds that a reader undoes.
            std::string value = text.substr(valueAt, valueEnd - valueAt);
            // Searching on from amp + 1 undoes one level only: "&amp;amp;" becomes "&amp;" and is
            // not read again.
            for (size_t amp = value.find("&amp;"); amp != std::string::npos; amp = value.find("&amp;", amp + 1))
                value.erase(amp + 1, 4);
            // Offset and length cover the value as it stands in the text, so length can be more
            // than value.size().
            sources.push_back(MimeImageSource{valueAt, valueEnd - valueAt, value});
        }
    }
    return sources;
}

std::set<std::string> MimeHtmlContentIds(const std::string& html) {
    std::set<std::string> ids;
    // UTF-16 text: its ASCII characters without their NUL halves.
    std::string text;
    text.reserve(html.size());
    // Dropping NULs shifts offsets, which does no harm here because only the values of the sources
    // are used.
    for (char c : html)
        if (c) text += c;
    for (const MimeImageSource& source : MimeHtmlImageSources(text)) {
        if (!SameIgnoringCase(source.value.data(), source.value.size(), "cid:")) continue;
        std::string id = source.value.substr(4);
        // MimePartContentId does not change case, so an id from there must be lowered before it is
        // looked up in this set.
        for (char& c : id) c = Lower(c);
        ids.insert(id);
    }
    return ids;
}
