// Conversion between canonical and native structures, driven by the field
// lists: one walk yields the offsets of every field in both forms.
#include "platform/ods.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "platform/ods_fields.h"

namespace {

using ods::Field;
using ods::Kind;

// One type as the walk sees it: either a field list or plain words.
struct TypeView {
    const Field* fields = nullptr;
    BYTE fieldCount = 0;
    WORD wordsNativeSize = 0;  // for plain-word types
    BYTE header = ODS_HEADER_NONE;
    bool known = false;
    size_t slot = 0;  // the type's place among all types
};

// Position of the walk in both forms. canonical grows only by bytes moved, native also by padding,
// and align keeps the largest alignment met so that Walk can round the native size at the end.
struct Cursor {
    DWORD canonical = 0;
    DWORD native = 0;
    DWORD align = 1;
};

// Rounds up to a multiple of align, which must not be zero: 5 with align 4 gives (5 + 3) / 4 * 4 =
// 8, and 8 stays 8.
DWORD AlignUp(DWORD value, DWORD align) { return (value + align - 1) / align * align; }

// Binary search, so the rows must be sorted by ascending number; a row out of order could become
// impossible to find.
template <class T>
const T* FindByNumber(const T* first, size_t count, WORD number) {
    const T* last = first + count;
    const T* it = std::lower_bound(first, last, number,
                                   [](const T& row, WORD n) { return row.number < n; });
    return it != last && it->number == number ? it : nullptr;
}

// Searches the field-list types first, then the plain-word types. A number in neither table gives
// a view with known false, which callers must test before using the rest.
TypeView Lookup(WORD number) {
    TypeView view;
    if (const ods::Type* type = FindByNumber(ods::kTypes, ods::kTypeCount, number)) {
        view.fields = type->fields;
        view.fieldCount = type->fieldCount;
        view.header = type->header;
        view.known = true;
        view.slot = static_cast<size_t>(type - ods::kTypes);
    } else if (const ods::WordType* words =
                   FindByNumber(ods::kWordTypes, ods::kWordTypeCount, number)) {
        view.wordsNativeSize = words->nativeSize;
        view.header = words->header;
        view.known = true;
        // Word types are numbered after all field-list types, so no two types share a place in the
        // layout cache.
        view.slot = ods::kTypeCount + static_cast<size_t>(words - ods::kWordTypes);
    }
    return view;
}

DWORD FieldsAlign(const Field* fields, BYTE count);

// Native alignment of one field. Eight-byte floats align to 4, as on i386, and a header's
// alignment depends on its form because only the long form holds a 32-bit length.
DWORD FieldAlign(const Field& field, BYTE form) {
    switch (field.kind) {
        case Kind::U8: return 1;
        case Kind::U16: return 2;
        case Kind::U32:
        case Kind::F64: return 4;
        case Kind::Header:
            return form == ODS_HEADER_LONG ? 4 : form == ODS_HEADER_WORD ? 2 : 1;
        case Kind::WordsTo: return 2;
        case Kind::Sub: return FieldsAlign(ods::kSubs[field.sub].fields, ods::kSubs[field.sub].fieldCount);
    }
    return 1;
}

// Alignment of a nested structure is that of its strictest field. It calls FieldAlign, which calls
// back here for a Sub, so the sub tables must not contain themselves.
DWORD FieldsAlign(const Field* fields, BYTE count) {
    DWORD align = 1;
    for (BYTE i = 0; i < count; ++i) align = std::max(align, FieldAlign(fields[i], ODS_HEADER_NONE));
    return align;
}

// Walks the fields, calling visit(canonical offset, native offset, size) for
// every run of bytes that moves between the forms. False when the header
// form cannot hold the fields (words that would end before the header).
template <class Visit>
bool WalkFields(const Field* fields, BYTE count, BYTE form, Cursor& cur, Visit& visit) {
    for (BYTE i = 0; i < count; ++i) {
        const Field& field = fields[i];
        DWORD align = FieldAlign(field, form);
        cur.align = std::max(cur.align, align);
        switch (field.kind) {
            case Kind::U8:
            case Kind::U16:
            case Kind::U32:
            case Kind::F64: {
                DWORD size = field.kind == Kind::U8 ? 1 : field.kind == Kind::U16 ? 2
                             : field.kind == Kind::U32 ? 4 : 8;
                for (WORD n = 0; n < field.count; ++n) {
                    // Padding goes into the native side only. A U8 followed by a U32 puts the
                    // latter at canonical 1 and native 4, leaving the cursor at 5 and 8. Elements
                    // of an array pass through here one at a time.
                    cur.native = AlignUp(cur.native, align);
                    visit(cur.canonical, cur.native, size);
                    cur.canonical += size;
                    cur.native += size;
                }
                break;
            }
            case Kind::Header:
                if (form == ODS_HEADER_BYTE) {
                    visit(cur.canonical, cur.native, 2);
                    cur.canonical += 2;
                    cur.native += 2;
                } else if (form == ODS_HEADER_WORD) {
                    cur.native = AlignUp(cur.native, 2);
                    visit(cur.canonical, cur.native, 4);
                    cur.canonical += 4;
                    cur.native += 4;
                } else if (form == ODS_HEADER_LONG) {
                    // The 16-bit signature is followed by two padding bytes in native form, so the
                    // 32-bit length moves from canonical offset 2 to native offset 4. That is why
                    // this form takes 6 bytes against 8.
                    cur.native = AlignUp(cur.native, 4);
                    visit(cur.canonical, cur.native, 2);
                    visit(cur.canonical + 2, cur.native + 4, 4);
                    cur.canonical += 6;
                    cur.native += 8;
                } else {
                    return false;
                }
                break;
            // Here count is not a repeat count but the native offset at which the words end. With
            // count 12, a byte header leaves 10 bytes of words and a canonical total of 12; a long
            // header leaves 4 bytes and a total of 10.
            case Kind::WordsTo: {
                cur.native = AlignUp(cur.native, 2);
                // Must come before the subtraction, which is unsigned and would wrap to a huge
                // size.
                if (cur.native > field.count) return false;
                DWORD size = field.count - cur.native;
                if (size) visit(cur.canonical, cur.native, size);
                cur.canonical += size;
                cur.native += size;
                break;
            }
            case Kind::Sub: {
                const ods::Sub& sub = ods::kSubs[field.sub];
                for (WORD n = 0; n < field.count; ++n) {
                    cur.native = AlignUp(cur.native, align);
                    // The inner cursor continues from the outer offsets, so visit still receives
                    // offsets from the start of the whole structure. Its own align is dropped,
                    // because the sub's alignment was already merged into cur.align above.
                    Cursor inner;
                    inner.canonical = cur.canonical;
                    inner.native = cur.native;
                    DWORD start = cur.native;
                    if (!WalkFields(sub.fields, sub.fieldCount, form, inner, visit)) return false;
                    cur.canonical = inner.canonical;
                    // Each element is padded to its alignment, as in a C array: a U32 and a U8 use
                    // 5 canonical bytes but 8 native ones.
                    cur.native = start + AlignUp(inner.native - start, align);
                }
                break;
            }
        }
    }
    return true;
}

// Form that a type takes for data whose first word is signatureWord.
BYTE FormFor(const TypeView& view, WORD signatureWord, bool fromData) {
    // kHeaderAny is a flag beside the usual form. Without it the form is fixed and the data is not
    // consulted; with it, the form comes from the data, or from the remaining bits when there is
    // no data to look at.
    if (!(view.header & ods::kHeaderAny)) return view.header;
    if (!fromData) return view.header & ~ods::kHeaderAny;
    return static_cast<BYTE>(ODSHeaderForm(signatureWord));
}

// Runs the walk over a whole type from offset 0. The sizes are stored only on success, but visit
// may already have been called for earlier fields when it returns false.
template <class Visit>
bool Walk(const TypeView& view, BYTE form, DWORD* canonical, DWORD* native, Visit& visit) {
    Cursor cur;
    bool ok;
    if (view.fields) {
        ok = WalkFields(view.fields, view.fieldCount, form, cur, visit);
    } else {
        // A plain-word type is treated as a two-field list: its header, then words up to its
        // native size. One walk thus serves both kinds of type.
        const Field words[] = {{Kind::Header, 1, 0}, {Kind::WordsTo, view.wordsNativeSize, 0}};
        ok = WalkFields(words, 2, form, cur, visit);
    }
    if (!ok) return false;
    *canonical = cur.canonical;
    *native = AlignUp(cur.native, cur.align);
    return true;
}

struct NoVisit {
    void operator()(DWORD, DWORD, DWORD) const {}
};

bool Sizes(const TypeView& view, BYTE form, DWORD* canonical, DWORD* native) {
    NoVisit none;
    return Walk(view, form, canonical, native, none);
}

// Builds the little-endian word from bytes, so p needs no alignment: bytes 85 FF give 0xFF85.
WORD WordAt(const void* p) {
    const BYTE* b = static_cast<const BYTE*>(p);
    return static_cast<WORD>(b[0] | (b[1] << 8));
}

// A type's layout in one header form, worked out by the walk once: its two
// sizes and the runs of bytes that move between the forms, neighbours in
// both forms joined. Kept for the process; threads that make the same one
// at once keep the first.
struct Run {
    DWORD canonical;
    DWORD native;
    DWORD size;
};
struct Layout {
    bool ok = false;
    DWORD canonical = 0;
    DWORD native = 0;
    std::vector<Run> runs;
};
// One slot for each header form, ODS_HEADER_NONE to ODS_HEADER_LONG.
constexpr size_t kForms = 4;

std::atomic<const Layout*>* LayoutSlots() {
    // The trailing parentheses zero the array, so each slot starts as null, meaning not yet worked
    // out. The array is never freed, which keeps the layouts valid for any thread until the
    // process ends.
    static std::atomic<const Layout*>* const slots =
        new std::atomic<const Layout*>[(ods::kTypeCount + ods::kWordTypeCount) * kForms]();
    return slots;
}

// Null only when no memory is left for it: the caller walks the fields.
const Layout* LayoutOf(const TypeView& view, BYTE form) {
    // A larger form would index into the slots of the next type, as slot and form are combined
    // into one index: place 2 with form 3 is 2 * 4 + 3 = 11.
    if (form >= kForms) return nullptr;
    std::atomic<const Layout*>& slot = LayoutSlots()[view.slot * kForms + form];
    // The acquire pairs with the release in the exchange below, so a thread that sees the pointer
    // also sees the finished runs. A published layout is not changed again.
    const Layout* known = slot.load(std::memory_order_acquire);
    if (known) return known;
    Layout* made = new (std::nothrow) Layout;
    if (!made) return nullptr;
    try {
        auto collect = [made](DWORD c, DWORD n, DWORD size) {
            if (!made->runs.empty()) {
                Run& last = made->runs.back();
                // Joins only when both offsets continue the last run. Two U16 fields at 0 and 2
                // become one run of 4 bytes, while a U8 and a U32 stay apart because of the native
                // padding between them.
                if (last.canonical + last.size == c && last.native + last.size == n) {
                    last.size += size;
                    return;
                }
            }
            made->runs.push_back({c, n, size});
        };
        // A refused form is cached too, with ok false. Its sizes stay 0 and its runs may be
        // partial, so ok must be checked before the runs are used.
        made->ok = Walk(view, form, &made->canonical, &made->native, collect);
    } catch (const std::bad_alloc&) {
        delete made;
        return nullptr;
    }
    // On failure the exchange loads the winner's pointer into known, so this thread discards its
    // own copy and returns the one that others may already hold.
    if (!slot.compare_exchange_strong(known, made, std::memory_order_acq_rel)) {
        delete made;
        return known;
    }
    return made;
}

// Gives the same answer with or without the cache; running out of memory costs only a fresh walk.
bool LayoutSizes(const TypeView& view, BYTE form, DWORD* canonical, DWORD* native) {
    if (const Layout* layout = LayoutOf(view, form)) {
        *canonical = layout->canonical;
        *native = layout->native;
        return layout->ok;
    }
    return Sizes(view, form, canonical, native);
}

}  // namespace

