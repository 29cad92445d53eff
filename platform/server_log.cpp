// The server log: lines go to <data directory>/log.txt with a time stamp and
// to an in-memory list that tests read (without the time stamp).
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>

#include "platform/data_directory.h"
#include "platform/messages.h"
#include "platform/testing.h"

namespace {

// The list is for tests; in a long-running process only the latest lines stay.
const size_t kMaxKeptLines = 65536;

struct ServerLog {
    std::mutex mutex;
    std::deque<std::string> lines;
};

ServerLog& Log() {
    static ServerLog* log = new ServerLog;
    return *log;
}

std::string FormatLine(const char* format, va_list args) {
    if (!format) return std::string();
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) return format;  // a conversion failed: keep the format text
    std::string line(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&line[0], line.size(), format, args);
    line.resize(static_cast<size_t>(length));
    return line;
}

void AppendToLogFile(const std::string& line) {
    FILE* file = std::fopen(PlatformLogFilePath().c_str(), "a");
    if (!file) return;
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm local;
    if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(file, "%s %s\n", stamp, line.c_str());
    std::fclose(file);
}

}  // namespace

extern "C" {

// The status is promoted when passed, which va_start is told of by clang;
// the compilers' va_start finds the variable arguments from the frame, so
// the named parameter's type does not matter.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
void AddInLogMessageText(const char* format, STATUS status, ...) {
    va_list args;
    va_start(args, status);
    std::string line = FormatLine(format, args);
    va_end(args);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    if (status != NOERROR) {
        char text[512];
        OSLoadString(NULLHANDLE, status, text, sizeof text);
        line = line.empty() ? std::string(text) : line + ": " + text;
    }
    ServerLog& log = Log();
    std::lock_guard<std::mutex> guard(log.mutex);
    log.lines.push_back(line);
    if (log.lines.size() > kMaxKeptLines) log.lines.pop_front();
    AppendToLogFile(line);
}

int PlatformTestLogLineCount(void) {
    ServerLog& log = Log();
    std::lock_guard<std::mutex> guard(log.mutex);
    return static_cast<int>(log.lines.size());
}

// The text stays valid until the log is cleared or the line is dropped.
const char* PlatformTestLogLine(int index) {
    ServerLog& log = Log();
    std::lock_guard<std::mutex> guard(log.mutex);
    if (index < 0 || static_cast<size_t>(index) >= log.lines.size()) return nullptr;
    return log.lines[static_cast<size_t>(index)].c_str();
}

void PlatformTestClearLog(void) {
    ServerLog& log = Log();
    std::lock_guard<std::mutex> guard(log.mutex);
    log.lines.clear();
}

}  // extern "C"
