/*
 * Builds link records and link tables as byte vectors for tests. NoteLink packs the 40-byte group
 * of ids that LinkExport, LinkData and LinksTable embed, so they share one layout. Each record's
 * length word counts the whole record, header included, and CompositeValue joins finished records
 * into one item value.
 */
#include "tests/support/doclink_bytes.h"

namespace doclinkbytes {

using cdbytes::PutDword;
using cdbytes::PutWord;

Bytes NoteLink(const LinkIds& ids) {
    Bytes out;
    for (uint32_t word : ids.replica) PutDword(out, word);
    for (uint32_t word : ids.view) PutDword(out, word);
    for (uint32_t word : ids.note) PutDword(out, word);
    return out;
}

Bytes LinkExport(const LinkIds& ids, const std::string& comment, const std::string& server,
                 const std::string& anchor) {
    // The texts are gathered first because the length word needs their size: 44 is 4 header bytes
    // plus the 40 of the link, so comment "A" with an empty server gives 44 + 3 = 47.
    Bytes texts(comment.begin(), comment.end());
    texts.push_back(0);
    texts.insert(texts.end(), server.begin(), server.end());
    texts.push_back(0);
    // An empty anchor adds nothing, not even a NUL, while an empty comment or server still leaves
    // its NUL.
    if (!anchor.empty()) {
        texts.insert(texts.end(), anchor.begin(), anchor.end());
        texts.push_back(0);
    }
    Bytes out;
    PutWord(out, 0xFF92);
    PutWord(out, static_cast<uint16_t>(44 + texts.size()));
    Bytes link = NoteLink(ids);
    out.insert(out.end(), link.begin(), link.end());
    out.insert(out.end(), texts.begin(), texts.end());
    return out;
}

Bytes LinkData(const std::string& hint, const std::string& fileHint, const LinkIds* ids, uint16_t index,
               const std::string& anchor) {
    Bytes tail(hint.begin(), hint.end());
    tail.insert(tail.end(), fileHint.begin(), fileHint.end());
    // With ids given, index is ignored; the flags word below is chosen by the same test and must
    // stay in step.
    if (ids) {
        Bytes link = NoteLink(*ids);
        tail.insert(tail.end(), link.begin(), link.end());
    } else {
        PutWord(tail, index);
    }
    tail.insert(tail.end(), anchor.begin(), anchor.end());
    Bytes out;
    PutWord(out, 0xFFF6);
    PutWord(out, static_cast<uint16_t>(28 + tail.size()));
    PutDword(out, ids ? 2 : 0);
    PutWord(out, 2);
    PutWord(out, 1);
    PutWord(out, static_cast<uint16_t>(anchor.size()));
    PutWord(out, static_cast<uint16_t>(hint.size()));
    PutWord(out, static_cast<uint16_t>(fileHint.size()));
    // The fields so far take 18 bytes; zeros fill up to 28, where the tail starts.
    out.resize(28, 0);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Bytes UrlLinkData(const std::string& url) {
    Bytes out;
    PutWord(out, 0xFFF6);
    PutWord(out, static_cast<uint16_t>(28 + url.size()));
    PutDword(out, 0);
    PutWord(out, 1);
    PutWord(out, 0);
    PutWord(out, static_cast<uint16_t>(url.size()));
    out.resize(28, 0);
    out.insert(out.end(), url.begin(), url.end());
    return out;
}

Bytes UrlHotspotBegin(const std::string& url) {
    Bytes out;
    PutWord(out, 0xFFAD);
    // URL "ab" gives 12 + 2 + 3 = 17 here, but the data length below counts just one of the three
    // zeros and gives 3.
    PutWord(out, static_cast<uint16_t>(12 + url.size() + 3));
    PutWord(out, 11);
    PutDword(out, 0x1008);
    PutWord(out, static_cast<uint16_t>(url.size() + 1));
    out.insert(out.end(), url.begin(), url.end());
    out.insert(out.end(), 3, 0);
    return out;
}

Bytes LinksTable(const std::vector<LinkIds>& links) {
    Bytes out;
    PutWord(out, static_cast<uint16_t>(links.size()));
    for (const LinkIds& ids : links) {
        Bytes link = NoteLink(ids);
        out.insert(out.end(), link.begin(), link.end());
    }
    return out;
}

Bytes CompositeValue(const std::vector<Bytes>& records) {
    Bytes out;
    PutWord(out, 1);
    for (const Bytes& record : records) cdbytes::AppendRecord(out, record);
    return out;
}

}  // namespace doclinkbytes
