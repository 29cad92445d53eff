// The per-record writer of the HTML rendering: walks the records from the
// context's current_record up to its last_record, writes line breaks,
// rules, anchors and the nesting of BEGIN/END itself and hands text runs to
// render/text_runs.h. Records whose writers are not built are skipped.
#ifndef RENDER_STREAM_WRITER_H
#define RENDER_STREAM_WRITER_H

#include "platform/types.h"
#include "render/xml_stream.h"

// ProcessXMLStream itself is declared in render/xml_stream.h, where the
// engine finds it.

#endif
