/*
 * Writes the body of a MIME message for a rich-text item: nested mixed, related and alternative
 * levels around a plain-text rendering, an HTML rendering, the images and icons the HTML names,
 * and the attachments. WriteMimeMessageBody makes a Writer, whose Run fixes boundaries and
 * headers, has the records scanned for the levels needed and then runs the steps in message order.
 * The output object's mode sets the form: structured part values for an item, running text for a
 * file or a callback. The steps share status_, which keeps the first error and stops later steps,
 * and the icon counters, which the renderings must fill before RelatedContent reads them.
 */
#include "mime/mime_message.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "core/body_context.h"
#include "core/item.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/attachment_reader.h"
#include "engine/attachment_removal.h"
#include "mime/base64_streams.h"
#include "mime/bitmap_decoder.h"
#include "mime/builtin_icons.h"
#include "mime/mime_part_writer.h"
#include "mime/mime_record_scan.h"
#include "mime/rfc822_header.h"
#include "render/record_walk.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/ods.h"
#include "platform/settings.h"
#include "platform/status.h"
#include "core/content_id.h"
#include "render/generation_context.h"
#include "render/link_icons.h"
#include "render/text_runs.h"

namespace {

// Record signatures, compared with the signature of a record_storage node. ImagePart also uses
// four of them as the marks where its search for an image header stops.
constexpr WORD kGraphic = 153;
constexpr WORD kImageHeader = 125;
constexpr WORD kBitmapHeader = 0x95;
constexpr WORD kEnd = 222;
constexpr WORD kText = 0xFF85;
constexpr WORD kBidiText = 0xFFE4;
constexpr WORD kCollapsible = 0xFFAC;
// What an item value holds besides the part record: 65,394 bytes of
// areas less the record (the rendering's room is counted from it).
constexpr DWORD kPartAreaRoom = 65394;
// Work room for a bitmap's expansion.
constexpr DWORD kBitmapWorkSize = 4 * 1024 * 1024;
// The longest line a message may carry, its end not counted (RFC 5322).
constexpr size_t kLongestLine = 998;
// One hand-over piece of buffer mode: a 16-bit length.
constexpr size_t kHandOverPiece = 65535;
// The rendering's use tags.
constexpr WORD kUseAlternative = 1;
// The tag becomes part of the name of a file the rendering attaches, so the alternative's
// MP1_0.html and the HTML's MP2_0.html do not collide on the note.
constexpr WORD kUseHtml = 2;

const char kCrLf[] = "\r\n";
const char kPreamble[] = "This is a multipart message in MIME format.";

// The attribute has the compiler check the arguments against the format string. It stands on a
// declaration of its own because GCC does not take it in this place on a definition.
std::string Format(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
std::string Format(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Results longer than 1023 characters are cut, so texts of free length, such as headers and
    // file names, are joined with + by the callers instead.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

bool ContainsNoCase(const std::string& text, const char* part) { return stristr(text.c_str(), part) != nullptr; }

// A name (the platform's text) as a header parameter with the "; " before
// it, after a line of column characters: quoted where it is plain ASCII,
// else RFC 2231 UTF-8.
std::string NameParameter(const char* key, const std::string& name, size_t column) {
    return HeaderParameter(key, HeaderTextUtf8(name.data(), name.size()), column);
}

// An image resource's name as its Content-ID text: UTF-8, with the bytes
// that cannot stand in a header (controls, line breaks too, '<', '>') as
// %XX, as the rendering's cid: writes them.
std::string ResourceContentId(const std::string& name) {
    const std::string utf8 = HeaderTextUtf8(name.data(), name.size());
    std::string out;
    for (unsigned char c : utf8) {
        // A name a<b.gif becomes a%3Cb.gif. Spaces and the bytes from 0x80 up, which carry the
        // UTF-8 of other letters, pass unchanged.
        if (c < 0x20 || c == 0x7F || c == '<' || c == '>')
            out += Format("%%%02X", unsigned(c));
        else
            out.push_back(static_cast<char>(c));
    }
    return out;
}

// The path of the database a resource reference designates: 3584 the
// user's mail file, 3585 to 3587 the address book, headlines and
// bookmarks, other words a replica of that ID in the data directory.
std::string DesignatedDatabase(DWORD first, DWORD second) {
    // The numbers 3584 to 3587 have their special meaning only while the second word is 0. With
    // any other second word they are the low half of a replica ID.
    if (second == 0) {
        switch (first) {
        case 3584: {
            char server[256] = {0}, file[256] = {0};
            OSGetEnvironmentString("MailServer", server, sizeof server - 1);
            // Without a MailFile setting the path stays empty, which ResourcePart takes as no
            // database and so writes no part. A missing MailServer only drops the server prefix;
            // with both set the path has the form server!!file.
            if (!OSGetEnvironmentString("MailFile", file, sizeof file - 1) || !file[0]) return "";
            return server[0] ? std::string(server) + "!!" + file : std::string(file);
        }
        case 3585: return "names.nsf";
        case 3586: return "Headline.nsf";
        case 3587: return "bookmark.nsf";
        default: break;
        }
    }
    // The second word comes first in the name: first 0x00000012 and second 0x85256A4B give
    // __85256A4B00000012.nsf.
    return Format("__%.8lX%.8lX.nsf", static_cast<unsigned long>(second), static_cast<unsigned long>(first));
}

// The note's last $FILE of the name (the one attached last): the file
// object read within its value. 546 when there is none; 257 for a damaged
// value of that name.
STATUS FindLastFileAttachment(NOTEHANDLE note, const std::string& name, attachment_file* found) {
    constexpr DWORD kFixed = 2 + 36;  // type word and the file object on disk
    bool any = false;
    BLOCKID item, value;
    WORD type = 0;
    DWORD length = 0;
    STATUS status = NSFItemInfo(note, "$FILE", 5, &item, &type, &value, &length);
    for (; status == NOERROR; status = NSFItemInfoNext(note, item, "$FILE", 5, &item, &type, &value, &length)) {
        // A shorter value cannot hold a file object. It has to be left out here because length -
        // kFixed below is unsigned and would wrap to a huge number.
        if (length < kFixed) continue;
        unsigned char* p = static_cast<unsigned char*>(OSLockBlock(value));
        if (!p) return ERR_BAD_HANDLE;
        FILEOBJECT_NATIVE object;
        // ODSReadMemory turns the on-disk layout into the host's structure and moves source along,
        // so the name is addressed from p, which stays at the start of the value.
        void* source = p + 2;
        ODSReadMemory(&source, _FILEOBJECT, &object, 1);
        // The name must lie inside the value: a name of 8 bytes needs at least 38 + 8 = 46. The
        // second bound limits what the copy into found->name may write.
        const bool fits = object.FileNameLength <= length - kFixed && object.FileNameLength <= ATTACHMENT_NAME_MAX;
        if (fits && object.FileNameLength == name.size() &&
            strncasecmp(reinterpret_cast<const char*>(p + kFixed), name.c_str(), name.size()) == 0) {
            // The loop goes on after a match and a later one overwrites it, so that found ends
            // with the last. The name stored is the caller's spelling, which may differ from the
            // note's in letter case.
            any = true;
            found->item = item;
            found->object_id = object.ObjectID;
            found->compression_type = object.CompressionType;
            found->host_type = object.HostType;
            found->file_attributes = object.FileAttributes;
            found->flags = object.Flags;
            found->file_size = object.FileSize;
            found->created = object.FileCreated;
            found->modified = object.FileModified;
            found->name_length = object.FileNameLength;
            std::memcpy(found->name, name.c_str(), name.size() + 1);
        }
        OSUnlockBlock(value);
    }
    // STATUS_NOT_FOUND is the plain end of the $FILE items. Another status is an error and goes to
    // the caller even when a match was already copied into found.
    if (status != STATUS_NOT_FOUND) return status;
    return any ? STATUS(NOERROR) : STATUS(STATUS_NOT_FOUND);
}

// Writes one message and is used once: the counters, the sets of parts written and the headers
// changed on the way are not reset. It holds the request by reference and the output by pointer,
// so both must outlive it.
class Writer {
public:
    // A request without options gets the default-built kNoOptions, so options_ can be used
    // everywhere without a null check.
    Writer(const mime_message_request& request, MimeMessageOutput* output)
        : r_(request), out_(output), mode_(output->Mode()), options_(request.options ? request.options : &kNoOptions) {}
    STATUS Run();

private:
    void PartHeaders();

    // Output in the mode's form.
    STATUS ItemPart(DWORD flags, BYTE type, const std::string& boundary, const std::string& headers,
                    const std::string& body);
    STATUS Text(const std::string& text) { return Keep(out_->Text(text)); }
    // Pieces matter to buffer mode alone, where the end of one hands the collected text to the
    // callback.
    STATUS EndPiece() { return mode_ == MIME_WRITE_BUFFER ? Keep(out_->EndPiece()) : STATUS(NOERROR); }
    // Keeps the first failure and returns it from then on. Keep(NOERROR) after a failure still
    // returns that failure, so a caller that tests the result of a late call also notices an
    // earlier error.
    STATUS Keep(STATUS status) {
        if (status != NOERROR && status_ == NOERROR) status_ = status;
        return status_;
    }
    // Boundary lines for item mode, ending in CR LF. The text modes write theirs with a bare LF
    // inside longer strings.
    std::string Line(const std::string& name) const { return "--" + name + kCrLf; }
    std::string Closing(const std::string& name) const { return "--" + name + "--" + kCrLf; }

    // Levels.
    STATUS Openings();
    STATUS Alternative();
    STATUS Html();
    STATUS AlternativeClosing();
    STATUS RelatedContent();
    STATUS Attachments();

    // Renderings.
    STATUS Render(TarvoRTChunk* chunk, const char* flavour, const std::string& options, WORD use, DWORD room,
                  FILE* file, std::string* text, std::string* attachedName);
    STATUS BodyPart(DWORD flags, const std::string& boundary, const std::string& headers, const std::string& text,
                    const std::string& attachedName, const char* extension);
    bool GoesQuotedPrintable(const TarvoRTChunk* chunk, std::string* header, std::string* options);
    STATUS HtmlRendering(DWORD room, FILE* file, std::string* text, std::string* name);
    STATUS DropRenderingFile(const std::string& name);

    // Related parts.
    STATUS ImagePart(record_storage* graphic);
    STATUS BitmapPart(record_storage* bitmap);
    STATUS IconPart(const mime_icon* icon, bool linkIcon);
    STATUS ResourcePart(const record_storage* node);
    STATUS Base64Part(const char* type, const std::string& contentId, const std::string& name,
                      const std::string& base64Lf, const char* extension);
    STATUS AttachText(const std::string& text, const char* extension, std::string* attachedName);
    STATUS TakeRenderingFile(std::string* attachedName, bool heldBefore, std::string* text);

    static const mime_options kNoOptions;
    const mime_message_request& r_;
    MimeMessageOutput* out_;
    mime_write_mode mode_;
    STATUS status_ = NOERROR;

    // The originator ID as 32 hex digits. It goes into the three boundaries and, less its first 8
    // digits, into the names of temporary and attached files.
    std::string oid_;
    const mime_options* options_;
    std::string render_options_;
    // GoesQuotedPrintable may rewrite this header together with render_options_ after a rendering,
    // so a part that depends on that rendering must read it afterwards.
    std::string html_header_;
    std::string alt_header_;
    std::string mixed_, related_, alternative_;
    mime_levels levels_{};
    // Filled by the renderings; a nonzero entry means that the link icon of that kind is named in
    // their text and needs a part.
    int counters_[LINK_ICON_KINDS] = {0, 0, 0, 0};
    // Bit 0x1 asks for the collapse icon and bit 0x2 for the table tab icon, as RelatedContent
    // reads them.
    int counter5_ = 0;
    // Shared by AttachText and BitmapPart, and counted up before use, so two files of one message
    // do not get the same number.
    long file_number_ = 0;
    bool icon_written_[MIME_ICON_KINDS] = {};
    bool links_written_ = false;
    // Keys of the images and image resources already written; one that occurs twice in the text
    // gets a single part, since both places name the same Content-ID.
    std::set<std::string> resources_;
    attachment_file held_{};  // the note's last MP file of the rendering's name, before it ran
};

const mime_options Writer::kNoOptions;

// The part headers, and the HTML rendering's options agreeing with its
// header on the transfer encoding. Item mode: a caller's header too ends
// its lines in CR LF.
void Writer::PartHeaders() {
    render_options_ = ReadRenderOptions(r_.render_options, r_.render_options_length);
    html_header_ = MimeHtmlPartHeader(*options_, r_.html_header);
    alt_header_ = MimeAltPartHeader(*options_, r_.alt_header);
    if (mode_ == MIME_WRITE_ITEM) {
        html_header_ = WithCrLf(html_header_.data(), html_header_.size());
        alt_header_ = WithCrLf(alt_header_.data(), alt_header_.size());
    }
    // The alternative's header is not matched here, because Alternative renders with
    // options_->text rather than render_options_ and makes the two agree itself.
    AgreeTransferEncoding(&html_header_, &render_options_);
}

STATUS Writer::ItemPart(DWORD flags, BYTE type, const std::string& boundary, const std::string& headers,
                        const std::string& body) {
    if (status_ != NOERROR) return status_;
    // A folded name or a caller's header line must not bring a bare LF.
    const std::string lines = WithCrLf(headers.data(), headers.size());
    // The areas only point into these strings, and lines ends with this call, so the output must
    // have used or copied the bytes by the time Part returns.
    mime_part_areas areas{boundary.data(), static_cast<DWORD>(boundary.size()), lines.data(),
                          static_cast<DWORD>(lines.size()), body.data(), static_cast<DWORD>(body.size())};
    return Keep(out_->Part(flags, type, areas));
}

// Opens the levels from the outside in. AlternativeClosing, RelatedContent and Attachments later
// close them from the inside out, which is the nesting a multipart message needs.
STATUS Writer::Openings() {
    const bool multipart = levels_.mixed || levels_.related || levels_.alternative;
    if (mode_ != MIME_WRITE_ITEM) {
        // The top header, then (file mode) the nested levels.
        const char* top = levels_.mixed ? "mixed" : "related";
        // This boundary is put together from top and oid_ and has to equal mixed_ or related_ as
        // Run set them: top "related" gives =_related, a space, the 32 digits and _=, just like
        // related_.
        Text(Format("Content-Type: multipart/%s;\n\tboundary=\"=_%s %s_=\";\n\ttype=\"text/html\"\n\n", top, top,
                    oid_.c_str()));
        Text(std::string("\n") + kPreamble + "\n\n");
        // The header and preamble make the first piece. Run has cleared the mixed and alternative
        // levels for this mode, so no nested level follows.
        if (mode_ == MIME_WRITE_BUFFER) return EndPiece();
        if (levels_.mixed)
            Text("--" + mixed_ + "\nContent-Type: multipart/related;\n\ttype=\"multipart/alternative\";\n\tboundary=\"" +
                 related_ + "\"\n\n");
        if (levels_.alternative)
            Text("--" + related_ + "\nContent-Type: multipart/alternative;\n\tboundary=\"" + alternative_ + "\"\n\n");
        return status_;
    }
    // With no level at all the HTML part is the whole message: it brings its own headers and needs
    // neither a boundary nor a preamble.
    if (!multipart) return NOERROR;
    const std::string preamble = std::string(kPreamble) + kCrLf;
    // The boundary parameter on a line of its own keeps each line within 78
    // characters.
    if (levels_.mixed)
        ItemPart(MIME_PART_HAS_HEADERS, MIME_PART_PROLOG, "",
                 "Content-Type: multipart/mixed;\r\n\tboundary=\"" + mixed_ + "\"\r\n\r\n", preamble);
    // The outermost level carries the preamble and no boundary; an inner one starts with the
    // boundary line of the level around it. With all three levels the prologs have no boundary,
    // the mixed one and the related one, in this order.
    if (levels_.related) {
        const std::string headers = "Content-Type: multipart/related;\r\n\tboundary=\"" + related_ + "\"\r\n\r\n";
        if (levels_.mixed)
            ItemPart(MIME_PART_HAS_HEADERS | MIME_PART_HAS_BOUNDARY, MIME_PART_PROLOG, Line(mixed_), headers, kCrLf);
        else
            ItemPart(MIME_PART_HAS_HEADERS, MIME_PART_PROLOG, "", headers, preamble);
    }
    if (levels_.alternative) {
        const std::string headers =
            "Content-Type: multipart/alternative;\r\n\tboundary=\"" + alternative_ + "\"\r\n\r\n";
        // Inside the innermost level opened before it; at the top, the
        // level's own preamble.
        if (levels_.related || levels_.mixed)
            ItemPart(MIME_PART_HAS_HEADERS | MIME_PART_HAS_BOUNDARY, MIME_PART_PROLOG,
                     Line(levels_.related ? related_ : mixed_), headers, kCrLf);
        else
            ItemPart(MIME_PART_HAS_HEADERS, MIME_PART_PROLOG, "", headers, preamble);
    }
    return status_;
}

// Runs the renderer once. Given a file, the text goes straight into it; otherwise it comes back in
// text, or stays in a file on the note whose name is then in attachedName. Callers must handle
// both of the latter, though in buffer mode TakeRenderingFile turns the file into text again.
STATUS Writer::Render(TarvoRTChunk* chunk, const char* flavour, const std::string& options, WORD use, DWORD room,
                      FILE* file, std::string* text, std::string* attachedName) {
    text->clear();
    attachedName->clear();
    if (status_ != NOERROR) return status_;
    if (!chunk) return Keep(STATUS_BAD_ARGUMENT);
    // The byte beyond room stays zero and ends the text. When a file takes the output, the buffer
    // is not passed on at all.
    std::vector<char> buffer(file ? 1 : room + 1, 0);
    unsigned long size = file ? 0 : room;
    // The rendering names its MP file "MP<use>_0.html"; an earlier message's
    // file of that name would be found in place of this one.
    const std::string mpName = Format("MP%u_0.html", unsigned(use));
    // Looked up before the renderer runs, since afterwards an older file and the new one can no
    // longer be told apart by name. held_ keeps the older one for TakeRenderingFile.
    const bool heldBefore = !file && FindLastFileAttachment(r_.item->note_handle, mpName, &held_) == NOERROR;
    char name[256] = {0};  // the rendering writes at most 128
    // The renderer takes writable char pointers, so options, flavour and file name are copied into
    // arrays of their own, each with its terminating zero.
    std::vector<char> optionText(options.begin(), options.end());
    optionText.push_back(0);
    if (!flavour || !*flavour) flavour = "HTML";
    std::vector<char> flavourText(flavour, flavour + std::strlen(flavour) + 1);
    std::vector<char> fileName;
    if (r_.file_name) fileName.assign(r_.file_name, r_.file_name + std::strlen(r_.file_name) + 1);
    // The length travels in a WORD. Without the cap a text of 65,536 bytes would be announced as 0
    // bytes long.
    const size_t optionLength = options.size() < 0xFFFF ? options.size() : 0xFFFF;
    chunk->GenerateHTMLToMime(0, 1, flavourText.data(), optionText.data(), static_cast<WORD>(optionLength),
                              file ? nullptr : buffer.data(), file ? nullptr : &size, use, name, file,
                              fileName.empty() ? nullptr : fileName.data(), nullptr, r_.query_link_data, counters_,
                              &counter5_);
    if (name[0]) attachedName->assign(name, strnlen(name, sizeof name));
    // Reported before last_error is looked at, so the output also learns of a file that a failed
    // rendering left on the note.
    if (!attachedName->empty()) out_->Attached(*attachedName);
    if (chunk->last_error != NOERROR) return Keep(chunk->last_error);
    // held_ describes a file called mpName, so the older file matters only if the renderer really
    // used that name.
    if (!attachedName->empty()) return TakeRenderingFile(attachedName, heldBefore && *attachedName == mpName, text);
    // A size that reaches past the buffer is cut to room: with a room of 100 the buffer has 101
    // bytes, and a reported size of 150 gives 100.
    if (!file) text->assign(buffer.data(), size < buffer.size() ? size : buffer.size() - 1);
    return NOERROR;
}

// The MP file a rendering attached: it must be there; buffer mode hands
// its text over and removes it, item mode gives it CR LF line ends under a
// name of its own. ambiguous: the note held a file of that name before.
STATUS Writer::TakeRenderingFile(std::string* attachedName, bool heldBefore, std::string* text) {
    const NOTEHANDLE note = r_.item->note_handle;
    // The rendering's file is the last of its name; when the note held one
    // of that name already, the last must be another item than before.
    attachment_file found;
    STATUS status = FindLastFileAttachment(note, *attachedName, &found);
    // The same object ID as before the rendering means that the last file is still the older
    // message's, so nothing new was attached.
    if (status == NOERROR && heldBefore && found.object_id == held_.object_id) status = STATUS_NOT_FOUND;
    if (status == STATUS_NOT_FOUND) {
        // The attach failed: the rendering left its file on disk, and the
        // name is not the message's to remove from the note.
        const char* directory = temp_directory[0] ? temp_directory : "/tmp/";
        // A name containing a slash is not joined to the temporary directory, where it could lead
        // to a file elsewhere.
        if (attachedName->find('/') == std::string::npos) unlink((std::string(directory) + *attachedName).c_str());
        out_->Detached(*attachedName);
        return Keep(STATUS_INTERRUPTED);
    }
    if (status != NOERROR) return Keep(status);
    unsigned char* bytes = nullptr;
    DWORD length = 0;
    // The content is copied out before any detach, because detaching removes the object it is read
    // from.
    const STATUS read = ReadAttachmentBytes(note, found, &bytes, &length);
    if (read != NOERROR) return Keep(read);
    std::string content(reinterpret_cast<char*>(bytes), length);
    std::free(bytes);
    if (mode_ == MIME_WRITE_ITEM) {
        // Its lines made CR LF, under a name the note does not hold yet.
        const std::string converted = WithCrLf(content.data(), content.size());
        // The file can stay as it is only when its line ends need no change and its name is
        // unique. With an older file of the same name even equal bytes must move, since the part
        // refers to its file by name alone.
        if (converted == content && !heldBefore) return NOERROR;
        std::string name;
        // The converted copy is attached before the first file is removed, so a failure here
        // leaves the rendering on the note and the output's record of it valid.
        if (AttachText(converted, "html", &name) != NOERROR) return status_;
        const STATUS removed = NSFNoteDetachFile(note, found.item);
        if (removed != NOERROR) return Keep(removed);
        out_->Detached(*attachedName);
        *attachedName = name;
        return NOERROR;
    }
    // Buffer mode leaves the note as it was: the text is handed over.
    const STATUS removed = NSFNoteDetachFile(note, found.item);
    if (removed != NOERROR) return Keep(removed);
    out_->Detached(*attachedName);
    // An empty name tells the callers that the rendering is in text, as if it had fitted the
    // buffer from the start.
    attachedName->clear();
    *text = content;
    return NOERROR;
}

// Puts a text on the note as a compressed $FILE by way of a temporary file and returns the name it
// got. The name is set only on success, and the output is told of it so that it can keep track of
// what the message added.
STATUS Writer::AttachText(const std::string& text, const char* extension, std::string* attachedName) {
    if (status_ != NOERROR) return status_;
    const NOTEHANDLE note = r_.item->note_handle;
    const char* directory = temp_directory[0] ? temp_directory : "/tmp/";
    // A name the note does not hold yet, so no earlier message's file is
    // taken for this one.
    std::string name;
    for (;;) {
        // The first 8 digits of oid_ are skipped, which leaves 24: the third file could be mime3_,
        // 24 digits and .html. A number whose name is taken on the note is passed over.
        name = Format("mime%ld_%s.%s", ++file_number_, oid_.c_str() + 8, extension);
        attachment_file found;
        const STATUS status = FindFileAttachment(note, name.c_str(), static_cast<WORD>(name.size()), &found);
        if (status == STATUS_NOT_FOUND) break;
        if (status != NOERROR) return Keep(status);
    }
    const std::string path = std::string(directory) + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return Keep(ERR_FILE_IO);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The close comes first in the test so that it happens even after a short write. Its result
    // counts too, because buffered bytes may fail to reach the disk only then.
    if (std::fclose(file) != 0 || !written) {
        unlink(path.c_str());
        return Keep(ERR_FILE_IO);
    }
    const STATUS status = NSFNoteAttachFile(note, "$FILE", 5, path.c_str(), name.c_str(), ATTACH_ENCODING_COMPRESS);
    // The attach has read the file by now, so it is deleted before the status is tested and does
    // not stay behind after a failure.
    unlink(path.c_str());
    if (status != NOERROR) return Keep(status);
    out_->Attached(name);
    *attachedName = name;
    return NOERROR;
}

// Item mode: a rendering's part, its text with CR LF line ends and ending
// in one, or the $FILE that holds it when it does not fit the body area.
STATUS Writer::BodyPart(DWORD flags, const std::string& boundary, const std::string& headers, const std::string& text,
                        const std::string& attachedName, const char* extension) {
    if (status_ != NOERROR) return status_;
    // For a rendering already on the note the body area holds the file's name instead of text, and
    // the flag tells readers of the part so.
    if (!attachedName.empty()) return ItemPart(flags | MIME_PART_BODY_IN_DBOBJECT, MIME_PART_BODY, boundary, headers, attachedName);
    // The inline body starts with a CR LF of its own. A text of 100 bytes with 10 bare line feeds,
    // the last at its end, becomes 2 + 110 = 112 bytes, so a rendering that fitted its room can
    // still outgrow the area.
    std::string body = kCrLf + WithCrLf(text.data(), text.size());
    if (body.back() != '\n') body += kCrLf;
    DWORD room = MIME_PART_BLOCK_SIZE - MIME_PART_RECORD_SIZE - static_cast<DWORD>(boundary.size() + headers.size());
    if (room > MIME_PART_BODY_MAX) room = MIME_PART_BODY_MAX;
    if (body.size() <= room) return ItemPart(flags, MIME_PART_BODY, boundary, headers, body);
    // The line ends made the text longer than the area: it travels as a file.
    std::string name;
    // The leading CR LF belongs to the inline form only and is cut off for the file.
    if (AttachText(body.substr(2), extension, &name) != NOERROR) return status_;
    return ItemPart(flags | MIME_PART_BODY_IN_DBOBJECT, MIME_PART_BODY, boundary, headers, name);
}

// Writes the plain-text version, taken from another field of the same note, and does so in item
// mode only. It must run before Html, since readers of an alternative level expect the simplest
// version first.
STATUS Writer::Alternative() {
    const std::string& field = options_->alt_mime_field;
    if (status_ != NOERROR || mode_ != MIME_WRITE_ITEM || field.empty() || alt_header_.empty()) return status_;
    if (!r_.item || !r_.item->note_handle) return status_;
    BLOCKID item, value;
    WORD type = 0;
    DWORD length = 0;
    // A note without the field, or one that does not connect below, is no error: the message goes
    // on without this part.
    if (NSFItemInfo(r_.item->note_handle, field.c_str(), static_cast<WORD>(field.size()), &item, &type,
                    &value, &length) != NOERROR)
        return status_;
    // The chunk rendered below is taken from this object, so it has to live until the second
    // rendering is done.
    std::unique_ptr<TarvoRTItem> other(new TarvoRTItem(r_.item->session));
    other->ConnectBackendInternal(r_.item, field.c_str());
    if (!other->IsConnected) return status_;
    TarvoRTChunk* chunk = other->default_chunk;
    // The alternative is rendered with the MIME options, agreeing with its header.
    std::string options = options_->text;
    std::string header = alt_header_;
    AgreeTransferEncoding(&header, &options);
    const std::string boundary = Line(alternative_);
    std::string headers = header + "\r\n\r\n";
    // Room for the longer header the part may come to have.
    std::string qpHeader = header;
    if (!HeaderDeclaresQuotedPrintable(qpHeader)) DeclareQuotedPrintable(&qpHeader);
    // headers already counts the 4 bytes of its two line ends, qpHeader does not. A header of 60
    // bytes that would grow to 105 gives max(64, 109) = 109.
    const size_t headerRoom = std::max(headers.size(), qpHeader.size() + 4);
    // The boundary line is 52 bytes long, and the last 2 are for the CR LF that BodyPart puts
    // before the text. With a header room of 109 that leaves 65,394 - 52 - 109 - 2 = 65,231, less
    // the record size.
    DWORD room = kPartAreaRoom - MIME_PART_RECORD_SIZE - static_cast<DWORD>(boundary.size() + headerRoom) - 2;
    if (room > MIME_RENDERING_ROOM_MAX) room = MIME_RENDERING_ROOM_MAX;
    std::string text, name;
    if (Render(chunk, "Plain Text", options, kUseAlternative, room, nullptr, &text, &name) != NOERROR) return status_;
    // header and options have been changed when this is true. The first rendering's file goes
    // before the second is made, so that the name on the note belongs to the new one.
    if (GoesQuotedPrintable(chunk, &header, &options)) {
        if (DropRenderingFile(name) != NOERROR) return status_;
        headers = header + "\r\n\r\n";
        if (Render(chunk, "Plain Text", options, kUseAlternative, room, nullptr, &text, &name) != NOERROR)
            return status_;
    }
    return BodyPart(MIME_PART_HAS_HEADERS | MIME_PART_HAS_BOUNDARY, boundary, headers, text, name, "txt");
}

// Whether the rendering of chunk just made wrapped a line longer than a
// message may carry (a word the wrapping would not cut), and its part can
// go quoted-printable instead: the header and the render options then say
// so.
bool Writer::GoesQuotedPrintable(const TarvoRTChunk* chunk, std::string* header, std::string* options) {
    const size_t longest = chunk && chunk->internal ? chunk->internal->rendered_longest_line : 0;
    // A longest line of 998 stays as it is and one of 999 asks for the change. A header that is
    // quoted-printable already gives false, which also keeps callers from rendering again without
    // end or gain.
    if (longest <= kLongestLine || HeaderDeclaresQuotedPrintable(*header)) return false;
    // The header decides: if it cannot be changed, the options stay untouched as well, and the
    // rendering is kept with its long line.
    if (!DeclareQuotedPrintable(header)) return false;
    AgreeTransferEncoding(header, options);
    return true;
}

// Takes a first rendering's file (name; none when empty) off the note.
STATUS Writer::DropRenderingFile(const std::string& name) {
    if (name.empty()) return status_;
    attachment_file found;
    // The rendering attached its file last, so the last of the name is the one to take away. An
    // older file of the same name stays on the note.
    const STATUS status = FindLastFileAttachment(r_.item->note_handle, name, &found);
    if (status != NOERROR) return Keep(status);
    const STATUS removed = NSFNoteDetachFile(r_.item->note_handle, found.item);
    if (removed != NOERROR) return Keep(removed);
    out_->Detached(name);
    return status_;
}

// The HTML rendering, made again quoted-printable when its lines are too
// long (GoesQuotedPrintable); a rendering's file of the first attempt
// is taken away first.
STATUS Writer::HtmlRendering(DWORD room, FILE* file, std::string* text, std::string* name) {
    int counters[LINK_ICON_KINDS];
    // Both attempts count into the same members. Without going back to these values the second
    // would start from what the first one left.
    std::memcpy(counters, counters_, sizeof counters);
    const int counter5 = counter5_;
    if (Render(r_.chunk, r_.flavour, render_options_, kUseHtml, room, file, text, name) != NOERROR ||
        !GoesQuotedPrintable(r_.chunk, &html_header_, &render_options_))
        return status_;
    if (DropRenderingFile(*name) != NOERROR) return status_;
    std::memcpy(counters_, counters, sizeof counters);
    counter5_ = counter5;
    return Render(r_.chunk, r_.flavour, render_options_, kUseHtml, room, file, text, name);
}

// Writes the HTML part in three ways. File mode streams into the open file and may have to write
// the part again in place; buffer mode and item mode hold the rendering in memory, or in a file on
// the note, until its header is final.
STATUS Writer::Html() {
    if (status_ != NOERROR) return status_;
    if (mode_ == MIME_WRITE_FILE) {
        if (options_->skip_html) return status_;
        FILE* file = out_->File();
        // Taken before the boundary line, so that a second attempt replaces boundary, header and
        // text together. A stream that gives no position fails only if a second attempt is needed.
        const long start = file ? std::ftell(file) : -1;
        int counters[LINK_ICON_KINDS];
        std::memcpy(counters, counters_, sizeof counters);
        const int counter5 = counter5_;
        if (Text("--" + alternative_ + "\n" + html_header_ + "\n\n") != NOERROR) return status_;
        std::string text, name;
        if (Render(r_.chunk, r_.flavour, render_options_, kUseHtml, 0, file, &text, &name) != NOERROR)
            return status_;
        if (GoesQuotedPrintable(r_.chunk, &html_header_, &render_options_)) {
            // The part is written again over the first attempt, the file
            // cut after it.
            if (start < 0 || std::fflush(file) != 0 || std::fseek(file, start, SEEK_SET) != 0) return Keep(ERR_FILE_IO);
            std::memcpy(counters_, counters, sizeof counters);
            counter5_ = counter5;
            if (Text("--" + alternative_ + "\n" + html_header_ + "\n\n") != NOERROR) return status_;
            if (Render(r_.chunk, r_.flavour, render_options_, kUseHtml, 0, file, &text, &name) != NOERROR)
                return status_;
            // The second attempt can be shorter than the first: if the first ended at 9,000 and
            // this one at 8,700, the 300 bytes left over would stand between this part and the
            // next boundary.
            const long end = std::ftell(file);
            if (end < 0 || std::fflush(file) != 0 || ftruncate(fileno(file), end) != 0) return Keep(ERR_FILE_IO);
        }
        // The line end before the next boundary belongs to it.
        return Text("\n");
    }
    if (mode_ == MIME_WRITE_BUFFER) {
        // Rendered before its header is handed over: the rendering may
        // change the header's transfer encoding.
        std::string text, name;
        if (HtmlRendering(MIME_RENDERING_ROOM_MAX, nullptr, &text, &name) != NOERROR) return status_;
        // The HTML sits directly in the related level here, as this mode has no alternative level.
        // Boundary and header are handed over as one piece and the text as the next.
        if (Text("--" + related_ + "\n" + html_header_ + "\n\n") != NOERROR || EndPiece() != NOERROR) return status_;
        // The next boundary has to begin on a line of its own, so a text without a final line end
        // gets one, and an empty text becomes a single line end.
        if (text.empty() || text.back() != '\n') text += "\n";
        Text(text);
        return EndPiece();
    }
    if (options_->skip_html) return status_;
    const bool inLevel = levels_.alternative;
    const std::string boundary = inLevel ? Line(alternative_) : std::string();
    // Room for the longer header the part may come to have.
    std::string qpHeader = html_header_;
    if (!HeaderDeclaresQuotedPrintable(qpHeader)) DeclareQuotedPrintable(&qpHeader);
    // The 4 bytes are the two CR LF that are added to html_header_ below. They are outside the max
    // because neither of the two headers contains them yet.
    const size_t headerRoom = std::max(html_header_.size(), qpHeader.size()) + 4;
    DWORD room = kPartAreaRoom - MIME_PART_RECORD_SIZE - static_cast<DWORD>(boundary.size() + headerRoom) - 2;
    if (room > MIME_RENDERING_ROOM_MAX) room = MIME_RENDERING_ROOM_MAX;
    std::string text, name;
    if (HtmlRendering(room, nullptr, &text, &name) != NOERROR) return status_;
    // Joined only now, since HtmlRendering may have turned the header to quoted-printable.
    const std::string headers = html_header_ + "\r\n\r\n";
    const DWORD flags = MIME_PART_HAS_HEADERS | (inLevel ? MIME_PART_HAS_BOUNDARY : 0);
    return BodyPart(flags, boundary, headers, text, name, "html");
}

STATUS Writer::AlternativeClosing() {
    if (status_ != NOERROR || !levels_.alternative || mode_ == MIME_WRITE_BUFFER) return status_;
    if (mode_ == MIME_WRITE_FILE) return Text("--" + alternative_ + "--\n\n");
    return ItemPart(MIME_PART_HAS_BOUNDARY, MIME_PART_EPILOG, Closing(alternative_), "", "");
}

// One base64 image part: item mode's body or $FILE, file and buffer mode's
// texts. base64Lf: the encoding with LF line ends.
STATUS Writer::Base64Part(const char* type, const std::string& contentId, const std::string& name,
                          const std::string& base64Lf, const char* extension) {
    if (status_ != NOERROR) return status_;
    const std::string typeLine = "Content-Type: image/" + std::string(type);
    // The length of the type line is the column at which the parameter starts, which the folding
    // of a long name depends on.
    const std::string nameParameter = name.empty() ? std::string() : NameParameter("name", name, typeLine.size());
    if (mode_ != MIME_WRITE_ITEM) {
        // Nothing is written after the encoding, and the next boundary follows directly, so
        // base64Lf must end in a line end.
        Text("--" + related_ + "\n" + typeLine + nameParameter +
             "\nContent-Transfer-Encoding: base64\nContent-ID: " + contentId + "\n\n" + base64Lf);
        return EndPiece();
    }
    const std::string headers = typeLine + nameParameter + "\r\nContent-ID: " +
                                contentId + "\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    const std::string body = WithCrLf(base64Lf.data(), base64Lf.size());
    const DWORD flags = MIME_PART_HAS_HEADERS | MIME_PART_HAS_BOUNDARY;
    // The size is measured with CR LF line ends, as the part would hold it. From the limit on, the
    // encoding goes into a $FILE and the part keeps only its name.
    if (body.size() < MIME_INLINE_BASE64_LIMIT) return ItemPart(flags, MIME_PART_BODY, Line(related_), headers, body);
    std::string attached;
    if (AttachText(body, extension, &attached) != NOERROR) return status_;
    return ItemPart(flags | MIME_PART_BODY_IN_DBOBJECT, MIME_PART_BODY, Line(related_), headers, attached);
}

std::string Base64Of(const BYTE* bytes, DWORD length) {
    // Sized for the computed length and one byte more, then cut to the position the encoder
    // reports once Base64EndStream has finished the last group.
    std::string out(Base64EncodedLength(length, 1, 1) + 1, '\0');
    base64_encoder_state state;
    Base64BeginStream(&state, &out[0], static_cast<DWORD>(out.size()), nullptr, 1, 1);
    Base64EncodeBytes(&state, bytes, length);
    Base64EndStream(&state);
    out.resize(state.position);
    return out;
}

STATUS Writer::ImagePart(record_storage* graphic) {
    // The position in side_data goes into the Content-ID. Without it the part could not be given
    // the name the rendering uses, so none is written.
    if (!graphic->side_data) return status_;
    const record_storage* image = nullptr;
    for (const record_storage* node = graphic->next; node; node = node->next) {
        if (node->signature == kEnd || node->signature == kText || node->signature == kBidiText ||
            node->signature == kGraphic)
            break;
        // No break here: if several image headers come before the stop, the last one is used.
        // Stopping at text, an end record or the next graphic keeps the search from taking an
        // image that belongs to something else.
        if (node->signature == kImageHeader) image = node;
    }
    DWORD size = 0;
    WORD type = 0;
    if (!image || !RecordDword(image, 16, &size) || size == 0) return status_;
    RecordWord(image, 8, &type);
    const record_position_info* at = static_cast<const record_position_info*>(graphic->side_data);
    // Built from the image type, the record's position and the note's ID words. It has to come out
    // the same as in the rendered HTML, or the reference there finds no part.
    const std::string id = ImageContentIdText(type, at->sequence, at->offset, r_.oid.Note.Innards[1], r_.oid.Note.Innards[0]);
    if (!resources_.insert(id).second) return status_;
    // Two passes over the records: the first measures, the second fills a buffer of that size. If
    // they differ the encoding is incomplete and the message fails instead of carrying a damaged
    // image.
    const DWORD length = Base64StreamLengthFromCDRecords(const_cast<record_storage*>(image), 1, 1);
    if (!length) return Keep(STATUS_INTERRUPTED);
    std::string base64(length + 1, '\0');
    const DWORD written = GenerateBase64StreamFromCDRecords(&base64[0], const_cast<record_storage*>(image), nullptr, 1, 1);
    if (written != length) return Keep(STATUS_INTERRUPTED);
    base64.resize(written);
    const bool jpeg = type == 2;
    return Base64Part(jpeg ? "jpeg" : "gif", "<" + id + ">", "", base64, jpeg ? "jpg" : "gif");
}

// Expands the bitmap into a temporary file, reads that back and encodes it. A bitmap has no type
// word to read here, so 1 is passed for the Content-ID.
STATUS Writer::BitmapPart(record_storage* bitmap) {
    if (!bitmap->side_data || status_ != NOERROR) return status_;
    const record_position_info* at = static_cast<const record_position_info*>(bitmap->side_data);
    const std::string id = ImageContentIdText(1, at->sequence, at->offset, r_.oid.Note.Innards[1], r_.oid.Note.Innards[0]);
    if (!resources_.insert(id).second) return status_;
    const char* directory = temp_directory[0] ? temp_directory : "/tmp/";
    const std::string path = std::string(directory) + Format("mime%ld_%s.bmp", ++file_number_, oid_.c_str() + 8);
    // The 4 MB of work room are on the heap, as they could overrun the stack.
    std::vector<BYTE> work(kBitmapWorkSize);
    const STATUS expanded = GenerateGraphicFileFromCDRecords2(work.data(), kBitmapWorkSize, path.c_str(), bitmap);
    if (expanded != NOERROR) {
        unlink(path.c_str());
        // STATUS_BAD_ARGUMENT is also what Run returns for a request without item or chunk, so a
        // bitmap that gives it is reported as STATUS_INTERRUPTED instead.
        return Keep(expanded == STATUS_BAD_ARGUMENT ? STATUS(STATUS_INTERRUPTED) : expanded);
    }
    std::vector<BYTE> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file) {
        BYTE chunk[8192];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(file);
    }
    unlink(path.c_str());
    // A file that could not be opened and one without content both end here as an error.
    if (bytes.empty()) return Keep(STATUS_INTERRUPTED);
    return Base64Part("bmp", "<" + id + ">", "", Base64Of(bytes.data(), static_cast<DWORD>(bytes.size())), "bmp");
}

STATUS Writer::IconPart(const mime_icon* icon, bool linkIcon) {
    if (!icon || status_ != NOERROR) return status_;
    const std::string base64 = Base64Of(icon->bytes, icon->size);
    const std::string id = std::string("<") + icon->content_id + ">";
    // File and buffer mode name only the section, tab and box icons.
    const std::string name = linkIcon && mode_ != MIME_WRITE_ITEM ? std::string() : icon->file_name;
    return Base64Part("gif", id, name, base64, "gif");
}

// Writes the part for an image that the record names rather than contains. What cannot be
// resolved, such as a failed formula, a database that does not open or an unknown resource, gives
// no part and no error.
STATUS Writer::ResourcePart(const record_storage* node) {
    if (status_ != NOERROR) return status_;
    DWORD flags = 0;
    WORD nameLength = 0;
    if (!RecordDword(node, 4, &flags) || !RecordWord(node, 12, &nameLength)) return status_;
    // The name follows 28 fixed bytes and the two 4-byte replica words, so it starts at 36. A
    // record of 40 bytes that claims a name of 10 would need 46 and is skipped by the next test,
    // which also covers the later read of the replica words.
    const DWORD nameAt = 28 + 8;
    if (node->length < nameAt + nameLength) return status_;
    std::string name(reinterpret_cast<const char*>(node->data + nameAt), nameLength);
    if (flags & 0x1) {
        // A computed name: the formula evaluated on the note, as the
        // rendering does for its cid:.
        std::unique_ptr<html_generation_context> context(new html_generation_context());
        context->session = r_.item->session;
        context->item = r_.item;
        std::string computed;
        if (!EvaluateFormulaText(context.get(), name.data(), nameLength, &computed)) return status_;
        name = computed;
    }
    // The length 2 puts the zero byte into the set of end marks, where a plain literal would stop
    // before it. logo.gif|Logo is cut to logo.gif.
    const size_t end = name.find_first_of(std::string("|\0", 2));
    if (end != std::string::npos) name.resize(end);
    for (char& c : name)
        if (c == '\\' || c == '/') c = '_';
    // The prefix keeps resource names apart from the image IDs in the same set. The name is
    // entered before its type is known, so a repeated one is not looked at again.
    if (name.empty() || !resources_.insert("resource:" + name).second) return status_;
    const char* type = "gif";
    // The type comes from the name alone, wherever the ending stands in it, and gif is the
    // default. Names with .png, .bmp or .svg get no part unless an earlier test matched.
    if (ContainsNoCase(name, ".gif"))
        type = "gif";
    else if (ContainsNoCase(name, ".jpg") || ContainsNoCase(name, ".jpeg"))
        type = "jpeg";
    else if (ContainsNoCase(name, ".png") || ContainsNoCase(name, ".bmp") || ContainsNoCase(name, ".svg"))
        return status_;
    std::vector<char> nameText(name.begin(), name.end());
    nameText.push_back(0);
    // The database that holds it: the item's own, or the one the record's
    // replica words designate.
    DWORD replica[2] = {0, 0};
    // Copied rather than read through a pointer cast, because the record data need not be aligned
    // for a DWORD.
    std::memcpy(replica, node->data + 28, sizeof replica);
    DBHANDLE db = r_.item->db_handle;
    DBHANDLE opened = NULLHANDLE;
    if (replica[0] || replica[1]) {
        const std::string path = DesignatedDatabase(replica[0], replica[1]);
        if (path.empty() || NSFDbOpen(path.c_str(), &opened) != NOERROR) return status_;
        db = opened;
    }
    DWORD length = 0;
    char* base64 =
        GenerateBase64streamFromImageResource(r_.item->session, db, nameText.data(), &length, nullptr, 1, 1);
    // Only a database opened here is closed; the item's own handle stays with the item.
    if (opened) NSFDbClose(opened);
    if (!base64) return status_;  // a resource the database does not hold names nothing
    // Copied into a string so that the session's memory can be given back before the part is
    // written.
    const std::string text(base64, length);
    TarvoDeallocatePtr(r_.item->session, base64);
    return Base64Part(type, "<" + ResourceContentId(name) + ">", name, text, std::strcmp(type, "jpeg") ? "gif" : "jpg");
}

// Writes the images, icons and resources that the HTML refers to and then closes the level. The
// parts follow the order of the records, each kind of icon at its first use.
STATUS Writer::RelatedContent() {
    if (status_ != NOERROR || !levels_.related) return status_;
    const bool collapse = counter5_ & 0x1;
    const bool tab = counter5_ & 0x2;
    bool anyLink = false;
    for (int i = 0; i < LINK_ICON_KINDS; ++i) anyLink = anyLink || counters_[i];
    // Marks the icon as written before writing it, so later records and the final calls below do
    // nothing for it.
    auto icon = [&](int kind) {
        if (icon_written_[kind]) return status_;
        icon_written_[kind] = true;
        return IconPart(MimeIcon(kind), false);
    };
    // The first link record brings the icons of all counted kinds at once, since a record does not
    // say here which kind it used.
    auto links = [&]() {
        if (links_written_) return status_;
        links_written_ = true;
        for (int i = 0; i < LINK_ICON_KINDS && status_ == NOERROR; ++i)
            if (counters_[i]) IconPart(MimeLinkIcon(i), true);
        return status_;
    };
    // The branches exclude one another, so a record leads to one kind of part at most. The tab,
    // collapse and link branches are open only if a rendering has counted such an icon.
    for (record_storage* node = r_.records ? r_.records->records : nullptr; node && status_ == NOERROR;
         node = node->next) {
        if (node->signature == kGraphic) {
            ImagePart(node);
        } else if (node->signature == kBitmapHeader) {
            BitmapPart(node);
        } else if (tab && (IsIconTabLabel(node) || IsTabbedPreTable(node))) {
            icon(MIME_ICON_TABLETAB);
        } else if (collapse && node->signature == kCollapsible) {
            icon(MIME_ICON_COLLAPSE);
        } else if (node->signature == 0xFF82) {
            // A rule that is neither unchecked nor checked writes no icon.
            const mime_checkbox_rule rule = CheckboxRule(node);
            if (rule == MIME_CHECKBOX_UNCHECKED) icon(MIME_ICON_UNCHECKED);
            if (rule == MIME_CHECKBOX_CHECKED) icon(MIME_ICON_CHECKED);
        } else if (anyLink && IsLinkRecord(node)) {
            links();
        } else if (IsImageResourceReference(node)) {
            ResourcePart(node);
        }
    }
    // What the rendering wrote must name a part, met by its record or not.
    if (tab) icon(MIME_ICON_TABLETAB);
    if (collapse) icon(MIME_ICON_COLLAPSE);
    if (anyLink) links();
    if (status_ != NOERROR) return status_;
    if (mode_ != MIME_WRITE_ITEM) {
        Text("--" + related_ + "--\n\n");
        return EndPiece();
    }
    return ItemPart(MIME_PART_HAS_BOUNDARY, MIME_PART_EPILOG, Closing(related_), "", "");
}

// Adds one part for each attachment hotspot found in the records and closes the mixed level, the
// outermost one, so nothing may follow it.
STATUS Writer::Attachments() {
    if (status_ != NOERROR || !levels_.mixed || mode_ == MIME_WRITE_BUFFER) return status_;
    // Item mode always lists the attachments. In file mode it depends on the options and the file
    // name, and without embedding only the closing boundary is written.
    const bool embed = mode_ != MIME_WRITE_FILE || MimeEmbedAttachments(r_.file_name, *options_);
    for (record_storage* node = r_.records ? r_.records->records : nullptr; node && status_ == NOERROR;
         node = node->next) {
        std::string object, file;
        if (!ReadAttachmentHotspotNames(node, &object, &file)) continue;
        // object names the file on the note and is used to find its bytes; file is the name shown
        // to the recipient and falls back to object.
        if (file.empty()) file = object;
        const char kType[] = "Content-Type: application/octet-stream";
        const char kDisposition[] = "Content-Disposition: attachment";
        // sizeof counts the terminating zero, so 1 is taken off: the parameters start at column 38
        // after the type and 31 after the disposition.
        const std::string objectName = NameParameter("name", object, sizeof kType - 1);
        const std::string fileName = NameParameter("filename", file, sizeof kDisposition - 1);
        if (mode_ == MIME_WRITE_FILE) {
            if (!embed) continue;
            if (Text("--" + mixed_ + "\n" + kType + objectName + "\n" + kDisposition + fileName +
                     "\nContent-Transfer-Encoding: base64\n\n") != NOERROR)
                break;
            std::vector<char> name(object.begin(), object.end());
            name.push_back(0);
            // The encoder writes straight into the output's file and not through Text, so its
            // status has to be kept by hand.
            const DWORD status =
                GenerateBase64StreamFromAttachment(r_.item->note_handle, 0, name.data(), nullptr, out_->File(), 1);
            if (status != NOERROR) Keep(static_cast<STATUS>(status));
            continue;
        }
        // No bytes are copied: the part names the attachment already on the note. The shared flag
        // sets it apart from the files made by AttachText for this message, and the encoding is
        // binary because the stored bytes are not base64.
        ItemPart(MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS | MIME_PART_BODY_IN_DBOBJECT | MIME_PART_SHARED_DBOBJECT,
                 MIME_PART_BODY, Line(mixed_),
                 kType + objectName + "\r\n" + kDisposition + fileName +
                     "\r\nContent-Transfer-Encoding: binary\r\n\r\n",
                 object);
    }
    if (status_ != NOERROR) return status_;
    if (mode_ == MIME_WRITE_FILE) return Text("--" + mixed_ + "--\n\n");
    return ItemPart(MIME_PART_HAS_BOUNDARY, MIME_PART_EPILOG, Closing(mixed_), "", "");
}

STATUS Writer::Run() {
    if (!r_.item || !r_.item->note_handle || !r_.chunk) return STATUS_BAD_ARGUMENT;
    // Must come first, as the boundaries and the names of temporary files are built from it.
    oid_ = MimeOidText(r_.oid);
    // The characters =_ cannot occur in quoted-printable or base64 text, so a boundary holding
    // them is not mistaken for a line of such a part.
    mixed_ = "=_mixed " + oid_ + "_=";
    related_ = "=_related " + oid_ + "_=";
    alternative_ = "=_alternative " + oid_ + "_=";
    PartHeaders();
    const bool multipart = options_->multipart || !options_->alt_mime_field.empty();
    levels_ = ScanMimeRecords(r_.records, mode_ != MIME_WRITE_ITEM, multipart);
    // The levels have to be cleared before Openings, because all later steps decide by them what
    // to open, write and close.
    if (mode_ == MIME_WRITE_BUFFER) {
        // The caller's buffer and callback take the related level only.
        levels_.mixed = false;
        levels_.alternative = false;
    }
    // The results are not tested, since the later steps look at status_ themselves and return at
    // once after an error. The order is the order of the message, and RelatedContent also depends
    // on counters that are complete only after Html.
    Openings();
    Alternative();
    Html();
    AlternativeClosing();
    RelatedContent();
    Attachments();
    return status_;
}

}  // namespace

// Defaults for the calls an output does not serve: writing through the wrong one fails, while the
// end of a piece may be ignored.
STATUS MimeMessageOutput::Part(DWORD, BYTE, const mime_part_areas&) { return STATUS_BAD_ARGUMENT; }
STATUS MimeMessageOutput::Text(const char*, size_t) { return STATUS_BAD_ARGUMENT; }
STATUS MimeMessageOutput::EndPiece() { return NOERROR; }

// Builds the value in a block of full size, then cuts it to its real length. Values are added in
// call order, which is the order of the message, and a failed build adds nothing.
STATUS MimeItemOutput::Part(DWORD flags, BYTE partType, const mime_part_areas& areas) {
    std::vector<unsigned char> block(MIME_PART_BLOCK_SIZE, 0);
    DWORD length = 0;
    const STATUS status = BuildMimePartValue(flags, partType, areas, block.data(), MIME_PART_BLOCK_SIZE, &length);
    if (status != NOERROR) return status;
    block.resize(length);
    values.push_back(std::move(block));
    return NOERROR;
}

void MimeItemOutput::Detached(const std::string& name) {
    // Searches from the end and removes one entry only, so if a name was attached twice the newer
    // entry goes.
    for (size_t i = attached.size(); i-- > 0;) {
        if (attached[i] == name) {
            attached.erase(attached.begin() + static_cast<long>(i));
            return;
        }
    }
}

STATUS MimeFileOutput::Text(const char* text, size_t length) {
    if (!file_) return STATUS_BAD_ARGUMENT;
    if (length && std::fwrite(text, 1, length, file_) != length) return ERR_FILE_IO;
    return NOERROR;
}

MimeBufferOutput::MimeBufferOutput(LSXLsiSession* session, TarvoRTChunk* chunk, ACTONTEXTPROC actOnText, char* buffer,
                                   DWORD capacity, DWORD used)
    : session_(session), chunk_(chunk), act_on_text_(actOnText), writer_(new MimeBoundedWriter(buffer, capacity, used)) {}

MimeBufferOutput::~MimeBufferOutput() { delete writer_; }

STATUS MimeBufferOutput::Text(const char* text, size_t length) {
    if (!length) return NOERROR;
    // Once overflow_ holds text everything goes there, even what would still fit the buffer,
    // because the order of the text would be lost otherwise.
    if (overflow_.empty() && writer_->AppendCrLf(text, length) == NOERROR) return NOERROR;
    // The part outgrew the buffer: it goes on beside it, whole.
    if (overflow_.empty()) overflow_.assign(writer_->Data() ? writer_->Data() : "", writer_->Used());
    const bool pendingCr = !overflow_.empty() && overflow_.back() == '\r';
    std::string converted = WithCrLf(text, length);
    if (pendingCr && !converted.empty() && text[0] == '\n') converted.erase(0, 2);
    overflow_ += converted;
    return NOERROR;
}

STATUS MimeBufferOutput::EndPiece() {
    // After an overflow the buffer's content has already been copied to the front of overflow_, so
    // exactly one of the two is handed over.
    const char* text = overflow_.empty() ? writer_->Data() : overflow_.data();
    size_t length = overflow_.empty() ? writer_->Used() : overflow_.size();
    if (length && text && act_on_text_) {
        // The callback takes its length as a WORD, so 150,000 bytes go out as 65,535, 65,535 and
        // 18,930. A piece can end in the middle of a line and has no terminating zero of its own.
        for (size_t at = 0; at < length; at += kHandOverPiece) {
            const size_t piece = length - at < kHandOverPiece ? length - at : kHandOverPiece;
            // The first piece is announced through the session's property text, which is cleared
            // after each call so that later pieces do not look like a new start.
            if (session_ && at == 0) std::snprintf(session_->property_text, sizeof session_->property_text, "%s", "Event Restart");
            act_on_text_(chunk_, const_cast<char*>(text + at), static_cast<WORD>(piece));
            if (session_) session_->property_text[0] = 0;
        }
    }
    // Both stores are emptied even if there was no callback or no text, so the next piece starts
    // from nothing.
    overflow_.clear();
    writer_->Reset();
    return NOERROR;
}

DWORD MimeBufferOutput::Room() const { return writer_->Room(); }
DWORD MimeBufferOutput::Used() const { return writer_->Used(); }

std::string MimeOidText(const ORIGINATORID& oid) {
    char text[40];
    // Four words of 8 digits each, the file half before the note half and the higher index first.
    // A word of 0x1A is written as 0000001A, which keeps the length at 32.
    std::snprintf(text, sizeof text, "%.8lX%.8lX%.8lX%.8lX", static_cast<unsigned long>(oid.File.Innards[1]),
                  static_cast<unsigned long>(oid.File.Innards[0]), static_cast<unsigned long>(oid.Note.Innards[1]),
                  static_cast<unsigned long>(oid.Note.Innards[0]));
    return text;
}

// The entry point. An error can leave output behind that was already written, so the caller must
// look at the status before using it.
STATUS WriteMimeMessageBody(const mime_message_request& request, MimeMessageOutput* output) {
    if (!output) return STATUS_BAD_ARGUMENT;
    Writer writer(request, output);
    return writer.Run();
}
