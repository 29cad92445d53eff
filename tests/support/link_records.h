// The records of one link fixture sequence, and the few records whose bytes
// come from the running test (a database's ids, a compiled formula), packed
// here from their layouts.
#ifndef TESTS_SUPPORT_LINK_RECORDS_H
#define TESTS_SUPPORT_LINK_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

using LinkBytes = std::vector<unsigned char>;

// The sequence the fixture script wrote under name; a test failure and no
// records for a name it does not write.
std::vector<LinkBytes> LinkRecords(const char* name);

// The paragraph formula record 0xFFBB of a paragraph id and formula.
LinkBytes ParagraphFormulaRecord(uint16_t paragraphId, const LinkBytes& formula);

// Puts a 40-byte note link into a record at offset.
void PutNoteLink(LinkBytes* record, size_t offset, const LinkBytes& noteLink);

#endif
