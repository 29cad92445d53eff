// The hotspot builders on arbitrary text. The first byte picks the kind,
// the second the code type and the builder; the rest, split at newlines,
// gives the property string, the hotspot text and the code slot's contents
// (any length up to the slot's). The file hotspot is always already
// attached, so no file is read. Every call must return a status without
// reading or writing outside its texts or the slot.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "fuzz/builder_context.h"
#include "generation/hotspot_builders.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"

namespace {

struct World {
    LSXLsiSession* session = new LSXLsiSession();
    TarvoRTItem* item = new TarvoRTItem(session);
};

const WORD kKinds[] = {1, 2, 3, 14, 19, 22, 24, 34, 7};
const DWORD kCodeTypes[] = {0, 0x10, 0x100, 0x200000, 0x40010, 0x200010, 0x40000, 0x210};

// Each piece in its own exactly sized block, so that a read past its end is
// seen.
std::vector<std::unique_ptr<char[]>> Pieces(const uint8_t* data, size_t size, std::vector<size_t>* lengths) {
    std::vector<std::unique_ptr<char[]>> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= size && pieces.size() < 3; ++i) {
        if (i == size || (data[i] == '\n' && pieces.size() < 2)) {
            std::unique_ptr<char[]> piece(new char[i - start + 1]);
            std::memcpy(piece.get(), data + start, i - start);
            piece[i - start] = '\0';
            lengths->push_back(i - start);
            pieces.push_back(std::move(piece));
            start = i + 1;
        }
    }
    while (pieces.size() < 3) {
        std::unique_ptr<char[]> empty(new char[1]);
        empty[0] = '\0';
        lengths->push_back(0);
        pieces.push_back(std::move(empty));
    }
    return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 2) return 0;
    const uint8_t kindByte = data[0];
    const uint8_t options = data[1];
    std::vector<size_t> lengths;
    auto pieces = Pieces(data + 2, size - 2, &lengths);
    const char* properties = pieces[0].get();
    const char* text = pieces[1].get();
    const size_t textLength = lengths[1] > 65535 ? 65535 : lengths[1];

    auto context = BuilderContext(world.session, world.item, false);
    _internal_SESS* internal = world.session->internal;

    // The slot: the third piece, cut to the slot; option bit 0x80 claims
    // the whole 16-bit length instead.
    size_t codeLength = lengths[2] > static_cast<size_t>(HOTSPOT_CODE_SLOT_SIZE) ? HOTSPOT_CODE_SLOT_SIZE : lengths[2];
    std::memcpy(internal->hotspot_code, pieces[2].get(), codeLength);
    internal->hotspot_code_length = options & 0x80 ? WORD(0xFFFF) : static_cast<WORD>(codeLength);

    if (options & 0x40) {
        std::string attached = std::string("AlreadyAttached=Yes ") + properties;
        GenerateFileHotspot(options & 0x20 ? nullptr : "dir/file.bin", text, options & 0x10 ? nullptr : text, 0,
                            attached.c_str(), context.get());
    } else {
        WORD kind = kKinds[kindByte % (sizeof kKinds / sizeof kKinds[0])];
        DWORD codeType = kCodeTypes[options % (sizeof kCodeTypes / sizeof kCodeTypes[0])];
        GenerateHotspot(kind, codeType, text, static_cast<WORD>(textLength), properties, 0, context.get());
    }
    internal->hotspot_code_length = 0;
    DeleteBodyContext(world.session, world.item->internal->output);
    world.item->internal->output = nullptr;
    return 0;
}
