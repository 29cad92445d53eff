// The text of notes.ini: lines of Name=Value. Names match without regard to
// case; CR before LF, a byte-order mark opening a line, blank lines, section
// headers ("[Notes]") and lines without '=' are tolerated and kept as they
// are.
#ifndef PLATFORM_INI_TEXT_H
#define PLATFORM_INI_TEXT_H

#include <cstddef>
#include <string>

// The value of the first line that names the setting; false when none does.
bool FindIniSetting(const char* text, size_t length, const char* name, std::string* value);

// The text with the first line of the setting replaced by Name=Value (or
// appended when there is none) and any later lines of it removed; a null
// value removes every line of it. Other lines are kept byte for byte.
std::string ReplaceIniSetting(const std::string& text, const char* name, const char* value);

// A name can be written as a line when it is non-empty, holds no '=', CR or
// LF, has no blank at either end and does not open like a section header or
// a byte-order mark.
bool IsWritableIniName(const char* name);
// A value can be written when it holds no CR or LF.
bool IsWritableIniValue(const char* value);

#endif
