// The file ExportToMIME writes. A regular file is replaced by a new file
// made beside it once the message is whole, so a failure leaves the old
// file as it was; the new file takes the old one's mode and, where the
// process may give it, its owner. Where a new file cannot stand in for the
// old one (a hard link, an owner the process may not give) the message is
// still made beside it and then copied into the file. A symbolic link is
// followed to the file it names (which is made when missing); a device, a
// FIFO (that a reader has open) and any other file that is not regular is
// written through, as it is. A folder that takes no new file gets the file written in place, and
// the server log says so.
#ifndef MIME_EXPORT_TARGET_H
#define MIME_EXPORT_TARGET_H

#include <cstdio>
#include <string>

#include "platform/types.h"

enum export_write_way {
    EXPORT_REPLACE,    // written beside, renamed over the target
    EXPORT_COPY_INTO,  // written beside, copied into the target
    EXPORT_IN_PLACE    // written into the target itself
};

struct export_target {
    FILE* file = nullptr;
    std::string written;  // the file the message goes into
    std::string target;   // the file that holds it in the end
    export_write_way way = EXPORT_IN_PLACE;
};

// Opens the file for path. False, with errno set and nothing made, where it
// cannot be written: a folder, a file without write access, a socket, a
// FIFO nobody reads, a folder that is not there, a loop of links.
bool OpenExportTarget(const std::string& path, export_target* out);

// Closes the file and, when status is 0, puts the message in its place.
// The status, or ERR_FILE_IO where writing, closing or the replacing
// failed; no file made beside the target is left behind either way.
STATUS FinishExportTarget(export_target* target, STATUS status);

#endif
