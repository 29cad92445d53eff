// The rendered note's identity as the web server's URLs name it.
#ifndef RENDER_NOTE_IDENTITY_H
#define RENDER_NOTE_IDENTITY_H

#include <string>

struct html_generation_context;

// The note's UNID as 32 lowercase hex digits: the caller's UseUNID= value
// when set, else the note's originator ID (file high, file low, note high,
// note low); zeros without a note.
std::string RenderedNoteUnid(const html_generation_context* context);

#endif
