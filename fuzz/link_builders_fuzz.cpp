// The image map, layer and link builders on arbitrary input. The first byte
// picks what runs:
//   0: GenerateImageHotspot at a graphic followed by an arbitrary record
//      list (each record a u16 length and that many bytes, each in its own
//      exactly sized block); the shape string and properties come first,
//      each ended by a newline.
//   1: the map, area and layer writers on one arbitrary stored record.
//   2: ParseCoords on an arbitrary coordinate string.
//   3: GenerateLayer and the link builders on arbitrary texts.
// Every call must return a status without reading or writing outside what
// it was given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "fuzz/builder_context.h"
#include "generation/image_maps.h"
#include "generation/layer_builder.h"
#include "generation/link_builders.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"

namespace {

// Aborting rather than using assert keeps the check in builds that define NDEBUG, and the fuzzer
// sees the abort as a crash.
void Require(bool condition) {
    if (!condition) std::abort();
}

// One instance serves every input, so whatever a run leaves on the session, item or chunk is there
// for the next. Members are built in declaration order, and each constructor takes the ones before
// it, so the order must stay.
struct World {
    LSXLsiSession* session = new LSXLsiSession();
    TarvoRTItem* item = new TarvoRTItem(session);
    TarvoRTChunk* chunk = new TarvoRTChunk(session, item);
};

// A text up to the next newline (or the end), in its own block.
std::unique_ptr<char[]> Piece(const uint8_t*& data, const uint8_t* end) {
    const uint8_t* stop = data;
    while (stop < end && *stop != '\n') ++stop;
    // The block ends at the NUL, so a builder that reads past its text leaves the allocation,
    // where a memory checker can see it.
    std::unique_ptr<char[]> piece(new char[stop - data + 1]);
    std::memcpy(piece.get(), data, stop - data);
    piece[stop - data] = '\0';
    // Steps over the newline but not past the end, so calls after the input runs out give empty
    // texts: "ab\ncd" yields "ab", "cd", then "".
    data = stop < end ? stop + 1 : stop;
    return piece;
}

// A second byte of 0xFF is kept as the high byte, otherwise the first byte stands alone: 85 FF
// gives 0xFF85, 99 00 gives 0x0099. An empty record gets 0.
WORD SignatureOf(const uint8_t* bytes, size_t length) {
    if (length == 0) return 0;
    if (length >= 2 && bytes[1] == 0xFF) return static_cast<WORD>(bytes[0] | 0xFF00);
    return bytes[0];
}

// The record list: nodes in order, each record's bytes in its own block.
struct List {
    // Owns the bytes the nodes point to. Growing this vector moves the owners, not the arrays, so
    // the data pointers hold.
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    // The nodes link to each other by address inside this vector, so it must not be resized once
    // linked.
    std::vector<record_storage> nodes;
};

void ReadList(const uint8_t* data, const uint8_t* end, List* list) {
    static const uint8_t kGraphic[32] = {0x99, 0, 0, 0, 32, 0};
    std::vector<std::pair<const uint8_t*, size_t>> records = {{kGraphic, sizeof kGraphic}};
    // The graphic counts towards the 64, leaving at most 63 records from the input. A single byte
    // left over is dropped.
    while (end - data >= 2 && records.size() < 64) {
        size_t length = data[0] | data[1] << 8;
        data += 2;
        // A length beyond the input is cut to what is left: 05 00 with three bytes following makes
        // a three-byte record.
        if (length > static_cast<size_t>(end - data)) length = end - data;
        records.push_back({data, length});
        data += length;
    }
    // Sized in full before the loop takes addresses of neighbouring nodes.
    list->nodes.resize(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        std::unique_ptr<uint8_t[]> block(new uint8_t[records[i].second ? records[i].second : 1]);
        std::memcpy(block.get(), records[i].first, records[i].second);
        record_storage& node = list->nodes[i];
        node = record_storage{};
        node.data = block.get();
        node.length = static_cast<DWORD>(records[i].second);
        node.signature = SignatureOf(block.get(), records[i].second);
        // Counts start at 1 with the graphic, so the last equals nodes.size(), the bound the
        // hotspot case puts on read_ahead_mark.
        node.count = static_cast<WORD>(i + 1);
        node.prev = i ? &list->nodes[i - 1] : nullptr;
        node.next = i + 1 < records.size() ? &list->nodes[i + 1] : nullptr;
        list->blocks.push_back(std::move(block));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 1) return 0;
    const uint8_t options = data[0];
    const uint8_t* at = data + 1;
    const uint8_t* end = data + size;

    auto context = BuilderContext(world.session, world.item, true);
    context->chunk = world.chunk;
    _internal_SESS* internal = world.session->internal;
    internal->hotspot_code_type = options & 0x10 ? 1 : 0;
    internal->hotspot_code_length = 3;
    // No NUL is copied, so hotspot_code_length has to match these three bytes.
    std::memcpy(internal->hotspot_code, "abc", 3);

    switch (options & 3) {
        case 0: {
            // The order of these reads fixes the input layout: each Piece moves at forward, and
            // ReadList takes the rest.
            auto shape = Piece(at, end);
            auto properties = Piece(at, end);
            List list;
            ReadList(at, end, &list);
            context->current_record = &list.nodes[0];
            GenerateImageHotspot(1, 0, shape.get(), properties.get(), 0, context.get());
            Require(context->read_ahead_mark <= list.nodes.size());
            break;
        }
        case 1: {
            size_t length = end - at;
            std::unique_ptr<uint8_t[]> record(new uint8_t[length ? length : 1]);
            std::memcpy(record.get(), at, length);
            record_storage node = {};
            node.data = record.get();
            node.length = static_cast<DWORD>(length);
            // The signature comes from bit 2, not from the record's bytes, so each writer also
            // meets a node marked as the other kind.
            node.signature = static_cast<WORD>(options & 4 ? SIG_CD_MAPELEMENT : SIG_CD_AREAELEMENT);
            char text[256] = "";
            // Bits 3-6 give 0 to 15, and the layer writers get 2 to 17: option byte 0x29 selects
            // an area element with code 5, and 7 for the layers.
            WORD code = static_cast<WORD>((options >> 3) & 15);
            CalculateMapElementAttributesString(&node, text, sizeof text, code);
            CalculateAreaElementAttributesString(&node, text, sizeof text, code);
            Require(std::strlen(text) < sizeof text);
            // Both layer writers share this array and the layer buffer with no reset between them,
            // so the second starts from what the first left.
            DWORD done[LAYER_PROPERTY_ALL] = {};
            char layer[512] = "";
            CalculateLayerAttributesPOSITIONINGString(record.get(), node.length, layer, sizeof layer,
                                                      static_cast<WORD>(code + 2), done);
            CalculateLayerAttributesBOXSIZEString(record.get(), node.length, layer, sizeof layer,
                                                  static_cast<WORD>(code + 2), done);
            Require(std::strlen(layer) < sizeof layer);
            break;
        }
        case 2: {
            auto coordinates = Piece(at, end);
            uint8_t area[AREA_COORDS_MAX + 1];
            // ParseCoords is given no buffer size, so a guard byte just past the limit shows a
            // write one byte too far.
            area[AREA_COORDS_MAX] = 0x5A;
            DWORD written = ParseCoords(world.session, coordinates.get(), area);
            Require(written <= AREA_COORDS_MAX && area[AREA_COORDS_MAX] == 0x5A);
            break;
        }
        default: {
            auto first = Piece(at, end);
            auto second = Piece(at, end);
            auto third = Piece(at, end);
            switch ((options >> 2) & 3) {
                case 0:
                    // Here the low four bits are 0011, so the first argument takes the sixteen
                    // values 0x03, 0x13 and so on to 0xF3.
                    GenerateLayer(options, context.get(), first.get(), second.get());
                    break;
                case 1:
                    GeneratePopupFromReference(first.get(), second.get(), third.get(), context.get());
                    break;
                case 2:
                    GenerateURLFromReference(first.get(), 0, second.get(), 0, context.get());
                    break;
                default: {
                    // Bit 7 is part of the kind and also decides below whether the first text is
                    // passed, so kinds 4-7 come with a text and 0-3 with null.
                    world.chunk->event_data_kind = static_cast<WORD>(options >> 5);
                    const char* texts[3] = {first.get(), second.get(), third.get()};
                    for (int i = 0; i < 3; ++i) {
                        std::free(world.chunk->event_slots[i]);
                        // The slots are released with free while the pieces belong to unique_ptr,
                        // so each slot needs its own malloc copy.
                        world.chunk->event_slots[i] = strdup(texts[i]);
                    }
                    GenerateLinkFromEventData(options & 0x80 ? first.get() : nullptr, 0, context.get(), 0);
                    for (int i = 0; i < 3; ++i) {
                        std::free(world.chunk->event_slots[i]);
                        // The chunk outlives this input, and a stale pointer would be freed again
                        // by the next run that fills the slots.
                        world.chunk->event_slots[i] = nullptr;
                    }
                    break;
                }
            }
            break;
        }
    }
    // Each case breaks out to here instead of returning, so output gathered on the shared item
    // does not carry over into the next input.
    DeleteBodyContext(world.session, world.item->internal->output);
    world.item->internal->output = nullptr;
    return 0;
}
