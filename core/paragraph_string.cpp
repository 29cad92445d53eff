// Paragraph property strings into the definitions, masks, flag sets, list
// kinds and shifts that the paragraph operations apply.
#include "core/paragraph_string.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "core/item.h"
#include "core/messages.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"

namespace {

const double kTwipsPerInch = 1440.0;

// A field's range; inches print their limit in inches, whole numbers as is.
struct FieldRange {
    const char* name;
    long long low;
    long long high;
    bool inches;
};

// A margin is kept in a 16-bit word, and its range spans both readings of that word, signed (from
// -32768) and unsigned (to 65535). Offsets and tab positions go into signed fields and stop at
// 32767.
const FieldRange kLeftMargin = {"left margin", -32768, 65535, true};
const FieldRange kRightMargin = {"right margin", -32768, 65535, true};
const FieldRange kFirstLineMargin = {"first line left margin", -32768, 65535, true};
const FieldRange kLeftOffset = {"left margin offset", -32768, 32767, true};
const FieldRange kFirstLineOffset = {"first line left margin offset", -32768, 32767, true};
const FieldRange kRightOffset = {"right margin offset", -32768, 32767, true};
const FieldRange kTabInterval = {"tab interval", -32768, 32767, true};
const FieldRange kTabStop = {"tab stop", -32768, 32767, true};
const FieldRange kLeftPercent = {"left margin percent", 0, 65535, false};
const FieldRange kFirstLinePercent = {"first line left margin percent", 0, 65535, false};
const FieldRange kRightPercent = {"right margin percent", 0, 65535, false};
const FieldRange kShiftLeft = {"left shift", -65535, 65535, true};
const FieldRange kShiftRight = {"right shift", -65535, 65535, true};
const FieldRange kShiftLeftPercent = {"left percent shift", -65535, 65535, false};
const FieldRange kShiftRightPercent = {"right percent shift", -65535, 65535, false};

// The text names the limit that was put in place, not the value that was given: a tab stop of 30
// inches is reported as "Maximum tab stop of 22.75", since 32767 / 1440 is 22.75.
void ReportLimit(const FieldRange& range, bool maximum) {
    long long limit = maximum ? range.high : range.low;
    char text[128];
    if (range.inches)
        std::snprintf(text, sizeof text, "DOVRA: %s %s of %.2f used.", maximum ? "Maximum" : "Minimum", range.name,
                      static_cast<double>(limit) / kTwipsPerInch);
    else
        std::snprintf(text, sizeof text, "DOVRA: %s %s of %lld used.", maximum ? "Maximum" : "Minimum", range.name,
                      limit);
    SendToMessageHandler(text);
}

// A value equal to a limit passes without a report: 65535 percent stays as it is, while 65536
// becomes 65535 and is reported.
long long Clamp(long long value, const FieldRange& range) {
    if (value > range.high) {
        ReportLimit(range, true);
        return range.high;
    }
    if (value < range.low) {
        ReportLimit(range, false);
        return range.low;
    }
    return value;
}

// A number toward zero within the range; converting NaN or an infinite or
// huge double to an integer is undefined, so those never reach the cast.
long long ClampDouble(double value, const FieldRange& range) {
    // NaN compares false with both limits, so the range tests below would let it through to the
    // cast; atof does return NaN for the text "nan".
    if (std::isnan(value)) return 0;
    // The fraction goes before the limits are tested, so 65535.7 counts as 65535 and is in range,
    // with no report.
    double whole = std::trunc(value);
    if (whole > static_cast<double>(range.high)) {
        ReportLimit(range, true);
        return range.high;
    }
    if (whole < static_cast<double>(range.low)) {
        ReportLimit(range, false);
        return range.low;
    }
    return static_cast<long long>(whole);
}

// Inches to twips, in range. The product is stored as a double first: the
// x87 unit would otherwise keep it, or not, in extended precision, and a
// value such as 10.70 inches would truncate differently from build to build.
long long Twips(const char* text, const FieldRange& range) {
    // atof stops at the first character that is not part of the number and gives 0 when there is
    // none. "1.5" becomes 2160 twips, and so does "1.5,R3", which lets ReadTabs pass the rest of
    // its list unsplit.
    volatile double twips = std::atof(text) * kTwipsPerInch;
    return ClampDouble(twips, range);
}

// atoi's reading (blanks, a sign, digits) without its overflow: a number past
// any range stops growing.
long long ReadWhole(const char* text) {
    // Below the ceiling (about 1.1e12) one more digit gives at most about 1.1e13, far inside a
    // long long. A value that stops growing there is still beyond the limits in the range table,
    // so Clamp reports it like any other excess.
    const long long kCeiling = 1LL << 40;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    long long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text)
        if (value < kCeiling) value = value * 10 + (*text - '0');
    // The digits are gathered without their sign, so the ceiling works alike for negative numbers.
    // Text without digits gives 0.
    return negative ? -value : value;
}

