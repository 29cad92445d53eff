// The text a formula's result stands for, as the keyword lists and the
// rendered computed text show it.
#ifndef ENGINE_FORMULA_VALUE_TEXT_H
#define ENGINE_FORMULA_VALUE_TEXT_H

#include <cstddef>
#include <string>

#include "platform/types.h"

// value: the result as an evaluation gives it, its type word first. Text as
// it is; a number, or the first number of a range, by "%g"; a time, and a
// time range's times and pairs, as the platform writes them; a text list's
// entries; the entries of both lists joined by ";". Anything else is empty.
// At most room bytes: a list keeps the entries that fit whole.
std::string FormulaValueText(const BYTE* value, DWORD length, size_t room);

#endif
