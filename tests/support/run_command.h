// Running a shell command from a test, for the checks made by outside tools.
#ifndef TESTS_SUPPORT_RUN_COMMAND_H
#define TESTS_SUPPORT_RUN_COMMAND_H

#include <string>

// Everything the command writes to standard output. *status (may be null)
// is its wait status as pclose gives it, or -1 when it could not start.
std::string RunCommand(const std::string& command, int* status = nullptr);

#endif
