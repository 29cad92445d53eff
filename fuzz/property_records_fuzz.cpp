// Arbitrary bytes as an item's value, run through every get action of the
// chunk's property cases and the link answers, in an Everything chunk; the
// same bytes as image segment data for GetDimensionsFromRecords and as a
// graphic storage object for its reader. Input: one option byte (bits 0-1
// choose the link property order, the rest p1 variations), then the value.
#include <stdint.h>

#include <cstring>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "engine/graphic_storage.h"
#include "engine/image_dimensions.h"
#include "engine/link_actions.h"
#include "engine/process_chunk.h"
#include "engine/property_actions.h"
#include "fuzz/fuzz_note.h"
#include "platform/database.h"

namespace {

// Run in this order on one and the same chunk, so an action also meets whatever state the earlier
// ones left in it.
const WORD kGetActions[] = {
    PROPERTY_ACTION_GET_POPUP,          PROPERTY_ACTION_GET_SECTION_TITLE, PROPERTY_ACTION_GET_TEXT,
    PROPERTY_ACTION_GET_FILE_NAME,      PROPERTY_ACTION_GET_PARAGRAPH_STYLE, PROPERTY_ACTION_GET_ANCHOR_TEXT,
    PROPERTY_ACTION_GET_HOTSPOT_BORDER, PROPERTY_ACTION_GET_ACTION_FORMULA, PROPERTY_ACTION_GET_BUTTON_TEXT,
    PROPERTY_ACTION_GET_GRAPHIC_HEIGHT, PROPERTY_ACTION_GET_GRAPHIC_WIDTH, PROPERTY_ACTION_GET_FIT_TO_WINDOW,
    PROPERTY_ACTION_GET_CELL_MARGINS,   PROPERTY_ACTION_GET_MARGINS,       PROPERTY_ACTION_GET_CELL_COLOR,
    PROPERTY_ACTION_GET_IMAGE_IN_PIXELS, PROPERTY_ACTION_GET_ROW_LABEL,    PROPERTY_ACTION_GET_TARGET_FRAME,
    PROPERTY_ACTION_GET_GRAPHIC_FORMAT, PROPERTY_ACTION_GET_GRAPHIC_OFFSET, PROPERTY_ACTION_GET_GRAPHIC_RATIO,
    PROPERTY_ACTION_GET_GRAPHIC_UNIT,   PROPERTY_ACTION_GET_GRAPHIC_NAME,  PROPERTY_ACTION_GET_FF65_DATA,
    PROPERTY_ACTION_TEST_FF65,          PROPERTY_ACTION_GET_FFDC_DATA,     PROPERTY_ACTION_TEST_FFDC,
    PROPERTY_ACTION_GET_FILE_DATE,      PROPERTY_ACTION_GET_FILE_SIZE,     PROPERTY_ACTION_GET_GRAPHIC_STORAGE,
    PROPERTY_ACTION_GET_STYLE_NAME,     PROPERTY_ACTION_GET_FONT_PROPERTY,
};
const WORD kLinkProperties[] = {PROPERTY_LINK_NOTE_UNID,   PROPERTY_LINK_REPLICA_ID,  PROPERTY_LINK_VIEW_UNID,
                                PROPERTY_LINK_ANCHOR_TEXT, PROPERTY_LINK_HINT_SERVER, PROPERTY_LINK_POPUP_TEXT,
                                PROPERTY_LINK_URL};

// Ignores the bytes and returns true each time: what is exercised is the reader's own walk over
// the value.
bool Visit(void*, const BYTE*, WORD, DWORD) { return true; }

}  // namespace

// Feeds the same bytes to two kinds of reader: first directly, as segment records and as a storage
// object, then as the Body item of the shared note, through a chunk. The note and item outlive the
// call, so Body is replaced for each input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzNote& w = TheFuzzNote();
    const uint8_t options = data[0];
    const uint8_t* value = data + 1;
    const size_t length = size - 1;

    // Segment data and storage objects.
    std::vector<BYTE> segment(12 + length + 1, 0);
    // Record layout built here: signature in byte 0, record length at offset 4, data size at
    // offset 8, data from offset 12. The other bytes stay zero, as does the one spare byte after
    // the data.
    segment[0] = 0x7C;
    // Counts the 12 header bytes too: 5 value bytes give a record length of 17 and a data size of
    // 5.
    const DWORD recordLength = static_cast<DWORD>(12 + length);
    std::memcpy(&segment[4], &recordLength, 4);
    // The size field is 16 bits wide, so 70000 value bytes are stored as 65535 while the record
    // length still says 70012.
    const WORD dataSize = static_cast<WORD>(length > 0xFFFF ? 0xFFFF : length);
    std::memcpy(&segment[8], &dataSize, 2);
    if (length) std::memcpy(&segment[12], value, length);
    record_storage node{};
    node.signature = 0x7C;
    node.length = recordLength;
    node.data = segment.data();
    // Copied before the links are set, so second.next stays null and ends the list. Both nodes
    // point into segment, which must outlive them, and the reader meets the same data twice.
    record_storage second = node;
    node.next = &second;
    second.prev = &node;
    WORD width = 0, height = 0;
    GetDimensionsFromRecords(&node, &width, &height);
    // Takes the raw value without the 12-byte header, straight from the input buffer.
    ReadCDStorage(value, static_cast<DWORD>(length), Visit, nullptr);

    // Without this, the append would add a second Body beside the previous input's.
    NSFItemDelete(w.note, "Body", 4);
    NSFItemAppend(w.note, 0, "Body", 4, TYPE_COMPOSITE, value, static_cast<DWORD>(length));
    if (w.item->ConnectBackend(w.note, "Body", 0) != 0) return 0;
    TarvoRTChunk* chunk = w.item->DefineChunk(const_cast<char*>("Everything"));
    if (!chunk) return 0;
    // Bit 2 picks which file name property is passed as p1; every action in the table gets it,
    // whether or not it concerns files.
    const WORD p1 = (options & 0x04) ? PROPERTY_ORIGINAL_FILE_NAME : PROPERTY_FILE_NAME;
    for (WORD action : kGetActions)
        ProcessChunk(chunk, w.item->note_handle, w.item->item_name, action, p1, options & 0x08 ? 1 : 0, 1, 1,
                     const_cast<char*>(", "), nullptr, 0, nullptr, nullptr);
    for (WORD property : kLinkProperties)
        ProcessChunk(chunk, w.item->note_handle, w.item->item_name, LINK_ACTION_GET_LINK_PROPERTY, property, 0, 0, 0,
                     nullptr, nullptr, 0, nullptr, nullptr);
    // Only the chunk belongs to this call; the item it came from is used again by the next input.
    delete chunk;
    return 0;
}
