// Record conversion: the fixed structure through the platform's ODS calls,
// then the signature's special tail part by part, then the rest unchanged.
// Every part is checked against the bytes left in the record and in the
// result before it is read or written.
#include "core/record_codec.h"

#include <stdint.h>
#include <string.h>

#include "core/cd_records.h"
#include "core/little_endian.h"
#include "platform/ods.h"
#include "platform/status.h"

namespace codec {
namespace {

// How one record converts: its row, header form and fixed sizes.
struct Shape {
    const SignatureRow* row;
    BYTE form;
    WORD canonical;
    WORD native;
};

// False when the record passes through unchanged.
bool ShapeOf(const BYTE* record, DWORD length, WORD signature, bool fromNative, Shape* shape) {
    const SignatureRow* row = FindSignature(signature);
    if (!row || row->nativeSize == 0 || length < 2) return false;
    WORD first = WordAt(record);
    BYTE form = static_cast<BYTE>(ODSHeaderForm(first));
    if (row->headerForm == kHeaderOpen ? form == ODS_HEADER_WORD : form != row->headerForm)
        return false;
    WORD native = 0;
    WORD canonical = ODSRecordLength(row->odsType, first, &native);
    // A form whose native layout is not the table's size (a long header
    // pads an 18-byte structure to 20) is not one the signature has.
    if (canonical == 0 || native != row->nativeSize) return false;
    if (length < (fromNative ? native : canonical)) return false;
    *shape = {row, form, canonical, native};
    return true;
}

// Moves count structures of the type between the forms.
void MoveStructure(WORD type, const BYTE* in, BYTE* out, bool reading, WORD count = 1) {
    if (reading) {
        void* src = const_cast<BYTE*>(in);
        ODSReadMemory(&src, type, out, count);
    } else {
        void* dest = out;
        ODSWriteMemory(&dest, type, in, count);
    }
}

// The two sizes of a part (a structure without a header).
struct PartSizes {
    WORD canonical;
    WORD native;
};

PartSizes AskSizes(WORD type) {
    PartSizes sizes{0, 0};
    sizes.canonical = ODSRecordLength(type, 0, &sizes.native);
    return sizes;
}

// A layout never changes: the parts the tails use are asked once.
PartSizes SizesOf(WORD type) {
    switch (type) {
        case _WORD: {
            static const PartSizes sizes = AskSizes(_WORD);
            return sizes;
        }
        case _DWORD: {
            static const PartSizes sizes = AskSizes(_DWORD);
            return sizes;
        }
        default:
            return AskSizes(type);
    }
}

// Reads from the record and writes to the result, one part at a time.
struct Stream {
    const BYTE* in;
    DWORD inLeft;
    BYTE* out;
    DWORD outLeft;
    bool reading;  // canonical to native

    bool Part(WORD type) { return Parts(type, 1) == 1; }

    // Up to count parts of the type in a row, each taken only when the
    // record and the result hold it; how many were.
    WORD Parts(WORD type, WORD count) {
        const PartSizes sizes = SizesOf(type);
        const DWORD inSize = reading ? sizes.canonical : sizes.native;
        const DWORD outSize = reading ? sizes.native : sizes.canonical;
        if (sizes.canonical == 0 || inSize == 0 || outSize == 0) return 0;
        DWORD fit = inLeft / inSize;
        if (outLeft / outSize < fit) fit = outLeft / outSize;
        const WORD moved = static_cast<WORD>(fit < count ? fit : count);
        if (!moved) return 0;
        MoveStructure(type, in, out, reading, moved);
        Advance(inSize * moved, outSize * moved);
        return moved;
    }

    bool Copy(DWORD size) {
        if (size > inLeft || size > outLeft) return false;
        memcpy(out, in, size);
        Advance(size, size);
        return true;
    }

