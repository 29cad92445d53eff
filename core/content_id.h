// The name under which an inline image of a body travels in a MIME message:
// the rendering's "cid:" source and the MIME writer's Content-ID are built
// here, so that the two always agree.
#ifndef CORE_CONTENT_ID_H
#define CORE_CONTENT_ID_H

#include <string>

#include "platform/types.h"

// "_%d_%.6d%.6x%.8lx%.8lx" upper-cased: 2 for a JPEG (imageType 2), else 1;
// the image's item number and offset (its position pair); the note part of
// the note's originator ID, high word first.
std::string ImageContentIdText(WORD imageType, WORD itemNumber, DWORD offset, DWORD noteHigh, DWORD noteLow);

#endif
