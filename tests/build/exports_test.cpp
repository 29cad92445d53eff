// The shared library as a host sees it: loaded on its own with dlopen, its
// own comparison bound inside it, and nothing but its interfaces exported.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "platform/memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define DOVRA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOVRA_ASAN 1
#endif
#endif

namespace {

// Families of names the library exports, as patterns on demangled names
// without their parameter lists. A new exported interface adds its family.
const char* const kExportedFamilies[] = {
    // The exported classes and the pool block, with every member.
    R"((LSXLsiSession|TarvoRTItem|TarvoRTChunk|TarvoRTComparison|tarvo_allocation)::.+)",
    // Tracked allocator and the library's other Tarvo functions.
    R"(Tarvo\w*)",
    // Property strings.
    R"(Extract\w*|SemiExtractProperty|EliminateProperty|ValidateProperties)",
    // String utilities and the row sort comparators.
    R"(strcasecmp|stristr|strupr|strlwr|cmpsort\w*)",
    // Character-set names.
    R"(CSIDFromString)",
    // Record lists and body contexts.
    (R"(GetBodyRecord|GetNextCDRecord|GetPreviousCDRecord|InsertRecordAfter|InsertRecordBefore|CreateRecordData)"
     R"(|CreateBodyItem|CleanupBodyContext|CleanupBodyItems|ReleaseItemsRecords|SaveBodyItems|StoreBodyItem)"
     R"(|StoreBodyRecords|StoreItemsAndRecords|CalculateImageOffsetWord)"),
    // Database and note openers.
    (R"(OpenDB|OpenNote|OpenNoteInDB|OpenNoteByUNID|OpenNoteByUNIDInDB|CloseNote|CopyItemToNote)"
     R"(|MakeDirectoryIfNecessary|GetFieldDatatype)"),
    // Process-wide globals a host may read or set.
    R"(Version|global_IntlFlags|GlobalSuppressMessages)",
    // Mail gateway entry points and the interrupt hook.
    R"(MainEntryPoint|EMHandlerProc|CleanUp|ControlBreak)",
    // Linker-made section bounds.
    R"(_init|_fini|_edata|_end|__bss_start)",
};

// Made by the sanitizers, not by the library's own code: instrumentation
// symbols and the type descriptors of function types that the function
// checks compare.
const char* const kSanitizerNames[] = {
    R"(__odr_asan_gen_\w+|___asan_globals_registered|__asan_\w+|__sancov_\w+|__(start|stop)___sancov_\w+)",
    R"(typeinfo (name )?for .*\))",
};

struct ExportedSymbol {
    char type;         // nm's symbol type letter
    std::string name;  // demangled
};

// The name without its parameter list: "A::f(int)" -> "A::f".
std::string BaseName(const std::string& name) {
    if (name.empty() || name.back() != ')' || name.compare(0, 8, "typeinfo") == 0) return name;
    size_t open = name.find('(');
    return open == std::string::npos ? name : name.substr(0, open);
}

std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The defined dynamic symbols with demangled names.
std::vector<ExportedSymbol> ExportedSymbols(const std::string& library) {
    std::vector<ExportedSymbol> names;
    for (const std::string& line : Lines(RunCommand("nm -D --defined-only -C '" + library + "' 2>/dev/null"))) {
        // "<address> <type> <name>"; the name may hold blanks.
        size_t first = line.find(' ');
        if (first == std::string::npos) continue;
        size_t second = line.find(' ', first + 1);
        if (second == std::string::npos) continue;
        names.push_back({line[first + 1], line.substr(second + 1)});
    }
    return names;
}

// A test program holds a static copy of the library as well. Under
// AddressSanitizer loading the shared one registers its exported globals a
// second time, which the sanitizer reports as an ODR violation; there the
// test runs again in a child that tolerates that. True when it did.
bool RanInChild() {
#ifdef DOVRA_ASAN
    if (std::getenv("DOVRA_EXPORTS_CHILD")) return false;
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        ADD_FAILURE() << "cannot find the test program";
        return true;
    }
    self[length] = '\0';
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string command = std::string("DOVRA_EXPORTS_CHILD=1 ASAN_OPTIONS='") + (asan ? asan : "") +
                          ":detect_odr_violation=0' " DOVRA_EMULATOR " '" + self + "' --gtest_filter=" +
                          test->test_suite_name() + "." + test->name() + " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return true;
    }
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    int status = pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return true;
#else
    return false;
