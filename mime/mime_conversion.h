// The connect path's conversion of a MIME item into rich text:
// TarvoRTItem::ConvertFromMIMEBackend (core/item.h), built on the part
// readers of mime/mime_import.h.
#ifndef MIME_MIME_CONVERSION_H
#define MIME_MIME_CONVERSION_H

#include "mime/mime_import.h"

#endif
