// Keyword and page documents for the link and wiki matching tests, stored
// with the stand-in's own item calls.
#ifndef TESTS_SUPPORT_MATCH_DOCUMENTS_H
#define TESTS_SUPPORT_MATCH_DOCUMENTS_H

#include <string>
#include <utility>
#include <vector>

#include "platform/database.h"

// A stored document whose item field is a text list of the entries (a text
// item for one entry), with the further text items given; its note id.
NOTEID StoreMatchDocument(DBHANDLE db, const char* field, const std::vector<std::string>& entries,
                          const std::vector<std::pair<std::string, std::string>>& texts = {});

// A stored document with a number item.
NOTEID StoreNumberDocument(DBHANDLE db, const char* field, double value);

// A stored document whose item of the name holds the records (TYPE_COMPOSITE).
NOTEID StoreRichTextDocument(DBHANDLE db, const char* keywordField, const char* keyword, const char* item,
                             const std::vector<std::vector<unsigned char>>& records);

#endif
