#include "bench/page_import.h"

#include "bench/body_values.h"
#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"

double TimedPageImport(DBHANDLE db, const std::string& page, STATUS* status) {
    NOTEHANDLE note = NULLHANDLE;
    *status = NSFNoteCreate(db, &note);
    if (*status != NOERROR) return 0;
    double seconds = 0;
    {
        LSXLsiSession session;
        TarvoRTItem item(&session);
        *status = item.CreateBackend(note, "Body", 1);
        TarvoRTChunk* chunk = *status == NOERROR ? item.DefineChunk("Everything") : nullptr;
        if (chunk) {
            std::string text = page;  // the call takes a writable page
            const Clock::time_point start = Clock::now();
            *status = chunk->AppendHTML(const_cast<char*>("INLINE"), &text[0], const_cast<char*>(""));
            seconds = Seconds(start);
            delete chunk;
        } else if (*status == NOERROR) {
            *status = STATUS_BAD_ARGUMENT;
        }
    }
    NSFNoteClose(note);
    return seconds;
}
