// Pictures of the rich text as img tags: image resource references, images
// stored in the item (image header and segments), old bitmaps and storage
// links, with their sizes, alt texts, borders and alignment. By
// ImageHandling= the picture becomes a web server URL, a "cid:" reference
// of a MIME part, a file in the image directory or a new image resource.
#ifndef RENDER_GRAPHICS_H
#define RENDER_GRAPHICS_H

#include "platform/types.h"

struct html_generation_context;

// Writes the picture whose GRAPHIC record is the context's current_record.
// The stop signature and depth are not read. current_record stays on the
// GRAPHIC (the stream writer moves on), except when the picture is
// skipped, which leaves it on the last record passed over. 0; 263 when a
// tracked allocation or the output fails; else the status of the image
// file or image resource written (the tag is written all the same).
STATUS ProcessXMLGraphic(html_generation_context* context, WORD stopSignature, WORD depth);

#endif
