// Attribute records, URL text and table navigation over arbitrary bytes.
// Input: one option byte, then records, each a signature word, a length
// word and that many bytes (cut to what is left). Every record is a block
// of its own, exactly as long as its bytes, so a read past one shows.
#include <stdint.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/body_context.h"
#include "core/session.h"
#include "render/element_attributes.h"
#include "render/generation_context.h"
#include "render/output_buffer.h"
#include "render/table_navigation.h"
#include "render/url_text.h"

namespace {

// Each node's data points into a block owned by data, and prev and next point at other elements of
// nodes, so nodes must not grow or be reordered once Split has linked it.
struct Records {
    std::vector<std::unique_ptr<uint8_t[]>> data;
    std::vector<record_storage> nodes;
};

// Works in two passes: the first finds where each record lies, the second builds the list once the
// number of records is known.
void Split(const uint8_t* bytes, size_t size, Records* records) {
    std::vector<std::pair<size_t, size_t>> spans;
    std::vector<uint16_t> signatures;
    size_t at = 0;
    // Fewer than four bytes left cannot hold a signature and a length, so they are dropped; so is
    // whatever follows the 400th record.
    while (at + 4 <= size && spans.size() < 400) {
        signatures.push_back(static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8));
        size_t length = static_cast<size_t>(bytes[at + 2] | bytes[at + 3] << 8);
        at += 4;
        // The loop condition keeps at within size, so the subtraction cannot wrap. With the bytes
        // 01 00 05 00 AA BB, the signature is 1 and the length 5 is cut to 2.
        if (length > size - at) length = size - at;
        spans.emplace_back(at, length);
        at += length;
    }
    // Sized once before any address is taken; growing the vector inside the loop could move the
    // nodes and leave prev and next dangling.
    records->nodes.assign(spans.size(), record_storage{});
    for (size_t i = 0; i < spans.size(); ++i) {
        records->data.emplace_back(new uint8_t[spans[i].second ? spans[i].second : 1]);
        if (spans[i].second) std::memcpy(records->data.back().get(), bytes + spans[i].first, spans[i].second);
        record_storage& node = records->nodes[i];
        node.signature = signatures[i];
        node.length = static_cast<DWORD>(spans[i].second);
        node.count = static_cast<WORD>(i + 1);
        node.data = records->data.back().get();
        node.prev = i ? &records->nodes[i - 1] : nullptr;
        node.next = i + 1 < spans.size() ? &records->nodes[i + 1] : nullptr;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // For example, 0x2B picks XHTML, sets the hidden-formula option, leaves auto-quoting off,
    // gives 1 as the URL argument (bits 3 and 4) and passes the extra attributes (bit 5).
    const uint8_t options = data[0];
    // One session for the whole run, as a host keeps one.
    static LSXLsiSession* session = new LSXLsiSession();
    // Zeroed memory, so whatever is not set below starts as zero or null.
    html_generation_context* context =
        static_cast<html_generation_context*>(std::calloc(1, sizeof(html_generation_context)));
    if (!context) return 0;
    std::vector<char> buffer(4096);
    context->session = session;
    context->flavour = (options & 1) ? FLAVOUR_XHTML : FLAVOUR_HTML;
    context->options2 = (options & 2) ? DWORD(OPT2_RESPECT_HIDDEN_FORMULAS) : 0u;
    context->options3 = (options & 4) ? DWORD(OPT3_AUTO_QUOTE_HTML_PARAMS) : 0u;

    // The same bytes serve twice: whole as URL text here, then cut into records by Split.
    const char* text = reinterpret_cast<const char*>(data + 1);
    const DWORD textLength = static_cast<DWORD>(size - 1);
    char url[64] = "";
    CopyURLTextToBuffer(text, textLength, options >> 3 & 3, url, sizeof url);
    AttachOutputBuffer(context, buffer.data(), static_cast<DWORD>(buffer.size()));
    AppendURLText(context, text, textLength, options >> 3 & 3);
    AutoQuoteHTMLParams(text, textLength);

    Records records;
    Split(data + 1, size - 1, &records);
    for (record_storage& node : records.nodes) {
        AttachOutputBuffer(context, buffer.data(), static_cast<DWORD>(buffer.size()));
        // A new writable array for each record, so a change made to it cannot carry over to the
        // next.
        char extra[] = "Caption=x a=b";
        CalculateXMLIDName(&node, context, (options & 0x20) ? extra : nullptr);
        CalculateXMLBorderString(node.data, node.length, context, 0);
        CellIsHeader(context, &node);
        // Asks for columns 0, 7 and so on up to 63, whatever kind of record the node is.
        for (DWORD column = 0; column < 70; column += 7) ColumnHasFixedWidth(&node, column);
        FindEndOfTable(context, &node);
        FindPreviousTableCell(context, &node);
        if (IsTableCell(&node)) {
            record_storage* shown = FindDisplayedTableCell(context, &node);
            CellStartsSpan(context, &node, shown);
            CellStartsRow(context, &node);
            AllRowCellsInvisible(context, &node);
        }
        if (IsTableBegin(&node)) {
            // The call gets the address of a local pointer, so moving it does not disturb the
            // loop.
            record_storage* at = &node;
            TableAllHidden(context, &at);
        }
    }
    std::free(context);
    return 0;
}
