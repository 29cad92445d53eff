// A page imported as memory text into the Body of a new note, timed.
#ifndef BENCH_PAGE_IMPORT_H
#define BENCH_PAGE_IMPORT_H

#include <functional>
#include <string>

#include "core/status.h"
#include "platform/database.h"

// Seconds the AppendHTML call took (the note's making and closing left
// out); status gets the first failure, 0 when none.
double TimedPageImport(DBHANDLE db, const std::string& page, STATUS* status);

// The same import with the AppendHTML call run through measure, which
// answers its cost; after, when given, sees the note before it is closed.
double MeasuredPageImport(DBHANDLE db, const std::string& page, STATUS* status,
                          const std::function<double(const std::function<void()>&)>& measure,
                          const std::function<void(NOTEHANDLE)>& after = nullptr);

#endif
