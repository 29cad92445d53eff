/*
 * Builds records for the renderer and runs it on them without the engine. A Rendering owns the
 * session, item, context and output buffer that one run needs; SetRecords links the records into
 * the list the context walks, and RenderStream then processes it and returns the text written.
 * Several builders accept lengths that disagree with their bytes, so tests can feed in damaged
 * records.
 */
#include "tests/support/render_records.h"

#include <cstdlib>
#include <cstring>

#include "render/output_buffer.h"
#include "render/tables.h"
#include "render/tag_stack.h"
#include "render/xml_stream.h"
#include "tests/support/emit_bytes.h"

namespace renderbytes {

using cdbytes::PutDword;
using cdbytes::PutWord;

Bytes TextColour(uint16_t flags, uint8_t red, uint8_t green, uint8_t blue) {
    return emitbytes::Colour(0xD2, flags, red, green, blue);
}

// The name length is written as given, while the record length follows the real name: 99 with
// "cut" claims 99 characters in a record of 15 bytes.
Bytes Anchor(uint16_t nameLength, const std::string& name) {
    Bytes out;
    PutWord(out, 0xFFCB);
    PutWord(out, static_cast<uint16_t>(12 + name.size()));
    PutWord(out, nameLength);
    PutWord(out, 0);
    PutDword(out, 0);
    out.insert(out.end(), name.begin(), name.end());
    return out;
}

Bytes Rule(uint32_t flags, uint16_t width, uint16_t height, uint16_t colour, uint16_t length) {
    Bytes out;
    PutWord(out, 0xFFC9);
    PutWord(out, length);
    PutDword(out, flags);
    PutWord(out, width);
    PutWord(out, height);
    PutWord(out, colour);
    PutWord(out, 0);
    // All the fields take 16 bytes. A length of 10 cuts the record after the width, a larger one
    // adds zeros, and at least the 4-byte header always stays.
    out.resize(length < 4 ? 4 : length);
    return out;
}

Bytes RawText(const Bytes& text, uint32_t font, uint16_t signature) {
    Bytes out;
    PutWord(out, signature);
    PutWord(out, static_cast<uint16_t>(8 + text.size()));
    PutDword(out, font);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Bytes LargeParagraph(uint16_t flags) {
    Bytes out;
    PutWord(out, 0xFF68);
    PutWord(out, 8);
    PutWord(out, 0);
    PutWord(out, flags);
    return out;
}

// calloc leaves each field not set here at zero. The context keeps plain pointers to the session
// and item, which therefore have to outlive it.
Rendering::Rendering(size_t bufferSize)
    : session_(new LSXLsiSession()),
      item_(new TarvoRTItem(session_.get())),
      context_(static_cast<html_generation_context*>(std::calloc(1, sizeof(html_generation_context)))),
      buffer_(bufferSize) {
    context_->session = session_.get();
    context_->item = item_;
    context_->flavour = FLAVOUR_HTML;
    context_->options1 = OPT1_FRAGMENT;
    const WORD sizes[6] = {8, 10, 12, 14, 18, 24};
    std::memcpy(context_->font_sizes, sizes, sizeof sizes);
    AttachOutputBuffer(context_, buffer_.data(), static_cast<DWORD>(buffer_.size()));
}

// The stacks and table state are released through the context, so they go before it. The item is
// deleted here, ahead of the session it was made with, which goes with the members after this
// body.
Rendering::~Rendering() {
    FreeXMLStacks(context_);
    FreeTableState(context_);
    std::free(context_);
    delete item_;
}

void Rendering::SetRecords(const std::vector<Bytes>& records) {
    data_ = records;
    // The nodes get their full number at once, because they point at one another and growing the
    // vector later could move them. Their data points into data_, so the caller's list need not
    // live on.
    nodes_.assign(records.size(), record_storage{});
    for (size_t i = 0; i < records.size(); ++i) {
        const Bytes& bytes = data_[i];
        record_storage& node = nodes_[i];
        node.data = const_cast<BYTE*>(bytes.data());
        node.count = static_cast<WORD>(i + 1);
        const uint8_t first = bytes.size() > 0 ? bytes[0] : 0;
        const uint8_t second = bytes.size() > 1 ? bytes[1] : 0;
        // 0xFF as second byte marks a word signature: 85 FF gives 0xFF85. Otherwise that byte
        // belongs to the length and only the first counts: A4 12 gives 0x00A4.
        if (second == 0xFF) {
            node.signature = static_cast<WORD>(first | 0xFF00);
        } else {
            node.signature = first;
        }
        // The length is what the bytes hold, whatever the header claims.
        node.length = static_cast<DWORD>(bytes.size());
        node.next = i + 1 < records.size() ? &nodes_[i + 1] : nullptr;
        node.prev = i > 0 ? &nodes_[i - 1] : nullptr;
    }
    context_->current_record = nodes_.empty() ? nullptr : &nodes_[0];
    context_->last_record = nodes_.empty() ? nullptr : &nodes_.back();
}

void Rendering::AddFace(uint8_t face, const char* name) {
    _internal_RTITEM* internal = item_->internal;
    WORD index = 0;
    while (index < internal->face_count && internal->faces[index].Face != face) ++index;
    // A face already in the table is overwritten; the count grows only for a new one.
    if (index == internal->face_count) ++internal->face_count;
    CDFACE& entry = internal->faces[index];
    entry.Face = face;
    entry.Family = 0;
    std::strncpy(entry.Name, name, sizeof entry.Name - 1);
    // strncpy writes no NUL when the name fills the field, so the last byte is set here.
    entry.Name[sizeof entry.Name - 1] = 0;
}

std::string Rendering::Output() const {
    return std::string(context_->buffer, context_->buffer_used);
}

// The records must be set first, since that points the context at the first one. Output is
// returned even when processing fails; status may be null.
std::string RenderStream(Rendering& r, const std::vector<Bytes>& records, STATUS* status) {
    r.SetRecords(records);
    const STATUS s = ProcessXMLStream(r.context(), 0, 0, XML_STREAM_WHOLE);
    if (status) *status = s;
    return r.Output();
}

}  // namespace renderbytes
