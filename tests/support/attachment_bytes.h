// File attachment values and the records that name attachments, written
// byte by byte from their canonical layouts (little-endian, packed).
#ifndef TESTS_SUPPORT_ATTACHMENT_BYTES_H
#define TESTS_SUPPORT_ATTACHMENT_BYTES_H

#include <stdint.h>

#include <string>

#include "tests/support/cd_bytes.h"

namespace attbytes {

using cdbytes::Bytes;

// A $FILE value: type word 3, the 36-byte file object (object type 0,
// object id, name length, host type 0, compression, attributes 0, flags 0,
// file size, created and modified time/dates), then the name. The name
// length word is the name's own unless claimedNameLength is given.
struct FileObjectFields {
    uint32_t object_id = 0;
    uint16_t compression = 0;
    uint32_t file_size = 0;
    uint32_t created[2] = {0, 0};
    uint32_t modified[2] = {0, 0};
    int claimed_name_length = -1;
};
Bytes FileValue(const std::string& name, const FileObjectFields& fields);

// Hotspot begin (0xFFA9 or 0xFFAD): word header, type word, flags
// doubleword, data length word (12 bytes), then the data as given.
Bytes HotspotBegin(uint16_t signature, uint16_t type, const Bytes& data);
// The data of a file hotspot: the attachment name and the original file
// name, each NUL-terminated.
Bytes FileHotspotData(const std::string& name, const std::string& original);

// OLE object begin (0xFFA7), 20 bytes: word header, version, flags
// doubleword, clipboard format, attachment name length, class name length,
// template name length, a reserved word; then the name. The length word is
// the name's own unless claimedNameLength is given.
Bytes OleBegin(const std::string& name, int claimedNameLength = -1);

}  // namespace attbytes

#endif
