// Image record groups built from GIF or JPEG bytes: a GRAPHIC that places
// the picture, an IMAGEHEADER that describes it and IMAGESEGMENTs that carry
// the file bytes in pieces of at most GRAPHIC_SEGMENT_DATA_MAX bytes. Every
// record goes, in native form and in order, to one consumer: the record
// sink for the callers here, anything else (a CD file) for others.
#ifndef GENERATION_GRAPHIC_RECORDS_H
#define GENERATION_GRAPHIC_RECORDS_H

#include "core/export.h"
#include "platform/types.h"

struct record_sink_state;

// Image types of an IMAGEHEADER.
enum : WORD { GRAPHIC_TYPE_GIF = 1, GRAPHIC_TYPE_JPEG = 2 };

// File bytes one IMAGESEGMENT carries at most.
constexpr DWORD GRAPHIC_SEGMENT_DATA_MAX = 10240;
// Size taken for a picture whose own size cannot be read.
constexpr WORD GRAPHIC_FALLBACK_SIZE = 100;
// A buffer of this many bytes or fewer is no picture.
constexpr DWORD GRAPHIC_BUFFER_MIN = 9;

// Where built records go: take() receives each native record with its
// signature and length and returns 0 or why it could not take it; the
// builders stop at the first failure and return it.
struct graphic_record_consumer {
    STATUS (*take)(void* context, const void* record, WORD signature, DWORD length);
    void* context;
};

// Picture size read from the bytes: GIF from its screen descriptor (10 bytes
// needed), JPEG from its first start-of-frame (C0 to C3). false when the
// bytes do not give it (other types never do).
bool GraphicSizeFromBytes(const BYTE* bytes, DWORD count, WORD imageType, WORD* width, WORD* height);

// The buffer builder writing to a consumer. Nothing reaches the consumer
// unless the group can be built whole: 263 for GRAPHIC_BUFFER_MIN bytes or
// fewer (or no bytes), 257 for a JPEG without a frame header, the platform's
// status when the segment block cannot be had.
STATUS BuildGraphicRecordsFromBuffer(const BYTE* bytes, DWORD count, WORD imageType,
                                     const graphic_record_consumer& consumer, WORD width, WORD height,
                                     const char* alignment);

// Placement texts of an attached picture; each may be null or empty.
struct graphic_placement {
    WORD width;   // 0: none given
    WORD height;  // 0: none given
    const char* alternate_text;
    const char* alignment;
    const char* horizontal_space;
    const char* vertical_space;
    const char* border;
};

// The attachment builder writing to a consumer: the attachment's bytes read
// through the attachment reader, then the group with its placement records.
// 1028 when the note has no attachment of that name or a text would make a
// record too long (nothing written); the reader's status when the bytes
// cannot be read.
STATUS BuildGraphicRecordsFromAttachment(NOTEHANDLE note, const char* attachmentName, WORD imageType,
                                         const graphic_record_consumer& consumer,
                                         const graphic_placement& placement);

extern "C" {

// The builders as the system calls them: records to the record sink of
// the state.
DOVRA_EXPORT STATUS GenerateCDRecordsFromGraphicBuffer(const BYTE* bytes, DWORD count, WORD imageType,
                                                       record_sink_state* state, WORD width, WORD height,
                                                       const char* alignment);
DOVRA_EXPORT STATUS GenerateCDRecordsFromGraphicAttachment(DBHANDLE db, NOTEHANDLE note, const char* attachmentName,
                                                           WORD imageType, record_sink_state* state, WORD width,
                                                           WORD height, const char* alternateText,
                                                           const char* alignment, const char* horizontalSpace,
                                                           const char* verticalSpace, const char* border);
}

#endif