PLATFORM_BEGIN

WORD ODSHeaderForm(WORD signatureWord) {
    // In a byte header the high byte is the length, so 0x0A85 is a byte form of length 10. Values
    // 0xFF and 0x00 are taken by the other two forms: 0xFF85 shows a word header and 0x0081 a long
    // one.
    BYTE high = static_cast<BYTE>(signatureWord >> 8);
    if (high == 0xFF) return ODS_HEADER_WORD;
    if (high == 0) return ODS_HEADER_LONG;
    return ODS_HEADER_BYTE;
}

WORD ODSLength(WORD type) {
    TypeView view = Lookup(type);
    DWORD canonical = 0, native = 0;
    if (!view.known || !LayoutSizes(view, FormFor(view, 0, false), &canonical, &native)) return 0;
    return static_cast<WORD>(canonical);
}

WORD ODSRecordLength(WORD type, WORD signatureWord, WORD* nativeLength) {
    if (nativeLength) *nativeLength = 0;
    TypeView view = Lookup(type);
    if (!view.known) return 0;
    BYTE form = FormFor(view, signatureWord, true);
    // A type with one fixed header form is refused when the word shows another, for instance a
    // word-form type given 0x0081. Headerless types and those that accept any form skip this test.
    if (view.header != ODS_HEADER_NONE && !(view.header & ods::kHeaderAny) &&
        form != ODSHeaderForm(signatureWord))
        return 0;
    DWORD canonical = 0, native = 0;
    if (!LayoutSizes(view, form, &canonical, &native)) return 0;
    if (nativeLength) *nativeLength = static_cast<WORD>(native);
    return static_cast<WORD>(canonical);
}

