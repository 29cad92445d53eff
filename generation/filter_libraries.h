// Import and export filter libraries (the EDITIMP<n> and EDITEXP<n> entries
// of notes.ini): finding the library for a file, loading it and running
// its entry. The CD files they read and write are generation/cd_files.h.
#ifndef GENERATION_FILTER_LIBRARIES_H
#define GENERATION_FILTER_LIBRARIES_H

#include "core/export.h"
#include "platform/libraries.h"
#include "platform/types.h"

class LSXLsiSession;
struct chunk_process_state;

// Bytes of the control block's file name, and so of an output file name.
constexpr int FILTER_FILE_NAME_SIZE = 256;
// The control block's word on import.
constexpr DWORD FILTER_IMPORT_WORD = 0x0A000001;
// The library entry's second argument.
constexpr WORD FILTER_CALL_KIND = 3;
// Highest n of EDITIMP<n> and EDITEXP<n>.
constexpr int FILTER_ENTRY_MAX = 99;

#pragma pack(push, 1)
// What the library's entry receives: the CD file name, which the library
// may replace with the name of the file it wrote.
struct filter_control_block {
    char file_name[FILTER_FILE_NAME_SIZE];
    DWORD word;
};
#pragma pack(pop)
static_assert(sizeof(filter_control_block) == 260, "filter_control_block layout");

// A filter library's entry: (control block, 3, module, argument, file).
// The block goes as a plain pointer: the library declares its own type.
typedef STATUS (*filter_entry)(void* block, WORD kind, HMODULE module, const char* argument, const char* path);

// Entry point of the library loaded last.
extern OSLIBRARYENTRY ProcAddress;

extern "C" {

// 1 when a filter library is configured for the file (import != 0: EDITIMP,
// else EDITEXP); library and argument receive the entry's third and fourth
// fields, cut to their capacities. With nameIsExtension the name is the
// extension itself, else its text from the last '.'. The name is not
// changed (a case-sensitive file system would not find it again).
DOVRA_EXPORT WORD DetermineImportExportDLL(LSXLsiSession* session, const char* name, char* library,
                                           WORD libraryCapacity, char* argument, WORD argumentCapacity,
                                           WORD import, WORD nameIsExtension);

// Runs the import filter library over inputFile with the control block
// naming cdFile; outputFile (FILTER_FILE_NAME_SIZE bytes) receives the CD
// file it wrote. A library that fails shows its own text for the status on
// the status line and the status is returned. With nativeImages, a JPEG or
// GIF filter's input is converted here into "CONVRTED.CD" instead, when that
// gives an image; otherwise the library's output stays.
DOVRA_EXPORT STATUS ImportFile(chunk_process_state* state, const char* inputFile, const char* library,
                               const char* argument, char* outputFile, WORD nativeImages, const char* cdFile);

// Runs the export filter library over the CD file cdFile, writing target;
// outputFile (FILTER_FILE_NAME_SIZE bytes) receives the library's file name.
// A failure's text, after "DOVRA: ", goes to the status line.
DOVRA_EXPORT STATUS ExportFile(LSXLsiSession* session, const char* target, const char* library,
                               const char* argument, char* outputFile, const char* cdFile);

// Loads the library (OSLoadLibrary); 1028 for an empty name or null out
// pointer.
DOVRA_EXPORT STATUS LoadModuleForLibrary(const char* library, HMODULE* module);
}

// AppendImportFile, declared with the CD files.
#include "generation/cd_files.h"

#endif
