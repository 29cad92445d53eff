// A filter library for the tests: loaded through the stand-in like the
// platform's import and export filters. It keeps what its last call
// received (read back through TestFilterLastCall while a test holds the
// library loaded) and acts on its argument, a ';'-separated list:
//   copy=PATH   import: the bytes to write (default: the input file)
//   out=PATH    import: where to write them (default: the control block's
//               file name); the control block then names it
//   export      copy the control block's CD file to the target file
//   fail=N      write nothing and return status N
//   text=TEXT   the library's own text for the status of fail=
//   fill        leave the control block's file name without its NUL
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Control block: a 256-byte file name, then a 32-bit word.
struct ControlBlock {
    char file_name[256];
    uint32_t word;
};
static_assert(sizeof(ControlBlock) == 260, "control block layout");

struct LastCall {
    int calls = 0;
    std::string file_name;
    uint32_t word = 0;
    uint16_t flag = 0;
    uint32_t module = 0;
    std::string argument;
    std::string path;
} last;

std::string fail_text;
uint16_t fail_status = 0;

std::string Option(const std::string& argument, const char* name) {
    std::string key = std::string(name) + "=";
    size_t at = 0;
    while (at <= argument.size()) {
        size_t end = argument.find(';', at);
        if (end == std::string::npos) end = argument.size();
        std::string part = argument.substr(at, end - at);
        if (part.compare(0, key.size(), key) == 0) return part.substr(key.size());
        if (part == name) return "1";
        at = end + 1;
    }
    return std::string();
}

bool CopyFile(const std::string& from, const std::string& to) {
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char buffer[4096];
    size_t got;
    bool ok = true;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        if (std::fwrite(buffer, 1, got, out) != got) ok = false;
    std::fclose(in);
    if (std::fclose(out) != 0) ok = false;
    return ok;
}

}  // namespace

// The block arrives as a plain pointer, as the platform passes it.
extern "C" __attribute__((visibility("default"))) uint16_t LibraryEntry(void* control, uint16_t flag,
                                                                          uint32_t module, const char* argument,
                                                                          const char* path) {
    ControlBlock* block = static_cast<ControlBlock*>(control);
    ++last.calls;
    last.file_name.assign(block->file_name, strnlen(block->file_name, sizeof block->file_name));
    last.word = block->word;
    last.flag = flag;
    last.module = module;
    last.argument = argument ? argument : "";
    last.path = path ? path : "";

    std::string fail = Option(last.argument, "fail");
    if (!fail.empty()) {
        fail_status = static_cast<uint16_t>(std::atoi(fail.c_str()));
        fail_text = Option(last.argument, "text");
        return fail_status;
    }
    if (!Option(last.argument, "export").empty()) return CopyFile(last.file_name, last.path) ? 0 : 1;

    std::string from = Option(last.argument, "copy");
    if (from.empty()) from = last.path;
    std::string to = Option(last.argument, "out");
    if (to.empty()) to = last.file_name;
    if (!CopyFile(from, to)) return 1;
    std::memset(block->file_name, 0, sizeof block->file_name);
    std::strncpy(block->file_name, to.c_str(), sizeof block->file_name - 1);
    if (!Option(last.argument, "fill").empty()) std::memset(block->file_name, 'x', sizeof block->file_name);
    return 0;
}

extern "C" __attribute__((visibility("default"))) uint16_t LibraryLoadString(uint16_t status, char* buffer,
                                                                               uint16_t length) {
    if (status != fail_status || fail_text.empty() || !buffer || length == 0) return 0;
    std::snprintf(buffer, length, "%s", fail_text.c_str());
    return static_cast<uint16_t>(strnlen(buffer, length));
}

// What the last call received; 0 when there was none.
extern "C" __attribute__((visibility("default"))) int TestFilterLastCall(char* fileName, uint32_t* word,
                                                                          uint16_t* flag, uint32_t* module,
                                                                          char* argument, char* path,
                                                                          size_t size) {
    if (last.calls == 0) return 0;
    std::snprintf(fileName, size, "%s", last.file_name.c_str());
    *word = last.word;
    *flag = last.flag;
    *module = last.module;
    std::snprintf(argument, size, "%s", last.argument.c_str());
    std::snprintf(path, size, "%s", last.path.c_str());
    return last.calls;
}
