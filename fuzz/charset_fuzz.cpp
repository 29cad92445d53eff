// Reads arbitrary bytes as text in the sets that outside data comes in (the
// charset of a MIME part or of a page; the first byte picks the set),
// measures it, and translates it into LMBCS and back out: nothing may crash,
// read past the bytes given or write past the room given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/nls.h"
#include "platform/status.h"

namespace {

const WORD kSets[] = {171, 160, 170, 32, 31, 82, 81, 38, 26, 27, 28, 23, 25, 3303, 3276, 144, 3308, 256};

// A buffer of exactly `size` bytes, so that any overrun reaches the redzone.
std::vector<BYTE> Room(size_t size) { return std::vector<BYTE>(size, 0xEE); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    NLS_PINFO info = nullptr;
    if (NLS_load_charset(kSets[data[0] % (sizeof(kSets) / sizeof(kSets[0]))], &info) != NOERROR) __builtin_trap();
    std::vector<BYTE> text(data + 1, data + size);
    WORD length = static_cast<WORD>(text.size());

    WORD chars = 0, bytes = 0;
    NLS_string_chars(text.data(), length, &chars, info);
    if (chars > length) __builtin_trap();
    // Four NULs end the text in every set, UTF-16 at an odd length too.
    std::vector<BYTE> terminated(text);
    terminated.insert(terminated.end(), 4, 0);
    NLS_string_bytes(terminated.data(), NLS_NULLTERM, &bytes, info);
    if (bytes == 0 || bytes > terminated.size()) __builtin_trap();
    for (size_t i = 0; i < text.size(); i += bytes) {
        NLS_isalpha(terminated.data() + i, info);
        NLS_isleadbyte(terminated[i], info);
        if (NLS_string_bytes(terminated.data() + i, 1, &bytes, info) != NOERROR || bytes == 0) __builtin_trap();
    }

    std::vector<BYTE> lmbcs = Room(std::min<size_t>(3 * text.size() + 8, 0xFFF0));
    WORD lmbcs_size = static_cast<WORD>(lmbcs.size());
    STATUS status = NLS_translate(text.data(), length, lmbcs.data(), &lmbcs_size, NLS_TARGETISLMBCS, info);
    if ((status != NOERROR && status != ERR_NLS_BUFFER_SMALL) || lmbcs_size > lmbcs.size()) __builtin_trap();
    // Out again into a room that is often too small.
    std::vector<BYTE> back = Room(1 + data[0] % 61);
    WORD back_size = static_cast<WORD>(back.size());
    status = NLS_translate(lmbcs.data(), lmbcs_size, back.data(), &back_size, NLS_SOURCEISLMBCS | NLS_TARGETISLOADED,
                           info);
    if ((status != NOERROR && status != ERR_NLS_BUFFER_SMALL) || back_size > back.size()) __builtin_trap();
    NLS_unload_charset(info);
    return 0;
}