void ODSReadMemory(void** ppSrc, WORD type, void* pDest, WORD iterations) {
    if (!ppSrc || !*ppSrc || !pDest) return;
    TypeView view = Lookup(type);
    if (!view.known) return;
    const BYTE* src = static_cast<const BYTE*>(*ppSrc);
    BYTE* dest = static_cast<BYTE*>(pDest);
    for (WORD i = 0; i < iterations; ++i) {
        // Chosen afresh for each structure, since neighbouring records may show different forms
        // and so differ in length. The word is read only for types that accept any form.
        BYTE form = FormFor(view, view.header & ods::kHeaderAny ? WordAt(src) : 0, true);
        DWORD canonical = 0, native = 0;
        const Layout* layout = LayoutOf(view, form);
        if (layout) {
            // Stops at the first structure whose form can't hold its fields. *ppSrc then ends up
            // just past the structures already converted.
            if (!layout->ok) break;
            canonical = layout->canonical;
            native = layout->native;
            // The runs skip padding, so clearing first is what makes every padding byte zero.
            // pDest needs room for the full native size of each structure, trailing padding
            // included, and must not overlap the source.
            memset(dest, 0, native);
            for (const Run& run : layout->runs) memcpy(dest + run.native, src + run.canonical, run.size);
        } else {
            // Sizes runs before anything is written, so a refused form leaves the destination
            // untouched and the clearing knows its extent.
            if (!Sizes(view, form, &canonical, &native)) break;
            memset(dest, 0, native);
            auto move = [&](DWORD c, DWORD n, DWORD size) { memcpy(dest + n, src + c, size); };
            Walk(view, form, &canonical, &native, move);
        }
        src += canonical;
        dest += native;
    }
    *ppSrc = const_cast<BYTE*>(src);
}

