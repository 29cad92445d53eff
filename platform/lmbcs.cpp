// LMBCS decoding and encoding, table-driven and linear.
#include "platform/lmbcs.h"

#include <algorithm>
#include <iconv.h>
#include <mutex>
#include <vector>

#include "platform/lmbcs_tables.h"

namespace lmbcs {
namespace {

using namespace lmbcs_tables;

// Lead byte of a UTF-16 code unit. RowOf reads it and PutUnicodeUnit writes it, so both directions
// share this one value.
const BYTE kGroupUnicode = 0x14;
const BYTE kGroupControl = 0x0F;
// In the Unicode group a zero low byte is written as this byte and the high
// byte, so that no NUL appears inside a character.
const BYTE kUnicodeZeroLow = 0xF6;

// The kind fixes both how many bytes follow the lead (TrailBytes) and which branch of Decode turns
// them into a code point. Unknown takes no trail bytes, so a bad lead costs one byte and decoding
// resumes at the next.
enum class Kind : uint8_t { Self, Single, Table, Control, Iconv1, Iconv2, Unicode, Unknown };

struct GroupRow {
    Kind kind;
    const uint16_t* table;  // Table: 256 entries, or 128 for the upper half
    // When set, the table starts at trail byte 0x80, so it is indexed with the byte minus 0x80 and
    // lower trail bytes have no character.
    bool upper_half_only;
    const char* iconv_name;
};

GroupRow RowOf(BYTE lead) {
    switch (lead) {
        // 0x19 stands for itself as well, as other LMBCS readers take it.
        case 0x00: case 0x09: case 0x0A: case 0x0D: case 0x19: return {Kind::Self, nullptr, false, nullptr};
        case 0x01: return {Kind::Table, kGroup01, false, nullptr};
        case 0x02: return {Kind::Table, kGroup02, false, nullptr};
        case 0x03: return {Kind::Table, kGroup03High, true, nullptr};
        case 0x04: return {Kind::Table, kGroup04High, true, nullptr};
        case 0x05: return {Kind::Table, kGroup05High, true, nullptr};
        case 0x06: return {Kind::Table, kGroup06, false, nullptr};
        case 0x08: return {Kind::Table, kGroup08High, true, nullptr};
        case 0x0B: return {Kind::Iconv1, nullptr, true, "CP874"};
        case 0x0F: return {Kind::Control, nullptr, false, nullptr};
        case 0x10: return {Kind::Iconv2, nullptr, false, "CP932"};
        case 0x11: return {Kind::Iconv2, nullptr, false, "CP949"};
        case 0x12: return {Kind::Iconv2, nullptr, false, "CP950"};
        case 0x13: return {Kind::Iconv2, nullptr, false, "CP936"};
        case kGroupUnicode: return {Kind::Unicode, nullptr, false, nullptr};
        default: break;
    }
    // Reached by leads without a case above: 0x07 becomes Unknown, 0x41 Self, and 0x84 Single,
    // which is looked up in the code page 850 table.
    if (lead < 0x20) return {Kind::Unknown, nullptr, false, nullptr};
    return {lead < 0x80 ? Kind::Self : Kind::Single, nullptr, false, nullptr};
}

// CharLength, Decode and IsLeadByte all take their lengths from here, so a new kind needs its
// count here as well as a branch in Decode.
size_t TrailBytes(Kind kind) {
    switch (kind) {
        case Kind::Table: case Kind::Control: case Kind::Iconv1: return 1;
        case Kind::Iconv2: case Kind::Unicode: return 2;
        default: return 0;
    }
}

// Converters of the groups that go through iconv, opened once per process.
class GroupConverters {
public:
    ~GroupConverters() {
        for (auto& entry : open_)
            if (entry.second != reinterpret_cast<iconv_t>(-1)) iconv_close(entry.second);
    }
    // The code point of bytes in the named set, 0 when it has none.
    uint32_t ToUnicode(const char* name, const BYTE* bytes, size_t length) {
        // Held for the whole conversion: a converter carries state between calls, and Open may
        // grow the list.
        std::lock_guard<std::mutex> lock(mutex_);
        iconv_t cd = Open(name);
        if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
        // Puts the converter back in its initial state, since an earlier call may have failed
        // partway through a sequence.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char in[2] = {static_cast<char>(bytes[0]), length > 1 ? static_cast<char>(bytes[1]) : '\0'};
        char* in_ptr = in;
        size_t in_left = length;
        // Room for two UTF-32 units, so that bytes yielding two code points show up as 8 bytes
        // written and are refused by the check for exactly 4.
        unsigned char out[8] = {};
        char* out_ptr = reinterpret_cast<char*>(out);
        size_t out_left = sizeof(out);
        if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1) || in_left != 0 ||
            sizeof(out) - out_left != 4)
            return 0;
        return out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24);
    }

