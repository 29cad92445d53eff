// Image maps: a MAPELEMENT (0xFFF4) after a graphic holding one AREAELEMENT
// (0xFFF5) per clickable area, each with an optional ID/NAME and formula
// EVENT. GenerateImageHotspot adds an area to the map at the chunk's
// position, making or copying the map as needed; the writers describe a
// map or area record as property text.
#ifndef GENERATION_IMAGE_MAPS_H
#define GENERATION_IMAGE_MAPS_H

#include <stddef.h>

#include "core/body_context.h"
#include "core/export.h"
#include "generation/process_state.h"
#include "platform/types.h"

constexpr WORD SIG_CD_MAPELEMENT = 0xFFF4;
constexpr WORD SIG_CD_AREAELEMENT = 0xFFF5;
constexpr WORD SIG_CD_EVENT = 0xFFF9;
constexpr WORD SIG_CD_EVENT_JAVASCRIPT = 0xFF66;

enum : WORD { AREA_SHAPE_RECTANGLE = 1, AREA_SHAPE_CIRCLE = 2, AREA_SHAPE_POLYGON = 3, AREA_SHAPE_DEFAULT = 4 };

// Fixed parts: the map's name follows its 36 bytes, the area's coordinates
// its 32.
constexpr DWORD MAPELEMENT_FIXED_LENGTH = 36;
constexpr DWORD AREAELEMENT_FIXED_LENGTH = 32;
// Points of a polygon, and the bytes of its coordinate data at most.
constexpr WORD AREA_POLYGON_POINTS_MAX = 100;
constexpr DWORD AREA_COORDS_MAX = 2 + 8 * AREA_POLYGON_POINTS_MAX;

// The shape a shape string names: "default", "rect", "circle", "poly"
// looked for in that order anywhere in it (any case); else a rectangle.
WORD AreaShapeOf(const char* shapeString);

extern "C" {

// Writes the area's coordinate data from the keys of the string into area
// (AREA_COORDS_MAX bytes): left, top, right, bottom as signed 32-bit
// values (16 bytes) for a rectangle or circle; for a polygon ("poly" in the
// string) a u16 point count and that many 32-bit x, y pairs (2 + 8 x n
// bytes). Returns the bytes written; 0 for a polygon without NumPoints= of
// 1 to 100, or a null argument.
DOVRA_EXPORT DWORD ParseCoords(LSXLsiSession* session, const char* coordinates, BYTE* area);

// Adds one area to the image map at the context's current record: joins the
// map whose END is the current record, copies a map that follows it (the
// map's counter of the shape raised; the context's read_ahead_mark left at
// the last record copied), else makes a new map. The first failure, else 0;
// 257 when a copied map has no END; 1028 for a null context.
DOVRA_EXPORT STATUS GenerateImageHotspot(WORD hotspotKind, DWORD notRead, const char* shapeString,
                                         const char* properties, WORD notRead2, chunk_process_state* context);

// For a MAPELEMENT node and code 0 or 1, appends "MapName='...' " to text
// (textSize bytes with its NUL). Returns 0.
DOVRA_EXPORT STATUS CalculateMapElementAttributesString(const record_storage* node, char* text, size_t textSize,
                                                        WORD code);
// For an AREAELEMENT node: code 6 or 8 appends "Shape=" and the shape's
// word; code 7 or 8 "TabIndex=%d ". A field outside the record is absent.
// Returns 0.
DOVRA_EXPORT STATUS CalculateAreaElementAttributesString(const record_storage* node, char* text, size_t textSize,
                                                         WORD code);
}

#endif
