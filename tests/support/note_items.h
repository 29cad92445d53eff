// Every item of a note as text, to compare a note before and after a call.
#ifndef TESTS_SUPPORT_NOTE_ITEMS_H
#define TESTS_SUPPORT_NOTE_ITEMS_H

#include <cstddef>
#include <string>
#include <vector>

#include "platform/types.h"

// One string an item, in note order: flags, name, and the value bytes with
// their type word.
std::vector<std::string> NoteItems(NOTEHANDLE note);

// How many items of the name the note holds.
size_t ItemCount(NOTEHANDLE note, const char* name);

#endif
