/*
 * Runs a caller's measure function around one AppendHTML call on the Body item of a new note, so
 * that creating and closing the note stay outside the cost. The timed form takes the same path
 * with a clock as the measure.
 */
#include "bench/page_import.h"

#include "bench/body_values.h"
#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"

double MeasuredPageImport(DBHANDLE db, const std::string& page, STATUS* status,
                          const std::function<double(const std::function<void()>&)>& measure,
                          const std::function<void(NOTEHANDLE)>& after) {
    NOTEHANDLE note = NULLHANDLE;
    *status = NSFNoteCreate(db, &note);
    if (*status != NOERROR) return 0;
    double cost = 0;
    {
        // This scope destroys the item and then the session before after sees the note and
        // NSFNoteClose ends it.
        LSXLsiSession session;
        TarvoRTItem item(&session);
        *status = item.CreateBackend(note, "Body", 1);
        TarvoRTChunk* chunk = *status == NOERROR ? item.DefineChunk("Everything") : nullptr;
        if (chunk) {
            std::string text = page;  // the call takes a writable page
            // The status leaves through the capture, because measure returns only the cost.
            cost = measure([&] { *status = chunk->AppendHTML(const_cast<char*>("INLINE"), &text[0], const_cast<char*>("")); });
            delete chunk;
        } else if (*status == NOERROR) {
            *status = STATUS_BAD_ARGUMENT;
        }
    }
    if (after) after(note);
    NSFNoteClose(note);
    return cost;
}

double TimedPageImport(DBHANDLE db, const std::string& page, STATUS* status) {
    return MeasuredPageImport(db, page, status, [](const std::function<void()>& run) {
        const Clock::time_point start = Clock::now();
        run();
        return Seconds(start);
    });
}
