// Rich text item values damaged as stored items are found damaged, written
// byte by byte from the record layouts: a zero-length header with records
// after it, a record whose length runs past its value, a value cut inside a
// record's text, and a record shorter than its fixed part. Each holds sound
// records before the damage; text bytes come from the platform's converter.
#ifndef TESTS_SUPPORT_DAMAGED_ITEM_BYTES_H
#define TESTS_SUPPORT_DAMAGED_ITEM_BYTES_H

#include <stdint.h>

#include <string>
#include <vector>

namespace damagedbytes {

using Bytes = std::vector<uint8_t>;

// The LMBCS bytes of a UTF-8 text, made by NLS_translate; empty (and a test
// failure) when the converter refuses it.
Bytes Lmbcs(const std::string& utf8);

// A text record (0xFF85): word header, font id, then the text as given.
Bytes TextRecord(const Bytes& text, uint32_t font = 0x0A000001);

struct DamagedItem {
    const char* name;
    Bytes value;          // one composite value, after its type word
    Bytes sound;          // the records before the damage, as a value of their own
    Bytes short_record;   // the record shorter than its fixed part, or none
    size_t loaded;        // records a load keeps
    bool partial;         // the list holds only part of the item
    uint16_t status;      // the load's status
    std::vector<std::string> paragraphs;  // the text of each paragraph that loads, in order
    int texts;            // text records that load
};

// Every case: "zero-length header", "length past the value end", "value cut
// inside a text", "value cut inside a header", "length shorter than its
// header", and the short fixed parts ("short text", "short
// paragraph reference", "short paragraph definition").
std::vector<DamagedItem> DamagedItems();

}  // namespace damagedbytes

#endif