private:
    // The caller holds mutex_. Names are compared by pointer, not by text, which fits the literals
    // in RowOf; an equal name at another address would open a second converter.
    iconv_t Open(const char* name) {
        for (auto& entry : open_)
            if (entry.first == name) return entry.second;
        // A failed open is stored too, so it is not retried for each character; ToUnicode and the
        // destructor both test for that value.
        open_.emplace_back(name, iconv_open("UTF-32LE", name));
        return open_.back().second;
    }
    std::mutex mutex_;
    std::vector<std::pair<const char*, iconv_t>> open_;
};

GroupConverters& Converters() {
    static GroupConverters converters;
    return converters;
}

Char Bad(size_t length) { return {kReplacement, length, false}; }

// The private-use character of bytes in a group, 0 when the runs hold none.
uint32_t PrivateUse(BYTE group, BYTE lead, BYTE trail) {
    for (size_t i = 0; i < kPrivateUseSize; ++i) {
        const PrivateUseRun& run = kPrivateUse[i];
        // Trail bytes in a run map to consecutive codes: in a run with first 0x40, trail 0x43
        // gives run.code + 3.
        if (run.group == group && run.lead == lead && trail >= run.first && trail <= run.last)
            return run.code + (trail - run.first);
    }
    return 0;
}

// Reverse map of the single bytes and groups 0x01 and 0x02, in the order
// the encoder prefers them.
struct EncodeEntry {
    uint16_t code;
    uint8_t group;  // 0 for a single byte
    uint8_t byte;
};

std::vector<EncodeEntry> BuildEncodeMap() {
    std::vector<EncodeEntry> entries;
    for (int b = 0x80; b < 0x100; ++b) entries.push_back({kCp850High[b - 0x80], 0, static_cast<uint8_t>(b)});
    // Starts at 1 so that the encoder never picks a zero trail byte, which CharLength would take
    // for the end of the text.
    for (int b = 1; b < 0x100; ++b) entries.push_back({kGroup01[b], 0x01, static_cast<uint8_t>(b)});
    for (int b = 1; b < 0x100; ++b) entries.push_back({kGroup02[b], 0x02, static_cast<uint8_t>(b)});
    // Zero marks a table slot without a character, so it must not become an encoding.
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const EncodeEntry& e) { return e.code == 0; }),
                  entries.end());
    // Stable: the first form of a character wins.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const EncodeEntry& a, const EncodeEntry& b) { return a.code < b.code; });
    return entries;
}

const std::vector<EncodeEntry>& EncodeMap() {
    // Built on first use and only read afterwards, so lookups need no lock.
    static const std::vector<EncodeEntry> map = BuildEncodeMap();
    return map;
}

// Takes one UTF-16 unit: 0x3042 becomes 14 30 42, and 0x0100 becomes 14 F6 01. A unit whose high
// byte is 0xF6 must be kept out by the caller.
void PutUnicodeUnit(uint32_t unit, std::string& out) {
    BYTE high = static_cast<BYTE>(unit >> 8), low = static_cast<BYTE>(unit & 0xFF);
    out.push_back(static_cast<char>(kGroupUnicode));
    if (low == 0) {
        out.push_back(static_cast<char>(kUnicodeZeroLow));
        out.push_back(static_cast<char>(high));
    } else {
        out.push_back(static_cast<char>(high));
        out.push_back(static_cast<char>(low));
    }
}

}  // namespace

bool IsLeadByte(BYTE byte) { return byte < 0x20 && TrailBytes(RowOf(byte).kind) != 0; }

size_t CharLength(const BYTE* text, size_t available) {
    // Every byte from 0x20 up stands alone: the common case, answered first.
    if (text[0] >= 0x20) return 1;
    // A character cut short by the end of the text or by a NUL gets a smaller length: 14 30 00
    // gives 2, leaving the NUL to be read on its own.
    size_t wanted = 1 + TrailBytes(RowOf(text[0]).kind);
    size_t length = 1;
    while (length < wanted && length < available && text[length] != 0) ++length;
    return length;
}

