/*
 * Finds the filter library configured for a file type and runs it for import or export.
 * DetermineImportExportDLL supplies a library name and argument, which the caller hands to
 * ImportFile or ExportFile; these load the library, call its entry with a filled control block,
 * take back the output name and unload it. The entry point travels through the global ProcAddress,
 * which every load passes to OSLoadLibrary. With a session, its message_text serves as scratch
 * space for settings and error texts, so earlier contents are lost.
 */
#include "generation/filter_libraries.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/session.h"
#include "core/status.h"
#include "generation/process_state.h"
#include "core/graphic_files.h"
#include "generation/graphic_records.h"
#include "platform/messages.h"
#include "platform/settings.h"

// Passed to OSLoadLibrary on every load and usable only while that library stays loaded, so it has
// to be read straight after the load.
OSLIBRARYENTRY ProcAddress = nullptr;

namespace {

// The file a native image import writes, in the current directory.
const char kConvertedFile[] = "CONVRTED.CD";
const char kMessagePrefix[] = "DOVRA: ";

// Copies text up to its NUL or the end marker into a buffer of capacity
// bytes, cut to fit with its NUL.
void CopyField(const char* from, const char* end, char* to, WORD capacity) {
    // A null or zero-sized buffer means that the caller does not want this field.
    if (!to || capacity == 0) return;
    size_t length = static_cast<size_t>(end - from);
    // With a capacity of 8, a field of 10 bytes is cut to 7 and the NUL takes the last byte.
    if (length >= capacity) length = capacity - 1u;
    std::memcpy(to, from, length);
    to[length] = '\0';
}

// An empty part matches any non-empty text, which is why DetermineImportExportDLL turns away an
// empty extension first.
bool ContainsNoCase(const char* text, const char* part) {
    size_t length = std::strlen(part);
    for (; *text; ++text)
        if (strncasecmp(text, part, length) == 0) return true;
    return false;
}

// Without a message handler the text is dropped; the caller still gets the status.
void ShowStatusLine(const char* text) {
    auto handler = reinterpret_cast<OSSIGMSGPROC>(OSGetSignalHandler(OS_SIGNAL_MESSAGE));
    if (handler) handler(text, MSG_TYPE_NOTICE);
}

// Always copies the full field, so the target must hold FILTER_FILE_NAME_SIZE bytes.
void CopyFileName(char* to, const filter_control_block& block) {
    // The library may leave the name without its NUL.
    std::memcpy(to, block.file_name, FILTER_FILE_NAME_SIZE - 1);
    to[FILTER_FILE_NAME_SIZE - 1] = '\0';
}

// The block is cleared first, so a null cdFile gives an empty name; a longer one is cut to 255
// characters.
void StartBlock(filter_control_block* block, const char* cdFile, DWORD word) {
    std::memset(block, 0, sizeof *block);
    if (cdFile) std::snprintf(block->file_name, sizeof block->file_name, "%s", cdFile);
    block->word = word;
}

}  // namespace

