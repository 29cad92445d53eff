// The import of a plain text file as rich text, one paragraph per line.
#ifndef HTMLIMPORT_TEXT_FILE_IMPORT_H
#define HTMLIMPORT_TEXT_FILE_IMPORT_H

#include "platform/types.h"

struct chunk_process_state;

// Extended error of an import whose input cannot be opened.
constexpr WORD IMPORT_EXTENDED_NOT_OPENED = 20032;
// Longest piece of a line one TEXT record takes.
constexpr WORD TEXT_FILE_LONGEST_LINE = 32000;

// Writes the file's lines through the record sink in the item's current
// font: each line as a TEXT record followed by a PARAGRAPH and a
// PABREFERENCE, except a last line without a line end. LF, CR LF and a
// lone CR each end a line; a line of more than lineLength - 1 bytes goes
// into several paragraphs. Every other byte, NUL included, is kept.
// 0; 259 with the chunk's extended error 20032 when the file cannot be
// opened (nothing written); 1028 for a null path or state or a line length
// of 0; else the first failing status of the sink (the lines before it stay
// written).
STATUS GenerateCDRecordsFromTextFile(const char* fileName, WORD lineLength, chunk_process_state* context);

#endif
