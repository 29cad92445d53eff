// Matching, updating, comparing and writing out paragraph definitions.
#include "generation/paragraph_definitions.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/session.h"

namespace {

// Bits of one list kind in Flags and Flags2: all of set, none of clear.
struct ListKind {
    // Tested bitwise against the wanted and refused sets, so one set can name several kinds.
    unsigned long kind;
    WORD flagsSet;
    WORD flags2Set;
    WORD flagsClear;
    WORD flags2Clear;
};

// In each row the set and clear masks together cover 0x1400 in Flags and 0x3802 in Flags2, so a
// definition is of at most one kind. SQUARE_LIST, for instance, needs 0x1000 in Flags2 and forbids
// 0x2802. A new row has to keep this cover. The order matters too: WantList takes the first row
// that is wanted.
const ListKind kListKinds[] = {
    {BULLET, 0x0400, 0x0000, 0x1000, 0x3802},
    {NUMBERED_LIST, 0x1000, 0x0000, 0x0400, 0x3802},
    {CHECKED_LIST, 0x0400, 0x0002, 0x1000, 0x3800},
    {CIRCLE_LIST, 0x0400, 0x0800, 0x1000, 0x3002},
    {SQUARE_LIST, 0x0400, 0x1000, 0x1000, 0x2802},
    {UNCHECKED_LIST, 0x0400, 0x2000, 0x1000, 0x1802},
    {LOWER_ALPHA_LIST, 0x1000, 0x1802, 0x0400, 0x2000},
    {LOWER_ROMAN_LIST, 0x1000, 0x1002, 0x0400, 0x2800},
    {UPPER_ALPHA_LIST, 0x1000, 0x1800, 0x0400, 0x2002},
    {UPPER_ROMAN_LIST, 0x1000, 0x0802, 0x0400, 0x3000},
};

const WORD kListFlags = PABFLAG_BULLET | PABFLAG_NUMBERED;
// The numbered styles are combinations of these same bits, so they name a list style only together
// with a bit of kListFlags.
const WORD kListFlags2 = PABFLAG2_CHECK | PABFLAG2_CIRCLE | PABFLAG2_SQUARE | PABFLAG2_UNCHECK;

// Twips of a percent margin.
const DWORD kPercentTwipsScale = 12024;
// What a shift makes of an offset or percent that was 0.
const int kShiftedOffsetBase = 1440;
// Close to the offset base in percent form: 12 percent of 12024 is 1442 twips.
const int kShiftedPercentBase = 12;
// Shifts that a list change implies.
const int kImpliedListShift = 360;
// The percent twin of the quarter-inch shift of 360 twips: 3 percent of 12024 is 360 twips.
const int kImpliedListPercentShift = 3;

const double kTwipsPerInch = 1440.0;

// Flags 0x0400 with Flags2 0x0002 is a CHECKED_LIST but not a BULLET, because BULLET forbids the
// whole of 0x3802.
bool IsOfKind(const CDPABDEFINITION& pab, const ListKind& kind) {
    return (pab.Flags & kind.flagsSet) == kind.flagsSet && (pab.Flags2 & kind.flags2Set) == kind.flags2Set &&
           (pab.Flags & kind.flagsClear) == 0 && (pab.Flags2 & kind.flags2Clear) == 0;
}

bool IsAnyList(const CDPABDEFINITION& pab) { return (pab.Flags & kListFlags) != 0; }

// Of at least one of the kinds; LIST_TYPE counts as any list.
bool IsOfOneOf(const CDPABDEFINITION& pab, unsigned long kinds) {
    // This test also accepts bit patterns that fit no row of the table, such as a definition with
    // both the bullet and the numbered bit.
    if ((kinds & LIST_TYPE) && IsAnyList(pab)) return true;
    for (const ListKind& kind : kListKinds)
        if ((kinds & kind.kind) && IsOfKind(pab, kind)) return true;
    return false;
}

// Both words have to be cleared. WantList only ors bits in, so a style bit left in Flags2 would
// turn a later plain bullet into another kind.
void RemoveList(CDPABDEFINITION& pab) {
    pab.Flags = static_cast<WORD>(pab.Flags & ~kListFlags);
    pab.Flags2 = static_cast<WORD>(pab.Flags2 & ~kListFlags2);
}

// A stored tab count is not trusted past the slots there are.
int TabCount(const CDPABDEFINITION& pab) {
    const int slots = CD_MAXTABS;
    return pab.Tabs < slots ? pab.Tabs : slots;
}

// The fields keep 16 bits and wrap, as the record does; the sums are made
// wide so that no int overflows on the way.
WORD Wrap16(long long value) { return static_cast<WORD>(static_cast<unsigned long long>(value) & 0xFFFF); }
// Values past 32767 come out negative but keep their bits: 40000 is stored as -25536, and
// UnsignedInches reads it as 40000 again.
int16_t WrapSigned16(long long value) { return static_cast<int16_t>(Wrap16(value)); }

// The two definitions must use the same forms before values are compared. A value whose form bit
// is off is ignored, so two definitions with neither form match whatever their fields hold.
bool MarginFormsMatch(WORD candidateFlags2, WORD patternFlags2, WORD offsetBit, WORD percentBit, long long offsetA,
                      long long offsetB, long long percentA, long long percentB) {
    WORD both = offsetBit | percentBit;
    if ((candidateFlags2 & both) != (patternFlags2 & both)) return false;
    if ((candidateFlags2 & offsetBit) && offsetA != offsetB) return false;
    if ((candidateFlags2 & percentBit) && percentA != percentB) return false;
    return true;
}

// The state of one update: the working flag sets and the length needs.
class Updater {
public:
    // Target, source and mask are held by reference and changed by Run. The two Flags2 sets are
    // copies that the margin steps extend before Run applies them.
    Updater(_CDPABDEFEXT& t, _CDPABDEFEXT& s, int* m, WORD flags2Add, WORD flags2Remove, int implied)
        : t_(t), s_(s), m_(m), flags2Add_(flags2Add), flags2Remove_(flags2Remove), implied_(implied != 0) {}

