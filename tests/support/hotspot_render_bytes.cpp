/*
 * Packs each record into a fresh buffer, fixed part first and variable strings last. The record's
 * length word is worked out from the real strings, while some inner length fields can be made to
 * disagree with them, so a record may be well bounded yet lie about its contents. Nothing is
 * padded: odd data gives an odd record.
 */
#include "tests/support/hotspot_render_bytes.h"

namespace hotspotbytes {

using cdbytes::PutDword;
using cdbytes::PutWord;

namespace {

void Zeros(Bytes& out, size_t count) { out.insert(out.end(), count, 0); }

void Append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

Bytes Begin(uint16_t signature, uint16_t type, uint32_t flags, const std::string& data, uint16_t claimed) {
    Bytes out;
    PutWord(out, signature);
    PutWord(out, static_cast<uint16_t>(16 + data.size()));
    PutWord(out, type);
    Zeros(out, 2);
    PutDword(out, flags);
    // Zero means no override, so a claimed length of 0 cannot be asked for: data abc writes 3 with
    // claimed 0 and 9 with claimed 9.
    PutWord(out, claimed ? claimed : static_cast<uint16_t>(data.size()));
    Zeros(out, 2);
    Append(out, data);
    return out;
}

Bytes LinkData(uint16_t kind, uint32_t flags, const std::string& url, uint16_t claimed) {
    Bytes out;
    PutWord(out, 0xFFF6);
    PutWord(out, static_cast<uint16_t>(28 + url.size()));
    PutDword(out, flags);
    PutWord(out, kind);
    PutWord(out, 0);
    PutWord(out, claimed ? claimed : static_cast<uint16_t>(url.size()));
    // Both leading strings are given length zero, so the URL starts right at offset 28.
    PutWord(out, 0);
    PutWord(out, 0);
    Zeros(out, 10);
    Append(out, url);
    return out;
}

Bytes Target(const std::string& name, uint16_t claimed) {
    Bytes out;
    PutWord(out, 0xFFF2);
    PutWord(out, static_cast<uint16_t>(12 + name.size()));
    PutWord(out, claimed ? claimed : static_cast<uint16_t>(name.size()));
    Zeros(out, 6);
    Append(out, name);
    return out;
}

Bytes Event(uint16_t kind, uint16_t action, uint32_t total) {
    Bytes out;
    PutWord(out, 0xFFF9);
    PutWord(out, 32);
    Zeros(out, 4);
    PutWord(out, kind);
    PutWord(out, action);
    PutDword(out, total);
    Zeros(out, 16);
    return out;
}

Bytes ScriptPart(const std::string& text, uint32_t claimed) {
    Bytes out;
    PutWord(out, 0xFFDC);
    PutWord(out, static_cast<uint16_t>(18 + text.size()));
    Zeros(out, 8);
    // Written as passed, zero included, unlike the claimed values above that fall back to the real
    // size.
    PutDword(out, claimed);
    Zeros(out, 2);
    Append(out, text);
    return out;
}

Bytes IdClass(const std::string& id, const std::string& cls, const std::string& style, const std::string& title) {
    Bytes out;
    PutWord(out, 0xFF7A);
    PutWord(out, static_cast<uint16_t>(26 + id.size() + cls.size() + style.size() + title.size()));
    PutWord(out, static_cast<uint16_t>(id.size()));
    PutWord(out, static_cast<uint16_t>(cls.size()));
    PutWord(out, static_cast<uint16_t>(style.size()));
    PutWord(out, static_cast<uint16_t>(title.size()));
    PutWord(out, 0);
    PutWord(out, 0);
    Zeros(out, 10);
    // The strings carry no separators; a reader finds them through the four lengths, so this order
    // must match theirs.
    Append(out, id);
    Append(out, cls);
    Append(out, style);
    Append(out, title);
    return out;
}

}  // namespace hotspotbytes
