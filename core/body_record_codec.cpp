#include "core/body_record_codec.h"

#include <string.h>

#include "core/record_codec.h"

static_assert(codec::kMaxRecordLength == 64382, "identity limit follows the codec");

namespace {

enum : BYTE { kByteForm = 1, kWordForm = 2, kLongForm = 3, kReading = 4 };

BYTE FormOf(const BYTE* record) {
    BYTE high = record[1];
    return high == 0xFF ? kWordForm : high == 0x00 ? kLongForm : kByteForm;
}

// A record of the signature in that form, long enough for any fixed part,
// filled with a pattern that shows every moved or dropped byte.
DWORD MakeProbe(BYTE* probe, WORD signature, BYTE form, bool reading) {
    DWORD length = form == kByteForm ? 254 : 1024;
    for (DWORD i = 0; i < length; ++i) probe[i] = static_cast<BYTE>(i * 7 + 1);
    // The probe has the header form asked about, whatever form the
    // signature's own records have.
    probe[0] = static_cast<BYTE>(signature);
    if (form == kByteForm) {
        probe[1] = static_cast<BYTE>(length);
    } else if (form == kWordForm) {
        probe[1] = 0xFF;
        probe[2] = static_cast<BYTE>(length);
        probe[3] = static_cast<BYTE>(length >> 8);
    } else {
        probe[1] = 0x00;
        // The native long header keeps its length after two bytes of padding.
        DWORD at = reading ? 2 : 4;
        if (!reading) probe[2] = probe[3] = 0;
        for (int i = 0; i < 4; ++i) probe[at + i] = static_cast<BYTE>(length >> (8 * i));
    }
    return length;
}

// The bytes of a record's header: a conversion may read them, so moves
// learned for one header hold only for records with the same.
BYTE HeaderSize(BYTE form, bool reading) {
    return form == kByteForm ? 2 : form == kWordForm ? 4 : reading ? 6 : 8;
}

STATUS CodecConvert(const BYTE* record, WORD signature, DWORD* length, BYTE* result, DWORD resultSize,
                    bool reading) {
    const char* in = reinterpret_cast<const char*>(record);
    char* out = reinterpret_cast<char*>(result);
    return reading ? codec::ConvertFromCanonicalData(in, signature, length, out, resultSize)
                   : codec::ConvertToCanonicalData(in, signature, length, out, resultSize);
}

}  // namespace

record_conversion::record_conversion() {
    memset(entries_, 0, sizeof entries_);
    for (Moves& moves : moves_) moves.state = kUnknown;
}

BYTE record_conversion::StateOf(const BYTE* record, WORD signature, DWORD length, bool reading) {
    if (length < 2) return kConvert;
    const BYTE form = FormOf(record);
    const BYTE key = static_cast<BYTE>(form | (reading ? kReading : 0));
    Entry& entry = entries_[(signature ^ (signature >> 8) ^ (key << 5)) % kEntries];
    if (entry.state != kUnknown && entry.signature == signature && entry.form == key) return entry.state;
    entry = Entry{signature, key, Probe(signature, form, reading)};
    return entry.state;
}

// Kept out of StateOf, which every record passes: a kind is probed once.
__attribute__((noinline)) BYTE record_conversion::Probe(WORD signature, BYTE form, bool reading) {
    const codec::SignatureRow* row = codec::FindSignature(signature);
    // Tails are read from the record's own fields: always converted.
    if (row && row->tail != codec::Tail::None) return kConvert;
    BYTE probe[1024];
    BYTE result[1100];
    DWORD probeLength = MakeProbe(probe, signature, form, reading);
    DWORD resultLength = probeLength;
    STATUS status = CodecConvert(probe, signature, &resultLength, result, sizeof result, reading);
    return status == 0 && resultLength == probeLength && memcmp(probe, result, probeLength) == 0 ? kIdentity
                                                                                                  : kConvert;
}

STATUS record_conversion::Convert(const BYTE* record, WORD signature, DWORD* length, BYTE* result,
                                  DWORD resultSize, bool reading) {
    if (length && result && record && *length <= kIdentityLimit) {
        const BYTE state = StateOf(record, signature, *length, reading);
        if (state == kIdentity && *length <= resultSize) {
            memcpy(result, record, *length);
            return 0;
        }
        if (state == kConvert && Moved(record, signature, length, result, resultSize, reading)) return 0;
    }
    return CodecConvert(record, signature, length, result, resultSize, reading);
}

