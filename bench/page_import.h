// A page imported as memory text into the Body of a new note, timed.
#ifndef BENCH_PAGE_IMPORT_H
#define BENCH_PAGE_IMPORT_H

#include <string>

#include "core/status.h"
#include "platform/database.h"

// Seconds the AppendHTML call took (the note's making and closing left
// out); status gets the first failure, 0 when none.
double TimedPageImport(DBHANDLE db, const std::string& page, STATUS* status);

#endif