// Keeps the low 16 bits, so a negative margin is stored in two's complement: -1440 becomes 64096
// (0xFA60), the same word that a margin of 64096 twips gives.
WORD Word16(long long value) { return static_cast<WORD>(static_cast<unsigned long long>(value) & 0xFFFF); }
int16_t Signed16(long long value) { return static_cast<int16_t>(value); }  // value is in range

// Any text other than the two names, an empty one included, gives 1, the value between single (0)
// and double (2).
WORD Spacing(const char* value) {
    if (strcasecmp(value, "DOUBLE") == 0) return 2;
    if (strcasecmp(value, "SINGLE") == 0) return 0;
    return 1;
}

// The index of a name in the table is the mode that gets stored, so the order of the names must
// not change. A name that is not found gives 0, the same as LEFT.
WORD Justification(const char* value) {
    static const char* const kNames[] = {"LEFT", "RIGHT", "FULL", "CENTER", "NONE"};
    for (WORD i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
        if (strcasecmp(value, kNames[i]) == 0) return i;
    return 0;
}

bool IsTabSeparator(char c) { return c == ',' || c == ';' || c == '"' || c == ' '; }

// The type of a tab entry's letter (0 left, 1 right, 2 decimal, 3 centre), or
// -1 when the entry has none.
int TabType(char c) {
    switch (c) {
        case 'L': case 'l': return 0;
        case 'R': case 'r': return 1;
        case 'D': case 'd': return 2;
        case 'C': case 'c': return 3;
        default: return -1;
    }
}

// The tab types word has two bits for each of the first 16 stops only.
const int kTypedTabs = 16;

// The Tabs= list: up to 20 entries, each an optional type letter and a
// position. An entry that cannot start ends the list but is still counted.
void ReadTabs(const char* value, CDPABDEFINITION& pab) {
    // An empty list leaves a count of 0 and also clears Tab[0], the place where TabInterval= keeps
    // its value when the count is 0.
    if (!*value) {
        pab.Tab[0] = 0;
        pab.Tabs = 0;
        return;
    }
    // "L1 R2.5;C4" is read as 1440 (left), 3600 (right) and 5760 (centre): three passes, the last
    // with index 2, so Tabs becomes 3.
    const char* at = value;
    int last = 0;
    for (int i = 0; i < CD_MAXTABS; ++i) {
        // Noted before the entry is examined, so that every way out of the loop leaves the index
        // of the last entry looked at. The count after the loop is one more than that: a full list
        // of 20 ends with 19 here.
        last = i;
        int type = TabType(*at);
        // A type letter is stepped over so that the position starts at the next character. Without
        // a letter the entry must begin with a digit or a point and is a left tab; a leading minus
        // sign is therefore accepted only after a letter, as in "L-0.5".
        if (type >= 0)
            ++at;
        else if (std::isdigit(static_cast<unsigned char>(*at)) || *at == '.')
            type = 0;
        else
            break;
        pab.Tab[i] = Signed16(Twips(at, kTabStop));
        // Stop i owns bits 2i and 2i + 1: a centre tab (3) at index 2 contributes 3 << 4, or 0x30.
        // From index 16 on the shift would leave the 32-bit word, so those stops keep their
        // position but not their type.
        if (type && i < kTypedTabs) pab.TabTypes |= static_cast<DWORD>(type) << (2 * i);
        const char* end = at;
        while (*end && !IsTabSeparator(*end)) ++end;
        // Nothing but a separator or the end follows the type letter. The stop has been stored by
        // now, and the list ends with it.
        if (end == at) break;
        at = end;
        while (*at && IsTabSeparator(*at)) ++at;
        // Separators at the end of the list do not start another entry: "1,2," gives two stops,
        // not three.
        if (!*at) break;
    }
    pab.Tabs = static_cast<WORD>(last + 1);
}

// Decides where a word's bit goes. The three Flags kinds differ only in the field and the pair of
// sets they use; a MarginKind word also removes the other form of its margin; a List word goes to
// the list-kind masks and leaves the definition alone.
enum class WordKind { Flags, Flags2, Flags3, MarginKind, List };

struct FlagWord {
    const char* word;
    WordKind kind;
    // Wide enough for the list kinds and Flags3; the kinds that end in a 16-bit field or set are
    // narrowed where they are used.
    DWORD bit;
    WORD opposite;  // margin kinds: the other form of the same margin
};

// In the order they are examined: only the list words depend on it (a bare
// list word replaces what earlier ones gave).
const FlagWord kFlagWords[] = {
    {"PAGINATE_BEFORE", WordKind::Flags, PABFLAG_PAGINATE_BEFORE, 0},
    {"KEEP_WITH_NEXT", WordKind::Flags, PABFLAG_KEEP_WITH_NEXT, 0},
    {"KEEP_TOGETHER", WordKind::Flags, PABFLAG_KEEP_TOGETHER, 0},
    {"PROPAGATE", WordKind::Flags, PABFLAG_PROPAGATE, 0},
    {"LM_PERCENT", WordKind::MarginKind, PABFLAG2_LM_PERCENT, PABFLAG2_LM_OFFSET},
    {"LM_OFFSET", WordKind::MarginKind, PABFLAG2_LM_OFFSET, PABFLAG2_LM_PERCENT},
    {"LMF_PERCENT", WordKind::MarginKind, PABFLAG2_LMF_PERCENT, PABFLAG2_LMF_OFFSET},
    {"LMF_OFFSET", WordKind::MarginKind, PABFLAG2_LMF_OFFSET, PABFLAG2_LMF_PERCENT},
    {"RM_PERCENT", WordKind::MarginKind, PABFLAG2_RM_PERCENT, PABFLAG2_RM_OFFSET},
    {"RM_OFFSET", WordKind::MarginKind, PABFLAG2_RM_OFFSET, PABFLAG2_RM_PERCENT},
    {"HIDE_READ", WordKind::Flags, PABFLAG_HIDE_READ, 0},
    {"HIDE_PREVIEW_READ", WordKind::Flags, PABFLAG_HIDE_PREVIEW_READ, 0},
    {"HIDE_EDIT", WordKind::Flags, PABFLAG_HIDE_EDIT, 0},
    {"HIDE_PREVIEW_EDIT", WordKind::Flags, PABFLAG_HIDE_PREVIEW_EDIT, 0},
    {"HIDE_PRINT", WordKind::Flags, PABFLAG_HIDE_PRINT, 0},
    {"HIDE_MOBILE", WordKind::Flags3, PABFLAG3_HIDE_MOBILE, 0},
    {"HIDE_EMBEDDED", WordKind::Flags3, PABFLAG3_HIDE_EMBEDDED, 0},
    {"HIDE_IF", WordKind::Flags, PABFLAG_HIDE_IF, 0},
    {"DISPLAY_RIGHT", WordKind::Flags, PABFLAG_DISPLAY_RIGHT, 0},
    {"LAYER_USES_RM", WordKind::Flags3, PABFLAG3_LAYER_USES_RM, 0},
    {"HIDE_COPY", WordKind::Flags, PABFLAG_HIDE_COPY, 0},
    {"LIST_TYPE", WordKind::List, LIST_TYPE, 0},
    {"BULLET", WordKind::List, BULLET, 0},
    {"NUMBERED_LIST", WordKind::List, NUMBERED_LIST, 0},
    {"CHECKED_LIST", WordKind::List, CHECKED_LIST, 0},
    {"CIRCLE_LIST", WordKind::List, CIRCLE_LIST, 0},
    {"SQUARE_LIST", WordKind::List, SQUARE_LIST, 0},
    {"UNCHECKED_LIST", WordKind::List, UNCHECKED_LIST, 0},
    {"LOWER_ALPHA_LIST", WordKind::List, LOWER_ALPHA_LIST, 0},
    {"LOWER_ROMAN_LIST", WordKind::List, LOWER_ROMAN_LIST, 0},
    {"UPPER_ALPHA_LIST", WordKind::List, UPPER_ALPHA_LIST, 0},
    {"UPPER_ROMAN_LIST", WordKind::List, UPPER_ROMAN_LIST, 0},
    {"HIDE_NOTES", WordKind::Flags, PABFLAG_HIDE_NOTES, 0},
    {"TABLE_FLAGS", WordKind::Flags, PABFLAG_KEEP_WITH_NEXT | PABFLAG_KEEP_TOGETHER, 0},
    {"HIDE_WEB", WordKind::Flags2, PABFLAG2_HIDE_WEB, 0},
    {"RTL", WordKind::Flags2, PABFLAG2_RTL, 0},
};

// The shared outputs while both strings are read.
struct FlagSets {
    // An unsigned word goes into the definition instead of these; only words with + or - and the
    // margin forms leave bits here for the paragraphs to be changed.
    WORD flagsAdd, flagsRemove, flags2Add, flags2Remove, flags3Add, flags3Remove;
};

// Reads one paragraph string into one definition and one mask row, while the flag sets are shared
// with the reader of the other string. The mask tells a field that was given from one that merely
// holds its old value, so a new property needs its slot set along with its field.
class StringReader {
public:
    StringReader(const char* text, char* value, _CDPABDEFEXT& d, int* mask, FlagSets& sets)
        : text_(text), value_(value), d_(d), m_(mask), sets_(sets) {}

    // Every lookup uses the same value buffer, so a value must be converted before the next call
    // to Has.
    bool Has(const char* key) { return ExtractProperty(text_, key, value_) != 0; }

    // Outputs whose property is absent keep the caller's value; the mask slot tells which were
    // given. The signs are kept: ShiftLeftOffset=-0.5 gives -720.
    void ReadShifts(int* leftOffset, int* rightOffset, int* leftPercent, int* rightPercent) {
        if (Has("ShiftLeftOffset=")) {
            *leftOffset = static_cast<int>(Twips(value_, kShiftLeft));
            m_[PAB_MASK_SHIFT_LEFT] = 1;
        }
        if (Has("ShiftLeftPercent=")) {
            *leftPercent = static_cast<int>(ClampDouble(std::atof(value_), kShiftLeftPercent));
            m_[PAB_MASK_SHIFT_LEFT_PERCENT] = 1;
        }
        if (Has("ShiftRightOffset=")) {
            *rightOffset = static_cast<int>(Twips(value_, kShiftRight));
            m_[PAB_MASK_SHIFT_RIGHT] = 1;
        }
        if (Has("ShiftRightPercent=")) {
            *rightPercent = static_cast<int>(ClampDouble(std::atof(value_), kShiftRightPercent));
            m_[PAB_MASK_SHIFT_RIGHT_PERCENT] = 1;
        }
    }

    // The properties are looked up in this fixed order, whatever their order in the string. Where
    // two of them write the same field, the one read later here decides.
    void ReadValues() {
        CDPABDEFINITION& pab = d_.Pab;
        if (Has("LEFTMARGIN=")) {
            pab.LeftMargin = Word16(Twips(value_, kLeftMargin));
            m_[PAB_MASK_LEFT_MARGIN] = 1;
        }
        if (Has("RIGHTMARGIN=")) {
            pab.RightMargin = Word16(Twips(value_, kRightMargin));
            m_[PAB_MASK_RIGHT_MARGIN] = 1;
        }
        if (Has("LEFTMARGINFIRST=")) {
            pab.FirstLineLeftMargin = Word16(Twips(value_, kFirstLineMargin));
            m_[PAB_MASK_FIRST_LINE_MARGIN] = 1;
        }
        if (Has("LEFTMARGINOFFSET=")) {
            d_.LeftMarginOffset = Signed16(Twips(value_, kLeftOffset));
            Form(PAB_MASK_LEFT_FORM, PABFLAG2_LM_OFFSET, PABFLAG2_LM_PERCENT);
        }
        // Read after the offset: when a string gives both, both numbers are stored, but Form
        // leaves only the percent bit in the definition's Flags2.
        if (Has("LEFTMARGINPERCENT=")) {
            d_.LeftMarginPercent = Word16(Clamp(ReadWhole(value_), kLeftPercent));
            Form(PAB_MASK_LEFT_FORM, PABFLAG2_LM_PERCENT, PABFLAG2_LM_OFFSET);
        }
        // Each first-line property has two spellings. The second is looked up only when the first
        // is absent, so the buffer holds the value of the one that matched. Unlike the left
        // margin, an offset found here keeps the percent from being read at all.
        if (Has("FirstLeftMarginOffset=") || Has("FirstLineLeftMarginOffset=")) {
            d_.FirstLineLeftMarginOffset = Signed16(Twips(value_, kFirstLineOffset));
            Form(PAB_MASK_FIRST_FORM, PABFLAG2_LMF_OFFSET, PABFLAG2_LMF_PERCENT);
        } else if (Has("FirstLeftMarginPercent=") || Has("FirstLineLeftMarginPercent=")) {
            d_.FirstLineLeftMarginPercent = Word16(Clamp(ReadWhole(value_), kFirstLinePercent));
            Form(PAB_MASK_FIRST_FORM, PABFLAG2_LMF_PERCENT, PABFLAG2_LMF_OFFSET);
        }
        if (Has("RightMarginOffset=")) {
            d_.RightMarginOffset = Signed16(Twips(value_, kRightOffset));
            // The right margin has a default bit besides its two forms; an explicit form must
            // clear that as well as the other form.
            Form(PAB_MASK_RIGHT_FORM, PABFLAG2_RM_OFFSET, PABFLAG2_RM_PERCENT | PABFLAG2_RM_DEFAULT);
        }
        if (Has("RightMarginPercent=")) {
            long long percent = ReadWhole(value_);
            // A percent of 0, or text without digits, which ReadWhole also gives as 0, is stored
            // as 100. The test comes before the clamp, so -5 becomes 0, not 100, and is reported
            // as below the minimum.
            d_.RightMarginPercent = Word16(Clamp(percent == 0 ? 100 : percent, kRightPercent));
            Form(PAB_MASK_RIGHT_FORM, PABFLAG2_RM_PERCENT, PABFLAG2_RM_OFFSET | PABFLAG2_RM_DEFAULT);
        }
        if (Has("Above=")) {
            pab.ParagraphSpacingBefore = Spacing(value_);
            m_[PAB_MASK_SPACING_ABOVE] = 1;
        }
        if (Has("Below=")) {
            pab.ParagraphSpacingAfter = Spacing(value_);
            m_[PAB_MASK_SPACING_BELOW] = 1;
        }
        if (Has("InterLine=")) {
            pab.LineSpacing = Spacing(value_);
            m_[PAB_MASK_LINE_SPACING] = 1;
        }
        // The interval shares Tab[0] with the first tab stop, and the count of 0 marks it as an
        // interval. Tabs= must stay after this: when both are given, its count replaces the 0, and
        // both mask slots are set.
        if (Has("TabInterval=")) {
            pab.Tab[0] = Signed16(Twips(value_, kTabInterval));
            pab.Tabs = 0;
            m_[PAB_MASK_TAB_INTERVAL] = 1;
        }
        if (Has("Tabs=")) {
            m_[PAB_MASK_TABS] = 1;
            ReadTabs(value_, pab);
        }
        if (Has("Justify=")) {
            pab.JustifyMode = Justification(value_);
            m_[PAB_MASK_JUSTIFY] = 1;
        }
    }

    void ReadFlagWords(unsigned long& wanted, unsigned long& refused) {
        // The words are taken in table order, not in string order. "CIRCLE_LIST +BULLET" therefore
        // ends as CIRCLE_LIST alone (0x10): +BULLET is examined first, and the bare word then
        // replaces it.
        for (const FlagWord& flag : kFlagWords) {
            const char* at = ExtractFlag(text_, flag.word);
            if (!at) continue;
            // The sign is the character just before the word. A word at the very start of the
            // string has none, and reading at[-1] there would leave the buffer.
            char sign = at == text_ ? '\0' : at[-1];
            if (flag.kind == WordKind::List) {
                if (sign == '-') {
                    refused |= flag.bit;
                    m_[PAB_MASK_LISTS_REFUSED] = 1;
                } else {
                    // "BULLET +CIRCLE_LIST" gives 0x2 and then 0x2 | 0x10 = 0x12, while the same
                    // two words without the plus give 0x10.
                    wanted = sign == '+' ? wanted | flag.bit : flag.bit;
                    m_[PAB_MASK_LISTS_WANTED] = 1;
                }
            } else if (flag.kind == WordKind::MarginKind) {
                WORD bit = static_cast<WORD>(flag.bit);
                if (sign == '-') {
                    sets_.flags2Remove |= bit;
                } else {
                    if (sign == '+') {
                        sets_.flags2Add |= bit;
                        m_[PAB_MASK_ADD] = 1;
                    } else {
                        d_.Pab.Flags2 |= bit;
                        m_[PAB_MASK_FLAGS] = 1;
                    }
                    // Choosing one form must take the other from the paragraphs changed:
                    // +LM_PERCENT adds 0x0008 and removes 0x0004. With a minus sign only the named
                    // bit is removed and the other form is left as it is.
                    sets_.flags2Remove |= flag.opposite;
                }
                // Holds for every sign, because each branch above has put a bit into the remove
                // set.
                m_[PAB_MASK_REMOVE] = 1;
            } else {
                SetFlag(flag, sign);
            }
        }
        // Comes after the loop so that it also wipes the Flags bits that bare words have just set.
        // Flags2, Flags3 and the add and remove sets keep theirs, so +HIDE_PRINT beside NO_FLAGS
        // still adds its bit.
        if (stristr(text_, "NO_FLAGS")) {
            d_.Pab.Flags = 0;
            m_[PAB_MASK_FLAGS] = 1;
        }
    }

private:
    // An offset or percent form of a margin: the definition takes it, and the
    // flag sets carry it to the paragraphs changed.
    void Form(int slot, WORD bit, WORD others) {
        // Setting the new bit and clearing the others in one step keeps a single form per margin:
        // an offset followed by a percent goes from 0x0004 to (0x0004 | 0x0008) & ~0x0004 =
        // 0x0008.
        d_.Pab.Flags2 = static_cast<WORD>((d_.Pab.Flags2 | bit) & ~others);
        sets_.flags2Add |= bit;
        sets_.flags2Remove |= others;
        m_[slot] = 1;
        m_[PAB_MASK_ADD] = 1;
        m_[PAB_MASK_REMOVE] = 1;
    }

    // A sign sends the bit to a shared set and leaves the definition alone; without one the bit
    // goes into the definition and the sets stay as they are. The pointers start at the Flags pair
    // and are moved for the other two kinds.
    void SetFlag(const FlagWord& flag, char sign) {
        WORD* add = &sets_.flagsAdd;
        WORD* remove = &sets_.flagsRemove;
        if (flag.kind == WordKind::Flags2) {
            add = &sets_.flags2Add;
            remove = &sets_.flags2Remove;
        } else if (flag.kind == WordKind::Flags3) {
            add = &sets_.flags3Add;
            remove = &sets_.flags3Remove;
        }
        WORD bit = static_cast<WORD>(flag.bit);
        if (sign == '+') {
            *add |= bit;
            m_[PAB_MASK_ADD] = 1;
        } else if (sign == '-') {
            *remove |= bit;
            m_[PAB_MASK_REMOVE] = 1;
        } else {
            if (flag.kind == WordKind::Flags)
                d_.Pab.Flags |= bit;
            else if (flag.kind == WordKind::Flags2)
                d_.Pab.Flags2 |= bit;
            else
                d_.Flags3 |= flag.bit;
            m_[PAB_MASK_FLAGS] = 1;
        }
    }

    // Kept to the start of the string, since ReadFlagWords compares found words with it to tell
    // whether a sign can precede them.
    const char* text_;
    // The session's message text, borrowed; what it held before is lost once a property is read.
    char* value_;
    _CDPABDEFEXT& d_;
    // One row of the caller's mask, indexed by the PAB_MASK_ slots and cleared before the reader
    // is made.
    int* m_;
    FlagSets& sets_;
};

}  // namespace

