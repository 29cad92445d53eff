// The image elements of the HTML import (img, and Word's v:imagedata): the
// address is resolved against, in order, the link and attachment icons of
// an open link, the database's image resources, the local files the import
// may read (htmlimport/local_files.h), the images of the MIME message being
// imported ("cid:"), deferred attachment links, the attachments of notes an
// image view finds, and finally a stored link to the address. Then an
// image map's click scripts are offered to the host.
#ifndef HTMLIMPORT_IMAGE_IMPORT_H
#define HTMLIMPORT_IMAGE_IMPORT_H

#include "generation/process_state.h"
#include "platform/types.h"

struct html_import_context;
struct html_node;

// The most bytes of local picture files one import reads, all pictures
// together: a picture that would pass it is not read.
constexpr DWORD LOCAL_PICTURES_MAX = 64u * 1024 * 1024;

// Imports one image element. 0 when nothing was imported (no src, the
// tabbed-table marker, a link icon, a "cid:" name no image of the message
// has); 263 when memory runs out; 1028 for a missing argument; otherwise
// the status of the last builder on the path taken. The depth is not read.
STATUS ImportHTMLGraphic(chunk_process_state* state, html_import_context* context, html_node* element, WORD depth);

// Closes the notes and frees the items the imports of this context loaded
// to copy graphics from; the context's image_sources is null afterwards.
void ReleaseImageSources(html_import_context* context);

#endif
