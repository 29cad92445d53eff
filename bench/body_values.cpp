/*
 * Builds rich text records byte by byte for the benchmarks and turns their clock readings into
 * figures. Multi-byte fields go through PutWord, low byte first, so the bytes do not depend on the
 * host's byte order. MakeBodyValues chooses each record from its index alone, pads it to even and
 * packs it whole into the current value. Nothing is random and no state is kept between calls, so
 * equal arguments give equal bytes.
 */
#include "bench/body_values.h"

#include "render/link_icons.h"

using bench::PutWord;

namespace {

const size_t kValueLimit = 49022;

Bytes EmptyText() {
    Bytes record;
    PutWord(record, 0xFF85);
    PutWord(record, 8);
    record.insert(record.end(), {1, 0, 0, 10});
    return record;
}

}  // namespace

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Takes its own copy, so sorting leaves the caller's order alone. An even count averages the
// middle two: 1, 2, 3, 10 gives 2.5. The list must hold at least one figure.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

namespace bench {

void PutWord(Bytes& out, unsigned value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void PutDword(Bytes& out, unsigned long value) {
    PutWord(out, static_cast<unsigned>(value & 0xFFFF));
    PutWord(out, static_cast<unsigned>(value >> 16));
}

Bytes LinkIconPicture() {
    const link_icon* icon = LinkIcon(LINK_ICON_NOTE);
    Bytes record;
    PutWord(record, 0x0099);  // GRAPHIC: 16 x 16, version 1
    PutDword(record, 30);
    PutWord(record, 16);
    PutWord(record, 16);
    // Ten bytes are written so far; 14 zeros bring the version byte to offset 24, and five more
    // complete the 30 bytes declared above.
    record.resize(record.size() + 14, 0);
    record.push_back(1);
    record.resize(record.size() + 5, 0);
    PutWord(record, 0x007D);  // IMAGEHEADER: GIF, one segment
    PutDword(record, 28);
    PutWord(record, 1);
    PutWord(record, 16);
    PutWord(record, 16);
    PutDword(record, icon->size);
    PutDword(record, 1);
    PutDword(record, 0);
    PutDword(record, 0);
    // Rounds up to even: 101 becomes 102, 100 stays 100. The segment records both the padded and
    // the true size, and its length covers the padding.
    const unsigned padded = (icon->size + 1u) & ~1u;
    PutWord(record, 0x007C);  // IMAGESEGMENT
    PutDword(record, 10 + padded);
    PutWord(record, icon->size);
    PutWord(record, padded);
    record.insert(record.end(), icon->bytes, icon->bytes + icon->size);
    record.resize(record.size() + (padded - icon->size), 0);
    return record;
}

Bytes TextRecord(const std::string& text) {
    Bytes out;
    PutWord(out, 0xFF85);
    // The length leaves out the pad byte: three characters give length 11 in 12 stored bytes.
    PutWord(out, static_cast<unsigned>(8 + text.size()));
    PutWord(out, 0x0001);
    PutWord(out, 0x0A00);
    out.insert(out.end(), text.begin(), text.end());
    if (out.size() % 2) out.push_back(0);
    return out;
}

}  // namespace bench

std::vector<Bytes> MakeBodyValues(int records, bool endInText) {
    // Starting with one empty value keeps values.back() valid; zero records return that single
    // empty value.
    std::vector<Bytes> values(1);
    for (int i = 0; i < records; ++i) {
        Bytes record;
        switch (i % 8) {
            case 0:
                // 400 is a multiple of 8, so each definition falls in this case. Numbers run from
                // 1 to 50 and wrap: record 800 defines 3, record 20,000 defines 1 again.
                if (i % 400 == 0) {
                    PutWord(record, 0xFF82);
                    PutWord(record, 70);
                    PutWord(record, 1 + i / 400 % 50);
                    record.resize(70, 0);
                } else {
                    // With endInText the reference follows the latest definition, so record 808
                    // refers to 3; otherwise it is always 1.
                    record = {0x83, 4, static_cast<unsigned char>(endInText ? 1 + i / 400 % 50 : 1), 0};
                }
                break;
            case 7:
                record = {0x81, 2};
                break;
            default: {
                // Text lengths range from 5 to 45 characters; record 1 gets 12.
                size_t text = 5 + (i * 7) % 41;
                PutWord(record, 0xFF85);
                PutWord(record, static_cast<unsigned>(8 + text));
                record.insert(record.end(), {1, 0, 0, 10});
                for (size_t c = 0; c < text; ++c) record.push_back(static_cast<unsigned char>('a' + c % 26));
                break;
            }
        }
        // A second byte of 0xFF marks a record with a word length, which stays. Of 50,000 records
        // the last has index 49,999, a break, and becomes the empty text.
        if (endInText && i == records - 1 && record[1] != 0xFF) record = EmptyText();
        if (record.size() & 1) record.push_back(0);
        // A record is never split: one that would pass the limit opens a new value.
        if (values.back().size() + record.size() > kValueLimit) values.emplace_back();
        values.back().insert(values.back().end(), record.begin(), record.end());
    }
    return values;
}