    void Advance(DWORD inSize, DWORD outSize) {
        in += inSize;
        inLeft -= inSize;
        out += outSize;
        outLeft -= outSize;
    }
};

void PabDefinitionTail(Stream& s) {
    if (s.inLeft < 6 * 2) return;
    if (s.Parts(_WORD, 6) == 6) s.Parts(_DWORD, 2);
}

// Runs and data lengths come from the record: each part is taken only when
// the record holds it.
void LinkDataTail(Stream& s, const BYTE* nativeFixed) {
    CDLINKDATA fixed;
    memcpy(&fixed, nativeFixed, sizeof fixed);
    if (!s.Copy(fixed.Run1Length) || !s.Copy(fixed.Run2Length)) return;
    switch (fixed.Kind) {
        case 1:
        case 5:
            s.Copy(fixed.DataLength);
            break;
        case 2:
            if (s.Part((fixed.Flags & LINKDATA_FLAG_NOTELINK) ? _NOTELINK : _WORD))
                s.Copy(fixed.DataLength);
            break;
        case 3:
            if (s.Part(_TIMEDATE)) s.Copy(fixed.DataLength);
            break;
        default:
            break;
    }
}

STATUS PassThrough(const BYTE* record, DWORD length, BYTE* result, DWORD resultSize) {
    if (length > resultSize) return ERR_CD_TOO_LONG;
    memcpy(result, record, length);
    return NOERROR;
}

// A long-header record of a known signature that is written unchanged must
// already carry its length where the canonical header has it: one with its
// native header (the length two bytes further on, as when it is shorter
// than its native fixed part) would re-read with another length.
bool PassesAsCanonical(const BYTE* record, DWORD length, WORD signature) {
    if (length < 2 || !FindSignature(signature) || ODSHeaderForm(WordAt(record)) != ODS_HEADER_LONG) return true;
    return length >= 6 && DwordAt(record + 2) == length;
}

// How a record converts: *shape and *newLength, or *passes when it is copied
// unchanged; a status for one that cannot be converted.
STATUS Plan(const BYTE* in, DWORD length, WORD signature, bool reading, Shape* shape, bool* passes,
            DWORD* newLength) {
    if (length > kMaxRecordLength) return ERR_CD_TOO_LONG;
    *passes = !ShapeOf(in, length, signature, !reading, shape);
    *newLength = length;
    if (*passes) return reading || PassesAsCanonical(in, length, signature) ? NOERROR : ERR_CD_BAD_LENGTH;
    WORD inFixed = reading ? shape->canonical : shape->native;
    WORD outFixed = reading ? shape->native : shape->canonical;
    *newLength = length - inFixed + outFixed;
    // A new length must fit the length byte (0xFF would read as a word
    // header); a record whose size stays keeps its header as it is.
    if (shape->form == ODS_HEADER_BYTE && inFixed != outFixed && *newLength > 0xFE) return ERR_CD_TOO_LONG;
    return NOERROR;
}

STATUS Convert(const char* record, WORD signature, DWORD* length, char* result,
               DWORD resultSize, bool reading) {
    if (!length || !record || !result) return ERR_BAD_PARAMETER;
    if (*length > kMaxRecordLength) return ERR_CD_TOO_LONG;
    const BYTE* in = reinterpret_cast<const BYTE*>(record);
    BYTE* out = reinterpret_cast<BYTE*>(result);
    // Parts are moved in place order: a result over the record would be
    // written before it is read.
    uintptr_t inStart = reinterpret_cast<uintptr_t>(in);
    uintptr_t outStart = reinterpret_cast<uintptr_t>(out);
    if (inStart < outStart + resultSize && outStart < inStart + *length) return ERR_BAD_PARAMETER;
    Shape shape;
    bool passes = false;
    DWORD newLength = 0;
    STATUS status = Plan(in, *length, signature, reading, &shape, &passes, &newLength);
    if (status != NOERROR) return status;
    if (passes) return PassThrough(in, *length, out, resultSize);

    WORD inFixed = reading ? shape.canonical : shape.native;
    WORD outFixed = reading ? shape.native : shape.canonical;
    if (newLength > resultSize) return ERR_CD_TOO_LONG;

    MoveStructure(shape.row->odsType, in, out, reading);
    Stream s{in + inFixed, *length - inFixed, out + outFixed, resultSize - outFixed, reading};
    switch (shape.row->tail) {
        case Tail::PabDefinition: PabDefinitionTail(s); break;
        case Tail::Word: s.Part(_WORD); break;
        case Tail::LinkData: LinkDataTail(s, reading ? out : in); break;
        case Tail::None: break;
    }
    s.Copy(s.inLeft);

    if (inFixed != outFixed) {
        // The length field of the header form this record has.
        if (shape.form == ODS_HEADER_BYTE)
            out[1] = static_cast<BYTE>(newLength);
        else if (shape.form == ODS_HEADER_WORD)
            PutWord(out + 2, static_cast<WORD>(newLength));
        else
            PutDword(out + (reading ? 4 : 2), newLength);
        *length = newLength;
    }
    return NOERROR;
}

}  // namespace

WORD CanonicalLength(WORD signature, WORD recordLength) {
    // Signatures without a native size still have a known canonical size.
    const SignatureRow* row = FindSignature(signature);
    if (!row) return recordLength;
    WORD length = ODSLength(row->odsType);
    return length ? length : recordLength;
}

WORD NonCanonicalLength(WORD signature, WORD recordLength) {
    const SignatureRow* row = FindSignature(signature);
    return row && row->nativeSize ? row->nativeSize : recordLength;
}

STATUS ConvertFromCanonicalData(const char* record, WORD signature, DWORD* length, char* result,
                                DWORD resultSize) {
    return Convert(record, signature, length, result, resultSize, true);
}

STATUS ConvertToCanonicalData(const char* record, WORD signature, DWORD* length, char* result,
                              DWORD resultSize) {
    return Convert(record, signature, length, result, resultSize, false);
}

STATUS CanonicalRecordLength(const char* record, WORD signature, DWORD* length) {
    if (!length || !record) return ERR_BAD_PARAMETER;
    Shape shape;
    bool passes = false;
    DWORD newLength = 0;
    STATUS status = Plan(reinterpret_cast<const BYTE*>(record), *length, signature, false, &shape, &passes,
                         &newLength);
    if (status == NOERROR) *length = newLength;
    return status;
}

}  // namespace codec