    // The margin steps collect form bits in flags2Add_ and flags2Remove_, which reach the target
    // only at the remove and add steps further down. They also switch on mask entries for one
    // another: LeftMargin, FirstLineMargin and LeftForms must come before FirstLineForms, and
    // RightMargin before RightForms. An Updater serves one Run, because the collected sets and
    // extensionChanged_ are not reset.
    void Run(WORD flagsAdd, WORD flagsRemove, WORD flags3Add, WORD flags3Remove, unsigned long wanted,
             unsigned long refused, int shiftLeft, int shiftRight, int shiftLeftPercent, int shiftRightPercent,
             int extend) {
        CDPABDEFINITION& tp = t_.Pab;
        tp.Flags |= PABFLAG_TOUCHED;

        // ImplyListShifts switches these two entries on in the caller's own mask, so their values
        // are kept and put back near the end. Other entries that the steps switch on stay on.
        int saved15 = m_[PAB_MASK_SHIFT_LEFT];
        int saved17 = m_[PAB_MASK_SHIFT_LEFT_PERCENT];
        if (implied_) ImplyListShifts(wanted, refused, shiftLeft, shiftLeftPercent);

        LeftMargin(shiftLeft);
        RightMargin(shiftRight);
        FirstLineMargin(shiftLeft);
        LeftForms(shiftLeft, shiftLeftPercent);
        RightForms(shiftRight, shiftRightPercent);
        FirstLineForms(shiftLeft, shiftLeftPercent);
        // This may replace Flags and Flags2 as a whole, so it has to precede the list, remove and
        // add steps. Run after them, it would wipe out their bits.
        CopyValues();

        // Refused kinds go before wanted ones, so one update can swap a bullet for a numbered
        // list. LIST_TYPE clears the list bits whatever the kind; named kinds clear them only when
        // the target is of one of them.
        if (m_[PAB_MASK_LISTS_REFUSED] && ((refused & LIST_TYPE) || IsOfOneOf(tp, refused & LIST_KINDS_NAMED)))
            RemoveList(tp);
        // Removing comes before adding, so a bit that is in both sets ends up set.
        if (m_[PAB_MASK_REMOVE]) {
            tp.Flags = static_cast<WORD>(tp.Flags & ~flagsRemove);
            tp.Flags2 = static_cast<WORD>(tp.Flags2 & ~flags2Remove_);
            t_.Flags3 &= ~static_cast<DWORD>(flags3Remove);
        }
        if (m_[PAB_MASK_LISTS_WANTED]) WantList(wanted);

        bool needsFlags3 = false;
        if (extend) {
            tp.Flags2 |= PABFLAG2_MORE_FLAGS;
            t_.ExtensionMarker = PABEXT_FLAGS3_PRESENT;
            // A definition shorter than the full length has no stored Flags3, so the word gets a
            // defined starting value here. A full one keeps the flags it has.
            if (tp.Header.Length < PAB_LENGTH_FULL) t_.Flags3 = PABFLAG3_LAYER_USES_RM;
            needsFlags3 = true;
        }
        if (m_[PAB_MASK_ADD]) {
            tp.Flags |= flagsAdd;
            tp.Flags2 |= flags2Add_;
            // The Flags2 bit and the marker announce Flags3 and are raised together with it;
            // FixLength then makes the record long enough to hold the word.
            if (flags3Add) {
                tp.Flags2 |= PABFLAG2_MORE_FLAGS;
                t_.ExtensionMarker |= PABEXT_FLAGS3_PRESENT;
                t_.Flags3 |= flags3Add;
                needsFlags3 = true;
            }
        }
        if (implied_) {
            m_[PAB_MASK_SHIFT_LEFT] = saved15;
            m_[PAB_MASK_SHIFT_LEFT_PERCENT] = saved17;
        }
        // Last, because the length depends on the final Flags3 and on whether a margin step
        // changed the extension.
        FixLength(needsFlags3);
    }

private:
    // A margin or form that the caller states wins over an implied indent. A stated shift does not
    // count here; ImplyListShifts checks the shift entries one by one.
    bool NoLeftMarginGiven() const {
        return !m_[PAB_MASK_LEFT_MARGIN] && !m_[PAB_MASK_FIRST_LINE_MARGIN] && !m_[PAB_MASK_LEFT_FORM] &&
               !m_[PAB_MASK_FIRST_FORM];
    }

    // Making a paragraph a list indents it; taking the list away undoes that.
    void ImplyListShifts(unsigned long wanted, unsigned long refused, int& shiftLeft, int& shiftLeftPercent) {
        const CDPABDEFINITION& tp = t_.Pab;
        // The target's list bits are still untouched at this point, so a paragraph that is already
        // a list is not indented a second time when it gets another kind.
        bool isList = (tp.Flags & kListFlags) || (tp.Flags2 & kListFlags2);
        int sign = 0;
        if (m_[PAB_MASK_LISTS_WANTED] && (wanted & LIST_KINDS_NAMED) && !isList && NoLeftMarginGiven())
            sign = 1;
        else if (m_[PAB_MASK_LISTS_REFUSED] && IsOfOneOf(tp, refused) && NoLeftMarginGiven())
            sign = -1;
        if (!sign) return;
        // A shift that the caller gave keeps its amount, and only a missing one is filled in.
        // Turning plain text into a bullet gives 360 twips and 3 percent, refusing that bullet
        // later gives -360 and -3. The reference parameters carry the amounts back to Run, which
        // passes them to the margin steps.
        if (!m_[PAB_MASK_SHIFT_LEFT]) {
            shiftLeft = sign * kImpliedListShift;
            m_[PAB_MASK_SHIFT_LEFT] = 1;
        }
        if (!m_[PAB_MASK_SHIFT_LEFT_PERCENT]) {
            shiftLeftPercent = sign * kImpliedListPercentShift;
            m_[PAB_MASK_SHIFT_LEFT_PERCENT] = 1;
        }
    }

    // The source takes the value in the margin's offset form, and the flag
    // sets carry that form to the target.
    void PutOffset(int16_t& sourceOffset, long long value, WORD bit, WORD removed) {
        // The form steps decide by the source's Flags2 what to copy, so the value alone would have
        // no effect without the bit set on the next line. The calling step switches on the mask
        // entry of the form.
        sourceOffset = WrapSigned16(value);
        s_.Pab.Flags2 |= bit;
        Add(bit);
        Remove(removed);
    }
    // Switching the entry on makes Run apply flagsAdd and flags3Add as well, so these must be 0
    // unless they are meant to take effect.
    void Add(WORD bits) {
        m_[PAB_MASK_ADD] = 1;
        flags2Add_ |= bits;
    }
    // As with Add, the entry also brings the caller's flagsRemove and flags3Remove into effect.
    void Remove(WORD bits) {
        m_[PAB_MASK_REMOVE] = 1;
        flags2Remove_ |= bits;
    }