// Checks the arguments, clears both masks, then runs one StringReader per string that has text. A
// null second string is allowed and is therefore not among the arguments tested.
STATUS TarvoRTItem::ParseParagraphString(const char* first, const char* second, _CDPABDEFEXT* definitions,
                                         WORD* flagsAdd, WORD* flagsRemove, WORD* flags2Add, WORD* flags2Remove,
                                         WORD* flags3Add, WORD* flags3Remove, unsigned long* listsWanted,
                                         unsigned long* listsRefused, int* shiftLeftOffset, int* shiftRightOffset,
                                         int* shiftLeftPercent, int* shiftRightPercent, int (*mask)[21]) {
    if (!first || !session || !definitions || !flagsAdd || !flagsRemove || !flags2Add || !flags2Remove ||
        !flags3Add || !flags3Remove || !listsWanted || !listsRefused || !shiftLeftOffset || !shiftRightOffset ||
        !shiftLeftPercent || !shiftRightPercent || !mask)
        return STATUS_BAD_ARGUMENT;
    // Both rows are cleared before any string is skipped, so a skipped string reads as "nothing
    // given". Its definition and list words are not written, and the mask is what tells the caller
    // so.
    for (int i = 0; i < 2; ++i)
        for (int& slot : mask[i]) slot = 0;

    // Starts from the caller's values, so bits gathered by earlier calls survive; the copy back
    // happens once, after both strings have added theirs.
    FlagSets sets = {*flagsAdd, *flagsRemove, *flags2Add, *flags2Remove, *flags3Add, *flags3Remove};
    const char* texts[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        if (!texts[i] || !*texts[i]) continue;
        _CDPABDEFEXT& d = definitions[i];
        // Only the bits this string names may remain in these two words; the other fields keep the
        // caller's values unless a property replaces them.
        d.Pab.Flags = 0;
        d.Pab.Flags2 = 0;
        StringReader reader(texts[i], session->message_text, d, mask[i], sets);
        if (i == 0) reader.ReadShifts(shiftLeftOffset, shiftRightOffset, shiftLeftPercent, shiftRightPercent);
        reader.ReadValues();
        // Fresh for each string, so that a + list word in the second string does not build on the
        // kinds of the first.
        unsigned long wanted = 0;
        unsigned long refused = 0;
        reader.ReadFlagWords(wanted, refused);
        listsWanted[i] = wanted;
        listsRefused[i] = refused;
    }
    *flagsAdd = sets.flagsAdd;
    *flagsRemove = sets.flagsRemove;
    *flags2Add = sets.flags2Add;
    *flags2Remove = sets.flags2Remove;
    *flags3Add = sets.flags3Add;
    *flags3Remove = sets.flags3Remove;
    // Clamped numbers and unknown names do not fail the call; a clamp shows only in the message
    // sent while reading.
    return NOERROR;
}
