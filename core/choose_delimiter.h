// The quote character for writing a text as a property value, so that
// ExtractProperty (core/property.h) reads the whole text back.
#ifndef CORE_CHOOSE_DELIMITER_H
#define CORE_CHOOSE_DELIMITER_H

#include "core/export.h"
#include "platform/types.h"

extern "C" {

// The first of ' " | that the length bytes of the text do not hold, else ~
// (which the text may then hold too). A null text counts as empty.
DOVRA_EXPORT char ChooseDelimiter(const char* text, WORD length);
}

#endif
