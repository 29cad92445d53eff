// Record conversion for whole lists: most records of an item (text runs,
// paragraph marks and references) have the same canonical and native form,
// so each kind is tried once with a probe and then copied as it is. A kind
// that does change (a paragraph definition) moves the same bytes to the
// same places in every record of one length and header: once such a record
// comes again, probes show where each byte goes, and the moves are replayed
// instead of asking the platform to convert each structure again.
#ifndef CORE_BODY_RECORD_CODEC_H
#define CORE_BODY_RECORD_CODEC_H

#include "platform/types.h"

class record_conversion {
public:
    record_conversion();

    // True when the record converts to itself (either direction).
    bool Identity(const BYTE* record, WORD signature, DWORD length, bool reading) {
        return record && length <= kIdentityLimit && StateOf(record, signature, length, reading) == kIdentity;
    }
    // As codec::ConvertFromCanonicalData / ConvertToCanonicalData.
    STATUS FromCanonical(const BYTE* record, WORD signature, DWORD* length, BYTE* result, DWORD resultSize) {
        return Convert(record, signature, length, result, resultSize, true);
    }
    STATUS ToCanonical(const BYTE* record, WORD signature, DWORD* length, BYTE* result, DWORD resultSize) {
        return Convert(record, signature, length, result, resultSize, false);
    }

private:
    enum : BYTE { kUnknown = 0, kIdentity = 1, kConvert = 2, kSeenOnce = 3, kMapped = 4 };
    struct Entry {
        WORD signature;
        BYTE form;  // header form, and 4 when reading
        BYTE state;
    };
    static constexpr unsigned kEntries = 256;
    static constexpr DWORD kIdentityLimit = 64382;  // longer records are the codec's to refuse

    // The moves of a record that converts by moving bytes: segments of the
    // output, each taken from the record or from the constants.
    static constexpr unsigned kMoves = 32;
    static constexpr DWORD kMovedLimit = 255;  // probe bytes name their place
    static constexpr unsigned kSegments = 12;
    static constexpr unsigned kConstants = 24;
    static constexpr WORD kFromConstants = 0xFFFF;
    struct Segment {
        WORD to;
        WORD size;
        WORD from;  // offset in the record, or kFromConstants
    };
    struct Moves {
        WORD signature;
        BYTE key;    // as Entry::form
        BYTE state;  // kUnknown, kSeenOnce, kMapped or kConvert
        WORD length;
        WORD newLength;
        BYTE header[8];  // the record's header bytes: the conversion may read them
        BYTE headerSize;
        BYTE segments;
        Segment segment[kSegments];
        BYTE constants[kConstants];
    };

    BYTE StateOf(const BYTE* record, WORD signature, DWORD length, bool reading);
    BYTE Probe(WORD signature, BYTE form, bool reading);
    // The moves of a record StateOf gave kConvert; null when it converts
    // otherwise, or until its length and header came twice.
    const Moves* MovesOf(const BYTE* record, WORD signature, DWORD length, bool reading);
    bool Learn(Moves& moves, const BYTE* record, bool reading);
    static void Replay(const Moves& moves, const BYTE* record, BYTE* result);
    STATUS Convert(const BYTE* record, WORD signature, DWORD* length, BYTE* result, DWORD resultSize, bool reading);
    bool Moved(const BYTE* record, WORD signature, DWORD* length, BYTE* result, DWORD resultSize, bool reading);
    Entry entries_[kEntries];
    Moves moves_[kMoves];
};

#endif
