// Every item of a note as text, to compare a note before and after a call.
#ifndef TESTS_SUPPORT_NOTE_ITEMS_H
#define TESTS_SUPPORT_NOTE_ITEMS_H

#include <string>
#include <vector>

#include "platform/types.h"

// One string an item, in note order: flags, name, and the value bytes with
// their type word.
std::vector<std::string> NoteItems(NOTEHANDLE note);

#endif
