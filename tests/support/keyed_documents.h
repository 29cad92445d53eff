// Many documents stored at once, for view and selection tests that need
// more entries than one read returns.
#ifndef TESTS_SUPPORT_KEYED_DOCUMENTS_H
#define TESTS_SUPPORT_KEYED_DOCUMENTS_H

#include <cstddef>
#include <vector>

#include "platform/database.h"

// count new documents of db with the text item Key, stored in one
// transaction; their note ids in the order made.
std::vector<NOTEID> StoreKeyedDocuments(DBHANDLE db, size_t count, const char* key);

#endif
