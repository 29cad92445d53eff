// Decodes arbitrary bytes as LMBCS, re-encodes them, and measures them with
// the NLS calls: nothing may crash or read past the bytes given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/lmbcs.h"
#include "platform/nls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    // An exact-size copy, so that any over-read reaches the redzone.
    std::vector<BYTE> text(data, data + size);
    std::string encoded;
    lmbcs::Reader reader(text.data(), text.size());
    while (!reader.AtEnd()) lmbcs::Encode(reader.Next().code, encoded);
    if (reader.Position() != text.size()) __builtin_trap();
    // What we write decodes back to what we read.
    std::string again;
    lmbcs::Reader second(reinterpret_cast<const BYTE*>(encoded.data()), encoded.size());
    while (!second.AtEnd()) lmbcs::Encode(second.Next().code, again);
    if (again != encoded) __builtin_trap();

    WORD chars = 0, bytes = 0;
    NLS_string_chars(text.data(), static_cast<WORD>(text.size()), &chars, nullptr);
    std::vector<BYTE> terminated(text);
    terminated.push_back(0);
    NLS_string_bytes(terminated.data(), NLS_NULLTERM, &bytes, nullptr);
    if (bytes == 0 || bytes > terminated.size()) __builtin_trap();
    for (size_t i = 0; i < terminated.size(); i += bytes) {
        NLS_isalpha(terminated.data() + i, nullptr);
        if (NLS_string_bytes(terminated.data() + i, 1, &bytes, nullptr) != 0 || bytes == 0) __builtin_trap();
    }
    IntlTextCompare(text.data(), static_cast<WORD>(text.size()), encoded.data(), static_cast<WORD>(encoded.size()), 3);

    char out[64];
    OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, reinterpret_cast<const char*>(text.data()), static_cast<WORD>(text.size()), out, sizeof(out));
    OSTranslate(OS_TRANSLATE_UPPER_TO_LOWER, reinterpret_cast<const char*>(text.data()), static_cast<WORD>(text.size()), out, sizeof(out));
    NLS_PINFO unicode = nullptr;
    if (NLS_load_charset(NLS_CS_UNICODE, &unicode) == 0) {
        BYTE target[256];
        WORD room = sizeof(target);
        NLS_translate(text.data(), static_cast<WORD>(text.size()), target, &room, 0x0090, unicode);
        NLS_unload_charset(unicode);
    }
    return 0;
}
