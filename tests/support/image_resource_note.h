// The image resource design note the image tests look up by name.
#ifndef TESTS_SUPPORT_IMAGE_RESOURCE_NOTE_H
#define TESTS_SUPPORT_IMAGE_RESOURCE_NOTE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/database.h"
#include "tests/support/image_bytes.h"

// An image resource design note of the name whose picture is a GIF of 40 x
// 30 pixels.
inline void StoreImageResource(DBHANDLE db, const char* name) {
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
    WORD noteClass = NOTE_CLASS_FORM;
    NSFNoteSetInfo(note, _NOTE_CLASS, &noteClass);
    ASSERT_EQ(NSFItemSetText(note, "$TITLE", name, static_cast<WORD>(std::strlen(name))), NOERROR);
    imgbytes::Header header;
    header.type = 1;
    header.width = 40;
    header.height = 30;
    const imgbytes::Bytes gif = imgbytes::Gif(40, 30, 64);
    header.size = static_cast<uint32_t>(gif.size());
    header.segments = 1;
    imgbytes::Bytes value;
    for (const imgbytes::Bytes& record :
         {imgbytes::CanonicalGraphic({}), imgbytes::CanonicalHeader(header), imgbytes::CanonicalSegment(gif)})
        value.insert(value.end(), record.begin(), record.end());
    ASSERT_EQ(
        NSFItemAppend(note, 0, "$ImageData", 10, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())),
        NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteClose(note);
}

#endif
