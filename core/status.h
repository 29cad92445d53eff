// The system's own status codes. Platform codes pass through unchanged.
#ifndef CORE_STATUS_H
#define CORE_STATUS_H

#include "platform/types.h"

enum : STATUS {
    STATUS_INTERRUPTED = 257,      // operation interrupted, unusable record, broken HTML tree
    STATUS_NOT_OPENED = 259,       // input not opened
    STATUS_TARGET_EXISTS = 260,    // save target exists and overwriting was not allowed
    STATUS_OUT_OF_MEMORY = 263,
    STATUS_FILE_NOT_CREATED = 264, // the gateway's temporary file cannot be opened
    STATUS_HTML_TOO_LARGE = 265,   // an HTML page above the import's input cap
    STATUS_HTML_TOO_COMPLEX = 266, // an HTML page whose tree would pass the bound its size allows
    STATUS_FILE_ERROR = 270,       // the gateway's file write, close or delete failed
    STATUS_NOT_FOUND = 546,        // not found or end of walk, treated as success
    STATUS_EM_CONTINUE = 725,      // the gateway handler's default answer to the Extension Manager
    STATUS_BAD_LINK_INDEX = 970,   // a doc link's $Links index at or beyond the entry count
    STATUS_NOTHING_TO_SORT = 1026,
    STATUS_STRUCTURE_ERROR = 1027, // structure error while building records
    STATUS_BAD_ARGUMENT = 1028,    // bad argument or no chunk
    STATUS_PARTIAL_ITEM = 1029,    // record list holds only part of its item: not written back
    STATUS_READ_ONLY_DONE = 1298,  // set on a chunk after a read-only action
    STATUS_MIME_PART_REFUSED = 5081, // a MIME part cannot be taken
    STATUS_IMAGES_SKIPPED = 14409, // rendering skipped because of images it cannot take
};

#endif
