// Property-string lookups over arbitrary texts. The input's first three lines
// are the key, the iterative prefix and suffix; the rest is the text. Every
// destination is a heap array of exactly its size (one session buffer for the
// unsized forms), so an overrun is caught by the address sanitizer. The Boolean and flag forms, and the pool's
// copying form, also read a text held in the very buffer that the value is
// copied to, as callers do with a session's scratch buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "core/pool.h"
#include "core/property.h"
#include "core/session.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

std::string TakeLine(std::string& input) {
    size_t end = input.find('\n');
    std::string line = input.substr(0, end);
    input = end == std::string::npos ? std::string() : input.substr(end + 1);
    return line;
}

std::unique_ptr<char[]> SessionBuffer() {
    std::unique_ptr<char[]> buffer(new char[PROPERTY_BUFFER_SIZE]);
    std::memset(buffer.get(), 0x5A, PROPERTY_BUFFER_SIZE);
    return buffer;
}

// A heap copy of exactly the text's size.
std::unique_ptr<char[]> Copy(const std::string& text) {
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

void CheckLookups(const char* text, const char* key, const char* prefix, const char* suffix) {
    auto value = SessionBuffer();
    int found = ExtractProperty(text, key, value.get());
    if (found) Require(std::strlen(value.get()) < PROPERTY_BUFFER_SIZE);

    auto small = SessionBuffer();
    Require(ExtractPropertySized(text, key, small.get(), 16) == found);
    if (found) Require(std::strncmp(small.get(), value.get(), 15) == 0 && std::strlen(small.get()) <= 15);

    auto other = SessionBuffer();
    Require(ExtractEnvironmentVarOrProperty(text, nullptr, key, other.get()) == found);

    // Without a prefix the iterative form takes the first value.
    Require(ExtractIterativeProperty(text, key, nullptr, nullptr, other.get()) == found);
    if (found) Require(std::strcmp(other.get(), value.get()) == 0);
    int qualifies = ExtractIterativeProperty(text, key, prefix, suffix, other.get());
    if (qualifies) Require(strncasecmp(other.get(), prefix, std::strlen(prefix)) == 0 || std::strlen(other.get()) == PROPERTY_BUFFER_SIZE - 1);
    Require(!qualifies || found);

    BOOL yes = ExtractPropertyBOOL(text, key, other.get(), 0);
    BOOL no = ExtractPropertyBOOL(text, key, other.get(), 5);
    Require(yes == 0 || yes == 1);
    Require(no == 0 || no == 5);
    Require(!(yes == 1 && no == 0));

    const DWORD mask = 0x00F0F000u;
    const DWORD flags = 0x12345678u;
    for (const char* on : {static_cast<const char*>(nullptr), "On", prefix})
        for (const char* off : {static_cast<const char*>(nullptr), "Off", suffix}) {
            DWORD dw = ExtractPropertyDWFlags(text, key, other.get(), mask, flags, on, off);
            Require((dw & ~mask) == (flags & ~mask));
            WORD w = ExtractPropertyWFlags(text, key, other.get(), 0x0F0F, 0x1234, on, off);
            Require((w & ~0x0F0F) == (0x1234 & ~0x0F0F));
        }
    DWORD dwBool = ExtractPropertyDWFlagsBOOL(text, key, other.get(), mask, flags);
    Require((dwBool & ~mask) == (flags & ~mask));
    WORD wBool = ExtractPropertyWFlagsBOOL(text, key, other.get(), 0x0F0F, 0x1234);
    Require((wBool & ~0x0F0F) == (0x1234 & ~0x0F0F));

    if (const char* at = ExtractFlag(text, key)) {
        Require(at >= text && at + std::strlen(key) <= text + std::strlen(text));
        Require(strncasecmp(at, key, std::strlen(key)) == 0);
    }
    Require(ValidateProperties(text, 1) == 0);
}

// The answers of the Boolean and flag forms, each read through one buffer of
// bufferSize bytes (the sized forms) or one session buffer (the unsized
// forms, bufferSize 0). When heldInBuffer, the text is copied into that buffer
// before each call and read from there. After each call the buffer holds the
// value, cut to fit.
std::vector<DWORD> Answers(const std::string& text, const char* key, const char* prefix, const char* suffix,
                           size_t bufferSize, bool heldInBuffer) {
    bool sized = bufferSize != 0;
    size_t size = sized ? bufferSize : PROPERTY_BUFFER_SIZE;
    std::unique_ptr<char[]> buffer(new char[size]);
    std::memset(buffer.get(), 0x5A, size);
    char* b = buffer.get();

    // The whole value: a text is never shorter than its value.
    auto value = Copy(text);
    bool found = ExtractPropertySized(text.c_str(), key, value.get(), text.size() + 1) != 0;
    size_t valueLength = std::strlen(value.get());
    size_t kept = valueLength < size - 1 ? valueLength : size - 1;

    std::vector<DWORD> answers;
    auto ask = [&](auto call) {
        const char* t = text.c_str();
        if (heldInBuffer) t = static_cast<const char*>(std::memcpy(b, text.c_str(), text.size() + 1));
        answers.push_back(call(t));
        if (found) Require(std::strlen(b) == kept && std::memcmp(b, value.get(), kept) == 0);
    };

    const DWORD mask = 0x00F0F000u;
    const DWORD flags = 0x12345678u;
    for (BOOL defaultValue : {0, 5})
        ask([&](const char* t) -> DWORD {
            return sized ? ExtractPropertyBOOLSized(t, key, b, size, defaultValue)
                         : ExtractPropertyBOOL(t, key, b, defaultValue);
        });
    for (const char* on : {static_cast<const char*>(nullptr), "On", prefix})
        for (const char* off : {static_cast<const char*>(nullptr), "Off", suffix}) {
            ask([&](const char* t) -> DWORD {
                return sized ? ExtractPropertyDWFlagsSized(t, key, b, size, mask, flags, on, off)
                             : ExtractPropertyDWFlags(t, key, b, mask, flags, on, off);
            });
            ask([&](const char* t) -> DWORD {
                return sized ? ExtractPropertyWFlagsSized(t, key, b, size, 0x0F0F, 0x1234, on, off)
                             : ExtractPropertyWFlags(t, key, b, 0x0F0F, 0x1234, on, off);
            });
        }
    ask([&](const char* t) -> DWORD {
        return sized ? ExtractPropertyDWFlagsBOOLSized(t, key, b, size, mask, flags)
                     : ExtractPropertyDWFlagsBOOL(t, key, b, mask, flags);
    });
    ask([&](const char* t) -> DWORD {
        return sized ? ExtractPropertyWFlagsBOOLSized(t, key, b, size, 0x0F0F, 0x1234)
                     : ExtractPropertyWFlagsBOOL(t, key, b, 0x0F0F, 0x1234);
    });
    return answers;
}

// The answers depend neither on where the text is (a buffer of its own, or the
// very buffer the value is copied to) nor on the size of that buffer.
void CheckPlacements(const std::string& text, const char* key, const char* prefix, const char* suffix) {
    std::vector<DWORD> expected = Answers(text, key, prefix, suffix, 0, false);
    if (text.size() < PROPERTY_BUFFER_SIZE) Require(Answers(text, key, prefix, suffix, 0, true) == expected);
    Require(Answers(text, key, prefix, suffix, 16, false) == expected);
    Require(Answers(text, key, prefix, suffix, text.size() + 1, true) == expected);
}

void CheckInPlace(const std::string& text, const char* key) {
    auto copy = Copy(text);
    char saved = 'Q';
    if (char* value = SemiExtractProperty(copy.get(), key, &saved)) {
        Require(value >= copy.get() && value <= copy.get() + text.size());
        value[std::strlen(value)] = saved;
    }
    Require(std::strcmp(copy.get(), text.c_str()) == 0);

    auto removed = Copy(text);
    int result = EliminateProperty(removed.get(), key);
    size_t length = std::strlen(removed.get());
    Require(length <= std::strlen(text.c_str()));
    if (!result) Require(std::strcmp(removed.get(), text.c_str()) == 0);
    if (result && length > 0) Require(removed[length - 1] != ' ' && removed[length - 1] != '\n');
}

// One session for the whole run: making one per input would be slow.
LSXLsiSession& Session() {
    static LSXLsiSession* session = new LSXLsiSession();
    return *session;
}

void CheckPoolCopy(const std::string& text, const char* key) {
    LSXLsiSession& session = Session();
    auto expected = SessionBuffer();
    int found = ExtractProperty(text.c_str(), key, expected.get());
    bool wanted = found && expected[0] != '\0';

    char* copy = TarvoAllocatePtrExtractProperty(&session, __LINE__, "fuzz", text.c_str(), key);
    Require((copy != nullptr) == wanted);
    if (copy) Require(std::strcmp(copy, expected.get()) == 0);
    TarvoDeallocatePtr(&session, copy);

    // The same text held in the scratch buffer that the value goes to.
    if (text.size() < sizeof session.main_scratch) {
        std::memcpy(session.main_scratch, text.c_str(), text.size() + 1);
        copy = TarvoAllocatePtrExtractProperty(&session, __LINE__, "fuzz", session.main_scratch, key);
        Require((copy != nullptr) == wanted);
        if (copy) Require(std::strcmp(copy, expected.get()) == 0);
        TarvoDeallocatePtr(&session, copy);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    input = input.substr(0, input.find('\0'));
    std::string key = TakeLine(input);
    std::string prefix = TakeLine(input);
    std::string suffix = TakeLine(input);
    CheckLookups(input.c_str(), key.c_str(), prefix.c_str(), suffix.c_str());
    CheckPlacements(input, key.c_str(), prefix.c_str(), suffix.c_str());
    CheckInPlace(input, key.c_str());
    CheckPoolCopy(input, key.c_str());
    return 0;
}