const record_conversion::Moves* record_conversion::MovesOf(const BYTE* record, WORD signature, DWORD length,
                                                           bool reading) {
    if (length < 2 || length > kMovedLimit) return nullptr;
    const BYTE form = FormOf(record);
    const BYTE headerSize = HeaderSize(form, reading);
    if (length < headerSize) return nullptr;
    const BYTE key = static_cast<BYTE>(form | (reading ? kReading : 0));
    Moves& moves = moves_[(signature * 31u + length * 7u + key) % kMoves];
    if (moves.state == kUnknown || moves.signature != signature || moves.key != key || moves.length != length ||
        memcmp(moves.header, record, headerSize) != 0) {
        // Seen once: converted by the codec. Only a second record of the
        // same kind, length and header pays for the probes.
        moves.signature = signature;
        moves.key = key;
        moves.length = static_cast<WORD>(length);
        moves.headerSize = headerSize;
        memcpy(moves.header, record, headerSize);
        moves.state = kSeenOnce;
        return nullptr;
    }
    if (moves.state == kSeenOnce) moves.state = Learn(moves, record, reading) ? kMapped : kConvert;
    return moves.state == kMapped ? &moves : nullptr;
}

// Probes of the record's length and header, each other byte naming its
// place (A) or its place in another way (B): an output byte the two agree
// on is a constant, one they differ on must be the input byte of that place,
// else the record does not convert by moves. A third probe checks the moves
// against the codec.
bool record_conversion::Learn(Moves& moves, const BYTE* record, bool reading) {
    const codec::SignatureRow* row = codec::FindSignature(moves.signature);
    // The link data tail is laid out by the record's own fields.
    if (row && row->tail == codec::Tail::LinkData) return false;
    const DWORD length = moves.length;
    const DWORD header = moves.headerSize;
    BYTE probes[3][kMovedLimit];
    BYTE results[3][1024];
    DWORD lengths[3];
    for (int p = 0; p < 3; ++p) {
        memcpy(probes[p], record, header);
        for (DWORD i = header; i < length; ++i)
            probes[p][i] = static_cast<BYTE>(p == 0 ? i : p == 1 ? i ^ 0xA5 : i * 7 + 1);
        lengths[p] = length;
        if (CodecConvert(probes[p], moves.signature, &lengths[p], results[p], sizeof results[p], reading) != 0)
            return false;
    }
    if (lengths[1] != lengths[0] || lengths[2] != lengths[0]) return false;
    const DWORD newLength = lengths[0];
    moves.newLength = static_cast<WORD>(newLength);
    moves.segments = 0;
    DWORD constants = 0;
    for (DWORD j = 0; j < newLength;) {
        const BYTE a = results[0][j];
        const bool constant = a == results[1][j];
        if (!constant && (a < header || a >= length || results[1][j] != static_cast<BYTE>(a ^ 0xA5))) return false;
        // The run of bytes taken the same way.
        DWORD end = j + 1;
        while (end < newLength) {
            const BYTE next = results[0][end];
            if (constant ? next != results[1][end]
                         : (next != static_cast<BYTE>(a + (end - j)) || a + (end - j) >= length ||
                            results[1][end] != static_cast<BYTE>(next ^ 0xA5)))
                break;
            ++end;
        }
        if (moves.segments == kSegments || (constant && constants + (end - j) > kConstants)) return false;
        Segment& segment = moves.segment[moves.segments++];
        segment.to = static_cast<WORD>(j);
        segment.size = static_cast<WORD>(end - j);
        if (constant) {
            segment.from = kFromConstants;
            memcpy(moves.constants + constants, results[0] + j, end - j);
            constants += end - j;
        } else {
            segment.from = a;
        }
        j = end;
    }
    BYTE replayed[1024];
    Replay(moves, probes[2], replayed);
    return memcmp(replayed, results[2], newLength) == 0;
}

void record_conversion::Replay(const Moves& moves, const BYTE* record, BYTE* result) {
    const BYTE* constants = moves.constants;
    for (unsigned s = 0; s < moves.segments; ++s) {
        const Segment& segment = moves.segment[s];
        if (segment.from == kFromConstants) {
            memcpy(result + segment.to, constants, segment.size);
            constants += segment.size;
        } else {
            memcpy(result + segment.to, record + segment.from, segment.size);
        }
    }
}

bool record_conversion::Moved(const BYTE* record, WORD signature, DWORD* length, BYTE* result, DWORD resultSize,
                              bool reading) {
    const Moves* moves = MovesOf(record, signature, *length, reading);
    if (!moves || moves->newLength > resultSize) return false;
    // A result over the record is the codec's to refuse.
    const uintptr_t in = reinterpret_cast<uintptr_t>(record);
    const uintptr_t out = reinterpret_cast<uintptr_t>(result);
    if (in < out + resultSize && out < in + *length) return false;
    Replay(*moves, record, result);
    *length = moves->newLength;
    return true;
}
