// Views of a database: selections of documents and the design collection.
#ifndef CORE_VIEW_SELECTION_H
#define CORE_VIEW_SELECTION_H

#include "platform/types.h"

// Brings the database's design collection up to date so that a design
// note saved just before is seen. The stand-in keeps no collections yet:
// nothing to do, 0.
STATUS RefreshDesignCollection(DBHANDLE database);

#endif
