// Arbitrary bytes as an item's Body, rendered in each flavour and as plain
// text through GenerateHTML; and the same bytes split into records (each
// header's length cut to what is there) walked by the stream writer
// directly, so that short and damaged records reach it as they are.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/pool.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "fuzz/fuzz_note.h"
#include "platform/database.h"
#include "render/generation_context.h"
#include "render/output_buffer.h"
#include "render/stream_writer.h"
#include "render/tables.h"
#include "render/tag_stack.h"
#include "render/xml_stream.h"

namespace {

struct Call {
    const char* format;
    const char* properties;
};

const Call kCalls[] = {
    {"HTML", ""},
    {"xhtml", "MakeURLHotspots=Yes PreserveSpaces=Yes PreserveTabs=4"},
    {"HTML", "Generation=Fragment StandardFontTags=Yes UseXMLEntities=Yes"},
    {"xhtml", "Generation=Fragment WAICompliant=Yes SuppressFonts=all AddNewlines=Yes"},
    {"Plain Text", "NewlineOnParagraph=Yes"},
};

// The table writer's option sets; the input's length picks one for each
// input, so every set is reached.
const char* const kTableOptions[] = {
    "CSSBorders=Yes",
    "SparseTable=Yes AutoTag=All",
    "EncapsulateTable=Yes FillEmptyTableCells=Yes",
    "RespectHiddenFormulas=Yes CSSBorders=Yes MoveStylesInline=Yes",
    "CSSBorders=Yes UseCurlyBracesInline=Yes AutoTag=All SparseTable=Width",
};

// The hotspot writer's option sets (presets, attachment handlings, wiki
// links, suppressions); picked by the input's length as the table sets are.
const char* const kHotspotOptions[] = {
    "Ostrel=Yes Generation=Document AttachmentHandling=DISK",
    "AttachmentHandling=NAME AttachmentGraphic=/a.gif AttachmentTextInLink=Yes RaiseLinkEvent=All",
    "ResolveWiki=//w/?q= UseJavaScript=Yes MakeURLHotspots=Yes",
    "ZarnEditor=Yes SuppressAttachments=Yes SuppressLinks=Yes SectionsInCSS=Yes",
};

// The section bar and tabbed-table option sets; picked by the input's
// length as the table sets are.
const char* const kSectionOptions[] = {
    "SectionsInCSS=Yes TabbedTablesInCSS=Yes OstrelTabs=Yes",
    "OstrelSections=Yes SupportRico=Yes UsePTags=Yes",
    "OstrelSections=Yes SectionIncludeTitle=Yes TabbedTablesInCSS=Yes CollapseGraphic=/c.gif TabGraphic=/t.gif",
};

struct Walk {
    WORD flavour;
    DWORD options1;
    DWORD options3;
    DWORD flushSize;
};

const Walk kWalks[] = {
    {FLAVOUR_HTML, OPT1_FRAGMENT | OPT1_MAKE_URL_HOTSPOTS, 0, 0},
    {FLAVOUR_XHTML, OPT1_STANDARD_FONT_TAGS | OPT1_PRESERVE_SPACES, OPT3_USE_XML_ENTITIES, 64},
    {FLAVOUR_PLAIN, 0, 0, 0},
};

// Records from the bytes: a word (0xFFxx) header with a word length, else a
// byte header with a byte length.
std::vector<std::vector<uint8_t>> Split(const uint8_t* data, size_t size) {
    std::vector<std::vector<uint8_t>> records;
    size_t at = 0;
    while (at + 2 <= size && records.size() < 2000) {
        size_t length = data[at + 1] == 0xFF ? (at + 4 <= size ? (data[at + 2] | data[at + 3] << 8) : 2)
                                             : data[at + 1];
        if (length < 2) length = 2;
        if (length > size - at) length = size - at;
        records.emplace_back(data + at, data + at + length);
        at += length + (length & 1);
    }
    return records;
}

void WalkDirectly(FuzzNote& w, const std::vector<std::vector<uint8_t>>& records, const Walk& walk) {
    std::vector<record_storage> nodes(records.size());
    std::vector<uint8_t*> copies;
    for (size_t i = 0; i < records.size(); ++i) {
        // Each record in its own block, so a read past it is seen.
        uint8_t* copy = static_cast<uint8_t*>(malloc(records[i].size()));
        memcpy(copy, records[i].data(), records[i].size());
        copies.push_back(copy);
        record_storage& node = nodes[i];
        node = record_storage{};
        node.data = copy;
        node.length = static_cast<DWORD>(records[i].size());
        node.count = static_cast<WORD>(i + 1);
        node.signature = records[i][1] == 0xFF ? static_cast<WORD>(records[i][0] | 0xFF00) : records[i][0];
        node.next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
        node.prev = i ? &nodes[i - 1] : nullptr;
    }
    html_generation_context* context =
        static_cast<html_generation_context*>(calloc(1, sizeof(html_generation_context)));
    std::vector<char> buffer(8192);
    context->session = w.session;
    context->item = w.item;
    context->flavour = walk.flavour;
    context->options1 = walk.options1;
    context->options3 = walk.options3;
    context->preserve_tabs = 2;
    const WORD sizes[6] = {8, 10, 12, 14, 18, 24};
    memcpy(context->font_sizes, sizes, sizeof sizes);
    AttachOutputBuffer(context, buffer.data(), static_cast<DWORD>(buffer.size()));
    context->flush_size = walk.flushSize;
    context->current_record = nodes.empty() ? nullptr : &nodes[0];
    context->last_record = nodes.empty() ? nullptr : &nodes.back();
    ProcessXMLStream(context, 0, 0, XML_STREAM_WHOLE);
    if (context->buffer_used >= buffer.size()) abort();
    FreeXMLStacks(context);
    FreeTableState(context);
    free(context);
    for (uint8_t* copy : copies) free(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzNote& w = TheFuzzNote();
    const std::vector<std::vector<uint8_t>> records = Split(data, size);
    for (const Walk& walk : kWalks) WalkDirectly(w, records, walk);

    NSFItemDelete(w.note, "Body", 4);
    if (NSFItemAppend(w.note, 0, "Body", 4, TYPE_COMPOSITE, data, static_cast<DWORD>(size)) != 0) return 0;
    // A session per input: everything it and its renderings took goes back
    // when it ends, so nothing grows from one input to the next.
    LSXLsiSession session;
    TarvoRTItem* item = new TarvoRTItem(&session);
    TarvoRTChunk* chunk =
        item->ConnectBackend(w.note, "Body", 0) == 0 ? item->DefineChunk(const_cast<char*>("Everything")) : nullptr;
    // Each result is a block of the session, given back as a caller does.
    auto render = [&](const char* format, const char* properties) {
        char* result = chunk->GenerateHTML(const_cast<char*>(""), const_cast<char*>(format),
                                           const_cast<char*>(properties), 0, nullptr, nullptr);
        if (result) POOL_FREE(&session, result);
    };
    if (chunk) {
        for (const Call& call : kCalls) render(call.format, call.properties);
        render("xhtml", kTableOptions[size % (sizeof kTableOptions / sizeof kTableOptions[0])]);
        render("HTML", kHotspotOptions[size % (sizeof kHotspotOptions / sizeof kHotspotOptions[0])]);
        render("xhtml", kSectionOptions[size % (sizeof kSectionOptions / sizeof kSectionOptions[0])]);
    }
    delete chunk;
    delete item;
    return 0;
}