extern "C" {

WORD DetermineImportExportDLL(LSXLsiSession* session, const char* name, char* library, WORD libraryCapacity,
                              char* argument, WORD argumentCapacity, WORD import, WORD nameIsExtension) {
    if (library && libraryCapacity) library[0] = '\0';
    if (argument && argumentCapacity) argument[0] = '\0';
    if (!name) return 0;
    // The caller's name is not ours to change: the extension is a copy.
    char extension[SESSION_TEXT_SIZE];
    // The dot stays part of the extension: "photo.jpg" gives ".jpg". A name without a dot has no
    // filter.
    const char* from = nameIsExtension ? name : std::strrchr(name, '.');
    if (!from) return 0;
    std::snprintf(extension, sizeof extension, "%s", from);
    for (char* c = extension; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    if (!extension[0]) return 0;

    char local[SESSION_TEXT_SIZE];
    char* text = session ? session->message_text : local;
    for (int n = 1; n <= FILTER_ENTRY_MAX; ++n) {
        char setting[16];
        std::snprintf(setting, sizeof setting, import ? "EDITIMP%d" : "EDITEXP%d", n);
        text[0] = '\0';
        // The numbers may have gaps: an unset entry is skipped and the search runs on to
        // FILTER_ENTRY_MAX.
        if (!OSGetEnvironmentString(setting, text, SESSION_TEXT_SIZE)) continue;
        if (!ContainsNoCase(text, extension)) continue;
        const char* comma[4];
        const char* at = text;
        int found = 0;
        // Four commas delimit the fields needed. In "Name,0,LIB,ARG,.X" the library lies between
        // the second and third comma and the argument between the third and fourth. An entry with
        // fewer commas is passed over and the next number is tried.
        for (; found < 4; ++found) {
            at = std::strchr(at, ',');
            if (!at) break;
            comma[found] = at++;
        }
        if (found < 4) continue;
        CopyField(comma[1] + 1, comma[2], library, libraryCapacity);
        CopyField(comma[2] + 1, comma[3], argument, argumentCapacity);
        return 1;
    }
    return 0;
}

STATUS LoadModuleForLibrary(const char* library, HMODULE* module) {
    // On success the library stays loaded and the module belongs to the caller, unlike in
    // ImportFile and ExportFile, which free theirs.
    if (!library || !*library || !module) return STATUS_BAD_ARGUMENT;
    return OSLoadLibrary(library, 0, module, &ProcAddress);
}

STATUS ImportFile(chunk_process_state* state, const char* inputFile, const char* library, const char* argument,
                  char* outputFile, WORD nativeImages, const char* cdFile) {
    // Cleared before any check, so that after a failure the caller finds an empty name and not an
    // old one.
    if (outputFile) outputFile[0] = '\0';
    if (!library || !*library || !outputFile) return STATUS_BAD_ARGUMENT;
    HMODULE module = NULLHANDLE;
    STATUS status = OSLoadLibrary(library, 0, &module, &ProcAddress);
    if (status != NOERROR) return status;
    auto entry = reinterpret_cast<filter_entry>(ProcAddress);

    filter_control_block block;
    StartBlock(&block, cdFile, FILTER_IMPORT_WORD);
    status = entry(&block, FILTER_CALL_KIND, module, argument ? argument : "", inputFile ? inputFile : "");
    if (status != NOERROR) {
        char local[SESSION_TEXT_SIZE];
        char* text = state && state->session ? state->session->message_text : local;
        // The text for the status is a string resource of the library, so it must be fetched
        // before the library is freed.
        OSLoadString(module, status, text, SESSION_TEXT_SIZE);
        ShowStatusLine(text);
        OSFreeLibrary(module);
        return status;
    }
    CopyFileName(outputFile, block);
    OSFreeLibrary(module);

    if (nativeImages && inputFile) {
        // The kind of image is judged by the library's name, not by the input file; type stays 0
        // for other filters and their output is kept.
        WORD type = 0;
        if (ContainsNoCase(library, "IJPEG"))
            type = GRAPHIC_TYPE_JPEG;
        else if (ContainsNoCase(library, "IGIF"))
            type = GRAPHIC_TYPE_GIF;
        // Only an image written whole replaces the library's output.
        if (type && GenerateCDFileFromGraphicFile(0, inputFile, kConvertedFile, type) == NOERROR) {
            // Never the user's own file, whatever the library named.
            if (std::strcmp(outputFile, kConvertedFile) != 0 && std::strcmp(outputFile, inputFile) != 0)
                unlink(outputFile);
            // Replaced only now because the unlink above needs the old name. If the library itself
            // wrote CONVRTED.CD, the conversion has already replaced its contents and nothing is
            // deleted.
            std::snprintf(outputFile, FILTER_FILE_NAME_SIZE, "%s", kConvertedFile);
        }
    }
    return NOERROR;
}

STATUS ExportFile(LSXLsiSession* session, const char* target, const char* library, const char* argument,
                  char* outputFile, const char* cdFile) {
    if (outputFile) outputFile[0] = '\0';
    if (!library || !*library || !outputFile) return STATUS_BAD_ARGUMENT;
    HMODULE module = NULLHANDLE;
    STATUS status = OSLoadLibrary(library, 0, &module, &ProcAddress);
    if (status != NOERROR) return status;
    auto entry = reinterpret_cast<filter_entry>(ProcAddress);

    filter_control_block block;
    // Export passes 0 where import passes FILTER_IMPORT_WORD.
    StartBlock(&block, cdFile, 0);
    status = entry(&block, FILTER_CALL_KIND, module, argument ? argument : "", target ? target : "");
    if (status != NOERROR) {
        char local[SESSION_TEXT_SIZE];
        char* text = session ? session->message_text : local;
        const size_t prefix = sizeof kMessagePrefix - 1;
        // Copied without a NUL; the message text is loaded directly behind it and ends the string.
        std::memcpy(text, kMessagePrefix, prefix);
        // The prefix, at most 4,088 bytes of text and the NUL fill the buffer.
        OSLoadString(module, status, text + prefix, static_cast<WORD>(SESSION_TEXT_SIZE - prefix));
        ShowStatusLine(text);
    } else {
        CopyFileName(outputFile, block);
    }
    OSFreeLibrary(module);
    return status;
}

}  // extern "C"
