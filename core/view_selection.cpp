#include "core/view_selection.h"

STATUS RefreshDesignCollection(DBHANDLE /*database*/) { return NOERROR; }
