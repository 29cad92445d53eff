/*
 * Supplies expected link records, either looked up by name among the fixtures or packed here when
 * their bytes depend on the running test.
 */
#include "tests/support/link_records.h"

#include <gtest/gtest.h>
#include <string.h>

#include "tests/support/builder_records.h"
#include "tests/support/link_fixtures.h"

std::vector<LinkBytes> LinkRecords(const char* name) {
    return SequenceRecords(FindLinkSequence(name), name);
}

LinkBytes ParagraphFormulaRecord(uint16_t paragraphId, const LinkBytes& formula) {
    // Signature, length, 0, paragraph id, 8 zero bytes, the formula, padding.
    size_t length = 14 + formula.size();
    // The stored length includes the padding: a 5-byte formula gives 19, rounded up to 20.
    length += length & 1;
    LinkBytes record(length, 0);
    record[0] = 0xBB;
    record[1] = 0xFF;
    record[2] = static_cast<unsigned char>(length);
    record[3] = static_cast<unsigned char>(length >> 8);
    record[4] = static_cast<unsigned char>(paragraphId);
    record[5] = static_cast<unsigned char>(paragraphId >> 8);
    // An empty vector may hand memcpy a null pointer, hence the test.
    if (!formula.empty()) memcpy(record.data() + 14, formula.data(), formula.size());
    return record;
}

void PutNoteLink(LinkBytes* record, size_t offset, const LinkBytes& noteLink) {
    // A failed ASSERT returns from this function only; the caller goes on with the record
    // unchanged.
    ASSERT_EQ(noteLink.size(), 40u);
    ASSERT_LE(offset + 40, record->size());
    memcpy(record->data() + offset, noteLink.data(), 40);
}