    void LeftMargin(int shiftLeft) {
        CDPABDEFINITION& tp = t_.Pab;
        const CDPABDEFINITION& sp = s_.Pab;
        if (m_[PAB_MASK_LEFT_MARGIN]) {
            tp.LeftMargin = sp.LeftMargin;
            // Without implied, just the plain margin field changes, and the offset and percent
            // forms are left to their own mask entries.
            if (!implied_) return;
            // A left margin given alone takes the first line with it: 2160 goes into both plain
            // fields here and, through the source, into both offset forms. Entries that the caller
            // gave for the first line or for the forms are respected.
            if (!m_[PAB_MASK_FIRST_LINE_MARGIN]) tp.FirstLineLeftMargin = sp.LeftMargin;
            if (!m_[PAB_MASK_LEFT_FORM]) {
                m_[PAB_MASK_LEFT_FORM] = 1;
                PutOffset(s_.LeftMarginOffset, sp.LeftMargin, PABFLAG2_LM_OFFSET,
                          PABFLAG2_LM_PERCENT | PABFLAG2_LM_DEFAULT);
            }
            if (!m_[PAB_MASK_FIRST_FORM] && !m_[PAB_MASK_FIRST_LINE_MARGIN]) {
                m_[PAB_MASK_FIRST_FORM] = 1;
                PutOffset(s_.FirstLineLeftMarginOffset, sp.LeftMargin, PABFLAG2_LMF_OFFSET,
                          PABFLAG2_LMF_PERCENT | PABFLAG2_LMF_DEFAULT);
            }
        } else if (m_[PAB_MASK_SHIFT_LEFT]) {
            // The sum wraps at 16 bits: 1440 shifted by -360 is 1080, but 0 shifted by -360 is
            // 65176.
            tp.LeftMargin = Wrap16(static_cast<long long>(tp.LeftMargin) + shiftLeft);
            if (implied_) Remove(PABFLAG2_LM_DEFAULT | PABFLAG2_LMF_DEFAULT);
        }
    }

    void RightMargin(int shiftRight) {
        CDPABDEFINITION& tp = t_.Pab;
        if (m_[PAB_MASK_RIGHT_MARGIN]) {
            tp.RightMargin = s_.Pab.RightMargin;
            if (!implied_ || m_[PAB_MASK_RIGHT_FORM]) return;
            m_[PAB_MASK_RIGHT_FORM] = 1;
            // A margin of 720 is carried as an offset of 720, while 0 is carried as 100 percent,
            // the full width. Either way RightForms copies the value, since its mask entry was
            // switched on just above.
            if (s_.Pab.RightMargin != 0) {
                PutOffset(s_.RightMarginOffset, s_.Pab.RightMargin, PABFLAG2_RM_OFFSET, PABFLAG2_RM_PERCENT);
            } else {
                s_.RightMarginPercent = 100;
                s_.Pab.Flags2 |= PABFLAG2_RM_PERCENT;
                Add(PABFLAG2_RM_PERCENT);
                Remove(PABFLAG2_RM_OFFSET);
            }
            return;
        }
        if (m_[PAB_MASK_SHIFT_RIGHT]) tp.RightMargin = Wrap16(static_cast<long long>(tp.RightMargin) + shiftRight);
        const WORD rightForms = PABFLAG2_RM_OFFSET | PABFLAG2_RM_PERCENT | PABFLAG2_RM_DEFAULT;
        if (implied_ && !m_[PAB_MASK_RIGHT_FORM] && !(tp.Flags2 & rightForms)) {
            Add(PABFLAG2_RM_PERCENT | PABFLAG2_RM_DEFAULT);
            Remove(PABFLAG2_RM_OFFSET);
            s_.RightMarginPercent = 100;
        }
    }

    void FirstLineMargin(int shiftLeft) {
        CDPABDEFINITION& tp = t_.Pab;
        const CDPABDEFINITION& sp = s_.Pab;
        if (m_[PAB_MASK_FIRST_LINE_MARGIN]) {
            tp.FirstLineLeftMargin = sp.FirstLineLeftMargin;
            if (!implied_) return;
            // A first line margin given without a left margin or a first line form fills the plain
            // left margin too. LeftMargin ran earlier and its given value must not be overwritten,
            // hence the test.
            if (!m_[PAB_MASK_LEFT_MARGIN] && !m_[PAB_MASK_FIRST_FORM]) tp.LeftMargin = sp.FirstLineLeftMargin;
            if (!m_[PAB_MASK_FIRST_FORM]) {
                m_[PAB_MASK_FIRST_FORM] = 1;
                PutOffset(s_.FirstLineLeftMarginOffset, sp.FirstLineLeftMargin, PABFLAG2_LMF_OFFSET,
                          PABFLAG2_LMF_PERCENT | PABFLAG2_LMF_DEFAULT);
            }
        } else if (m_[PAB_MASK_SHIFT_LEFT]) {
            tp.FirstLineLeftMargin = Wrap16(static_cast<long long>(tp.FirstLineLeftMargin) + shiftLeft);
            if (implied_) Remove(PABFLAG2_LMF_DEFAULT);
        }
    }

    // A shift moves an offset or percent the target (or the pattern) uses; one
    // that was 0 starts from the default and the margin is no longer default.
    // The extension holds the moved values: a shorter definition is widened,
    // or they would be lost when it is written.
    void ShiftForms(int16_t& offset, WORD& percent, WORD offsetBit, WORD percentBit, WORD defaultBit, int shift,
                    int percentShift) {
        // A form that only the pattern uses is shifted as well, even if the target does not have
        // its bit.
        WORD forms = static_cast<WORD>(t_.Pab.Flags2 | s_.Pab.Flags2);
        if (forms & (offsetBit | percentBit)) extensionChanged_ = true;
        if (forms & offsetBit) {
            if (offset != 0) {
                offset = WrapSigned16(static_cast<long long>(offset) + shift);
            } else {
                // With a shift of 360 an offset of 0 becomes 1800, whereas 720 becomes 1080. In
                // the percent form below, a shift of 3 turns 0 into 15 and 20 into 23.
                offset = WrapSigned16(static_cast<long long>(shift) + kShiftedOffsetBase);
                t_.Pab.Flags2 = static_cast<WORD>(t_.Pab.Flags2 & ~defaultBit);
            }
        }
        if (forms & percentBit) {
            if (percent != 0) {
                percent = Wrap16(static_cast<long long>(percent) + percentShift);
            } else {
                percent = Wrap16(static_cast<long long>(percentShift) + kShiftedPercentBase);
                t_.Pab.Flags2 = static_cast<WORD>(t_.Pab.Flags2 & ~defaultBit);
            }
        }
    }

