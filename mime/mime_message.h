// The body of a MIME message written from a rich text item: the multipart
// levels its records call for, the text/plain alternative, the HTML part,
// the inline images, bitmaps, built-in icons and image resources that the
// HTML names by Content-ID, the file attachments and the level closings.
//
// The writer knows the texts of each mode; where they go is the output's
// business: item mode collects part values (nothing is put into the target
// item here, so a caller can replace the target all or nothing), file mode
// writes to a FILE, buffer mode appends to the caller's buffer through a
// bounded writer and hands each finished part over.
#ifndef MIME_MIME_MESSAGE_H
#define MIME_MIME_MESSAGE_H

#include <cstdio>
#include <string>
#include <vector>

#include "engine/chunk.h"
#include "mime/mime_options.h"
#include "mime/mime_part_items.h"
#include "platform/database.h"
#include "platform/types.h"

class LSXLsiSession;
class TarvoRTItem;
struct body_context;
class MimeBoundedWriter;

enum mime_write_mode {
    MIME_WRITE_ITEM = 0,
    MIME_WRITE_FILE = 1,
    MIME_WRITE_BUFFER = 2,
};

// A rendering's room is capped below the part builder's body limit (less
// the leading CR LF and one spare), so a longer rendering goes to an MP file
// instead of failing the part.
constexpr DWORD MIME_RENDERING_ROOM_MAX = 64380;
// An image encodes into the part's body below this many characters;
// longer ones become a $FILE of the note named by the part (flag 4).
constexpr DWORD MIME_INLINE_BASE64_LIMIT = 32704;

// Where the parts go. The writer asks Mode() and writes that mode's texts.
class MimeMessageOutput {
public:
    virtual ~MimeMessageOutput() = default;
    virtual mime_write_mode Mode() const = 0;
    // Item mode: one part, built whole (BuildMimePartValue) or refused.
    virtual STATUS Part(DWORD flags, BYTE partType, const mime_part_areas& areas);
    // File and buffer mode: text as it comes.
    virtual STATUS Text(const char* text, size_t length);
    STATUS Text(const std::string& text) { return Text(text.data(), text.size()); }
    // Buffer mode: a part is complete; what was written is handed over.
    virtual STATUS EndPiece();
    // File mode: the FILE a rendering writes into directly.
    virtual FILE* File() const { return nullptr; }
    // Buffer mode: bytes that can still be appended (the NUL kept).
    virtual DWORD Room() const { return 0; }
    // A $FILE of the note was attached for the message under the name, or
    // taken away again.
    virtual void Attached(const std::string& name) { (void)name; }
    virtual void Detached(const std::string& name) { (void)name; }
};

// Item mode: part values collected in message order; the $FILEs attached
// on the way by name, so that a caller can take them away again.
class MimeItemOutput : public MimeMessageOutput {
public:
    mime_write_mode Mode() const override { return MIME_WRITE_ITEM; }
    STATUS Part(DWORD flags, BYTE partType, const mime_part_areas& areas) override;
    void Attached(const std::string& name) override { attached.push_back(name); }
    void Detached(const std::string& name) override;

    // Each value: the part record (on-disk form) and the three areas, no
    // type word; append it as a type-25 item with MIME_PART_ITEM_FLAGS.
    std::vector<std::vector<unsigned char>> values;
    // Names of the $FILEs that the writer (or its rendering) attached.
    std::vector<std::string> attached;
};

// File mode: the texts with line feeds, into file.
class MimeFileOutput : public MimeMessageOutput {
public:
    explicit MimeFileOutput(FILE* file) : file_(file) {}
    mime_write_mode Mode() const override { return MIME_WRITE_FILE; }
    STATUS Text(const char* text, size_t length) override;
    FILE* File() const override { return file_; }

private:
    FILE* file_;
};

// Buffer mode: the file-mode texts, every line end made CR LF, appended to
// the caller's buffer through a bounded writer (never a byte past its
// capacity less its NUL); a part that outgrows the buffer is carried on
// beside it. Each finished part is handed to actOnText with chunk, in
// pieces of at most 65,535 bytes, the session's event text reading "Event
// Restart" for the first; the buffer then starts again at offset 0. used
// is what the buffer already holds (the header block).
class MimeBufferOutput : public MimeMessageOutput {
public:
    MimeBufferOutput(LSXLsiSession* session, TarvoRTChunk* chunk, ACTONTEXTPROC actOnText, char* buffer,
                     DWORD capacity, DWORD used);
    ~MimeBufferOutput() override;
    mime_write_mode Mode() const override { return MIME_WRITE_BUFFER; }
    STATUS Text(const char* text, size_t length) override;
    STATUS EndPiece() override;
    DWORD Room() const override;
    // What the buffer holds now (0 after a hand-over).
    DWORD Used() const;

private:
    LSXLsiSession* session_;
    TarvoRTChunk* chunk_;
    ACTONTEXTPROC act_on_text_;
    MimeBoundedWriter* writer_;
    std::string overflow_;  // the part so far, once it outgrew the buffer
};

// What the body is made from.
struct mime_message_request {
    TarvoRTItem* item;          // connected; its note receives any $FILE
    body_context* records;      // the item's loaded records (GRAPHICs with position side data)
    TarvoRTChunk* chunk;        // the item's default chunk, rendered for the HTML part
    ORIGINATORID oid;           // the note's; names boundaries and Content-IDs
    const mime_options* options; // read once by the caller (ReadMimeOptions); null: none
    const char* render_options; // handed to the rendering (quoted-printable added when a built header declares it)
    WORD render_options_length; // 0: strlen
    const char* html_header;    // null or empty: MimeHtmlPartHeader
    const char* alt_header;     // null or empty: MimeAltPartHeader
    const char* flavour;        // rendering flavour of the HTML part ("HTML")
    QUERYLINKDATAPROC query_link_data;
    const char* file_name;      // file mode: the target path (FileHandling= and the rendering read it)
};

// Writes the message body (file mode: from the top header on; buffer
// mode: after what the output's buffer holds) and everything it names.
// 0 when every part was made whole; else the first failure's status, the
// writer stopping there (item mode: the collected values and the $FILEs in
// output->attached are then the caller's to drop). The item's status
// fields are not touched.
STATUS WriteMimeMessageBody(const mime_message_request& request, MimeMessageOutput* output);

// The OID as 32 upper-case hexadecimal digits: file high, file low, note
// high, note low.
std::string MimeOidText(const ORIGINATORID& oid);

#endif
