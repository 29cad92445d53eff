// For tests that run the command-line tools as processes of their own: a
// run's standard output, standard error and exit status read apart, and
// the stored notes the tools are pointed at.
#ifndef TESTS_SUPPORT_TOOL_RUN_H
#define TESTS_SUPPORT_TOOL_RUN_H

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "platform/database.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/run_command.h"

struct ToolRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs a shell command with its standard error sent to errFile, which is
// read and removed afterwards. *started (may be null) says whether the
// shell could be started at all.
inline ToolRun RunTool(const std::string& command, const std::string& errFile, bool* started = nullptr) {
    ToolRun run;
    int status = 0;
    run.out = RunCommand(command + " 2>'" + errFile + "'", &status);
    if (started) *started = status != -1;
    run.exit_code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errFile);
    std::stringstream text;
    text << err.rdbuf();
    run.err = text.str();
    std::remove(errFile.c_str());
    return run;
}

// Appends the records as the note's composite Body.
inline STATUS AppendBody(NOTEHANDLE note, std::initializer_list<cdbytes::Bytes> records) {
    cdbytes::Bytes body = cdbytes::Records(records);
    return NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, body.data(), static_cast<DWORD>(body.size()));
}

// Saves the note and closes it; *id is its note id. What saving returned.
inline STATUS SaveAndClose(NOTEHANDLE note, NOTEID* id) {
    const STATUS saved = NSFNoteUpdate(note, 0);
    *id = 0;
    NSFNoteGetInfo(note, _NOTE_ID, id);
    NSFNoteClose(note);
    return saved;
}

#endif