    void LeftForms(int shiftLeft, int shiftLeftPercent) {
        CDPABDEFINITION& tp = t_.Pab;
        if (m_[PAB_MASK_LEFT_FORM]) {
            Remove(PABFLAG2_LM_DEFAULT | PABFLAG2_LMF_DEFAULT);
            // The bit is read from the source, where either the caller or PutOffset has set it.
            if (s_.Pab.Flags2 & PABFLAG2_LM_OFFSET) {
                t_.LeftMarginOffset = s_.LeftMarginOffset;
                extensionChanged_ = true;
                if (implied_) {
                    // The first line follows the left offset when the caller gave it neither a
                    // margin nor a form. Switching the entry on lets FirstLineForms, which runs
                    // later, copy the value that PutOffset leaves in the source.
                    if (!m_[PAB_MASK_FIRST_FORM] && !m_[PAB_MASK_FIRST_LINE_MARGIN]) {
                        m_[PAB_MASK_FIRST_FORM] = 1;
                        PutOffset(s_.FirstLineLeftMarginOffset, s_.LeftMarginOffset, PABFLAG2_LMF_OFFSET,
                                  PABFLAG2_LMF_PERCENT);
                    }
                    // The plain field mirrors the offset, except where LeftMargin has already
                    // written a value that the caller gave.
                    if (!m_[PAB_MASK_LEFT_MARGIN]) tp.LeftMargin = Wrap16(s_.LeftMarginOffset);
                    if (!m_[PAB_MASK_FIRST_LINE_MARGIN] && !m_[PAB_MASK_LEFT_MARGIN])
                        tp.FirstLineLeftMargin = Wrap16(s_.LeftMarginOffset);
                }
            }
            if (s_.Pab.Flags2 & PABFLAG2_LM_PERCENT) {
                WORD percent = s_.LeftMarginPercent;
                t_.LeftMarginPercent = percent;
                extensionChanged_ = true;
                if (implied_) {
                    if (!m_[PAB_MASK_FIRST_FORM] && !m_[PAB_MASK_FIRST_LINE_MARGIN]) {
                        m_[PAB_MASK_FIRST_FORM] = 1;
                        t_.FirstLineLeftMarginPercent = percent;
                        s_.FirstLineLeftMarginPercent = percent;
                        s_.Pab.Flags2 |= PABFLAG2_LMF_PERCENT;
                        Add(PABFLAG2_LMF_PERCENT);
                        Remove(PABFLAG2_LMF_OFFSET);
                    }
                    // 50 percent gives 6012 twips. The division drops the fraction, and the result
                    // wraps past 16 bits: 545 percent still fits as 65530, 546 percent comes out
                    // as 115.
                    WORD twips = Wrap16(static_cast<long long>(static_cast<DWORD>(percent) * kPercentTwipsScale / 100));
                    if (!m_[PAB_MASK_LEFT_MARGIN]) tp.LeftMargin = twips;
                    if (!m_[PAB_MASK_FIRST_LINE_MARGIN] && !m_[PAB_MASK_LEFT_MARGIN]) tp.FirstLineLeftMargin = twips;
                }
            }
        } else if (m_[PAB_MASK_SHIFT_LEFT]) {
            // Reached only when no left form was given or derived, so a stated form is taken as it
            // is and not shifted on top.
            Remove(PABFLAG2_LM_DEFAULT | PABFLAG2_LMF_DEFAULT);
            ShiftForms(t_.LeftMarginOffset, t_.LeftMarginPercent, PABFLAG2_LM_OFFSET, PABFLAG2_LM_PERCENT,
                       PABFLAG2_LM_DEFAULT, shiftLeft, shiftLeftPercent);
        }
    }

    void RightForms(int shiftRight, int shiftRightPercent) {
        if (m_[PAB_MASK_RIGHT_FORM]) {
            if (s_.Pab.Flags2 & PABFLAG2_RM_OFFSET) {
                t_.RightMarginOffset = s_.RightMarginOffset;
                extensionChanged_ = true;
                Add(PABFLAG2_RM_OFFSET);
                Remove(PABFLAG2_RM_PERCENT);
            }
            if (s_.Pab.Flags2 & PABFLAG2_RM_PERCENT) {
                // 0 percent is read as 100, the same value that RightMargin uses for a margin of
                // 0. The source is changed too, not just the target.
                if (s_.RightMarginPercent == 0) s_.RightMarginPercent = 100;
                t_.RightMarginPercent = s_.RightMarginPercent;
                extensionChanged_ = true;
                Add(PABFLAG2_RM_PERCENT);
                Remove(PABFLAG2_RM_OFFSET);
            }
        } else if (m_[PAB_MASK_SHIFT_RIGHT]) {
            WORD forms = static_cast<WORD>(t_.Pab.Flags2 | s_.Pab.Flags2);
            if (forms & (PABFLAG2_RM_OFFSET | PABFLAG2_RM_PERCENT)) extensionChanged_ = true;
            // The right side has no starting base as ShiftForms has: an offset of 0 shifted by 360
            // becomes 360, and the percent below is likewise moved from where it stands.
            if (forms & PABFLAG2_RM_OFFSET)
                t_.RightMarginOffset = WrapSigned16(static_cast<long long>(t_.RightMarginOffset) + shiftRight);
            if (forms & PABFLAG2_RM_PERCENT)
                t_.RightMarginPercent = Wrap16(static_cast<long long>(t_.RightMarginPercent) + shiftRightPercent);
        }
    }

