/*
 * Builds attachment values and records by appending fields one after another, so the order of the
 * Put calls is the layout itself. Lengths come from the data passed in, except that a claimed name
 * length can replace the real one. FileHotspotData makes the data that HotspotBegin wraps.
 */
#include "tests/support/attachment_bytes.h"

namespace attbytes {

using cdbytes::PutDword;
using cdbytes::PutWord;

Bytes FileValue(const std::string& name, const FileObjectFields& fields) {
    Bytes out;
    PutWord(out, 3);  // TYPE_OBJECT
    PutWord(out, 0);  // object type: file
    PutDword(out, fields.object_id);
    // A negative claim means the real size, so 0 can itself be claimed. The name is still written
    // whole: "abc" claimed as 10 gives the word 10 and three bytes.
    PutWord(out, static_cast<uint16_t>(fields.claimed_name_length >= 0 ? fields.claimed_name_length : name.size()));
    PutWord(out, 0);  // host type
    PutWord(out, fields.compression);
    PutWord(out, 0);  // attributes
    PutWord(out, 0);  // flags
    PutDword(out, fields.file_size);
    PutDword(out, fields.created[0]);
    PutDword(out, fields.created[1]);
    PutDword(out, fields.modified[0]);
    PutDword(out, fields.modified[1]);
    out.insert(out.end(), name.begin(), name.end());
    return out;
}

Bytes HotspotBegin(uint16_t signature, uint16_t type, const Bytes& data) {
    Bytes out;
    PutWord(out, signature);
    // With 5 data bytes the record length is 17 and the data length word is 5.
    PutWord(out, static_cast<uint16_t>(12 + data.size()));
    PutWord(out, type);
    PutDword(out, 0);  // flags
    PutWord(out, static_cast<uint16_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes FileHotspotData(const std::string& name, const std::string& original) {
    Bytes out(name.begin(), name.end());
    out.push_back(0);
    out.insert(out.end(), original.begin(), original.end());
    out.push_back(0);
    return out;
}

Bytes OleBegin(const std::string& name, int claimedNameLength) {
    Bytes out;
    PutWord(out, 0xFFA7);
    // Counts the bytes really present, even when the name length word claims otherwise.
    PutWord(out, static_cast<uint16_t>(20 + name.size()));
    PutWord(out, 1);  // version
    PutDword(out, 0);  // flags
    PutWord(out, 0);  // clipboard format
    PutWord(out, static_cast<uint16_t>(claimedNameLength >= 0 ? claimedNameLength : name.size()));
    PutWord(out, 0);  // class name length
    PutWord(out, 0);  // template name length
    PutWord(out, 0);  // reserved
    out.insert(out.end(), name.begin(), name.end());
    return out;
}

}  // namespace attbytes
