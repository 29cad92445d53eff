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
    // order. A failed append is tried again; when it still fails, the status
    // is returned and reported as an item that could not be restored, and
    // the values not put back stay saved: a later Restore goes on with them
    // (the ones put back already stay in the note). Callers return their
    // own failure, not this one.
    STATUS Restore();
    // Forgets the saved values.
    void Discard();
    // Whether values are saved (taken, and not all put back yet).
    bool Holds() const { return note_ != NULLHANDLE; }
    // Whether the item holds just the saved values still, in their order and
    // with their flags: nothing to put back. False when none are saved.
    bool Unchanged();

private:
    struct Value {
        DHANDLE handle;  // type word + value
        DWORD length;
        WORD flags;
    };
    static STATUS Collect(WORD spare, WORD itemFlags, char* name, WORD nameLength, void* value, DWORD valueLength,
                          void* parameter);
    static STATUS Compare(WORD spare, WORD itemFlags, char* name, WORD nameLength, void* value, DWORD valueLength,
                          void* parameter);
    bool IsName(const char* name, WORD nameLength) const;

    NOTEHANDLE note_ = NULLHANDLE;
    std::string name_;
    std::vector<Value> values_;
    size_t put_back_ = 0;  // values the note holds again
    size_t compared_ = 0;  // values Unchanged found equal so far
};

// Put-backs that failed on this thread so far: a caller that passes on the
// first failure of an operation, not its put-back's, compares the count
// before and after the operation to learn that an item lost its values.
unsigned long ItemPutBackFailures();

// Replaces the item by one value (without its type word) of the type;
// on failure the item is as it was.
STATUS ReplaceItemValue(NOTEHANDLE note, const char* name, WORD dataType, const void* value, DWORD length);

#endif
