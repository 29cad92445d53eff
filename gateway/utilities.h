// Small text, identifier and file helpers of the gateway.
#ifndef GATEWAY_UTILITIES_H
#define GATEWAY_UTILITIES_H

#include "platform/types.h"

constexpr int ZN_TEMP_STRING_SIZE = 256;  // create_unique_temp_string's target holds this many bytes
constexpr int ZN_TIMEDATE_TEXT_SIZE = 18;  // "%08X:%08X" and its NUL
constexpr int ZN_UNID_TEXT_SIZE = 40;      // "OF" + 17 + "-ON" + 17 and the NUL

// Copies at most size - 1 characters and always terminates (size 0: empty).
// Returns target.
char* strdncpy(char* target, const char* source, int size);
void to_upper_case(char* text);
// 16 hexadecimal digits: word 1 then word 0, upper case.
void get_timedate_text(DWORD word0, DWORD word1, char* target);
// "XXXXXXXX:XXXXXXXX": word 1 then word 0, upper case.
void get_timedate_text_full(DWORD word0, DWORD word1, char* target);
// A UNID (file part's two words, then note part's two words) as text: form 0
// the 32 digits of both parts, form 1 "OF<file>-ON<note>" in the full form.
// With null_flag set a UNID of four zero words gives an empty text.
void get_unid_text(const DWORD words[4], char* target, int form, int null_flag);

// File helpers over a descriptor; -1 means no file.
void ZNInitFileHandle(int* handle);
STATUS ZNFileCreate(int* handle, const char* path);
STATUS ZNFileWrite(int handle, const char* text);
STATUS ZNFileClose(int* handle);
STATUS ZNFileDelete(const char* path);

// number in base 26 with the digits 'a' to 'z', least significant first
// (0 gives ""); target holds at least 8 bytes. Returns the length.
int get_hashed_string(DWORD number, char* target);
// "<prefix><middle><number>_<time>" and random letters, then suffix, all in
// ZN_TEMP_STRING_SIZE bytes. Returns the length.
int create_unique_temp_string(const char* prefix, const char* middle, int number, const char* suffix, char* target);

#endif
