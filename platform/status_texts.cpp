// The text of every status the stand-in returns, and of the system's own
// codes that reach the server log. One row per code; add a row with every
// code added to platform/status.h.
#include <cstdio>
#include <cstring>

#include "platform/libraries.h"
#include "platform/messages.h"
#include "platform/status.h"

namespace {

// Turns a status code into readable text in a caller's buffer. OSLoadString asks LibraryStatusText
// first, then FindStatusText, which scans the constant table, and as a last resort formats a
// generic line with the code in hexadecimal. Table lookups ignore the flag bits of a status, while
// the library lookup gets the status whole. Nothing here changes between calls: the table is
// constant and the generic text lives on the stack of the call.
struct StatusText {
    STATUS status;
    const char* text;
};

// The first row with a matching code wins, so a second row for the same code would never be
// reached. A code must fit in 0x3FFF, since the lookup masks the status but not the row. That is
// why ERR_VIEW_KEY_NOT_FOUND has no row of its own and shares the text of 1028. Success (0) has no
// row either and gets the generic text unless a library supplies one.
const StatusText kStatusTexts[] = {
    // Walks and lookups.
    {ERR_ITEM_NOT_FOUND, "Note item not found"},

    // Memory.
    {ERR_MEMORY, "Insufficient memory"},
    {ERR_MEM_TOO_BIG, "Memory block is larger than 65,535 bytes"},
    {ERR_BAD_HANDLE, "Invalid memory handle"},
    {ERR_NOT_LOCKED, "Memory handle is not locked"},

    // Settings and files.
    {ERR_NO_DATA_DIRECTORY, "Data directory cannot be found"},
    {ERR_INI_WRITE, "Unable to write the settings file (notes.ini)"},

    // Databases, notes and items.
    {ERR_DB_NOT_FOUND, "Database file does not exist"},
    {ERR_DB_CORRUPT, "Database is corrupt"},
    {ERR_DB_NOT_A_DATABASE, "File is not a database"},
    {ERR_DB_IO, "Database read or write failed"},
    {ERR_DB_BUSY, "Database is in use by another process"},
    {ERR_DB_EXISTS, "Database file already exists"},
    {ERR_BAD_DB_HANDLE, "Invalid database handle"},
    {ERR_NOTE_NOT_FOUND, "Note not found"},
    {ERR_BAD_NOTE_HANDLE, "Invalid note handle"},
    {ERR_NOTE_DELETED, "Note has been deleted"},
    {ERR_NO_DEFAULT_VIEW, "Database has no default view"},
    {ERR_DESIGN_NOT_FOUND, "Design note not found"},
    {ERR_ITEM_TOO_BIG, "Item value is too large"},
    {ERR_BAD_ITEM_TYPE, "Item is not of the expected type"},
    {ERR_OBJECT_NOT_FOUND, "Database object not found"},
    {ERR_FILE_NOT_FOUND, "File not found"},
    {ERR_FILE_IO, "File read or write failed"},
    {ERR_ATTACHMENT_NOT_FOUND, "File attachment not found"},
    {ERR_PATH_TOO_LONG, "Path name is too long"},
    {ERR_BAD_PARAMETER, "Invalid argument"},
    {ERR_TIME_CONVERSION, "Unable to convert the time or date"},
    {ERR_BAD_LIST_ENTRY, "List entry does not exist"},
    {ERR_NAME_TAKEN, "Name is already in use"},
    {ERR_TIME_BUFFER_SMALL, "Buffer too small for the time or date text"},
    {ERR_NOTE_CONFLICT, "Note was changed by someone else since it was opened"},
    {ERR_UNID_IN_USE, "Universal note id is already in use"},
    {ERR_DB_UPDATE_FAILED, "Database update failed; the note is unchanged"},
    {ERR_DISK_FULL, "The disk is full"},

    // On-disk structure conversion.
    {ERR_ODS_UNKNOWN_TYPE, "Unknown on-disk structure type"},
    {ERR_ODS_SHORT, "On-disk structure is shorter than its type"},
    {ERR_CD_TRUNCATED, "Composite data record runs past the end of the value"},
    {ERR_CD_TOO_LONG, "Composite data record is too long for its form or buffer"},
    {ERR_CD_BAD_LENGTH, "Composite data record is shorter than its own header"},

    // Character sets.
    {ERR_NLS_UNKNOWN_CHARSET, "Unknown character set"},
    {ERR_NLS_BUFFER_SMALL, "Buffer too small for the translated text"},
    {ERR_NLS_BAD_ARGUMENT, "Invalid argument to a character set call"},
    {ERR_NLS_NOT_ALPHA, "Character is not a letter"},
    {ERR_NLS_NOT_LEADBYTE, "Byte does not begin a multi-byte character"},
    {ERR_NLS_STRING_TOO_LONG, "Text has no end within 65,535 bytes"},

    // Formulas, ID tables and text lists.
    {ERR_FORMULA_SYNTAX, "Formula syntax error"},
    {ERR_FORMULA_UNTERMINATED, "Formula text or keyword is not closed"},
    {ERR_FORMULA_UNKNOWN_FUNCTION, "Unknown @function in formula"},
    {ERR_FORMULA_ARGUMENTS, "Wrong number of arguments for an @function"},
    {ERR_FORMULA_TOO_DEEP, "Formula is nested too deeply"},
    {ERR_FORMULA_TOO_LONG, "Formula is too long"},
    {ERR_FORMULA_NOT_COMPILED, "Data is not a compiled formula"},
    {ERR_FORMULA_TYPE, "Incorrect data type for operator or @function"},
    {ERR_FORMULA_DIVIDE_BY_ZERO, "Formula divides by zero"},
    {ERR_FORMULA_COMMAND, "@Command cannot be run in a computation"},
    {ERR_FORMULA_RESULT_TOO_BIG, "Formula result is larger than 65,535 bytes"},
    {ERR_BAD_COMPUTE_HANDLE, "Invalid formula computation handle"},
    {ERR_IDTABLE_FULL, "ID table is full"},
    {ERR_IDTABLE_BAD, "Memory block is not an ID table"},
    {ERR_LIST_FULL, "Text list would be larger than 65,535 bytes"},
    {ERR_LIST_ENTRY, "Text list entry does not exist"},
    {ERR_LIST_DAMAGED, "Text list is damaged"},

    // Views and collections.
    {ERR_BAD_COLLECTION_HANDLE, "Invalid collection handle"},
    {ERR_NOT_A_VIEW, "Note is not a view"},
    {ERR_VIEW_NOT_SORTED, "View has no sorted column to look a key up in"},
    {ERR_TOO_MANY_COLLECTIONS, "Too many collections are open"},
    {ERR_COLLECTION_UPDATE_FAILED, "Collection update failed; the collection is unchanged"},

    // Libraries.
    {ERR_LIBRARY_NOT_FOUND, "Library cannot be loaded"},
    {ERR_LIBRARY_ENTRY_NOT_FOUND, "Library has no entry point"},
    {ERR_BAD_MODULE, "Invalid library handle"},

    // User names.
    {ERR_NO_USER_NAME, "No current user name is set"},
    {ERR_NAME_TOO_LONG, "Name is too long for its buffer"},

    // Extension Manager.
    {ERR_EM_BAD_REGISTRATION, "Invalid Extension Manager registration"},
    {ERR_EM_BAD_RECURSION_ID, "Invalid Extension Manager recursion id"},
    {ERR_EM_NO_RECURSION_ID, "No Extension Manager recursion id is left"},
    {ERR_EM_REGISTER_FAILED, "Extension Manager registration failed"},
    {ERR_ROUTER_RUNNING, "The router is running already"},
    {ERR_ROUTER_NOT_RUNNING, "The router is not running"},

    // The system's own codes, which it logs with AddInLogMessageText.
    {257, "Operation interrupted"},
    {259, "Input could not be opened"},
    {260, "Target exists and may not be overwritten"},
    {263, "Out of memory"},
    {265, "HTML page is larger than the import takes"},
    {266, "HTML page builds a document tree too large for its size"},
    {1026, "Nothing to sort"},
    {1027, "Rich text structure error"},
    {1028, "Invalid argument or no chunk"},
    {1029, "Rich text item was only partly loaded and is not written back"},
    {1298, "Read-only action completed"},
    {5081, "A MIME part cannot be taken"},
    {14409, "Rendering skipped: images cannot be taken"},
};

// Bits above these are flags on a status, not part of the code.
const STATUS kStatusCodeMask = 0x3FFF;

// Scans the rows in order and returns a string literal, which stays valid for the life of the
// program, or null when no row has the code.
const char* FindStatusText(STATUS status) {
    // Drops the two top bits: 0x8404 becomes 0x0404, which is 1028.
    STATUS code = static_cast<STATUS>(status & kStatusCodeMask);
    for (const StatusText& row : kStatusTexts)
        if (row.status == code) return row.text;
    return nullptr;
}

}  // namespace

