// Rewriting every value of an item name so that a failure leaves the note's
// item as it was: the old values are copied aside first and put back when
// the new ones cannot all be written.
#ifndef CORE_ITEM_VALUES_H
#define CORE_ITEM_VALUES_H

#include <string>
#include <vector>

#include "platform/types.h"

class SavedItemValues {
public:
    SavedItemValues() = default;
    ~SavedItemValues() { Discard(); }
    SavedItemValues(const SavedItemValues&) = delete;
    SavedItemValues& operator=(const SavedItemValues&) = delete;

    // Copies every value of the name (flags, type word and bytes); on
    // failure nothing is kept and the platform status is returned.
    STATUS Take(NOTEHANDLE note, const char* name);
    // Replaces whatever the item holds now by the saved values, in their
    // order; the first failure's status, reported as an item that could not
    // be restored. Callers return their own failure, not this one.
    STATUS Restore();
    // Forgets the saved values.
    void Discard();

private:
    struct Value {
        DHANDLE handle;  // type word + value
        DWORD length;
        WORD flags;
    };
    static STATUS Collect(WORD spare, WORD itemFlags, char* name, WORD nameLength, void* value, DWORD valueLength,
                          void* parameter);

    NOTEHANDLE note_ = NULLHANDLE;
    std::string name_;
    std::vector<Value> values_;
};

// Replaces the item by one value (without its type word) of the type;
// on failure the item is as it was.
STATUS ReplaceItemValue(NOTEHANDLE note, const char* name, WORD dataType, const void* value, DWORD length);

#endif