    void FirstLineForms(int shiftLeft, int shiftLeftPercent) {
        // The entry may come from the caller or from LeftMargin, FirstLineMargin or LeftForms,
        // which is why this is the last of the margin steps.
        if (m_[PAB_MASK_FIRST_FORM]) {
            Remove(PABFLAG2_LMF_DEFAULT);
            if (s_.Pab.Flags2 & PABFLAG2_LMF_OFFSET) {
                t_.FirstLineLeftMarginOffset = s_.FirstLineLeftMarginOffset;
                extensionChanged_ = true;
                Add(PABFLAG2_LMF_OFFSET);
                Remove(PABFLAG2_LMF_PERCENT);
            }
            if (s_.Pab.Flags2 & PABFLAG2_LMF_PERCENT) {
                t_.FirstLineLeftMarginPercent = s_.FirstLineLeftMarginPercent;
                extensionChanged_ = true;
                flags2Add_ |= PABFLAG2_LMF_PERCENT;
                flags2Remove_ |= PABFLAG2_LMF_OFFSET;
            }
        } else if (m_[PAB_MASK_SHIFT_LEFT]) {
            Remove(PABFLAG2_LMF_DEFAULT);
            // The same amounts as for the left margin are used, so a shift moves the first line
            // along with the paragraph.
            ShiftForms(t_.FirstLineLeftMarginOffset, t_.FirstLineLeftMarginPercent, PABFLAG2_LMF_OFFSET,
                       PABFLAG2_LMF_PERCENT, PABFLAG2_LMF_DEFAULT, shiftLeft, shiftLeftPercent);
        }
    }

    void CopyValues() {
        CDPABDEFINITION& tp = t_.Pab;
        const CDPABDEFINITION& sp = s_.Pab;
        if (m_[PAB_MASK_SPACING_ABOVE]) tp.ParagraphSpacingBefore = sp.ParagraphSpacingBefore;
        if (m_[PAB_MASK_SPACING_BELOW]) tp.ParagraphSpacingAfter = sp.ParagraphSpacingAfter;
        if (m_[PAB_MASK_LINE_SPACING]) tp.LineSpacing = sp.LineSpacing;
        if (m_[PAB_MASK_TABS]) {
            // The count is cut to the slots there are before it is stored, so the loop stays
            // inside the array and the target gets no larger count. Slots past the count keep
            // their old stops.
            int count = TabCount(sp);
            tp.Tabs = static_cast<WORD>(count);
            for (int i = 0; i < count; ++i) tp.Tab[i] = sp.Tab[i];
            tp.TabTypes = sp.TabTypes;
        }
        if (m_[PAB_MASK_TAB_INTERVAL]) {
            // With a count of 0 the first slot holds the tab interval instead of a stop. This runs
            // after the stops are copied, so the interval wins when both entries are on.
            tp.Tab[0] = sp.Tab[0];
            tp.Tabs = 0;
        }
        if (m_[PAB_MASK_JUSTIFY]) tp.JustifyMode = sp.JustifyMode;
        if (m_[PAB_MASK_FLAGS]) {
            // The source's Flags2 already includes the form bits that PutOffset set during the
            // margin steps.
            tp.Flags = sp.Flags;
            tp.Flags2 = sp.Flags2;
        }
    }

    void WantList(unsigned long wanted) {
        CDPABDEFINITION& tp = t_.Pab;
        if (wanted & LIST_KINDS_NAMED) {
            // A named kind replaces the old list rather than adding to it, since bits of two kinds
            // together would match no row or a wrong one.
            RemoveList(tp);
            for (const ListKind& kind : kListKinds)
                if (wanted & kind.kind) {
                    // Only the first wanted row is applied: BULLET and NUMBERED_LIST wanted
                    // together give a bullet.
                    tp.Flags |= kind.flagsSet;
                    tp.Flags2 |= kind.flags2Set;
                    break;
                }
        } else if (wanted & LIST_TYPE) {
            // When any list will do, the plain bullet bit stands for it.
            tp.Flags |= PABFLAG_BULLET;
        }
    }

    void FixLength(bool needsFlags3) {
        CDPABDEFINITION& tp = t_.Pab;
        // The length only ever grows here. Flags3 needs the full length, but one that is 0 is no
        // reason to widen the record; changed margin values need just PAB_LENGTH_MARGINS.
        if (needsFlags3 && t_.Flags3 != 0 && tp.Header.Length < PAB_LENGTH_FULL) {
            tp.Header.Length = PAB_LENGTH_FULL;
            t_.ExtensionMarker |= PABEXT_FLAGS3_PRESENT;
            tp.Flags2 |= PABFLAG2_MORE_FLAGS;
            return;
        }
        if (extensionChanged_ && tp.Header.Length < PAB_LENGTH_MARGINS) tp.Header.Length = PAB_LENGTH_MARGINS;
        // A record that ends before Flags3 must not announce it, so the marker and the Flags2 bit
        // are withdrawn even if the extend or add step raised them.
        if (tp.Header.Length < PAB_LENGTH_FULL) {
            t_.ExtensionMarker &= ~static_cast<DWORD>(PABEXT_FLAGS3_PRESENT);
            tp.Flags2 = static_cast<WORD>(tp.Flags2 & ~PABFLAG2_MORE_FLAGS);
        }
    }

    _CDPABDEFEXT& t_;
    _CDPABDEFEXT& s_;
    // The caller's array, indexed by the PAB_MASK_ values. A step switches an entry on to hand
    // work to a later step.
    int* m_;
    WORD flags2Add_;
    WORD flags2Remove_;
    // When set, a stated margin also fills its related fields and forms, and a list change brings
    // an indent.
    bool implied_;
    // Set once a step touches the offset or percent fields; FixLength then makes sure that the
    // record is long enough to hold them.
    bool extensionChanged_ = false;
};

// Text written into a buffer of DUMP_PARAGRAPH_SIZE bytes, cut at its end.
class TextOut {
public:
    // The buffer belongs to the caller and must outlive this object. The text is terminated from
    // the start, and used_ is the position of that terminator, at most kCapacity - 1.
    explicit TextOut(char* out) : out_(out) { out_[0] = '\0'; }

