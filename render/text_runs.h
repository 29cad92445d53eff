// Text of rich text as HTML: runs of TEXT records with their font markup,
// and the escaping that every writer uses for texts it places in markup.
#ifndef RENDER_TEXT_RUNS_H
#define RENDER_TEXT_RUNS_H

#include <string>

#include "platform/types.h"

struct html_generation_context;
struct style_mapping;

// Writes the run of TEXT records at the context's current_record (records
// with the same font continue it) and moves the cursor past it.
// enclosingSignature is the construct the caller is inside; with
// emptyIsBreak an empty TEXT record is written as one line break. 0, or the
// output's failure (263 when the buffer is full and nothing takes text).
STATUS ProcessXMLText(html_generation_context* context, WORD enclosingSignature, DWORD emptyIsBreak);

// Builds the markup that gives a run the font (colorValue: the 6 bytes of a
// text colour value, or null) into the session's message_text, and appends
// it to the output unless buildOnly. Sets current_font. 0, or the output's
// failure.
STATUS CalculateXMLFontString(const BYTE* font, const BYTE* colorValue, html_generation_context* context,
                              DWORD buildOnly, DWORD forceSize, DWORD rightToLeft);

// Escapes length bytes of text (LMBCS) and appends them after the
// NUL-terminated text in output (capacity bytes, the NUL included).
// attributeMode drops line breaks; hardBlanks writes every blank as
// "&nbsp;"; formula evaluates the text on the item's note first. 263 when
// the output is full (it then holds what fitted, NUL-terminated); 1028 for
// a null output or context.
STATUS CopyTranslatedTextToBuffer(html_generation_context* context, const char* text, WORD length,
                                  const style_mapping* mapping, char* output, DWORD capacity, DWORD attributeMode,
                                  DWORD hardBlanks, DWORD formula);
// The same, appended to the rendering's output.
STATUS CopyTranslatedText(html_generation_context* context, const char* text, WORD length,
                          const style_mapping* mapping, DWORD attributeMode, DWORD hardBlanks, DWORD formula);

// Appends length bytes of text (LMBCS) to the output as a run writes its
// characters (entities and numeric references for what is not ASCII, so the
// output stays in its character set), "&", "<", ">" and the double quote
// escaped, line breaks and control characters left out: for texts of the
// head and attribute values. 0, the output's failure, or 1028 for a null
// context.
STATUS AppendRunText(html_generation_context* context, const char* text, DWORD length);

// Evaluates a formula text against the item's note as the escaper does
// (a text list joined by ";", numbers with %g, times by the platform) and
// gives its result unescaped. False when it does not compile (the compile
// status in *compileStatus) or does not evaluate (*compileStatus 0).
bool EvaluateFormulaText(html_generation_context* context, const char* text, WORD length, std::string* result,
                         STATUS* compileStatus = nullptr);

// Closes an auto-URL anchor that is still open (its address becomes its
// text). 0 or the output's failure.
STATUS CloseOpenURL(html_generation_context* context);

// Releases the character sets that numeric references loaded.
void ReleaseRenderCharsets(html_generation_context* context);

#endif
