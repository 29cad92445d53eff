/*
 * Names a note by four 32-bit words written as hex digits, taken from the context's own unid or
 * from the originator ID of the open note.
 */
#include "render/note_identity.h"

#include <cstdio>

#include "core/item.h"
#include "platform/database.h"
#include "render/generation_context.h"

std::string RenderedNoteUnid(const html_generation_context* context) {
    DWORD words[4] = {0, 0, 0, 0};
    if (context->use_unid) {
        // The unid array holds the words of each half in swapped order, as ReadImages filled it:
        // UseUNID= digits 1 to 8 sit in unid[1] and come out first.
        words[0] = context->unid[1];
        words[1] = context->unid[0];
        words[2] = context->unid[3];
        words[3] = context->unid[2];
    } else if (context->item && context->item->note_handle) {
        ORIGINATORID oid{};
        NSFNoteGetInfo(context->item->note_handle, _NOTE_OID, &oid);
        words[0] = oid.File.Innards[1];
        words[1] = oid.File.Innards[0];
        words[2] = oid.Note.Innards[1];
        words[3] = oid.Note.Innards[0];
    }
    char text[33];
    std::snprintf(text, sizeof text, "%.8lx%.8lx%.8lx%.8lx", static_cast<unsigned long>(words[0]),
                  static_cast<unsigned long>(words[1]), static_cast<unsigned long>(words[2]),
                  static_cast<unsigned long>(words[3]));
    return text;
}
