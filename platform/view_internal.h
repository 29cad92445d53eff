// Views inside the stand-in: what a view note defines and how its entries
// are computed. Not part of libnotes' interface.
#ifndef PLATFORM_VIEW_INTERNAL_H
#define PLATFORM_VIEW_INTERNAL_H

#include <memory>
#include <string>
#include <vector>

#include "platform/db_internal.h"
#include "platform/view.h"

namespace views {

struct Entry {
    NOTEID id = 0;
    std::string key;
    std::string folded;  // key with ASCII letters in lower case
};

// A view note's definition, read when its collection is opened.
struct Definition {
    bool design = false;                    // the design collection
    std::vector<unsigned char> selection;   // compiled formula; empty: every document
    std::string column_item;                // key item name
    std::vector<unsigned char> column_formula;  // compiled formula; taken before column_item
    bool categorized = false;
    bool Sorted() const { return design || !column_formula.empty() || !column_item.empty(); }
};

// Reads the definition of an open view note: ERR_NOT_A_VIEW,
// ERR_FORMULA_NOT_COMPILED.
STATUS ReadDefinition(NOTEHANDLE viewNote, Definition* definition);

// The entries of a view over the documents of db, or of the design
// collection as last stored, sorted and with category entries.
STATUS ComputeEntries(const std::shared_ptr<nsf::Database>& db, DBHANDLE dbHandle, const Definition& definition,
                      std::vector<Entry>* entries);

// Stores the design notes' names as the design collection (one
// transaction).
STATUS StoreDesignCollection(nsf::Database& db);

std::string Folded(const std::string& text);

}  // namespace views

#endif
