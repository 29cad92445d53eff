// Builders of content that is referred to rather than stored inline: a
// graphic naming an image resource (or the background image of a table or
// cell), a graphic whose picture is a storage link, and pass-thru HTML text.
// Every record goes through the record sink of the context; each builder
// stops at the first failing record and returns that status.
#ifndef GENERATION_RESOURCE_BUILDERS_H
#define GENERATION_RESOURCE_BUILDERS_H

#include "core/export.h"
#include "generation/process_state.h"
#include "platform/types.h"

// The only resource class the builder writes: image resources.
constexpr WORD RESOURCE_CLASS_IMAGE = 19;
// Link kind of a table or cell background image.
constexpr WORD RESOURCE_KIND_BACKGROUND = 3;

extern "C" {

// Writes an image resource reference named name (the part before its last
// '?' or '!'; the caller's text is never changed), with the property
// string's keys (MakeInLine=, ImageType=, ImageWidth=, AltText=, Caption=,
// WrapText=, FilePath=, ReplicaID=, the ImageHTML keys ...). With
// background non-zero: the background link and repeat records instead.
// Text arguments may be null (then the keys are read); width and height 0
// take the keys or 100. Writes nothing and returns 0 unless resourceClass
// is RESOURCE_CLASS_IMAGE. MakeInLine=Yes copies the image in through
// AppendChunk and returns its failure. The status of the last record (the
// END), or the first failure; 1028 for a null context.
DOVRA_EXPORT STATUS GenerateResource(WORD linkKind, WORD resourceClass, const char* name, const char* properties,
                                     DWORD background, chunk_process_state* context, WORD width, WORD height,
                                     const char* altText, const char* wrap, const char* hspace,
                                     const char* vspace, const char* border);

// Writes a graphic whose picture is the storage link name (kind 2 an
// address, else an attachment name), after an empty TEXT in the item's
// text font. The END's status or the first failure; 1028 for a null context.
DOVRA_EXPORT STATUS GenerateStorageLink(WORD linkKind, const char* name, const char* properties,
                                        chunk_process_state* context);

// Writes length bytes of text (0: its string length) as pass-thru HTML:
// inside an open pass-thru block only the TEXT, else the TEXT between an
// HTML begin and end. The first failure, else 0; 1028 for a null context or
// a null text of non-zero length.
DOVRA_EXPORT STATUS GeneratePassthruText(const char* text, WORD length, chunk_process_state* context);
}

#endif
