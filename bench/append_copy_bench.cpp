// AppendRTItem and CopyRTItem of a 50,000-record item into an empty one,
// each against the load and save of the same item in the same run. The
// ratios are medians over the rounds.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "bench/verdict.h"
#include "bench/body_values.h"
#include "bench/scratch_database.h"
#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "platform/database.h"

namespace {

constexpr int kRounds = 5;
constexpr int kRecords = 50000;
// Targets are multiples of the load+save time taken in the same round, not absolute times.
constexpr double kAppendTarget = 3.0;
constexpr double kCopyTarget = 2.0;

// A TEXT record with no characters: signature word 0xFF85, length 8 counting the four header
// bytes, then the font, with 1 in its first byte and 10 in its last. All words are little-endian.
const unsigned char kEmptyText[] = {0x85, 0xFF, 0x08, 0x00, 0x01, 0x00, 0x00, 0x0A};

// A fresh target note with an empty Body.
NOTEHANDLE EmptyTarget(DBHANDLE db) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteCreate(db, &note) != NOERROR) return NULLHANDLE;
    NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, kEmptyText, sizeof kEmptyText);
    return note;
}

}  // namespace

int main() {
    ScratchDatabase scratch("append_copy_bench");
    if (!scratch.Open()) return 1;
    const DBHANDLE db = scratch.Handle();
    // Once ok turns false, the && chains skip the remaining calls, while the closes and deletes
    // still run.
    bool ok = true;
    std::vector<double> base, append, copy, appendRatio, copyRatio;
    {
        // The session is declared before the items that take its address, so it outlives them, and
        // this block ends before scratch.Close().
        LSXLsiSession session;
        NOTEHANDLE source = NULLHANDLE;
        ok = NSFNoteCreate(db, &source) == NOERROR;
        for (const Bytes& value : MakeBodyValues(kRecords, true))
            ok = ok && NSFItemAppend(source, 0, "Body", 4, TYPE_COMPOSITE, value.data(),
                                     static_cast<DWORD>(value.size())) == NOERROR;
        // The note must be saved before its id is read, because AppendRTItem below is given a
        // database, an id and an item name rather than this handle.
        ok = ok && NSFNoteUpdate(source, 0) == NOERROR;
        NOTEID id = 0;
        NSFNoteGetInfo(source, _NOTE_ID, &id);
        TarvoRTItem sourceItem(&session);
        ok = ok && sourceItem.ConnectBackend(source, "Body", 0) == NOERROR;
        char database[] = "bench.nsf";
        char name[] = "Body";

        for (int round = 0; round < kRounds && ok; ++round) {
            // Load and save of the same item.
            NOTEHANDLE target = EmptyTarget(db);
            auto start = Clock::now();
            body_context* list = StoreItemsAndRecords(&sourceItem, 0, 0, nullptr, 0, 0, source, "Body");
            ok = list && list->status == NOERROR;
            if (ok) {
                // Pointing the loaded list at another note and item name makes the save write
                // "Saved" into the target, so the source keeps its Body for the next round.
                list->note_handle = target;
                list->item_name = "Saved";
                ok = SaveBodyItems(list, nullptr) == NOERROR;
            }
            // The clock is read before the list is deleted and the note closed, so cleanup is not
            // counted.
            const double b = Seconds(start);
            if (list) DeleteBodyContext(&session, list);
            NSFNoteClose(target);

            target = EmptyTarget(db);
            TarvoRTItem item(&session);
            ok = ok && item.ConnectBackend(target, "Body", 0) == NOERROR;
            // Connecting the item and defining the chunk happen before the clock restarts; only
            // the append itself is timed.
            TarvoRTChunk* chunk = ok ? item.DefineChunk("Everything") : nullptr;
            start = Clock::now();
            ok = ok && chunk && chunk->AppendRTItem(nullptr, database, id, name) == NOERROR;
            const double a = Seconds(start);
            delete chunk;
            NSFNoteClose(target);

            target = EmptyTarget(db);
            start = Clock::now();
            // sourceItem was connected once before the loop, so this times the copy without any
            // connecting.
            ok = ok && sourceItem.CopyBackend(target, "Copy", 1) == NOERROR;
            const double c = Seconds(start);
            NSFNoteClose(target);

            base.push_back(b);
            append.push_back(a);
            copy.push_back(c);
            // Dividing within the round lets a slow stretch of the machine weigh on both sides: 30
            // ms against 15 ms gives 2.0, and so does 60 against 30.
            appendRatio.push_back(a / b);
            copyRatio.push_back(c / b);
        }
        NSFNoteClose(source);
    }
    scratch.Close();
    if (!ok) {
        std::fprintf(stderr, "append_copy_bench: a step failed\n");
        return 1;
    }
    // These are medians of the ratios, so they can differ slightly from dividing the printed
    // median times.
    const double ar = Median(appendRatio), cr = Median(copyRatio);
    std::printf("50,000 records, medians of %d rounds: load+save %.2f ms, AppendRTItem %.2f ms, CopyRTItem %.2f ms\n",
                kRounds, Median(base) * 1000, Median(append) * 1000, Median(copy) * 1000);
    std::printf("AppendRTItem against load+save: %.2fx  (target: within %.0fx)  %s\n", ar, kAppendTarget,
                AtMost(ar, kAppendTarget));
    std::printf("CopyRTItem against load+save: %.2fx  (target: within %.0fx)  %s\n", cr, kCopyTarget,
                AtMost(cr, kCopyTarget));
    // A missed target shows only in the printed verdict; the exit status is 1 only when a step
    // fails.
    return 0;
}