#endif
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        delegated_ = RanInChild();
        if (delegated_) return;
        handle_ = dlopen(DOVRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle_) dlclose(handle_);
    }
    bool delegated_ = false;
    void* handle_ = nullptr;
};

TEST_F(LibraryTest, ComparesByUpperCaseFoldingInsideTheLibrary) {
    if (delegated_) return;
    using Compare = int (*)(const char*, const char*);
    Compare own = reinterpret_cast<Compare>(dlsym(handle_, "strcasecmp"));
    Compare names = reinterpret_cast<Compare>(dlsym(handle_, "TarvoCompareNames"));
    ASSERT_NE(own, nullptr);
    ASSERT_NE(names, nullptr);
    // The C library folds to lower case and would put '_' before the letters.
    EXPECT_GT(own("A_", "AB"), 0);
    EXPECT_GT(names("A_", "AB"), 0);
    EXPECT_EQ(names("urlfont", "URLFont"), 0);

    // The library's own calls are bound at link time: no relocation lets
    // the host's strcasecmp take their place.
    std::string relocations = RunCommand("readelf -rW '" DOVRA_LIBRARY_PATH "' 2>/dev/null");
    ASSERT_FALSE(relocations.empty());
    EXPECT_FALSE(std::regex_search(relocations, std::regex(R"(\sstrcasecmp(@|\s|$))")))
        << "strcasecmp is resolved at run time";
}

TEST_F(LibraryTest, ExportsOnlyItsInterfaces) {
    if (delegated_) return;
    std::vector<std::regex> families;
    for (const char* pattern : kExportedFamilies) families.emplace_back(pattern);
#ifdef DOVRA_ASAN
    for (const char* pattern : kSanitizerNames) families.emplace_back(pattern);
#endif

    std::vector<ExportedSymbol> symbols = ExportedSymbols(DOVRA_LIBRARY_PATH);
    ASSERT_FALSE(symbols.empty()) << "nm gave no symbols";
    std::vector<std::string> unexpected;
    for (const ExportedSymbol& symbol : symbols) {
        // Weak instances of standard library templates: the C++ runtime's
        // names, merged with the host's copies.
        bool weak = symbol.type == 'W' || symbol.type == 'V' || symbol.type == 'u';
        bool known = weak && symbol.name.find("std::") != std::string::npos;
        std::string base = BaseName(symbol.name);
        for (const std::regex& family : families) known = known || std::regex_match(base, family);
        if (!known) unexpected.push_back(std::string(1, symbol.type) + " " + symbol.name);
    }
    std::string list;
    for (const std::string& name : unexpected) list += "  " + name + "\n";
    EXPECT_TRUE(unexpected.empty()) << "internal names exported:\n" << list;

    for (const char* name : {"TarvoAllocate", "TarvoDeallocateAndFreeAll", "strcasecmp", "Version",
                             "_ZN13LSXLsiSessionC1Ev", "_ZN11TarvoRTItemC1EP13LSXLsiSession",
                             "_Z6OpenDBP13LSXLsiSessionPKcS2_Pj", "_Z9CloseNotejj"})
        EXPECT_NE(dlsym(handle_, name), nullptr) << name;
    for (const char* name : {"temp_directory", "compiledVersion", "debug_level", "version_string_brief"})
        EXPECT_EQ(dlsym(handle_, name), nullptr) << name << " must stay internal";
}

TEST(Libraries, AreThirtyTwoBitIntelSharedObjects) {
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&OSMemAlloc), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    for (std::string library : {std::string(DOVRA_LIBRARY_PATH), std::string(info.dli_fname)}) {
        std::string description = RunCommand("file -L '" + library + "'");
        EXPECT_NE(description.find("ELF 32-bit LSB shared object, Intel 80386"), std::string::npos)
            << library << ": " << description;
    }
}

}  // namespace
