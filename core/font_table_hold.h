// Holding an item's font table: while an item holds it, the faces
// AddToFontTable adds are kept in the item and its note's $Fonts is written
// once, when the last hold ends, so that an import naming many faces writes
// the table once rather than once per face. A merge or a connect of the
// item writes what it holds first; the item must not let its note go while
// it holds faces unwritten (a disconnect drops them).
#ifndef CORE_FONT_TABLE_HOLD_H
#define CORE_FONT_TABLE_HOLD_H

#include "platform/types.h"

class TarvoRTItem;

// False (nothing held) without memory for the item's copy of the table.
bool HoldFontTable(TarvoRTItem* item);
// Ends a hold; the status of the write it makes (0 when none). Whatever
// the outcome, the item's faces are then those stored.
STATUS ReleaseFontTable(TarvoRTItem* item);

// A hold for the life of a scope, or until Release.
class HeldFontTable {
public:
    explicit HeldFontTable(TarvoRTItem* item) : item_(item && HoldFontTable(item) ? item : nullptr) {}
    ~HeldFontTable() { Release(); }
    HeldFontTable(const HeldFontTable&) = delete;
    HeldFontTable& operator=(const HeldFontTable&) = delete;
    STATUS Release() {
        TarvoRTItem* item = item_;
        item_ = nullptr;
        return item ? ReleaseFontTable(item) : NOERROR;
    }

private:
    TarvoRTItem* item_;
};

#endif