void ODSWriteMemory(void** ppDest, WORD type, const void* pSrc, WORD iterations) {
    if (!ppDest || !*ppDest || !pSrc) return;
    TypeView view = Lookup(type);
    if (!view.known) return;
    const BYTE* src = static_cast<const BYTE*>(pSrc);
    BYTE* dest = static_cast<BYTE*>(*ppDest);
    for (WORD i = 0; i < iterations; ++i) {
        // The native bytes can be used here because the signature word stands at offset 0 in both
        // forms, whichever header is present.
        BYTE form = FormFor(view, view.header & ods::kHeaderAny ? WordAt(src) : 0, true);
        DWORD canonical = 0, native = 0;
        const Layout* layout = LayoutOf(view, form);
        if (layout) {
            if (!layout->ok) break;
            canonical = layout->canonical;
            native = layout->native;
            // The reverse of the read, with the same runs. Nothing needs clearing, since the runs
            // cover every canonical byte, and native padding is never copied out.
            for (const Run& run : layout->runs) memcpy(dest + run.canonical, src + run.native, run.size);
        } else {
            if (!Sizes(view, form, &canonical, &native)) break;
            auto move = [&](DWORD c, DWORD n, DWORD size) { memcpy(dest + c, src + n, size); };
            Walk(view, form, &canonical, &native, move);
        }
        src += native;
        dest += canonical;
    }
    *ppDest = dest;
}

PLATFORM_END
