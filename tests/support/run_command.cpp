/*
 * Drains the command's output to its end before pclose, so the command is not left blocked writing
 * to a full pipe.
 */
#include "tests/support/run_command.h"

#include <cstdio>

std::string RunCommand(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return output;
    }
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int closed = pclose(pipe);
    if (status) *status = closed;
    return output;
}
