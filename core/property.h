// Property strings: free text of Key=Value pairs separated by blanks, read by
// searching the raw text for one key at a time. Keys are passed with their
// '=' ("Overwrite=") and match without regard to case; a value may be quoted
// with ' " | or ~. Nothing here keeps state; a null text or key is "not found".
// The text may sit in the very buffer that its value is copied to.
#ifndef CORE_PROPERTY_H
#define CORE_PROPERTY_H

#include <stddef.h>

#include "core/export.h"
#include "platform/types.h"

// Size of the session text buffers that every caller of the unsized forms
// passes; those forms keep at most PROPERTY_BUFFER_SIZE - 1 value bytes.
constexpr size_t PROPERTY_BUFFER_SIZE = 4096;

extern "C" {

// 1 when the key occurs (destination holds the value, possibly empty, cut to
// fit); 0 when it does not (destination untouched).
DOVRA_EXPORT int ExtractProperty(const char* text, const char* key, char* destination);
DOVRA_EXPORT int ExtractPropertySized(const char* text, const char* key, char* destination,
                                      size_t destinationSize);

// The second argument is not consulted.
DOVRA_EXPORT int ExtractEnvironmentVarOrProperty(const char* text, const char* unused, const char* key,
                                                 char* destination);

// The default, or the other truth value: a non-zero default turns 0 only on
// "No"; a zero default turns 1 only on "Yes".
DOVRA_EXPORT BOOL ExtractPropertyBOOL(const char* text, const char* key, char* buffer, BOOL defaultValue);

// The value equal to onText ("Yes" when null) sets the mask; without an
// offText every other non-empty value clears it, with one only that value does.
DOVRA_EXPORT DWORD ExtractPropertyDWFlags(const char* text, const char* key, char* buffer, DWORD mask,
                                          DWORD flags, const char* onText, const char* offText);
DOVRA_EXPORT WORD ExtractPropertyWFlags(const char* text, const char* key, char* buffer, WORD mask, WORD flags,
                                        const char* onText, const char* offText);

// "Yes" sets the mask, "No" clears it, anything else leaves the flags.
DOVRA_EXPORT DWORD ExtractPropertyDWFlagsBOOL(const char* text, const char* key, char* buffer, DWORD mask,
                                              DWORD flags);
DOVRA_EXPORT WORD ExtractPropertyWFlagsBOOL(const char* text, const char* key, char* buffer, WORD mask,
                                            WORD flags);

// A bare word such as PAGINATE_BEFORE: its occurrence in the text, or null.
DOVRA_EXPORT const char* ExtractFlag(const char* text, const char* word);

// The first value of the key that begins with prefix followed by suffix
// (either may be null or empty). On 0 the destination holds the last value read.
DOVRA_EXPORT int ExtractIterativeProperty(const char* text, const char* key, const char* prefix,
                                          const char* suffix, char* destination);
DOVRA_EXPORT int ExtractIterativePropertySized(const char* text, const char* key, const char* prefix,
                                               const char* suffix, char* destination, size_t destinationSize);

// The value in place: its end is overwritten with a NUL and the byte that was
// there is saved; the caller writes *savedByte back at the end of the value.
DOVRA_EXPORT char* SemiExtractProperty(char* text, const char* key, char* savedByte);

// Removes the key's pair from the text in place; 1 when it occurred.
DOVRA_EXPORT int EliminateProperty(char* text, const char* key);

// Accepts every text: always 0.
DOVRA_EXPORT int ValidateProperties(const char* text, WORD kind);
}

// The Boolean and flag forms for a buffer of any size, for the library's own
// callers; not exported. The value is cut to fit the buffer (nothing is
// written when the size is 0), but the answer comes from the whole value.
BOOL ExtractPropertyBOOLSized(const char* text, const char* key, char* buffer, size_t bufferSize,
                              BOOL defaultValue);
DWORD ExtractPropertyDWFlagsSized(const char* text, const char* key, char* buffer, size_t bufferSize, DWORD mask,
                                  DWORD flags, const char* onText, const char* offText);
WORD ExtractPropertyWFlagsSized(const char* text, const char* key, char* buffer, size_t bufferSize, WORD mask,
                                WORD flags, const char* onText, const char* offText);
DWORD ExtractPropertyDWFlagsBOOLSized(const char* text, const char* key, char* buffer, size_t bufferSize, DWORD mask,
                                      DWORD flags);
WORD ExtractPropertyWFlagsBOOLSized(const char* text, const char* key, char* buffer, size_t bufferSize, WORD mask,
                                    WORD flags);

#endif