// Needs at least one available byte. Surrogate halves come back as valid units here; Reader::Next
// joins or rejects them.
Char Decode(const BYTE* text, size_t available) {
    BYTE lead = text[0];
    if (lead >= 0x20 && lead < 0x80) return {lead, 1, true};
    GroupRow row = RowOf(lead);
    size_t length = CharLength(text, available);
    // Past this check every trail byte of the kind is present, so the branches below may read
    // text[1] and text[2] as their kind allows.
    if (length < 1 + TrailBytes(row.kind)) return Bad(length);
    BYTE b1 = length > 1 ? text[1] : 0;
    uint32_t code = 0;
    switch (row.kind) {
        case Kind::Self: return {lead, 1, true};
        case Kind::Single: return {kCp850High[lead - 0x80], 1, true};
        case Kind::Unknown: return Bad(1);
        case Kind::Table:
            if (row.upper_half_only)
                code = b1 >= 0x80 ? row.table[b1 - 0x80] : 0;
            else
                code = row.table[b1];
            break;
        case Kind::Control:
            // Undoes the shift made by Encode: 0F 21 is U+0001, while 0F 85 is U+0085.
            if (b1 >= 0x20 && b1 < 0x40) code = b1 - 0x20;
            else if (b1 >= 0x80) code = b1;
            else return Bad(2);
            // Returns directly because 0F 20 is a valid U+0000, which the zero test at the end
            // would reject.
            return {code, 2, true};
        case Kind::Iconv1:
            if (b1 < 0x80) break;
            code = PrivateUse(lead, 0, b1);
            if (code == 0) code = Converters().ToUnicode(row.iconv_name, text + 1, 1);
            break;
        case Kind::Iconv2:
            // A doubled group byte marks one byte of the set (halfwidth
            // katakana in Japanese), so every character keeps three bytes.
            code = PrivateUse(lead, b1, text[2]);
            if (code == 0)
                code = b1 == lead ? Converters().ToUnicode(row.iconv_name, text + 2, 1)
                                  : Converters().ToUnicode(row.iconv_name, text + 1, 2);
            break;
        case Kind::Unicode:
            code = b1 == kUnicodeZeroLow ? static_cast<uint32_t>(text[2]) << 8 : (static_cast<uint32_t>(b1) << 8) | text[2];
            return {code, 3, true};
    }
    // Zero is how the tables, PrivateUse and ToUnicode say there is no character. The whole
    // sequence is skipped, not just its lead.
    if (code == 0 || code > 0xFFFF) return Bad(length);
    return {code, length, true};
}

void Encode(uint32_t code, std::string& out) {
    if (code == 0 || code == 0x09 || code == 0x0A || code == 0x0D || (code >= 0x20 && code < 0x80)) {
        out.push_back(static_cast<char>(code));
        return;
    }
    // Adding 0x20 keeps the trail byte out of the control range: U+0001 is written 0F 21.
    if (code < 0x20 || (code >= 0x80 && code < 0xA0)) {
        out.push_back(static_cast<char>(kGroupControl));
        out.push_back(static_cast<char>(code < 0x20 ? code + 0x20 : code));
        return;
    }
    const std::vector<EncodeEntry>& map = EncodeMap();
    auto it = std::lower_bound(map.begin(), map.end(), code,
                               [](const EncodeEntry& e, uint32_t c) { return e.code < c; });
    // lower_bound finds the first of equal codes, which the stable sort left as the preferred
    // form: single byte, then group 0x01, then 0x02.
    if (it != map.end() && it->code == code) {
        if (it->group != 0) out.push_back(static_cast<char>(it->group));
        out.push_back(static_cast<char>(it->byte));
        return;
    }
    if (code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
        out.push_back(static_cast<char>(kReplacement));
    } else if (code > 0xFFFF) {
        // Splits into a surrogate pair: U+1F600 gives v = 0xF600, units D83D and DE00, written as
        // 14 D8 3D 14 F6 DE.
        uint32_t v = code - 0x10000;
        PutUnicodeUnit(0xD800 + (v >> 10), out);
        PutUnicodeUnit(0xDC00 + (v & 0x3FF), out);
    } else if ((code >> 8) == kUnicodeZeroLow) {
        // Would read back as the zero-low form of another character.
        out.push_back(static_cast<char>(kReplacement));
    } else {
        PutUnicodeUnit(code, out);
    }
}

// Call only while bytes are left, since Decode reads the first one unconditionally.
Char Reader::Next() {
    Char c = Decode(text_ + position_, length_ - position_);
    position_ += c.length;
    if (c.valid && c.code >= 0xD800 && c.code < 0xDC00 && !AtEnd()) {
        Char low = Decode(text_ + position_, length_ - position_);
        // The second unit is consumed only if it completes the pair; otherwise it stays for the
        // next call and the lone half is reported as invalid below.
        if (low.valid && low.code >= 0xDC00 && low.code < 0xE000) {
            position_ += low.length;
            return {0x10000 + ((c.code - 0xD800) << 10) + (low.code - 0xDC00), c.length + low.length, true};
        }
    }
    if (c.valid && c.code >= 0xD800 && c.code < 0xE000) return {kReplacement, c.length, false};
    return c;
}

}  // namespace lmbcs