    __attribute__((format(printf, 2, 3))) void Add(const char* format, ...) {
        // When the buffer is full, further text is dropped without an error.
        if (used_ >= kCapacity - 1) return;
        va_list args;
        va_start(args, format);
        int written = std::vsnprintf(out_ + used_, kCapacity - used_, format, args);
        va_end(args);
        if (written < 0) return;
        // vsnprintf returns the length that the text would have needed, so the advance is limited
        // to what was stored. With 5 bytes left and 9 characters to write, 4 are kept and used_
        // rises by 4.
        used_ += static_cast<size_t>(written) < kCapacity - used_ ? static_cast<size_t>(written)
                                                                  : kCapacity - used_ - 1;
    }
    void DropLast(char c) {
        // Takes off one character at most. It lets the callers end each item of a list with a
        // separator and strip the last one.
        if (used_ > 0 && out_[used_ - 1] == c) out_[--used_] = '\0';
    }

private:
    static constexpr size_t kCapacity = DUMP_PARAGRAPH_SIZE;
    char* out_;
    size_t used_ = 0;
};

double Inches(long long twips) { return static_cast<double>(twips) / kTwipsPerInch; }
// Margins and offsets are written as unsigned 16-bit twips, tab stops signed.
double UnsignedInches(int twips) { return Inches(static_cast<WORD>(twips)); }

// Any value other than 0 and 2 reads as one and a half.
const char* SpacingWord(WORD spacing) { return spacing == 2 ? "DOUBLE" : spacing == 0 ? "SINGLE" : "1.5"; }

const char* JustifyWord(WORD mode) {
    static const char* const kNames[] = {"LEFT", "RIGHT", "FULL", "CENTER"};
    // The bound keeps an unknown mode from reading past the table.
    return mode < 4 ? kNames[mode] : "NONE";
}

char TabLetter(const CDPABDEFINITION& pab, int stop) {
    static const char kLetters[] = {'L', 'R', 'D', 'C'};
    // Only the first 16 stops have type bits.
    if (stop >= 16) return 'L';
    // Two bits for each stop, the lowest for the first: TabTypes 0x24 gives L, R and D for stops
    // 0, 1 and 2.
    return kLetters[(pab.TabTypes >> (2 * stop)) & 0x3];
}

struct FlagName {
    WORD bit;
    const char* name;
};
const FlagName kFlagNames[] = {
    {PABFLAG_PAGINATE_BEFORE, "PAGINATE_BEFORE"},
    {PABFLAG_KEEP_WITH_NEXT, "KEEP_WITH_NEXT"},
    {PABFLAG_KEEP_TOGETHER, "KEEP_TOGETHER"},
    {PABFLAG_PROPAGATE, "PROPAGATE"},
    {PABFLAG_HIDE_READ, "HIDE_READ"},
    {PABFLAG_HIDE_PREVIEW_READ, "HIDE_PREVIEW_READ"},
    {PABFLAG_HIDE_EDIT, "HIDE_EDIT"},
    {PABFLAG_HIDE_PREVIEW_EDIT, "HIDE_PREVIEW_EDIT"},
    {PABFLAG_HIDE_PRINT, "HIDE_PRINT"},
    {PABFLAG_DISPLAY_RIGHT, "DISPLAY_RIGHT"},
    {PABFLAG_HIDE_COPY, "HIDE_COPY"},
};

struct NumberedName {
    WORD flags2;
    const char* name;
};
// The row with the most bits has to come first. ListName accepts a row when its bits are present
// and ignores extra ones, so 0x1802 would also pass for each of the three rows after it.
const NumberedName kNumberedNames[] = {
    {0x1802, "Lower_Alpha_List"},
    {0x1002, "Lower_Roman_List"},
    {0x1800, "Upper_Alpha_List"},
    {0x0802, "Upper_Roman_List"},
};

const char* ListName(const CDPABDEFINITION& pab) {
    // The bits are tested one after the other instead of through kListKinds, so a definition with
    // several style bits still gets a name: the first that fits. A bullet wins over a numbered
    // list when both bits are set.
    if (pab.Flags & PABFLAG_BULLET) {
        if (pab.Flags2 & PABFLAG2_CHECK) return "Checked_List";
        if (pab.Flags2 & PABFLAG2_CIRCLE) return "Circle_List";
        if (pab.Flags2 & PABFLAG2_SQUARE) return "Square_List";
        if (pab.Flags2 & PABFLAG2_UNCHECK) return "Unchecked_List";
        return "Bullet";
    }
    if (pab.Flags & PABFLAG_NUMBERED) {
        for (const NumberedName& kind : kNumberedNames)
            if ((pab.Flags2 & kind.flags2) == kind.flags2) return kind.name;
        return "Numbered_List";
    }
    return nullptr;
}

// NO_FLAGS stands only for a definition with no flag that a word could give
// back: HIDE_WEB and RTL live in Flags2.
void DumpFlags(const CDPABDEFINITION& pab, TextOut& text) {
    if (pab.Flags == 0 && !(pab.Flags2 & (PABFLAG2_HIDE_WEB | PABFLAG2_RTL))) {
        text.Add("NO_FLAGS ");
        return;
    }
    for (const FlagName& flag : kFlagNames)
        if (pab.Flags & flag.bit) text.Add("%s ", flag.name);
    // The list name comes after the words from the table and before the last three words, so the
    // output keeps a fixed order.
    if (const char* list = ListName(pab)) text.Add("%s ", list);
    if (pab.Flags & PABFLAG_HIDE_NOTES) text.Add("HIDE_NOTES ");
    if (pab.Flags2 & PABFLAG2_HIDE_WEB) text.Add("HIDE_WEB ");
    if (pab.Flags2 & PABFLAG2_RTL) text.Add("RTL ");
}

void DumpPropertyString(const _CDPABDEFEXT& d, TextOut& text, bool omit) {
    const CDPABDEFINITION& pab = d.Pab;
    const WORD f2 = pab.Flags2;
    const long long kInch = 1440;

    // An offset of 0 does not count as a form in use: the next test tries the percent bit and then
    // the plain margin. An offset of 2160 is written as 1.50, and one of 1440 is left out when
    // defaults are omitted.
    if ((f2 & PABFLAG2_LM_OFFSET) && d.LeftMarginOffset != 0) {
        if (!omit || static_cast<WORD>(d.LeftMarginOffset) != kInch)
            text.Add("LeftMarginOffset=\"%4.2f\" ", UnsignedInches(d.LeftMarginOffset));
    } else if (f2 & PABFLAG2_LM_PERCENT) {
        if (!omit || d.LeftMarginPercent != 0) text.Add("LeftMarginPercent=\"%d%%\" ", d.LeftMarginPercent);
    } else if (!omit || pab.LeftMargin != kInch) {
        text.Add("LeftMargin=\"%4.2f\" ", UnsignedInches(pab.LeftMargin));
    }

    // Unlike the left side, a right offset is written even when it is 0 and even when defaults are
    // omitted.
    if (f2 & PABFLAG2_RM_OFFSET)
        text.Add("RightMarginOffset=\"%4.2f\" ", UnsignedInches(d.RightMarginOffset));
    else if ((f2 & PABFLAG2_RM_PERCENT) && d.RightMarginPercent != 0)
        text.Add("RightMarginPercent=\"%d%%\" ", d.RightMarginPercent);
    else if (!omit || pab.RightMargin != 0)
        text.Add("RightMargin=\"%4.2f\" ", UnsignedInches(pab.RightMargin));

    // The same choice as for the left margin, made from the first line's own bits and fields.
    if ((f2 & PABFLAG2_LMF_OFFSET) && d.FirstLineLeftMarginOffset != 0) {
        if (!omit || static_cast<WORD>(d.FirstLineLeftMarginOffset) != kInch)
            text.Add("FirstLeftMarginOffset=\"%4.2f\" ", UnsignedInches(d.FirstLineLeftMarginOffset));
    } else if (f2 & PABFLAG2_LMF_PERCENT) {
        if (!omit || d.FirstLineLeftMarginPercent != 0)
            text.Add("FirstLeftMarginPercent=\"%d%%\" ", d.FirstLineLeftMarginPercent);
    } else if (!omit || pab.FirstLineLeftMargin != kInch) {
        text.Add("LeftMarginFirst=\"%4.2f\" ", UnsignedInches(pab.FirstLineLeftMargin));
    }

    if (!omit || pab.ParagraphSpacingBefore != 0) text.Add("Above=\"%s\" ", SpacingWord(pab.ParagraphSpacingBefore));
    if (!omit || pab.ParagraphSpacingAfter != 0) text.Add("Below=\"%s\" ", SpacingWord(pab.ParagraphSpacingAfter));
    if (!omit || pab.LineSpacing != 0) text.Add("InterLine=\"%s\" ", SpacingWord(pab.LineSpacing));

    int count = TabCount(pab);
    if (count == 0) {
        // Without stops the first slot is the interval. Both 0 and 720 twips mean half an inch and
        // count as the default, so a stored 0 is written as 0.5.
        if (!omit || (pab.Tab[0] != 720 && pab.Tab[0] != 0)) {
            if (pab.Tab[0] == 0)
                text.Add("TabInterval=\"0.5\" ");
            else
                text.Add("TabInterval=\"%4.2f\" ", Inches(pab.Tab[0]));
        }
    } else {
        text.Add("Tabs=\"");
        for (int i = 0; i < count; ++i) text.Add("%c%4.2f;", TabLetter(pab, i), Inches(pab.Tab[i]));
        // Each stop ends with a semicolon, and the last one goes before the closing quote: stops
        // at 720 and 1440 give L0.50;L1.00 when both are left tabs.
        text.DropLast(';');
        text.Add("\" ");
    }

    if (!omit || pab.JustifyMode != 0) text.Add("Justify=\"%s\" ", JustifyWord(pab.JustifyMode));
    DumpFlags(pab, text);
}

void DumpAttributes(const _CDPABDEFEXT& d, TextOut& text) {
    const CDPABDEFINITION& pab = d.Pab;
    const WORD f2 = pab.Flags2;

    text.Add(" leftmargin=");
    // The form is chosen as in DumpPropertyString, but there is no omitting of defaults: the three
    // margins are written in any case.
    if ((f2 & PABFLAG2_LM_OFFSET) && d.LeftMarginOffset != 0)
        text.Add("'%4.2fin'", UnsignedInches(d.LeftMarginOffset));
    else if (f2 & PABFLAG2_LM_PERCENT)
        text.Add("%3d%%", d.LeftMarginPercent);
    else
        text.Add("'%4.2fin'", UnsignedInches(pab.LeftMargin));

    text.Add(" rightmargin=");
    if (f2 & PABFLAG2_RM_OFFSET)
        text.Add("'%4.2fin'", UnsignedInches(d.RightMarginOffset));
    else if ((f2 & PABFLAG2_RM_PERCENT) && d.RightMarginPercent != 0)
        text.Add("'%3d%%'", d.RightMarginPercent);
    else
        text.Add("'%4.2f'", UnsignedInches(pab.RightMargin));

    text.Add(" firstlineleftmargin=");
    if ((f2 & PABFLAG2_LMF_OFFSET) && d.FirstLineLeftMarginOffset != 0)
        text.Add("'%4.2fin'", UnsignedInches(d.FirstLineLeftMarginOffset));
    else if (f2 & PABFLAG2_LMF_PERCENT)
        text.Add("'%3d%%'", d.FirstLineLeftMarginPercent);
    else
        text.Add("'%4.2fin'", UnsignedInches(pab.FirstLineLeftMargin));

    // Single spacing is left out, so a definition with 0 in these fields gets no spacing
    // attribute. A value of 2 is written as 2, any other as 1.5.
    auto spacing = [&](const char* name, WORD value) {
        if (value != 0) text.Add(" %s='%s'", name, value == 2 ? "2" : "1.5");
    };
    spacing("spacebefore", pab.ParagraphSpacingBefore);
    spacing("spaceafter", pab.ParagraphSpacingAfter);
    spacing("linespacing", pab.LineSpacing);

    int count = TabCount(pab);
    if (count == 0) {
        text.Add("TabInterval=%4.2f ", Inches(pab.Tab[0]));
    } else {
        text.Add("Tabs=");
        // Stops are written with the six decimals of a plain %f, so 720 twips read as 0.500000in.
        for (int i = 0; i < count; ++i) text.Add("%c%fin ", TabLetter(pab, i), Inches(pab.Tab[i]));
    }
    text.Add("Justify=\"%s\" ", JustifyWord(pab.JustifyMode));
    DumpFlags(pab, text);
}

}  // namespace

