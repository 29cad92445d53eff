// Records as lines of lower-case hexadecimal bytes, one line a record, for
// failure messages that compare lists of records.
#ifndef TESTS_SUPPORT_RECORD_DUMP_H
#define TESTS_SUPPORT_RECORD_DUMP_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline std::string DumpRecords(const std::vector<std::vector<uint8_t>>& records) {
    std::string out;
    for (const std::vector<uint8_t>& record : records) {
        char byte[4];
        for (uint8_t b : record) {
            std::snprintf(byte, sizeof byte, "%02x ", b);
            out += byte;
        }
        out += "\n";
    }
    return out;
}

#endif
