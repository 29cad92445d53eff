#include "tests/support/damaged_item_bytes.h"

#include <gtest/gtest.h>

#include "platform/nls.h"
#include "platform/status.h"
#include "tests/support/cd_bytes.h"

namespace damagedbytes {

namespace {

constexpr uint16_t kTruncated = 0x0C62;  // a record or header past its value
constexpr uint16_t kBadLength = 0x0C64;  // a length shorter than its header

void Append(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Records back to back, each padded to even length.
Bytes Join(std::initializer_list<Bytes> records) {
    Bytes out;
    for (const Bytes& record : records) {
        Append(out, record);
        if (record.size() & 1) out.push_back(0);
    }
    return out;
}

// Two paragraphs of definition 1: six sound records.
Bytes SoundRecords() {
    return Join({cdbytes::PabDefinition(1), cdbytes::PabReference(1), TextRecord(Lmbcs("First paragraph")),
                 cdbytes::Paragraph(), cdbytes::PabReference(1), TextRecord(Lmbcs("Second paragraph"))});
}
// A text record's word header claiming length, its font id, then text.
Bytes TextClaiming(uint16_t length, const Bytes& text) {
    Bytes out;
    cdbytes::PutWord(out, 0xFF85);
    cdbytes::PutWord(out, length);
    cdbytes::PutDword(out, 0x0A000001);
    Append(out, text);
    return out;
}

DamagedItem Partial(const char* name, const Bytes& damage, uint16_t status) {
    DamagedItem item{name, SoundRecords(), SoundRecords(), Bytes(), 6, true, status,
                     {"First paragraph", "Second paragraph"}, 2};
    Append(item.value, damage);
    return item;
}

// The sound records, then a third paragraph: a new paragraph record, the
// records given (the short record among them) and a sound text. All load.
DamagedItem Short(const char* name, const Bytes& shortRecord, std::initializer_list<Bytes> between) {
    Bytes value = SoundRecords();
    Append(value, cdbytes::Paragraph());
    for (const Bytes& record : between) Append(value, Join({record}));
    Append(value, TextRecord(Lmbcs("After the short record")));
    const int texts = shortRecord[0] == 0x85 ? 4 : 3;
    return DamagedItem{name,  value, Bytes(), shortRecord, 6 + 2 + between.size(), false, 0,
                       {"First paragraph", "Second paragraph", "After the short record"}, texts};
}

}  // namespace

Bytes Lmbcs(const std::string& utf8) {
    NLS_PINFO set = nullptr;
    if (NLS_load_charset(NLS_CS_UTF8, &set) != NOERROR) {
        ADD_FAILURE() << "no UTF-8 converter";
        return Bytes();
    }
    Bytes out(utf8.size() * 3 + 8);
    WORD size = static_cast<WORD>(out.size());
    const STATUS status = NLS_translate(reinterpret_cast<const BYTE*>(utf8.data()), static_cast<WORD>(utf8.size()),
                                        out.data(), &size, NLS_TARGETISLMBCS, set);
    NLS_unload_charset(set);
    if (status != NOERROR) {
        ADD_FAILURE() << "NLS_translate refused " << utf8 << ": " << status;
        return Bytes();
    }
    out.resize(size);
    return out;
}

Bytes TextRecord(const Bytes& text, uint32_t font) {
    Bytes out;
    cdbytes::PutWord(out, 0xFF85);
    cdbytes::PutWord(out, static_cast<uint16_t>(8 + text.size()));
    cdbytes::PutDword(out, font);
    Append(out, text);
    return out;
}

std::vector<DamagedItem> DamagedItems() {
    const Bytes lost = Lmbcs("Lost paragraph");
    std::vector<DamagedItem> items;

    // A zero-length word header, then more records of the value.
    Bytes zero{0x85, 0xFF, 0x00, 0x00};
    Append(zero, Join({cdbytes::Paragraph(), TextRecord(lost)}));
    items.push_back(Partial("zero-length header", zero, 0));

    // A text whose length word claims 400 bytes in a value of far fewer;
    // sound-looking records follow the bytes it does have.
    Bytes past = TextClaiming(400, lost);
    Append(past, Join({cdbytes::Paragraph(), TextRecord(Lmbcs("Lost too"))}));
    items.push_back(Partial("length past the value end", past, kTruncated));

    // The value ends three bytes into a text of fourteen.
    const Bytes cutText = Lmbcs("Cut paragraph!");
    items.push_back(Partial("value cut inside a text",
                            TextClaiming(static_cast<uint16_t>(8 + cutText.size()), Bytes(cutText.begin(),
                                                                                          cutText.begin() + 3)),
                            kTruncated));

    // The value ends inside a word header: its length word has one byte.
    items.push_back(Partial("value cut inside a header", Bytes{0x85, 0xFF, 0x10}, kTruncated));

    // A text whose length word says 2, less than its own 4-byte header;
    // sound-looking records follow.
    Bytes below{0x85, 0xFF, 0x02, 0x00};
    Append(below, Join({cdbytes::Paragraph(), TextRecord(lost)}));
    items.push_back(Partial("length shorter than its header", below, kBadLength));

    // A text of 6 bytes after the paragraph's reference: its font id cut in
    // half, no text.
    const Bytes shortText{0x85, 0xFF, 0x06, 0x00, 0x01, 0x00};
    items.push_back(Short("short text", shortText, {cdbytes::PabReference(1), shortText}));
    // The paragraph's reference in 2 bytes: no id.
    const Bytes shortReference{0x83, 0x02};
    items.push_back(Short("short paragraph reference", shortReference, {shortReference}));
    // A paragraph definition of 8 bytes before the reference: its id (2) and
    // the justify mode only.
    const Bytes shortDefinition{0x82, 0xFF, 0x08, 0x00, 0x02, 0x00, 0x00, 0x00};
    items.push_back(Short("short paragraph definition", shortDefinition,
                          {shortDefinition, cdbytes::PabReference(1)}));
    return items;
}

}  // namespace damagedbytes