extern "C" {

int MatchParagraph(const _CDPABDEFEXT* candidate, const _CDPABDEFEXT* pattern, unsigned long wanted,
                   unsigned long refused, const int* mask) {
    // Each mask entry that is on adds a condition, and all of them must hold. A mask with no entry
    // on accepts any candidate, while a null argument matches nothing.
    if (!candidate || !pattern || !mask) return 0;
    const CDPABDEFINITION& c = candidate->Pab;
    const CDPABDEFINITION& p = pattern->Pab;
    const _CDPABDEFEXT& ce = *candidate;
    const _CDPABDEFEXT& pe = *pattern;
    if (mask[PAB_MASK_LEFT_MARGIN] && c.LeftMargin != p.LeftMargin) return 0;
    if (mask[PAB_MASK_RIGHT_MARGIN] && c.RightMargin != p.RightMargin) return 0;
    if (mask[PAB_MASK_FIRST_LINE_MARGIN] && c.FirstLineLeftMargin != p.FirstLineLeftMargin) return 0;
    if (mask[PAB_MASK_LEFT_FORM] &&
        !MarginFormsMatch(c.Flags2, p.Flags2, PABFLAG2_LM_OFFSET, PABFLAG2_LM_PERCENT, ce.LeftMarginOffset,
                          pe.LeftMarginOffset, ce.LeftMarginPercent, pe.LeftMarginPercent))
        return 0;
    if (mask[PAB_MASK_RIGHT_FORM] &&
        !MarginFormsMatch(c.Flags2, p.Flags2, PABFLAG2_RM_OFFSET, PABFLAG2_RM_PERCENT, ce.RightMarginOffset,
                          pe.RightMarginOffset, ce.RightMarginPercent, pe.RightMarginPercent))
        return 0;
    if (mask[PAB_MASK_FIRST_FORM] &&
        !MarginFormsMatch(c.Flags2, p.Flags2, PABFLAG2_LMF_OFFSET, PABFLAG2_LMF_PERCENT,
                          ce.FirstLineLeftMarginOffset, pe.FirstLineLeftMarginOffset, ce.FirstLineLeftMarginPercent,
                          pe.FirstLineLeftMarginPercent))
        return 0;
    // One wanted kind is enough, and LIST_TYPE accepts any list. In the refused set LIST_TYPE is
    // masked out, so just the named kinds rule a candidate out.
    if (mask[PAB_MASK_LISTS_WANTED] && !IsOfOneOf(c, wanted)) return 0;
    if (mask[PAB_MASK_LISTS_REFUSED] && IsOfOneOf(c, refused & LIST_KINDS_NAMED)) return 0;
    if (mask[PAB_MASK_SPACING_ABOVE] && c.ParagraphSpacingBefore != p.ParagraphSpacingBefore) return 0;
    if (mask[PAB_MASK_SPACING_BELOW] && c.ParagraphSpacingAfter != p.ParagraphSpacingAfter) return 0;
    if (mask[PAB_MASK_LINE_SPACING] && c.LineSpacing != p.LineSpacing) return 0;
    if (mask[PAB_MASK_TABS]) {
        // Counts and types must agree before the stops are looked at. The stops are compared up to
        // the count cut to CD_MAXTABS, and slots beyond it play no part.
        if (c.Tabs != p.Tabs || c.TabTypes != p.TabTypes) return 0;
        int count = TabCount(c);
        for (int i = 0; i < count; ++i)
            if (c.Tab[i] != p.Tab[i]) return 0;
    }
    // The first slot is an interval only when there are no stops, so a candidate with stops of its
    // own cannot match.
    if (mask[PAB_MASK_TAB_INTERVAL] && (c.Tabs != 0 || c.Tab[0] != p.Tab[0])) return 0;
    if (mask[PAB_MASK_JUSTIFY] && c.JustifyMode != p.JustifyMode) return 0;
    if (mask[PAB_MASK_FLAGS] && c.Flags != p.Flags) return 0;
    return 1;
}

// The source and the mask are working storage as well as input: derived offsets, percents and form
// bits are written to the source, and entries are switched on in the mask. To apply the same
// pattern to several targets, both have to be filled again before each call. A null pointer leaves
// everything unchanged.
void UpdateParagraph(_CDPABDEFEXT* target, _CDPABDEFEXT* source, WORD flagsAdd, WORD flagsRemove, WORD flags2Add,
                     WORD flags2Remove, WORD flags3Add, WORD flags3Remove, unsigned long wanted,
                     unsigned long refused, int shiftLeftOffset, int shiftRightOffset, int shiftLeftPercent,
                     int shiftRightPercent, int* mask, int implied, int extend) {
    if (!target || !source || !mask) return;
    Updater updater(*target, *source, mask, flags2Add, flags2Remove, implied);
    updater.Run(flagsAdd, flagsRemove, flags3Add, flags3Remove, wanted, refused, shiftLeftOffset, shiftRightOffset,
                shiftLeftPercent, shiftRightPercent, extend);
}

int CompareParagraphs(LSXLsiSession* session, const _CDPABDEFEXT* a, const _CDPABDEFEXT* b, int sameLength) {
    if (!a || !b) return 0;
    if (sameLength && a->Pab.Header.Length != b->Pab.Header.Length) return 0;
    _CDPABDEFEXT ownA;
    _CDPABDEFEXT ownB;
    BYTE* areas[2] = {reinterpret_cast<BYTE*>(&ownA), reinterpret_cast<BYTE*>(&ownB)};
    // With a session the copies are made in its scratch and message buffers, whose contents are
    // lost. Neither definition may lie in those buffers, since they are cleared before the
    // copying.
    if (session) {
        areas[0] = reinterpret_cast<BYTE*>(session->main_scratch);
        areas[1] = reinterpret_cast<BYTE*>(session->message_text);
    }
    const _CDPABDEFEXT* originals[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        // A definition from another note may claim any length: no more than
        // the whole structure is copied.
        size_t length = originals[i]->Pab.Header.Length;
        if (length > sizeof(_CDPABDEFEXT)) length = sizeof(_CDPABDEFEXT);
        // Clearing first makes the missing tail of a short definition compare as zeros. Unless
        // sameLength is set, it can therefore equal a longer one whose extra fields are 0.
        std::memset(areas[i], 0, sizeof(_CDPABDEFEXT));
        std::memcpy(areas[i], originals[i], length);
        _CDPABDEFEXT copy;
        std::memcpy(&copy, areas[i], sizeof copy);
        // Length and PABID do not count as differences. The length was read from the original
        // before this, both for the sameLength test and for the copying.
        copy.Pab.Header.Length = 0;
        copy.Pab.PABID = 0;
        for (int tab = copy.Pab.Tabs; tab < CD_MAXTABS; ++tab) copy.Pab.Tab[tab] = 0;
        std::memcpy(areas[i], &copy, sizeof copy);
    }
    return std::memcmp(areas[0], areas[1], sizeof(_CDPABDEFEXT)) == 0 ? 1 : 0;
}

void DumpParagraph(int style, const _CDPABDEFEXT* definition, char* out, int omitDefaults) {
    if (!definition || !out) return;
    // The buffer must have room for DUMP_PARAGRAPH_SIZE bytes, as TextOut relies on that size.
    // When either pointer is null it is left as it was, without even a terminator.
    TextOut text(out);
    if (style == 0)
        DumpPropertyString(*definition, text, omitDefaults != 0);
    else
        DumpAttributes(*definition, text);
    // Both styles end their items with a space, so one is left over at the end.
    text.DropLast(' ');
}
}
