// The lock of the HTML import's page state. The parse switches and totals,
// the input encoding, the Word 2000 notes and the tag index are the
// process's, so HTML imports in one process run one at a time: each entry
// holds this lock from its start to its return. It is recursive, so that
// an import reached from within an import goes on.
#ifndef HTMLIMPORT_IMPORT_LOCK_H
#define HTMLIMPORT_IMPORT_LOCK_H

#include <mutex>

std::unique_lock<std::recursive_mutex> LockHtmlImport();

#endif
