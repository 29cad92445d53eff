/*
 * Keeps a note's earlier state so that a failed append can be rolled back. The two save methods
 * run before the changes they cover: one keeps the font table, the other the field list plus a
 * sorted list of item names. Restore compares the names present now with that list, deletes the
 * newcomers, then puts the saved items back. With a null note all of this does nothing.
 */
#include "engine/append_undo.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "core/status.h"
#include "platform/database.h"
#include "platform/status.h"

namespace {

const char kFonts[] = "$Fonts";
const char kFields[] = "$Fields";
const char kFileLower[] = "$file";  // attachments: their own undo takes them

std::string Lower(const char* name, size_t length) {
    std::string out(name, length);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

STATUS Save(NOTEHANDLE note, const char* name, std::unique_ptr<SavedItemValues>& into) {
    // A filled slot holds the earliest state, and a second save would overwrite it with changed
    // values.
    if (into) return NOERROR;
    std::unique_ptr<SavedItemValues> saved(new (std::nothrow) SavedItemValues);
    if (!saved) return STATUS_OUT_OF_MEMORY;
    const STATUS status = saved->Take(note, name);
    if (status != NOERROR) return status;
    // The slot is filled only after Take succeeded, so Restore never sees a half-made save.
    into = std::move(saved);
    return NOERROR;
}

}  // namespace

STATUS append_undo::SaveFonts() { return note_ ? Save(note_, kFonts, fonts_) : NOERROR; }

STATUS append_undo::CollectName(WORD, WORD, char* name, WORD nameLength, void*, DWORD, void* parameter) {
    auto* names = static_cast<std::vector<std::string>*>(parameter);
    try {
        names->push_back(Lower(name, strnlen(name, nameLength)));
    } catch (const std::bad_alloc&) {
        // The exception becomes a status here so that it does not pass through the scan that calls
        // this function.
        return STATUS_OUT_OF_MEMORY;
    }
    return NOERROR;
}

STATUS append_undo::SaveBeforeFields() {
    if (!note_ || names_taken_) return NOERROR;
    STATUS status = Save(note_, kFields, fields_);
    if (status != NOERROR) return status;
    names_.clear();
    status = NSFItemScan(note_, CollectName, &names_);
    if (status != NOERROR) {
        // Both parts are dropped together, so a later call starts afresh.
        names_.clear();
        fields_.reset();
        return status;
    }
    std::sort(names_.begin(), names_.end());
    names_taken_ = true;
    return NOERROR;
}

bool append_undo::HadItem(const std::string& name) const {
    // The search relies on names_ being sorted and on both sides being lower case.
    return std::binary_search(names_.begin(), names_.end(), name);
}

void append_undo::Restore() {
    if (!note_) return;
    if (names_taken_) {
        // Names compare without case, so the lower-case ones delete.
        std::vector<std::string> now;
        NSFItemScan(note_, CollectName, &now);
        // Deleting waits until the scan has finished, so the note's items do not change under it.
        for (const std::string& name : now)
            if (!HadItem(name) && name != kFileLower)
                NSFItemDelete(note_, name.c_str(), static_cast<WORD>(name.size()));
        names_taken_ = false;
    }
    if (fields_) fields_->Restore();
    if (fonts_) fonts_->Restore();
    fields_.reset();
    fonts_.reset();
}
