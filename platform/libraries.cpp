// Modules are numbered in a range of their own, so that no memory,
// database, note or compute handle is taken for one; a freed number is not
// handed out again until the range wraps.
#include "platform/libraries.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/settings.h"
#include "platform/status.h"

namespace {

const HMODULE kFirstModule = 0xF0000000UL;
const HMODULE kLastModule = 0xFFFFFFFEUL;

struct LibraryTable {
    std::mutex mutex;
    std::map<HMODULE, void*> loaded;
    HMODULE next = kFirstModule;
};

LibraryTable& Table() {
    static LibraryTable table;
    return table;
}

void* OpenLibrary(const char* name) {
    if (void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return handle;
    char directory[257] = {0};  // what OSGetDataDirectory may write
    if (OSGetDataDirectory(directory) == 0) return nullptr;
    std::string path = std::string(directory) + "/lib" + name + ".so";
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

HMODULE Register(void* handle) {
    LibraryTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    HMODULE module = table.next;
    while (table.loaded.count(module)) module = module >= kLastModule ? kFirstModule : module + 1;
    table.next = module >= kLastModule ? kFirstModule : module + 1;
    table.loaded[module] = handle;
    return module;
}

}  // namespace

extern "C" STATUS OSLoadLibrary(const char* name, DWORD /*flags*/, HMODULE* retModule, OSLIBRARYENTRY* retEntry) {
    if (retModule) *retModule = NULLHANDLE;
    if (retEntry) *retEntry = nullptr;
    if (!name || !*name || !retModule || !retEntry) return ERR_BAD_PARAMETER;
    void* handle = OpenLibrary(name);
    if (!handle) return ERR_LIBRARY_NOT_FOUND;
    void* entry = dlsym(handle, OS_LIBRARY_ENTRY_NAME);
    if (!entry) {
        dlclose(handle);
        return ERR_LIBRARY_ENTRY_NOT_FOUND;
    }
    *retModule = Register(handle);
    *retEntry = reinterpret_cast<OSLIBRARYENTRY>(entry);
    return NOERROR;
}

extern "C" STATUS OSFreeLibrary(HMODULE module) {
    void* handle = nullptr;
    {
        LibraryTable& table = Table();
        std::lock_guard<std::mutex> guard(table.mutex);
        auto found = table.loaded.find(module);
        if (found == table.loaded.end()) return ERR_BAD_MODULE;
        handle = found->second;
        table.loaded.erase(found);
    }
    dlclose(handle);
    return NOERROR;
}

WORD LibraryStatusText(HMODULE module, STATUS status, char* buffer, WORD bufferLength) {
    if (!buffer || bufferLength == 0 || module == NULLHANDLE) return 0;
    LibraryTable& table = Table();
    // Held over the call, so that the library cannot be unloaded under it.
    std::lock_guard<std::mutex> guard(table.mutex);
    auto found = table.loaded.find(module);
    if (found == table.loaded.end()) return 0;
    auto text = reinterpret_cast<OSLIBRARYSTRINGPROC>(dlsym(found->second, OS_LIBRARY_STRING_NAME));
    if (!text) return 0;
    buffer[0] = '\0';
    WORD length = text(status, buffer, bufferLength);
    if (length == 0) return 0;
    // Never trust the library's count or its NUL.
    buffer[bufferLength - 1] = '\0';
    size_t real = 0;
    while (real < bufferLength && buffer[real]) ++real;
    return static_cast<WORD>(real);
}
