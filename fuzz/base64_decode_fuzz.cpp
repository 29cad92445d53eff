// Any bytes as base64 text: the decoder writes into a heap array of exactly
// the size it promises (length * 3 / 4), so an overrun is caught by the
// address sanitizer. What it decoded, encoded again in each line mode and
// in fragments, decodes back to the same bytes, and the encoder's measure
// equals its output.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mime/base64_decoder.h"
#include "mime/base64_encoder.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

void CheckRoundTrip(const BYTE* bytes, DWORD length, int lfOnly, int lineBreaks, DWORD split) {
    const DWORD measured = Base64EncodedLength(length, lfOnly, lineBreaks);
    std::unique_ptr<char[]> text(new char[measured + 1]);
    base64_encoder_state state;
    Base64BeginStream(&state, text.get(), measured + 1, nullptr, lfOnly, lineBreaks);
    if (split > length) split = length;
    Base64EncodeBytes(&state, bytes, split);
    Base64EncodeBytes(&state, bytes + split, length - split);
    Require(Base64EndStream(&state) == NOERROR);
    Require(state.written == measured);
    Require(text[measured] == '\0');
    const DWORD capacity = measured * 3 / 4;
    std::unique_ptr<BYTE[]> again(new BYTE[capacity + 1]);
    DWORD decoded = B64ToBinaryL(reinterpret_cast<BYTE*>(text.get()), again.get(), measured);
    Require(decoded == length);
    Require(length == 0 || std::memcmp(again.get(), bytes, length) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const DWORD length = static_cast<DWORD>(size);
    std::unique_ptr<BYTE[]> in(new BYTE[length + 1]);
    if (length) std::memcpy(in.get(), data, length);
    const DWORD capacity = length * 3 / 4;
    std::unique_ptr<BYTE[]> out(new BYTE[capacity + 1]);
    DWORD written = B64ToBinaryL(in.get(), out.get(), length);
    Require(written <= capacity);
    const DWORD split = length ? data[0] : 0;
    CheckRoundTrip(out.get(), written, 1, 1, split);
    CheckRoundTrip(out.get(), written, 0, 1, split / 3);
    CheckRoundTrip(out.get(), written, 0, 0, split / 7);
    return 0;
}
