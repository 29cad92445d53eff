// The recipient filter on arbitrary recipients: the input's lines become
// text-list entries of EnterSendTo, EnterCopyTo and EnterBlindCopyTo in
// turn, and the filter runs in modes 0, 1 and 2. Mode 0 passes every mail,
// mode 2 passes whatever mode 1 passes, and for entries without NUL bytes
// both answers match a model of the rules written here from the address
// text alone.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_note.h"
#include "gateway/recipient_filter.h"
#include "platform/database.h"

namespace {

const char* const kItems[] = {"EnterSendTo", "EnterCopyTo", "EnterBlindCopyTo"};
constexpr size_t kMaxEntries = 64;
constexpr size_t kEntryRoom = 255;  // characters the filter reads of an entry

void Require(bool condition) {
    if (!condition) std::abort();
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool ModelPasses(std::string entry, int mode) {
    if (mode == 0) return true;
    entry.resize(std::min(entry.size(), kEntryRoom));
    if (mode == 2 && entry.find('@') != std::string::npos && entry.find('.') != std::string::npos) return true;
    const size_t at = entry.rfind('@');
    std::string domain = at == std::string::npos ? std::string() : entry.substr(at + 1);
    while (domain.size() > 3 && std::strchr(">\"' ", domain.back())) domain.pop_back();
    const size_t n = domain.size();
    if (n <= 3 || domain.find('.') == std::string::npos) return false;
    const std::string low = Lower(domain);
    if (domain[n - 3] == '.') return true;
    if (n > 4 && domain[n - 4] == '.') {
        const std::string tld = low.substr(n - 3);
        if (tld == "com" || tld == "net" || tld == "org" || tld == "gov" || tld == "mil" || tld == "biz") return true;
    }
    if (n > 5 && domain[n - 5] == '.') {
        const std::string tld = low.substr(n - 4);
        if (tld == "info" || tld == "mobi") return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NOTEHANDLE note = TheFuzzNote().note;
    for (const char* item : kItems) NSFItemDelete(note, item, static_cast<WORD>(std::strlen(item)));

    std::vector<std::string> entries;
    const char* text = reinterpret_cast<const char*>(data);
    for (size_t start = 0; start <= size && entries.size() < kMaxEntries;) {
        // An empty input may come as a null pointer: memchr must not see it.
        const void* end = start < size ? std::memchr(text + start, '\n', size - start) : nullptr;
        const size_t stop = end ? static_cast<size_t>(static_cast<const char*>(end) - text) : size;
        entries.emplace_back(stop > start ? std::string(text + start, stop - start) : std::string());
        start = stop + 1;
    }

    bool modelled = true;
    bool expected[3] = {true, false, false};
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& entry = entries[i];
        if (entry.size() > 0xFFFF ||
            NSFItemAppendTextList(note, kItems[i % 3], entry.data(), static_cast<WORD>(entry.size()), TRUE) !=
                NOERROR) {
            modelled = false;
            continue;
        }
        if (entry.find('\0') != std::string::npos) modelled = false;
        for (int mode = 1; mode <= 2; ++mode) expected[mode] = expected[mode] || ModelPasses(entry, mode);
    }

    int answers[3];
    for (int mode = 0; mode <= 2; ++mode) {
        answers[mode] = IncludesActionableAddress(note, mode, mode == 1);
        Require(answers[mode] == 0 || answers[mode] == 1);
    }
    Require(answers[0] == 1);
    Require(answers[2] >= answers[1]);
    if (modelled) {
        Require(answers[1] == (expected[1] ? 1 : 0));
        Require(answers[2] == (expected[2] ? 1 : 0));
    }
    return 0;
}
