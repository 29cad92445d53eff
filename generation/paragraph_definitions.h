// Paragraph definitions: testing one against a pattern, changing one from a
// parsed paragraph string, comparing two and writing one back as text. The
// patterns, masks, flag sets, list kinds and shifts come from
// TarvoRTItem::ParseParagraphString (core/paragraph_string.h).
//
// Every definition passed here is a whole 92-byte _CDPABDEFEXT: a stored
// definition (72 to 92 bytes native) is copied into a zeroed one first, never
// read in place. Record lengths are native: 72 plain, 84 with the margin
// extension, 88 with the extension marker, 92 with Flags3.
//
// List kinds in Flags and Flags2: a definition is of a kind when the bits set
// are all there and the bits clear all absent.
//   LIST_TYPE         Flags 0x0400 or 0x1000 (any list)
//   BULLET            Flags 0x0400                 clear Flags 0x1000, Flags2 0x3802
//   NUMBERED_LIST     Flags 0x1000                 clear Flags 0x0400, Flags2 0x3802
//   CHECKED_LIST      Flags 0x0400, Flags2 0x0002  clear Flags 0x1000, Flags2 0x3800
//   CIRCLE_LIST       Flags 0x0400, Flags2 0x0800  clear Flags 0x1000, Flags2 0x3002
//   SQUARE_LIST       Flags 0x0400, Flags2 0x1000  clear Flags 0x1000, Flags2 0x2802
//   UNCHECKED_LIST    Flags 0x0400, Flags2 0x2000  clear Flags 0x1000, Flags2 0x1802
//   LOWER_ALPHA_LIST  Flags 0x1000, Flags2 0x1802  clear Flags 0x0400, Flags2 0x2000
//   LOWER_ROMAN_LIST  Flags 0x1000, Flags2 0x1002  clear Flags 0x0400, Flags2 0x2800
//   UPPER_ALPHA_LIST  Flags 0x1000, Flags2 0x1800  clear Flags 0x0400, Flags2 0x2002
//   UPPER_ROMAN_LIST  Flags 0x1000, Flags2 0x0802  clear Flags 0x0400, Flags2 0x3000
// Removing a list clears Flags 0x1400 and Flags2 0x3802.
#ifndef GENERATION_PARAGRAPH_DEFINITIONS_H
#define GENERATION_PARAGRAPH_DEFINITIONS_H

#include "core/cd_records.h"
#include "core/export.h"
#include "core/paragraph_string.h"
#include "platform/types.h"

class LSXLsiSession;

// What DumpParagraph may write, its NUL included: its callers hand it the
// session's property text.
constexpr int DUMP_PARAGRAPH_SIZE = 4096;

extern "C" {

// 1 when the candidate passes every test that the mask enables (margins,
// margin forms, list kinds wanted and refused, spacing, tab stops, tab
// interval, justification, Flags as a whole word); a mask of zeros matches
// every definition. 0 otherwise, and for a null argument.
DOVRA_EXPORT int MatchParagraph(const _CDPABDEFEXT* candidate, const _CDPABDEFEXT* pattern, unsigned long wanted,
                                unsigned long refused, const int* mask);

// Changes the target from the source under the mask: values, flag sets, list
// kinds and shifts; with implied, the margins and forms that a change implies
// (the chunk's SetImpliedProperties); with extend, the Flags3 part. Sets Flags
// 0x0100 and fixes the record length (84 when an offset or percent was copied
// into a shorter definition, 92 while Flags3 holds bits). Writes the implied
// values into the source and sets mask slots 10 to 14 as it goes; slots 15
// and 17 are given back as they were. Null arguments change nothing.
DOVRA_EXPORT void UpdateParagraph(_CDPABDEFEXT* target, _CDPABDEFEXT* source, WORD flagsAdd, WORD flagsRemove,
                                  WORD flags2Add, WORD flags2Remove, WORD flags3Add, WORD flags3Remove,
                                  unsigned long wanted, unsigned long refused, int shiftLeftOffset,
                                  int shiftRightOffset, int shiftLeftPercent, int shiftRightPercent, int* mask,
                                  int implied, int extend);

// 1 when the two describe the same look: equal in their first 92 bytes once
// length, id and the tab slots past each one's tab count are set aside; with
// sameLength, the lengths must also be equal. Works in the session's main
// scratch and message text (in areas of its own without a session). 0 for a
// null definition.
DOVRA_EXPORT int CompareParagraphs(LSXLsiSession* session, const _CDPABDEFEXT* a, const _CDPABDEFEXT* b,
                                   int sameLength);

// Writes the definition as text into out, which holds DUMP_PARAGRAPH_SIZE
// bytes. Style 0: the paragraph string that ParseParagraphString reads back,
// with omitDefaults leaving out items equal to their defaults; HIDE_IF, the
// margin-kind words and the Flags3 words are not written. Any other style:
// attribute text. Writes nothing for a null argument.
DOVRA_EXPORT void DumpParagraph(int style, const _CDPABDEFEXT* definition, char* out, int omitDefaults);
}

#endif
