/* Formulas of the platform stand-in: compiling, turning compiled formulas
   back into text, and computing them against a note.

   A compiled formula is a block of even length that holds its source text
   exactly, behind a signature and a check word; it contains no NUL before
   its end and ends with one (or two) NUL bytes, so it may be copied into
   items and records as it is and read back by the pointer alone. The calls
   that take a compiled formula by its address read no further than its
   first NUL or the length its header declares, whichever comes first.

   Results are typed values as items hold them (platform/database.h): the
   type word, then TYPE_TEXT bytes, TYPE_TEXT_LIST as a LIST (u16 count, u16
   lengths, texts), TYPE_NUMBER an 8-byte double, TYPE_NUMBER_RANGE and
   TYPE_TIME_RANGE as u16 list count, u16 range count (0) and the entries,
   TYPE_TIME a TIMEDATE. */
#ifndef PLATFORM_FORMULA_H
#define PLATFORM_FORMULA_H

#include "platform/types.h"

PLATFORM_BEGIN

/* A memory handle (platform/memory.h) holding a compiled formula; the
   caller locks it to read the bytes and frees it with OSMemFree. */
typedef DHANDLE FORMULAHANDLE;
/* A running computation, from NSFComputeStart to NSFComputeStop. */
typedef DHANDLE HCOMPUTE;

/* Compiles formulaText (formulaTextLength bytes; a NUL inside them is a
   syntax error). formulaName is not used (no formula name: null, 0). On
   success: 0, a new handle holding the compiled formula and its length
   (even). On failure the status says why (ERR_FORMULA_SYNTAX,
   ERR_FORMULA_UNTERMINATED, ERR_FORMULA_UNKNOWN_FUNCTION,
   ERR_FORMULA_ARGUMENTS, ERR_FORMULA_TOO_DEEP, ERR_FORMULA_TOO_LONG), the
   handle is NULLHANDLE and the length 0; retCompileError receives the same
   status, line and column (1-based) and offset (0-based) where the fault
   lies, and the length of the faulty token. Every output may be null except
   rethFormula. */
STATUS NSFFormulaCompile(const char* formulaName, WORD formulaNameLength, const char* formulaText,
                         WORD formulaTextLength, FORMULAHANDLE* rethFormula, WORD* retFormulaLength,
                         STATUS* retCompileError, WORD* retCompileErrorLine, WORD* retCompileErrorColumn,
                         WORD* retCompileErrorOffset, WORD* retCompileErrorLength);

/* The source text of a compiled formula, exactly as it was compiled, in a
   new memory handle that the caller frees (a NUL follows the text inside
   the block; the length does not count it). fSelectionFormula is not used:
   the text is returned as written. ERR_FORMULA_NOT_COMPILED for bytes that
   are not a compiled formula of ours. */
STATUS NSFFormulaDecompile(const char* formulaBuffer, BOOL fSelectionFormula, DHANDLE* rethFormulaText,
                           WORD* retFormulaTextLength);

/* Stand-in addition: the length of the compiled formula at bytes when it is
   one of ours and lies within available bytes, else 0. A caller that knows
   how many bytes it holds (an item value, a record) checks with it before
   handing the address to the calls above. */
WORD NSFFormulaCompiledLength(const void* bytes, DWORD available);

/* Starts a computation of a compiled formula, or of formula text
   (NUL-terminated) when the bytes are not a compiled formula; flags are not
   used. Text that does not compile gives its compile status; bytes that
   carry the compiled signature but fail its check give
   ERR_FORMULA_NOT_COMPILED. rethCompute is NULLHANDLE after a failure. */
STATUS NSFComputeStart(WORD flags, const void* compiledFormula, HCOMPUTE* rethCompute);

/* Evaluates the computation against a note (NULLHANDLE: no note, every
   field is empty). The result is a new memory handle holding the typed value
   (type word first) and its length with the type word; the caller locks,
   reads and frees it. retNoteMatchesFormula: the value of the last SELECT
   that ran is true (TRUE when none ran). The note is never changed:
   retNoteShouldBeDeleted and retNoteModified are FALSE. Any output may be
   null. A failure (ERR_FORMULA_TYPE, ERR_FORMULA_DIVIDE_BY_ZERO,
   ERR_FORMULA_COMMAND, ERR_FORMULA_RESULT_TOO_BIG, ERR_BAD_COMPUTE_HANDLE,
   ERR_BAD_NOTE_HANDLE, ERR_MEMORY) leaves the result NULLHANDLE. */
STATUS NSFComputeEvaluate(HCOMPUTE hCompute, NOTEHANDLE hNote, DHANDLE* rethResult, WORD* retResultLength,
                          BOOL* retNoteMatchesFormula, BOOL* retNoteShouldBeDeleted, BOOL* retNoteModified);

/* Ends a computation; ERR_BAD_COMPUTE_HANDLE when it is not running. */
STATUS NSFComputeStop(HCOMPUTE hCompute);

PLATFORM_END

#endif