// Returns the number of bytes written without the closing NUL. A text that does not fit is cut
// rather than refused, so the result alone does not tell a cut text from a whole one.
extern "C" WORD OSLoadString(HMODULE module, STATUS status, char* buffer, WORD bufferLength) {
    // Without room for even the NUL nothing is written. Past this check bufferLength is at least
    // 1, which the subtraction below relies on.
    if (!buffer || bufferLength == 0) return 0;
    // A loaded library's own text comes first.
    WORD own = LibraryStatusText(module, status, buffer, bufferLength);
    // Zero is taken to mean that the library has no text for this status, and the table is tried
    // next.
    if (own) return own;
    // Declared outside the branch that fills it because text may point into it until the copy
    // below.
    char generic[32];
    const char* text = FindStatusText(status);
    if (!text) {
        // The number shown has its flag bits removed: status 0x4D01 gives "Unknown status 0x0D01".
        // The masked code needs at most four hex digits, so the text is 21 characters and fits in
        // generic.
        unsigned code = status & kStatusCodeMask;
        std::snprintf(generic, sizeof generic, "Unknown status 0x%04X", code);
        text = generic;
    }
    size_t length = std::strlen(text);
    // A length equal to bufferLength must be cut too, to leave a byte for the NUL. With a buffer
    // of 10, "Note not found" (14 bytes) is cut to the 9 bytes "Note not " and 9 is returned; with
    // a buffer of 1 the result is an empty string and 0.
    if (length >= bufferLength) length = bufferLength - 1u;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    // The cast loses nothing, because length is now below bufferLength, itself a WORD.
    return static_cast<WORD>(length);
}
