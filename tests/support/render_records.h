// A rendering context over records written byte by byte, for the stream
// writer's and the text writer's tests: the records become a record list
// as the codec would hand it over (native form equals the bytes here), and
// the context gets its own output buffer.
#ifndef TESTS_SUPPORT_RENDER_RECORDS_H
#define TESTS_SUPPORT_RENDER_RECORDS_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "render/generation_context.h"
#include "tests/support/cd_bytes.h"

namespace renderbytes {

using cdbytes::Bytes;

// Text colour record 0xD2: flags, red, green, blue (8 bytes).
Bytes TextColour(uint16_t flags, uint8_t red, uint8_t green, uint8_t blue);
// Anchor 0xFFCB claiming nameLength, with the name bytes that follow.
Bytes Anchor(uint16_t nameLength, const std::string& name);
// Rule 0xFFC9 of 16 bytes, cut to length when it is shorter.
Bytes Rule(uint32_t flags, uint16_t width, uint16_t height, uint16_t colour, uint16_t length = 16);
// Text record holding raw bytes (LMBCS) in the given font.
Bytes RawText(const Bytes& text, uint32_t font = cdbytes::kDefaultFont, uint16_t signature = 0xFF85);
Bytes LargeParagraph(uint16_t flags);

class Rendering {
public:
    explicit Rendering(size_t bufferSize = GENERATION_BUFFER_SIZE);
    ~Rendering();
    Rendering(const Rendering&) = delete;
    Rendering& operator=(const Rendering&) = delete;

    // Replaces the record list; the cursor goes to its first record and the
    // last record to its end.
    void SetRecords(const std::vector<Bytes>& records);
    // Names face number face in the item's font table.
    void AddFace(uint8_t face, const char* name);

    html_generation_context* context() { return context_; }
    LSXLsiSession* session() { return session_.get(); }
    TarvoRTItem* item() { return item_; }
    std::string Output() const;
    record_storage* Node(size_t index) { return &nodes_[index]; }

private:
    std::unique_ptr<LSXLsiSession> session_;
    TarvoRTItem* item_;
    html_generation_context* context_;
    std::vector<char> buffer_;
    std::vector<Bytes> data_;
    std::vector<record_storage> nodes_;
};

// Sets the records and runs the stream writer over them as a whole
// stream; the output, the writer's status in status when given.
std::string RenderStream(Rendering& r, const std::vector<Bytes>& records, STATUS* status = nullptr);

}  // namespace renderbytes

#endif
