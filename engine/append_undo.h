// What an append or a copy changed in the target note outside the item, put
// back when it fails: the font table it merged into, and the field list and
// field items that copied fields added.
#ifndef ENGINE_APPEND_UNDO_H
#define ENGINE_APPEND_UNDO_H

#include <memory>
#include <string>
#include <vector>

#include "core/item_values.h"
#include "platform/types.h"

class append_undo {
public:
    explicit append_undo(NOTEHANDLE note) : note_(note) {}
    append_undo(const append_undo&) = delete;
    append_undo& operator=(const append_undo&) = delete;

    // Before the font merge: the font table as it is.
    STATUS SaveFonts();
    // Before the first copied field: the field list and the names of the
    // note's items; later calls keep the first state.
    STATUS SaveBeforeFields();
    // The append failed: the saved items as they were, and the items made
    // since the first field gone (attachments excepted: their own undo
    // takes them away).
    void Restore();

private:
    static STATUS CollectName(WORD spare, WORD itemFlags, char* name, WORD nameLength, void* value,
                              DWORD valueLength, void* parameter);
    bool HadItem(const std::string& name) const;

    NOTEHANDLE note_;
    std::unique_ptr<SavedItemValues> fonts_, fields_;
    bool names_taken_ = false;
    std::vector<std::string> names_;  // sorted, lower case
};

#endif
