/*
 * Resolves URLs and uses them to match a message's picture parts with the sources in its HTML
 * body. Parsed splits a URL, MimeResolvedUrl combines reference and base, and Joined writes the
 * result as text. MimeImageLocations builds a map from each picture's resolved URL to its part
 * index, taking bases from the chain of parents. Named resolves a source by the same route, so
 * that both sides compare as equal strings; neither letter case nor percent escapes are evened
 * out.
 */
#include "mime/content_locations.h"

#include <cstdio>

namespace {

// A URL's five components (RFC 3986 appendix B); each "defined" flag
// tells an empty component from a missing one.
struct Url {
    std::string scheme, authority, path, query, fragment;
    bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
};

bool SchemeCharacter(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return first ? letter : letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

Url Parsed(const std::string& text) {
    Url url;
    size_t at = 0;
    const size_t colon = text.find(':');
    // A colon counts only after a valid scheme name. In "a/b:c" the slash rules that out, and the
    // colon stays in the path.
    if (colon != std::string::npos && colon > 0) {
        bool scheme = true;
        for (size_t i = 0; i < colon && scheme; ++i) scheme = SchemeCharacter(text[i], i == 0);
        if (scheme) {
            url.hasScheme = true;
            url.scheme = text.substr(0, colon);
            at = colon + 1;
        }
    }
    // at may equal the text's size here, as for "x:"; compare allows that and finds no match.
    if (text.compare(at, 2, "//") == 0) {
        url.hasAuthority = true;
        const size_t end = text.find_first_of("/?#", at + 2);
        url.authority = text.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
        at = end == std::string::npos ? text.size() : end;
    }
    const size_t pathEnd = text.find_first_of("?#", at);
    url.path = text.substr(at, pathEnd == std::string::npos ? std::string::npos : pathEnd - at);
    at = pathEnd == std::string::npos ? text.size() : pathEnd;
    if (at < text.size() && text[at] == '?') {
        url.hasQuery = true;
        const size_t end = text.find('#', at);
        url.query = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end == std::string::npos ? text.size() : end;
    }
    if (at < text.size() && text[at] == '#') {
        url.hasFragment = true;
        url.fragment = text.substr(at + 1);
    }
    return url;
}

// RFC 3986 section 5.2.4.
std::string WithoutDotSegments(std::string in) {
    std::string out;
    // Each pass shortens in, so the loop ends. "/a/b/../c" moves "/a" and "/b" to out, then
    // "/../c" becomes "/c" and takes "/b" back, giving "/a/c".
    while (!in.empty()) {
        if (in.compare(0, 3, "../") == 0) {
            in.erase(0, 3);
        } else if (in.compare(0, 2, "./") == 0) {
            in.erase(0, 2);
        } else if (in.compare(0, 3, "/./") == 0) {
            // Drops two characters of three, keeping the slash that starts the next segment.
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
            in = in.size() == 3 ? std::string("/") : in.substr(3);
            // With nothing left to take back, out stays empty, so "/../a" becomes "/a".
            const size_t slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // The search skips a leading slash, so a segment moves together with the slash before
            // it.
            const size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            out += in.substr(0, next);
            in.erase(0, next == std::string::npos ? in.size() : next);
        }
    }
    return out;
}

// Puts back each delimiter by its flag, so an empty query keeps its "?" and Joined(Parsed(x))
// gives x again.
std::string Joined(const Url& url) {
    std::string text;
    if (url.hasScheme) text += url.scheme + ":";
    if (url.hasAuthority) text += "//" + url.authority;
    text += url.path;
    if (url.hasQuery) text += "?" + url.query;
    if (url.hasFragment) text += "#" + url.fragment;
    return text;
}

bool Absolute(const std::string& url) { return Parsed(url).hasScheme; }

// A header's value with the blanks a fold left taken out.
std::string Unfolded(const std::string& value) {
    std::string out;
    for (char c : value)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
    return out;
}

}  // namespace

std::string MimeResolvedUrl(const std::string& base, const std::string& reference) {
    if (base.empty()) return reference;
    const Url b = Parsed(base), r = Parsed(reference);
    // A base without a scheme counts as none: the reference comes back as written, dot segments
    // included.
    if (!b.hasScheme) return reference;
    Url t;
    if (r.hasScheme) {
        t = r;
        t.path = WithoutDotSegments(r.path);
    } else {
        if (r.hasAuthority) {
            t.hasAuthority = true;
            t.authority = r.authority;
            t.path = WithoutDotSegments(r.path);
            t.hasQuery = r.hasQuery;
            t.query = r.query;
        } else {
            if (r.path.empty()) {
                t.path = b.path;
                t.hasQuery = r.hasQuery || b.hasQuery;
                t.query = r.hasQuery ? r.query : b.query;
            } else {
                if (r.path[0] == '/') {
                    t.path = WithoutDotSegments(r.path);
                } else {
                    // The base's path up to its last "/", or "/" under an
                    // authority with no path.
                    std::string merged;
                    if (b.hasAuthority && b.path.empty()) merged = "/" + r.path;
                    else {
                        // Base path "/a/b" and reference "../c" merge to "/a/../c", which is
                        // reduced to "/c".
                        const size_t slash = b.path.rfind('/');
                        merged = (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) + r.path;
                    }
                    t.path = WithoutDotSegments(merged);
                }
                t.hasQuery = r.hasQuery;
                t.query = r.query;
            }
            t.hasAuthority = b.hasAuthority;
            t.authority = b.authority;
        }
        t.hasScheme = true;
        t.scheme = b.scheme;
    }
    // The fragment comes from the reference alone; the base's is dropped even when the reference
    // is empty.
    t.hasFragment = r.hasFragment;
    t.fragment = r.fragment;
    return Joined(t);
}

// Resolves against the parent's base rather than the part's own, which may itself be derived from
// this location.
std::string MimePartLocation(const std::vector<MimeTreePart>& parts, int index) {
    if (index < 0 || static_cast<size_t>(index) >= parts.size()) return std::string();
    const std::string location = Unfolded(MimeTreeField(parts[static_cast<size_t>(index)], "Content-Location"));
    if (location.empty()) return location;
    return MimeResolvedUrl(MimePartBase(parts, parts[static_cast<size_t>(index)].parent), location);
}

std::string MimePartBase(const std::vector<MimeTreePart>& parts, int index) {
    // Up the tree, each part once: the parents come before their parts.
    std::vector<int> chain;
    // The bound on the chain's size ends the walk even if parent indexes form a circle.
    for (int at = index; at >= 0 && static_cast<size_t>(at) < parts.size() && chain.size() <= parts.size();
         at = parts[static_cast<size_t>(at)].parent)
        chain.push_back(at);
    std::string base;
    for (size_t k = chain.size(); k-- > 0;) {
        const MimeTreePart& part = parts[static_cast<size_t>(chain[k])];
        const std::string location = Unfolded(MimeTreeField(part, "Content-Location"));
        const std::string resolved = location.empty() ? location : MimeResolvedUrl(base, location);
        if (!resolved.empty() && Absolute(resolved)) {
            base = resolved;
            continue;
        }
        const std::string contentBase = Unfolded(MimeTreeField(part, "Content-Base"));
        if (!contentBase.empty() && Absolute(MimeResolvedUrl(base, contentBase)))
            base = MimeResolvedUrl(base, contentBase);
    }
    return base;
}

bool MimePictureMedia(const std::string& media) { return media == "image/gif" || media == "image/jpeg"; }

int MimeLocatedImages::Named(const std::string& source) const {
    if (parts.empty() || source.empty()) return -1;
    const auto found = parts.find(MimeResolvedUrl(base, source));
    return found == parts.end() ? -1 : found->second;
}

// Searches by value, since the map is keyed by URL.
bool MimeLocatedImages::Holds(int index) const {
    for (const auto& entry : parts)
        if (entry.second == index) return true;
    return false;
}

MimeLocatedImages MimeImageLocations(const std::vector<MimeTreePart>& parts, int body) {
    MimeLocatedImages located;
    for (size_t i = 0; i < parts.size(); ++i) {
        const MimeTreePart& part = parts[i];
        if (!MimeTreeLeaf(part) || !MimePictureMedia(part.media) || MimeTreeDisposition(part) == "attachment") continue;
        const std::string location = MimePartLocation(parts, static_cast<int>(i));
        // emplace keeps the entry already there, so of two parts with one URL the earlier is held
        // and Holds is false for the later.
        if (!location.empty()) located.parts.emplace(location, static_cast<int>(i));
    }
    // The base is worked out only when there is a picture to find; Named returns early on an empty
    // map and does not need it.
    if (!located.parts.empty()) located.base = MimePartBase(parts, body);
    return located;
}

std::string MimeLocationContentId(int index) {
    char id[48];
    // Index 7 gives "content-location:7". The longest int needs 29 bytes with the ending zero, so
    // the buffer cannot cut an id short.
    std::snprintf(id, sizeof id, "content-location:%d", index);
    return id;
}
