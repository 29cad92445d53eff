// The table, resource and storage link builders on arbitrary text. The
// first byte picks the builder (and for the table its columns and rows:
// small tables); the rest, split at newlines, gives the name, the property
// string and up to three column strings. Every call must return a status
// without reading or writing outside its texts, and the sink's table level
// must come back to where it was.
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
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "generation/resource_builders.h"
#include "generation/table_builder.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

struct World {
    LSXLsiSession* session = new LSXLsiSession();
    TarvoRTItem* item = new TarvoRTItem(session);
};

// Each piece in its own exactly sized block, so that a read past its end is
// seen.
std::vector<std::unique_ptr<char[]>> Pieces(const uint8_t* data, size_t size) {
    std::vector<std::unique_ptr<char[]>> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= size && pieces.size() < 5; ++i) {
        if (i == size || data[i] == '\n') {
            std::unique_ptr<char[]> piece(new char[i - start + 1]);
            std::memcpy(piece.get(), data + start, i - start);
            piece[i - start] = '\0';
            pieces.push_back(std::move(piece));
            start = i + 1;
        }
    }
    while (pieces.size() < 5) {
        std::unique_ptr<char[]> empty(new char[1]);
        empty[0] = '\0';
        pieces.push_back(std::move(empty));
    }
    return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 1) return 0;
    const uint8_t options = data[0];
    auto pieces = Pieces(data + 1, size - 1);
    const char* name = pieces[0].get();
    const char* properties = pieces[1].get();

    auto context = BuilderContext(world.session, world.item, true);
    _internal_SESS* internal = world.session->internal;

    switch (options & 3) {
        case 0:
            GenerateResource(3, 19, name, properties, options & 4, context.get(), options & 8 ? 40 : 0, 0,
                             options & 16 ? name : nullptr, options & 32 ? properties : nullptr,
                             options & 64 ? "4" : nullptr, nullptr, options & 128 ? "2" : nullptr);
            break;
        case 1:
            GenerateStorageLink(options & 4 ? 2 : 3, name, properties, context.get());
            break;
        default: {
            table_column_set& set = internal->table_columns;
            set = table_column_set{};
            set.total_width = options & 4 ? 0 : 8640;
            for (WORD& width : set.width) width = options & 8 ? 30000 : 1440;
            for (int c = 0; c < 3; ++c) set.properties[c] = pieces[2 + c].get();
            set.fixed[0] = options & 16 ? 1 : 0;
            internal->operation_properties = options & 32 ? nullptr : properties;
            global_adjustable_table = options & 64 ? 1 : 0;
            WORD columns = static_cast<WORD>(1 + ((options >> 2) & 3));
            WORD rows = static_cast<WORD>(1 + ((options >> 6) & 1));
            GenerateTable(columns, rows, context.get());
            Require(context->sink.table_level >= 0 && context->sink.table_level <= 1);
            internal->operation_properties = nullptr;
            set = table_column_set{};
            break;
        }
    }
    DeleteBodyContext(world.session, world.item->internal->output);
    world.item->internal->output = nullptr;
    return 0;
}
