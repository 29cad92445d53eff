// The body of a MIME message made from rich text: golden part sequences in
// item mode (flags, part types, areas) for the structure cases, and every
// message, in item, file and buffer mode, given to mime_check.py (Python's
// email with the strict policy) with the bytes that went in.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "core/attachment_reader.h"
#include "engine/attachment_removal.h"
#include "mime/bitmap_decoder.h"
#include "mime/builtin_icons.h"
#include "core/image_resource.h"
#include "mime/mime_message.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/testing.h"
#include "core/content_id.h"
#include "tests/support/attachment_bytes.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/chunk_fixture.h"
#include "tests/support/graphic_render_records.h"
#include "tests/support/image_bytes.h"
#include "tests/support/link_render_records.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/run_command.h"
#include "tests/support/section_bar_bytes.h"
#include "tests/support/table_render_bytes.h"

using cdbytes::Bytes;

namespace {

const char kChecker[] = "/usr/bin/python3 " DOVRA_SOURCE_DIR "/tests/support/mime_check.py ";

// One part value read from the on-disk record layout (little-endian: u16
// version, u32 flags, u8 type, u8 spare, u16 byte count, u16 boundary
// length, u16 headers length, u16 and u32 spare), then the areas.
struct Part {
    unsigned flags = 0;
    unsigned type = 0;
    std::string boundary, headers, body;
};

Part ReadValue(const std::vector<unsigned char>& value) {
    Part part;
    if (value.size() < 20) return part;
    auto word = [&](size_t at) { return unsigned(value[at] | (value[at + 1] << 8)); };
    part.flags = word(2) | (word(4) << 16);
    part.type = value[6];
    const size_t count = word(8), blen = word(10), hlen = word(12);
    if (20 + count > value.size() || blen + hlen > count) return Part{};
    const char* areas = reinterpret_cast<const char*>(value.data() + 20);
    part.boundary.assign(areas, blen);
    part.headers.assign(areas + blen, hlen);
    part.body.assign(areas + blen + hlen, count - blen - hlen);
    return part;
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

std::string ReadBytes(const std::string& path) {
    std::string data;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return data;
    char block[8192];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) data.append(block, n);
    std::fclose(file);
    return data;
}

// Handed-over pieces of buffer mode, each a part (a piece that came with
// "Event Restart" starts a new one).
std::vector<std::string>& Pieces() {
    static std::vector<std::string> pieces;
    return pieces;
}
LSXLsiSession* g_session = nullptr;
WORD CollectPiece(TarvoRTChunk*, char* text, WORD length) {
    if (Pieces().empty() || (g_session && strncasecmp(g_session->property_text, "Event Restart", 13) == 0))
        Pieces().emplace_back();
    Pieces().back().append(text, length);
    return 0;
}

class MimeMessageTest : public ChunkOnNoteFixture {
protected:
    void SetUp() override {
        ChunkOnNoteFixture::SetUp();
        saved_temp_ = temp_directory;
        temp_ = dir_.File("tmp");
        ASSERT_EQ(std::system(("mkdir -p '" + temp_ + "'").c_str()), 0);
        std::snprintf(temp_directory, sizeof temp_directory, "%s/", temp_.c_str());
        temp_directory_len = static_cast<int>(std::strlen(temp_directory));
        NSFNoteGetInfo(note_, _NOTE_OID, &oid_);
        oid_text_ = MimeOidText(oid_);
        g_session = session_;
    }
    void TearDown() override {
        DeleteBodyContext(session_, records_);
        g_session = nullptr;
        std::snprintf(temp_directory, sizeof temp_directory, "%s", saved_temp_.c_str());
        temp_directory_len = static_cast<int>(saved_temp_.size());
        ChunkOnNoteFixture::TearDown();
    }

    void Store(const std::vector<Bytes>& records) {
        std::vector<Bytes> all = {cdbytes::PabDefinition(1), cdbytes::PabReference(1)};
        all.insert(all.end(), records.begin(), records.end());
        StoreBody(all, "Everything");
        DeleteBodyContext(session_, records_);
        records_ = StoreItemsAndRecords(item_, 0, 0, nullptr, 0, 0, note_, "Body");
        ASSERT_NE(records_, nullptr);
    }

    mime_message_request Request(const char* options, const char* fileName = nullptr) {
        mime_message_request request{};
        request.item = item_;
        request.records = records_;
        request.chunk = chunk_;
        request.oid = oid_;
        // Read once, as the entry points do; kept for the request's life.
        read_options_.emplace_back();
        ReadMimeOptions(options, 0, &read_options_.back());
        request.options = &read_options_.back();
        request.render_options = options;
        request.flavour = "HTML";
        request.file_name = fileName;
        return request;
    }

    STATUS Item(const char* options, std::vector<Part>* parts, MimeItemOutput* output = nullptr) {
        MimeItemOutput own;
        if (!output) output = &own;
        const STATUS status = WriteMimeMessageBody(Request(options), output);
        parts->clear();
        for (const auto& value : output->values) parts->push_back(ReadValue(value));
        return status;
    }

    // The item-mode message as the reassembler joins it: MIME-Version, then
    // each part's areas, a flag-4 body replaced by the attachment and CR LF.
    std::string Joined(const std::vector<Part>& parts) {
        std::string message = "MIME-Version: 1.0\r\n";
        for (const Part& part : parts) {
            message += part.boundary + part.headers;
            if (part.flags & 4) {
                unsigned char* bytes = nullptr;
                DWORD length = 0;
                EXPECT_EQ(ReadAttachmentByName(note_, part.body.c_str(), &bytes, &length), NOERROR) << part.body;
                if (bytes) message.append(reinterpret_cast<char*>(bytes), length);
                std::free(bytes);
                message += "\r\n";
            } else {
                message += part.body;
            }
        }
        return message;
    }

    // mime_check.py check of the message; "" when it passes, else its output.
    std::string Check(const std::string& message, const std::string& arguments = "") {
        const std::string path = dir_.File("message.eml");
        EXPECT_TRUE(WriteBytes(path, message));
        int status = 0;
        const std::string out = RunCommand(kChecker + std::string("check ") + path + " " + arguments + " 2>&1", &status);
        return status == 0 ? std::string() : out;
    }

    // A picture drawn by ImageMagick once, in the scratch folder.
    std::string Drawn(const char* name, const std::string& drawing) {
        const std::string path = dir_.File(name);
        if (access(path.c_str(), F_OK) != 0) {
            int status = 0;
            RunCommand("convert " + drawing + " '" + path + "' 2>&1", &status);
            EXPECT_EQ(status, 0);
        }
        return path;
    }
    std::string GifFile() { return Drawn("picture.gif", "-size 12x10 gradient:red-blue"); }
    // A noisy GIF whose base64 passes 32,704 characters.
    std::string BigGifFile() { return Drawn("big.gif", "-size 160x160 xc:gray +noise Random"); }

    void StoreItem(const char* name, const std::vector<Bytes>& records) {
        Bytes value;
        for (const Bytes& record : records) cdbytes::AppendRecord(value, record);
        NSFItemDelete(note_, name, static_cast<WORD>(std::strlen(name)));
        ASSERT_EQ(NSFItemAppend(note_, 0, name, static_cast<WORD>(std::strlen(name)), TYPE_COMPOSITE, value.data(),
                                static_cast<DWORD>(value.size())),
                  NOERROR);
    }

    // A picture: GRAPHIC, image header (type 1 GIF, 2 JPEG) and segments.
    std::vector<Bytes> Picture(const std::string& bytes, uint16_t type = 1) {
        imgbytes::Header header;
        header.type = type;
        header.width = 12;
        header.height = 10;
        header.size = static_cast<uint32_t>(bytes.size());
        std::vector<Bytes> out = {imgbytes::CanonicalGraphic({}), imgbytes::CanonicalHeader(header)};
        const size_t kSegment = 10240;
        uint32_t segments = 0;
        for (size_t at = 0; at < bytes.size(); at += kSegment) {
            const std::string piece = bytes.substr(at, kSegment);
            out.push_back(imgbytes::CanonicalSegment(Bytes(piece.begin(), piece.end())));
            ++segments;
        }
        header.segments = segments;
        out[1] = imgbytes::CanonicalHeader(header);
        return out;
    }

    // The Content-ID the picture that starts at the index-th GRAPHIC gets.
    std::string PictureId(int index = 0, WORD type = 1) {
        int seen = 0;
        for (record_storage* node = records_->records; node; node = node->next) {
            if (node->signature != 153 || !node->side_data) continue;
            if (seen++ != index) continue;
            const record_position_info* at = static_cast<const record_position_info*>(node->side_data);
            return ImageContentIdText(type, at->sequence, at->offset, oid_.Note.Innards[1], oid_.Note.Innards[0]);
        }
        return "";
    }

    void AttachFile(const std::string& name, const std::string& bytes) {
        const std::string path = dir_.File("source.bin");
        ASSERT_TRUE(WriteBytes(path, bytes));
        ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, path.c_str(), name.c_str(), 0), NOERROR);
    }

    std::string Line(const char* level) const { return std::string("--=_") + level + " " + oid_text_ + "_=\r\n"; }
    std::string Closing(const char* level) const {
        return std::string("--=_") + level + " " + oid_text_ + "_=--\r\n";
    }

    body_context* records_ = nullptr;
    ORIGINATORID oid_{};
    std::string oid_text_;
    std::string saved_temp_;
    std::string temp_;
    std::deque<mime_options> read_options_;  // what Request read
};

// Flags, type and the area texts a golden part begins with.
struct Golden {
    unsigned flags;
    unsigned type;
    std::string boundary;  // whole
    std::string headers;   // prefix
    std::string body;      // prefix
};

void ExpectParts(const std::vector<Part>& parts, const std::vector<Golden>& golden) {
    ASSERT_EQ(parts.size(), golden.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE("part " + std::to_string(i));
        EXPECT_EQ(parts[i].flags, golden[i].flags);
        EXPECT_EQ(parts[i].type, golden[i].type);
        EXPECT_EQ(parts[i].boundary, golden[i].boundary);
        EXPECT_EQ(parts[i].headers.compare(0, golden[i].headers.size(), golden[i].headers), 0) << parts[i].headers;
        EXPECT_EQ(parts[i].body.compare(0, golden[i].body.size(), golden[i].body), 0) << parts[i].body.substr(0, 80);
    }
}

// No CR or LF that is not part of a CR LF pair.
bool OnlyCrLf(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return true;
}

// Text records whose MIME-mode rendering is length bytes of HTML (found by
// rendering and adjusting the last record: the text's letters go out one
// for one). OutputToEvent=No keeps the rendering in its buffer up to the
// room given (MIME mode otherwise flushes every 8 KB to its MP file).
class RoomTest : public MimeMessageTest {
protected:
    size_t Rendering(std::string* html, const std::string& renderOptions = "OutputToEvent=No") {
        std::vector<char> buffer(65536, 0);
        unsigned long size = 65535;
        char name[256] = {0};
        int links[4] = {0, 0, 0, 0}, counter5 = 0;
        std::vector<char> options(renderOptions.begin(), renderOptions.end());
        options.push_back(0);
        chunk_->GenerateHTMLToMime(0, 1, const_cast<char*>("HTML"), options.data(), static_cast<WORD>(renderOptions.size()), buffer.data(), &size, 2, name, nullptr,
                                   nullptr, nullptr, nullptr, links, &counter5);
        EXPECT_EQ(name[0], 0) << "the measuring rendering outgrew its buffer";
        if (html) html->assign(buffer.data(), size);
        return size;
    }
    void StoreHtmlOf(size_t length, const std::string& renderOptions = "OutputToEvent=No") {
        std::vector<Bytes> records;
        std::string tail;
        for (int attempt = 0; attempt < 4; ++attempt) {
            records.clear();
            size_t planned = 0;
            // Words that keep each line within the 998 bytes a message
            // carries without an encoding.
            while (planned + 901 < length - 2000) {
                records.push_back(cdbytes::Text(std::string(900, 'a') + " "));
                planned += 901;
            }
            records.push_back(cdbytes::Text("b" + tail));
            Store(records);
            const size_t got = Rendering(nullptr, renderOptions);
            if (got == length) return;
            if (got < length)
                // A blank after every 99 letters keeps the tail's words short too.
                for (size_t more = length - got; more; --more) tail += tail.size() % 100 == 99 ? ' ' : 'c';
            else
                tail.resize(tail.size() > got - length ? tail.size() - (got - length) : 0);
        }
        FAIL() << "no body renders to " << length << " bytes";
    }
};

// A rendering that fits the part stays in it; a longer one travels as the
// rendering's MP file.
TEST_F(RoomTest, RenderingsOf64000And65000BytesBothConvert) {
    for (size_t length : {size_t(64000), size_t(65000)}) {
        SCOPED_TRACE(length);
        StoreHtmlOf(length);
        if (HasFatalFailure()) return;
        MimeItemOutput output;
        std::vector<Part> parts;
        // Kept in the buffer, and flushed to the MP file as the gateway's
        // renderings are.
        ASSERT_EQ(Item(length == 64000 ? "OutputToEvent=No" : "", &parts, &output), NOERROR);
        ASSERT_EQ(parts.size(), 1u);
        if (length == 64000) {
            EXPECT_EQ(parts[0].flags, 2u);
            EXPECT_TRUE(output.attached.empty());
        } else {
            // The rendering's own MP file, its lines then made CR LF under a
            // name of the writer's.
            EXPECT_EQ(parts[0].flags, 6u);
            EXPECT_EQ(parts[0].body.compare(0, 4, "mime"), 0) << parts[0].body;
            ASSERT_EQ(output.attached, std::vector<std::string>{parts[0].body});
        }
        const std::string message = Joined(parts);
        EXPECT_TRUE(OnlyCrLf(message));
        EXPECT_EQ(Check(message), "");
        EXPECT_EQ(RunCommand("ls -A '" + temp_ + "'"), "");
    }
}

// The room the rendering is given is capped at 64,380 bytes, below what the
// part's areas would leave (about 65,300). OutputToEvent=No keeps the
// rendering in its buffer, so the room shows: 64,379 bytes of HTML and the
// rendering's NUL fill it, one byte more is cut (263) where an uncapped room
// would have taken it.
TEST_F(RoomTest, TheRenderingsRoomIsCappedAt64380Bytes) {
    const char options[] = "OutputToEvent=No";
    for (size_t length : {size_t(MIME_RENDERING_ROOM_MAX - 1), size_t(MIME_RENDERING_ROOM_MAX)}) {
        SCOPED_TRACE(length);
        StoreHtmlOf(length, options);
        if (HasFatalFailure()) return;
        MimeItemOutput output;
        std::vector<Part> parts;
        const STATUS status = Item(options, &parts, &output);
        if (length == MIME_RENDERING_ROOM_MAX) {
            EXPECT_EQ(status, 263);
            continue;
        }
        ASSERT_EQ(status, NOERROR);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(Check(Joined(parts)), "");
        EXPECT_EQ(RunCommand("ls -A '" + temp_ + "'"), "");
    }
}

// The gateway's option string (as options and as render options).
const char kGateway[] = "Ostrel='Yes' charset='iso-8859-1' Overwrite='Yes' ForceSave='No'  ProcName='router' ";

const char kHtmlHeader[] = "Content-Type: text/html; charset=\"us-ascii\"\r\n\r\n";

TEST_F(MimeMessageTest, TextOnlyIsOneHtmlPart) {
    Store({cdbytes::Text("Hello\nworld x=1F")});
    std::vector<Part> parts;
    ASSERT_EQ(Item("", &parts), NOERROR);
    ExpectParts(parts, {{2, 2, "", kHtmlHeader, "\r\n"}});
    EXPECT_NE(parts[0].body.find("Hello"), std::string::npos);
    const std::string message = Joined(parts);
    EXPECT_TRUE(OnlyCrLf(message));
    EXPECT_EQ(Check(message, "--parts 1"), "");
}

TEST_F(MimeMessageTest, OneGifGivesRelatedAlternativeHtmlAndTheImage) {
    const std::string gif = ReadBytes(GifFile());
    ASSERT_FALSE(gif.empty());
    std::vector<Bytes> records = {cdbytes::Text("Before")};
    for (const Bytes& record : Picture(gif)) records.push_back(record);
    records.push_back(cdbytes::Text("After"));
    Store(records);
    std::vector<Part> parts;
    ASSERT_EQ(Item("", &parts), NOERROR);
    const std::string id = PictureId();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(id.compare(0, 3, "_1_"), 0);
    ExpectParts(parts, {
                           {2, 1, "", "Content-Type: multipart/related;\r\n\tboundary=\"=_related " + oid_text_ + "_=\"",
                            "This is a multipart message in MIME format.\r\n"},
                           {3, 1, Line("related"), "Content-Type: multipart/alternative;", "\r\n"},
                           {3, 2, Line("alternative"), kHtmlHeader, "\r\n"},
                           {1, 3, Closing("alternative"), "", ""},
                           {3, 2, Line("related"), "Content-Type: image/gif\r\nContent-ID: <" + id + ">\r\n", ""},
                           {1, 3, Closing("related"), "", ""},
                       });
    EXPECT_NE(parts[2].body.find("cid:" + id), std::string::npos);
    const std::string message = Joined(parts);
    EXPECT_TRUE(OnlyCrLf(message));
    EXPECT_EQ(Check(message, "--part '<" + id + ">' " + GifFile()), "");
}

TEST_F(MimeMessageTest, OneGifInFileAndBufferModePassesTheChecker) {
    const std::string gif = ReadBytes(GifFile());
    std::vector<Bytes> records = {cdbytes::Text("Before")};
    for (const Bytes& record : Picture(gif)) records.push_back(record);
    Store(records);
    const std::string id = PictureId();

    // File mode: the top header on, after the header block (here one line).
    const std::string path = dir_.File("export.mht");
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fputs("MIME-Version: 1.0\n", file), 1);
    MimeFileOutput fileOutput(file);
    EXPECT_EQ(WriteMimeMessageBody(Request("", path.c_str()), &fileOutput), NOERROR);
    ASSERT_EQ(std::fclose(file), 0);
    const std::string exported = ReadBytes(path);
    EXPECT_NE(exported.find("Content-Type: multipart/related;\n\tboundary=\"=_related " + oid_text_ + "_=\""),
              std::string::npos);
    EXPECT_EQ(Check(exported, "--part '<" + id + ">' " + GifFile()), "");

    // Buffer mode: the pieces, part by part, after what the buffer held.
    Pieces().clear();
    std::vector<char> buffer(1000, 'x');
    const char head[] = "MIME-Version: 1.0\r\n";
    std::memcpy(buffer.data(), head, sizeof head - 1);
    MimeBufferOutput bufferOutput(session_, chunk_, CollectPiece, buffer.data(), 1000, sizeof head - 1);
    EXPECT_EQ(WriteMimeMessageBody(Request(""), &bufferOutput), NOERROR);
    EXPECT_EQ(bufferOutput.Used(), 0u);
    // Top header, HTML header, rendering, image, closing.
    ASSERT_EQ(Pieces().size(), 5u);
    EXPECT_EQ(Pieces()[0].compare(0, sizeof head - 1, head), 0);
    std::string joined;
    for (const std::string& piece : Pieces()) joined += piece;
    EXPECT_TRUE(OnlyCrLf(joined));
    EXPECT_EQ(Check(joined, "--part '<" + id + ">' " + GifFile()), "");
}

std::vector<Bytes> WithPicture(std::vector<Bytes> records, const std::vector<Bytes>& picture) {
    records.insert(records.end(), picture.begin(), picture.end());
    return records;
}

Bytes AttachmentHotspot(const std::string& object, const std::string& file) {
    return attbytes::HotspotBegin(0xFFA9, 4, attbytes::FileHotspotData(object, file));
}

const char kAttachmentText[] = "An attached report.\r\nSecond line.\r\n";

TEST_F(MimeMessageTest, AttachmentAndImageOpenAndCloseTheMixedLevel) {
    const std::string gif = ReadBytes(GifFile());
    AttachFile("ATT1", kAttachmentText);
    Store(WithPicture({AttachmentHotspot("ATT1", "report.txt"), cdbytes::Text("report.txt"), cdbytes::HotspotEnd(0xAA)},
                      Picture(gif)));
    const std::string id = PictureId();
    std::vector<Part> parts;
    ASSERT_EQ(Item("", &parts), NOERROR);
    ExpectParts(parts, {
                           {2, 1, "", "Content-Type: multipart/mixed;\r\n\tboundary=\"=_mixed " + oid_text_ + "_=\"",
                            "This is a multipart message in MIME format.\r\n"},
                           {3, 1, Line("mixed"), "Content-Type: multipart/related;", "\r\n"},
                           {3, 1, Line("related"), "Content-Type: multipart/alternative;", "\r\n"},
                           {3, 2, Line("alternative"), kHtmlHeader, "\r\n"},
                           {1, 3, Closing("alternative"), "", ""},
                           {3, 2, Line("related"), "Content-Type: image/gif\r\n", ""},
                           {1, 3, Closing("related"), "", ""},
                           {15, 2, Line("mixed"),
                            "Content-Type: application/octet-stream; name=\"ATT1\"\r\nContent-Disposition: attachment; "
                            "filename=\"report.txt\"\r\nContent-Transfer-Encoding: binary\r\n\r\n",
                            "ATT1"},
                           {1, 3, Closing("mixed"), "", ""},
                       });
    const std::string source = dir_.File("attachment.txt");
    ASSERT_TRUE(WriteBytes(source, kAttachmentText));
    EXPECT_EQ(Check(Joined(parts), "--part '<" + id + ">' " + GifFile() + " --attachment report.txt " + source), "");

    // File mode: ".eml" embeds the attachment, ".mht" only with PLACE.
    struct FileCase {
        const char* name;
        const char* options;
        bool embedded;
    };
    for (const FileCase& c : {FileCase{"export.eml", "", true}, FileCase{"export.eml", "FileHandling=DISK", false},
                              FileCase{"export.mht", "", false}, FileCase{"export.mht", "FileHandling=PLACE", true}}) {
        SCOPED_TRACE(std::string(c.name) + " " + c.options);
        const std::string path = dir_.File(c.name);
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("MIME-Version: 1.0\n", file);
        MimeFileOutput output(file);
        EXPECT_EQ(WriteMimeMessageBody(Request(c.options, path.c_str()), &output), NOERROR);
        ASSERT_EQ(std::fclose(file), 0);
        const std::string exported = ReadBytes(path);
        EXPECT_EQ(exported.find("filename=\"report.txt\"") != std::string::npos, c.embedded);
        EXPECT_EQ(Check(exported, "--part '<" + id + ">' " + GifFile() +
                                      (c.embedded ? " --attachment report.txt " + source : std::string())),
                  "");
    }
}

TEST_F(MimeMessageTest, LevelCasesOfTheOptions) {
    StoreItem("Other", {cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("Plain alternative")});
    Store({cdbytes::Text("Just text")});
    const std::string alternativeHeader = "Content-Type: multipart/alternative;\r\n\tboundary=\"=_alternative " + oid_text_ + "_=\"";
    const std::string preamble = "This is a multipart message in MIME format.\r\n";
    struct OptionCase {
        const char* options;
        std::vector<Golden> golden;
    };
    const std::vector<OptionCase> cases = {
        // Without an alternative header of the caller's the level is closed too.
        {"MultiPart=Yes",
         {{2, 1, "", alternativeHeader, preamble},
          {3, 2, Line("alternative"), kHtmlHeader, "\r\n"},
          {1, 3, Closing("alternative"), "", ""}}},
        {"MultiPart=Yes AltMimeHeader='Content-Type: text/plain'",
         {{2, 1, "", alternativeHeader, preamble},
          {3, 2, Line("alternative"), kHtmlHeader, "\r\n"},
          {1, 3, Closing("alternative"), "", ""}}},
        {"AltMimeField=Other",
         {{2, 1, "", alternativeHeader, preamble},
          {3, 2, Line("alternative"), "Content-Type: text/plain; charset=\"us-ascii\"\r\n\r\n", "\r\n"},
          {3, 2, Line("alternative"), kHtmlHeader, "\r\n"},
          {1, 3, Closing("alternative"), "", ""}}},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.options);
        std::vector<Part> parts;
        ASSERT_EQ(Item(c.options, &parts), NOERROR);
        ExpectParts(parts, c.golden);
        if (std::string(c.options).find("AltMimeField") != std::string::npos && parts.size() == 4) {
            // The plain-text rendering may break the line between the words.
            const size_t plain = parts[1].body.find("Plain");
            EXPECT_NE(plain, std::string::npos) << parts[1].body;
            EXPECT_NE(parts[1].body.find("alternative", plain), std::string::npos) << parts[1].body;
        }
        EXPECT_EQ(Check(Joined(parts)), "");
    }
}

// SkipHTML=Yes keeps the levels; the alternative level then holds no part,
// which RFC 2046 does not allow: Python's default policy finds exactly that.
TEST_F(MimeMessageTest, SkipHtmlKeepsTheLevels) {
    const std::string gif = ReadBytes(GifFile());
    Store(WithPicture({cdbytes::Text("x")}, Picture(gif)));
    std::vector<Part> parts;
    ASSERT_EQ(Item("SkipHTML=Yes", &parts), NOERROR);
    ExpectParts(parts, {
                           {2, 1, "", "Content-Type: multipart/related;", "This is a multipart"},
                           {3, 1, Line("related"), "Content-Type: multipart/alternative;", "\r\n"},
                           {1, 3, Closing("alternative"), "", ""},
                           {3, 2, Line("related"), "Content-Type: image/gif\r\n", ""},
                           {1, 3, Closing("related"), "", ""},
                       });
    const std::string path = dir_.File("skip.eml");
    ASSERT_TRUE(WriteBytes(path, Joined(parts)));
    const std::string script =
        "import email, email.policy, sys\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
        "found = [type(d).__name__ for p in m.walk() for d in p.defects] + [type(d).__name__ for d in m.defects]\n"
        "print(','.join(found))\n";
    const std::string scriptPath = dir_.File("defects.py");
    ASSERT_TRUE(WriteBytes(scriptPath, script));
    EXPECT_EQ(RunCommand("python3 " + scriptPath + " " + path + " 2>&1"), "StartBoundaryNotFoundDefect\n");
}

// A large image travels as a $FILE of the note (flag 4), with CR LF lines.
TEST_F(MimeMessageTest, LargeImagesBecomeFileParts) {
    const std::string gif = ReadBytes(BigGifFile());
    ASSERT_GT(gif.size(), 24600u);
    Store(WithPicture({cdbytes::Text("x")}, Picture(gif)));
    const std::string id = PictureId();
    MimeItemOutput output;
    std::vector<Part> parts;
    ASSERT_EQ(Item("", &parts, &output), NOERROR);
    ASSERT_EQ(parts.size(), 6u);
    EXPECT_EQ(parts[4].flags, 7u);
    ASSERT_EQ(output.attached.size(), 1u);
    EXPECT_EQ(parts[4].body, output.attached[0]);
    EXPECT_EQ(parts[4].body.compare(0, 4, "mime"), 0);
    const std::string message = Joined(parts);
    EXPECT_TRUE(OnlyCrLf(message));
    EXPECT_EQ(Check(message, "--part '<" + id + ">' " + BigGifFile()), "");
    // No temporary file is left.
    EXPECT_EQ(RunCommand("ls -A '" + temp_ + "'"), "");

    // Without a temporary directory the part fails, and so the message.
    const std::string plain = dir_.File("plainfile");
    ASSERT_TRUE(WriteBytes(plain, "x"));
    std::snprintf(temp_directory, sizeof temp_directory, "%s/", plain.c_str());
    MimeItemOutput failing;
    EXPECT_NE(WriteMimeMessageBody(Request(""), &failing), NOERROR);
    EXPECT_TRUE(failing.attached.empty());
}

// An image stays in its part while its base64 with CR LF lines is shorter
// than 32,704 bytes: 23,895 bytes give 32,700 (419 lines of 76 characters,
// one of 16, each with CR LF), 23,898 bytes give exactly 32,704 and go to a
// $FILE.
TEST_F(MimeMessageTest, ImagesOfExactly32704Base64BytesBecomeFileParts) {
    struct Case {
        size_t bytes;
        unsigned flags;
    } cases[] = {{23895, 3}, {23898, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string picture = "GIF89a";
        for (size_t i = picture.size(); i < c.bytes; ++i) picture.push_back(static_cast<char>(i * 7 % 251));
        const std::string source = dir_.File("exact.gif");
        ASSERT_TRUE(WriteBytes(source, picture));
        Store(WithPicture({cdbytes::Text("x")}, Picture(picture)));
        const std::string id = PictureId();
        MimeItemOutput output;
        std::vector<Part> parts;
        ASSERT_EQ(Item("", &parts, &output), NOERROR);
        ASSERT_EQ(parts.size(), 6u);
        EXPECT_EQ(parts[4].flags, c.flags);
        std::string base64 = parts[4].body;
        if (c.flags & 4) {
            unsigned char* bytes = nullptr;
            DWORD length = 0;
            EXPECT_EQ(ReadAttachmentByName(note_, parts[4].body.c_str(), &bytes, &length), NOERROR);
            base64.assign(reinterpret_cast<char*>(bytes), length);
            std::free(bytes);
        }
        EXPECT_EQ(base64.size(), c.bytes == 23898 ? 32704u : 32700u);
        EXPECT_EQ(Check(Joined(parts), "--part '<" + id + ">' " + source), "");
        for (const std::string& name : output.attached) RemoveAttachmentByName(note_, name.c_str());
    }
}

// A header built from options that declares quoted-printable gets an
// encoding rendering, so "width=100" and "x=1F" come back as written.
TEST_F(MimeMessageTest, QuotedPrintableHeaderAndBodyAgree) {
    Store({cdbytes::Text("x=1F and more")});
    std::vector<Part> parts;
    ASSERT_EQ(Item("charset='iso-8859-1'", &parts), NOERROR);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_NE(parts[0].headers.find("Content-Transfer-Encoding: quoted-printable"), std::string::npos);
    EXPECT_NE(parts[0].body.find("x=3D1F"), std::string::npos) << parts[0].body;
    EXPECT_EQ(Check(Joined(parts)), "");

    // A caller's header without an encoding, render options that encode:
    // the header gains the encoding line.
    mime_message_request request = Request("");
    request.render_options = "ContentTransferEncoding='quoted-printable'";
    request.html_header = "Content-Type: text/html; charset=\"us-ascii\"";
    MimeItemOutput output;
    ASSERT_EQ(WriteMimeMessageBody(request, &output), NOERROR);
    ASSERT_EQ(output.values.size(), 1u);
    const Part part = ReadValue(output.values[0]);
    EXPECT_EQ(part.headers,
              "Content-Type: text/html; charset=\"us-ascii\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n");
    EXPECT_EQ(Check(Joined({part})), "");

    // A caller's header that declares quoted-printable, render options that
    // do not ask for it: the rendering is made to encode.
    request = Request("");
    request.html_header = "Content-Type: text/html; charset=\"us-ascii\"\nContent-Transfer-Encoding: quoted-printable";
    MimeItemOutput given;
    ASSERT_EQ(WriteMimeMessageBody(request, &given), NOERROR);
    ASSERT_EQ(given.values.size(), 1u);
    const Part encoded = ReadValue(given.values[0]);
    EXPECT_EQ(encoded.headers,
              "Content-Type: text/html; charset=\"us-ascii\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n");
    EXPECT_NE(encoded.body.find("x=3D1F"), std::string::npos) << encoded.body;
    EXPECT_EQ(Check(Joined({encoded})), "");
}

// Icons: the checkbox rules of paragraph definitions, and a collapsible
// section rendered with the gateway's options.
TEST_F(MimeMessageTest, IconsForBoxesAndSections) {
    Bytes unchecked = cdbytes::PabDefinition(2);
    unchecked[62] = 0x00;
    unchecked[63] = 0x04;
    unchecked[68] = 0x00;
    unchecked[69] = 0x20;
    Bytes checked = cdbytes::PabDefinition(3);
    checked[63] = 0x04;
    checked[68] = 0x02;
    Store({unchecked, checked, barbytes::Bar(barbytes::Border(1), "Section"), cdbytes::Text("inside")});
    mime_message_request request = Request(kGateway);
    MimeItemOutput output;
    ASSERT_EQ(WriteMimeMessageBody(request, &output), NOERROR);
    std::vector<Part> parts;
    for (const auto& value : output.values) parts.push_back(ReadValue(value));
    std::vector<std::string> ids;
    for (const Part& part : parts) {
        const size_t at = part.headers.find("Content-ID: ");
        if (at != std::string::npos) ids.push_back(part.headers.substr(at + 12, part.headers.find("\r\n", at) - at - 12));
    }
    const std::vector<std::string> expected = {"<_a_unchecked>", "<_a_checked>", "<_a_collapse>"};
    EXPECT_EQ(ids, expected);
    for (const Part& part : parts) {
        if (part.headers.find("<_a_collapse>") != std::string::npos) {
            const std::string prefix = "Content-Type: image/gif; name=\"collapse.gif\"\r\n";
            EXPECT_EQ(part.headers.compare(0, prefix.size(), prefix), 0) << part.headers;
        }
    }
    const std::string collapse = dir_.File("collapse.gif");
    const mime_icon* icon = MimeIcon(MIME_ICON_COLLAPSE);
    ASSERT_TRUE(WriteBytes(collapse, std::string(reinterpret_cast<const char*>(icon->bytes), icon->size)));
    EXPECT_EQ(Check(Joined(parts), "--part '<_a_collapse>' " + collapse), "");
    int status = 0;
    RunCommand("identify '" + collapse + "' 2>&1", &status);
    EXPECT_EQ(status, 0);
}


// An icon the rendering reported but whose record the placement rule never
// met (the records handed to the writer hold a checkbox paragraph but not
// the section the chunk renders) is still written, once, as the last part
// before the related closing.
TEST_F(MimeMessageTest, AReportedIconWithoutItsRecordIsWrittenBeforeTheClosing) {
    Store({barbytes::Bar(barbytes::Border(1), "Section"), cdbytes::Text("inside")});
    Bytes unchecked = cdbytes::PabDefinition(2);
    unchecked[62] = 0x00;
    unchecked[63] = 0x04;
    unchecked[68] = 0x00;
    unchecked[69] = 0x20;
    imgbytes::RecordList list({unchecked, cdbytes::Text("inside")});
    body_context records{};
    records.records = list.first();
    mime_message_request request = Request(kGateway);
    request.records = &records;
    MimeItemOutput output;
    ASSERT_EQ(WriteMimeMessageBody(request, &output), NOERROR);
    std::vector<Part> parts;
    for (const auto& value : output.values) parts.push_back(ReadValue(value));
    std::vector<std::string> ids;
    for (const Part& part : parts) {
        const size_t at = part.headers.find("Content-ID: ");
        if (at != std::string::npos) ids.push_back(part.headers.substr(at + 12, part.headers.find("\r\n", at) - at - 12));
    }
    const std::vector<std::string> expected = {"<_a_unchecked>", "<_a_collapse>"};
    EXPECT_EQ(ids, expected);
    ASSERT_GE(parts.size(), 2u);
    EXPECT_NE(parts[parts.size() - 2].headers.find("Content-ID: <_a_collapse>"), std::string::npos);
    EXPECT_EQ(parts.back().boundary, Closing("related"));
    const std::string message = Joined(parts);
    EXPECT_NE(message.find("cid:_a_collapse"), std::string::npos);
    EXPECT_EQ(Check(message), "");
}

struct Report {
    std::string html;
    int links[4];
    int counter5;
};

class RenderingReportTest : public MimeMessageTest {
protected:
    Report Render(const char* options, int counter5In = 0) {
        Report report{};
        report.counter5 = counter5In;
        std::vector<char> buffer(64381, 0);
        unsigned long size = 64380;
        char name[256] = {0};
        std::vector<char> text(options, options + std::strlen(options) + 1);
        chunk_->GenerateHTMLToMime(0, 1, const_cast<char*>("HTML"), text.data(), static_cast<WORD>(text.size() - 1),
                                   buffer.data(), &size, 2, name, nullptr, nullptr, nullptr, nullptr, report.links,
                                   &report.counter5);
        EXPECT_EQ(chunk_->last_error, 0);
        report.html.assign(buffer.data(), size);
        return report;
    }
};

// Every "cid:" icon the rendering writes is reported: the collapse icon in
// bit 0x1 and the tab icon in bit 0x2 of the fifth counter.
TEST_F(RenderingReportTest, TheIconsWrittenAreTheIconsReported) {
    Store({barbytes::Bar(barbytes::Border(1), "Section title"), cdbytes::Text("inside")});
    Report report = Render(kGateway);
    ASSERT_NE(report.html.find("cid:_a_collapse"), std::string::npos) << report.html;
    EXPECT_EQ(report.counter5, 0x1);

    tablebytes::PreTable tabbed;
    tabbed.viewer = 4;
    tabbed.rows = 1;
    tabbed.columns = 1;
    Store({tablebytes::PreTableRecord(tabbed), tablebytes::Begin(), tablebytes::At(0, 0), cdbytes::Text("cell"),
           tablebytes::End()});
    report = Render("OstrelTabs='Yes' Ostrel='Yes'");
    ASSERT_NE(report.html.find("cid:_a_tabletab"), std::string::npos) << report.html;
    EXPECT_EQ(report.counter5, 0x2);
    // A bit handed in stays: the report adds up over the renderings of a message.
    Store({cdbytes::Text("plain")});
    report = Render(kGateway, 0x3);
    EXPECT_EQ(report.counter5, 0x3);
}

// The rendering's own text carries bare LF line ends; item mode sends every
// line end of it as CR LF.
TEST_F(MimeMessageTest, ItemModeLineEndsAreCrLf) {
    std::vector<Bytes> records;
    for (int i = 0; i < 6; ++i) {
        records.push_back(cdbytes::Text("Paragraph " + std::to_string(i) + " with words enough to wrap the line " +
                                        std::string(60, 'w') + " and more"));
        records.push_back(cdbytes::Paragraph());
    }
    Store(records);
    std::vector<char> buffer(64381, 0);
    unsigned long size = 64380;
    char name[256] = {0};
    chunk_->GenerateHTMLToMime(0, 1, const_cast<char*>("HTML"), nullptr, 0, buffer.data(), &size, 2, name, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr);
    const std::string rendering(buffer.data(), size);
    ASSERT_FALSE(OnlyCrLf(rendering)) << "the rendering has no bare line ends to mend";
    std::vector<Part> parts;
    ASSERT_EQ(Item("", &parts), NOERROR);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_TRUE(OnlyCrLf(parts[0].headers + parts[0].body));
    EXPECT_EQ(Check(Joined(parts)), "");
}

// Attachment names are parameters: quoted with '"' and '\\' escaped where
// they are plain ASCII, else UTF-8 in RFC 2231 form, in continuations where
// they are long; Python's email reads each back (default and strict
// policy), and every header line is ASCII.
TEST_F(MimeMessageTest, AttachmentNamesAreEscapedAndEncoded) {
    // 200 characters: 27 times "résumé " and "annex-1.txt".
    std::string longName;
    for (int i = 0; i < 27; ++i) longName += "r\xC3\xA9sum\xC3\xA9 ";
    longName += "annex-1.txt";
    struct Case {
        std::string file;     // UTF-8
        std::string written;  // what the Content-Disposition holds
    } cases[] = {
        {"plain \"name\".txt", "attachment; filename=\"plain \\\"name\\\".txt\""},
        {"r\\apport \"\xC3\xA9t\xC3\xA9\".txt", "attachment;\r\n\tfilename*=utf-8''r%5Capport%20%22%C3%A9t%C3%A9%22.txt"},
        {longName, "attachment;\r\n\tfilename*0*=utf-8''r%C3%A9sum%C3%A9%20"},
        {std::string(200, 'n'), "attachment;\r\n\tfilename*0*=utf-8''nnnn"},
    };
    const std::string object = "AT\"1";
    AttachFile(object, kAttachmentText);
    const std::string source = dir_.File("attachment.txt");
    ASSERT_TRUE(WriteBytes(source, kAttachmentText));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Store({AttachmentHotspot(object, LmbcsFromUtf8(c.file)), cdbytes::Text("file"), cdbytes::HotspotEnd(0xAA)});
        std::vector<Part> parts;
        ASSERT_EQ(Item("", &parts), NOERROR);
        const Part* attachment = nullptr;
        for (const Part& part : parts)
            if (part.flags == 15) attachment = &part;
        ASSERT_NE(attachment, nullptr);
        EXPECT_NE(attachment->headers.find("name=\"AT\\\"1\""), std::string::npos) << attachment->headers;
        EXPECT_NE(attachment->headers.find("Content-Disposition: " + c.written), std::string::npos)
            << attachment->headers;
        for (unsigned char b : attachment->headers) EXPECT_LT(b, 0x80);
        const std::string name = dir_.File("name.txt");
        ASSERT_TRUE(WriteBytes(name, c.file));
        EXPECT_EQ(Check(Joined(parts), "--attachment \"$(cat '" + name + "')\" " + source), "");
    }
}

// Buffer mode leaves the note as it was: a rendering that went to the MP
// file is read back, handed over and the $FILE removed.
TEST_F(MimeMessageTest, BufferModeHandsOverALargeRenderingAndLeavesTheNote) {
    std::vector<Bytes> records;
    for (int i = 0; i < 30; ++i) records.push_back(cdbytes::Text(std::string(990, 'a' + i % 26) + " "));
    records.push_back(cdbytes::Text("THE END"));
    Store(records);
    Pieces().clear();
    std::vector<char> buffer(1000, 0);
    MimeBufferOutput output(session_, chunk_, CollectPiece, buffer.data(), 1000, 0);
    ASSERT_EQ(WriteMimeMessageBody(Request(""), &output), NOERROR);
    attachment_file file;
    EXPECT_EQ(FindFileAttachment(note_, nullptr, 0, &file), 546);
    ASSERT_EQ(Pieces().size(), 4u);  // top header, HTML header, rendering, closing
    // All of the text's 30 words and blanks, with its line ends.
    EXPECT_GT(Pieces()[2].size(), 30u * 991);
    EXPECT_NE(Pieces()[2].find("THE END"), std::string::npos);
    std::string joined = "MIME-Version: 1.0\r\n";
    for (const std::string& piece : Pieces()) joined += piece;
    EXPECT_TRUE(OnlyCrLf(joined));
    EXPECT_EQ(Check(joined), "");
}

// A tabbed table's tab icon is reported by the rendering and so attached.
TEST_F(MimeMessageTest, TabIconOfATabbedTable) {
    tablebytes::PreTable tabbed;
    tabbed.viewer = 4;
    tabbed.rows = 1;
    tabbed.columns = 1;
    Store({tablebytes::PreTableRecord(tabbed), tablebytes::Begin(), tablebytes::At(0, 0), cdbytes::Text("cell"),
           tablebytes::End()});
    std::vector<Part> parts;
    ASSERT_EQ(Item("OstrelTabs='Yes' Ostrel='Yes'", &parts), NOERROR);
    bool html = false, icon = false;
    for (const Part& part : parts) {
        html = html || part.body.find("cid:_a_tabletab") != std::string::npos;
        icon = icon || part.headers.find("Content-ID: <_a_tabletab>") != std::string::npos;
    }
    EXPECT_TRUE(html);
    EXPECT_TRUE(icon);
    EXPECT_EQ(Check(Joined(parts)), "");
}

// Stores the small GIF as the image resource name of db.
STATUS StoreGifResource(const char* name, DBHANDLE db) {
    const Bytes gif = graphicbytes::SmallGif();
    imgbytes::Header header;
    header.type = 1;
    header.width = 5;
    header.height = 3;
    header.size = static_cast<uint32_t>(gif.size());
    header.segments = 1;
    imgbytes::RecordList group(imgbytes::NativeGroup(gif, header));
    return GenerateImageResourceFromCDRecords(name, group.first(), db, 1);
}

// The image header without data that stands before a resource reference.
Bytes ReferenceImageHeader() {
    imgbytes::Header empty;
    empty.type = 1;
    return imgbytes::CanonicalHeader(empty);
}

// An image resource reference: one part per name, the Content-ID the
// rendering's cid: names; a ".png" name is left out.
TEST_F(MimeMessageTest, ImageResourceParts) {
    const Bytes gif = graphicbytes::SmallGif();
    ASSERT_EQ(StoreGifResource("logo.gif", db_), NOERROR);
    ASSERT_EQ(StoreGifResource("pic.png", db_), NOERROR);
    // A reference's picture: GRAPHIC, an image header without data, the reference.
    const Bytes noData = ReferenceImageHeader();
    Store({cdbytes::Text("a"), imgbytes::CanonicalGraphic({}), noData, graphicbytes::ResourceReference(0, "logo.gif"),
           cdbytes::Text("b"), imgbytes::CanonicalGraphic({}), noData, graphicbytes::ResourceReference(0, "logo.gif"),
           cdbytes::Text("c")});
    std::vector<Part> parts;
    ASSERT_EQ(Item("", &parts), NOERROR);
    int resources = 0;
    for (const Part& part : parts) {
        if (part.headers.find("Content-ID: <logo.gif>") != std::string::npos) {
            ++resources;
            const std::string prefix = "Content-Type: image/gif; name=\"logo.gif\"\r\nContent-ID";
            EXPECT_EQ(part.headers.compare(0, prefix.size(), prefix), 0) << part.headers;
        }
        EXPECT_EQ(part.headers.find("pic.png"), std::string::npos);
    }
    EXPECT_EQ(resources, 1);
    const std::string gifPath = dir_.File("logo.gif");
    ASSERT_TRUE(WriteBytes(gifPath, std::string(gif.begin(), gif.end())));
    const std::string message = Joined(parts);
    EXPECT_NE(message.find("cid:logo.gif"), std::string::npos) << message.substr(0, 3000);
    EXPECT_EQ(Check(message, "--part '<logo.gif>' " + gifPath), "");

    // A computed name: the formula's result on the note.
    Store({cdbytes::Text("c"), imgbytes::CanonicalGraphic({}), noData,
           graphicbytes::ResourceReference(1, "\"lo\" + \"go.gif\""), cdbytes::Text("d")});
    ASSERT_EQ(Item("", &parts), NOERROR);
    resources = 0;
    for (const Part& part : parts) resources += part.headers.find("Content-ID: <logo.gif>") != std::string::npos;
    EXPECT_EQ(resources, 1);
    EXPECT_EQ(Check(Joined(parts), "--part '<logo.gif>' " + gifPath), "");

    // A resource of the address book (designation word 3585).
    DBHANDLE names = NULLHANDLE;
    ASSERT_EQ(NSFDbCreate("names.nsf", 0, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("names.nsf", &names), NOERROR);
    ASSERT_EQ(StoreGifResource("book.gif", names), NOERROR);
    NSFDbClose(names);
    Store({cdbytes::Text("c"), imgbytes::CanonicalGraphic({}), noData,
           graphicbytes::ResourceReference(0, "book.gif", 3585, 0), cdbytes::Text("d")});
    ASSERT_EQ(Item("", &parts), NOERROR);
    EXPECT_EQ(Check(Joined(parts), "--part '<book.gif>' " + gifPath), "");

    // PNG, BMP and SVG resources are left out: the rendering's cid: then
    // names no part, which the checker reports.
    Store({cdbytes::Text("c"), imgbytes::CanonicalGraphic({}), noData, graphicbytes::ResourceReference(0, "pic.png"),
           cdbytes::Text("d")});
    ASSERT_EQ(Item("", &parts), NOERROR);
    for (const Part& part : parts) EXPECT_EQ(part.headers.find("image/"), std::string::npos) << part.headers;
    EXPECT_EQ(Check(Joined(parts)), "FAIL: cid:pic.png names 0 parts\n");
}

// Resource names that a URL or a header cannot hold as they are: the
// rendering's cid: and the part's Content-ID still name each other.
TEST_F(MimeMessageTest, ResourceNamesNeedingEscapesKeepTheirCidsResolved) {
    const Bytes noData = ReferenceImageHeader();
    for (const char* name : {"my logo.gif", "a<b>c.gif", "two\r\nlines.gif", "q\"uote%.gif", "tab\there.gif"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(StoreGifResource(name, db_), NOERROR);
        Store({cdbytes::Text("a"), imgbytes::CanonicalGraphic({}), noData, graphicbytes::ResourceReference(0, name),
               cdbytes::Text("b")});
        std::vector<Part> parts;
        ASSERT_EQ(Item("", &parts), NOERROR);
        int images = 0;
        for (const Part& part : parts) images += part.headers.find("image/gif") != std::string::npos;
        EXPECT_EQ(images, 1);
        EXPECT_EQ(Check(Joined(parts)), "");
    }
}

// An MP file that could not be attached is a part naming nothing: the
// message fails, the file does not stay on disk and its name is not given
// out as the message's (the note may hold an older file of that name).
TEST_F(MimeMessageTest, AnMpFileThatWasNotAttachedFailsTheMessage) {
    std::vector<Bytes> records;
    for (int i = 0; i < 20; ++i) records.push_back(cdbytes::Text(std::string(990, 'a' + i % 26) + " "));
    Store(records);
    for (mime_write_mode mode : {MIME_WRITE_ITEM, MIME_WRITE_BUFFER}) {
        SCOPED_TRACE(mode);
        PlatformTestFailObjectWrite(1);
        MimeItemOutput item;
        std::vector<char> buffer(1000, 0);
        MimeBufferOutput pieces(session_, chunk_, CollectPiece, buffer.data(), 1000, 0);
        MimeMessageOutput* output = mode == MIME_WRITE_ITEM ? static_cast<MimeMessageOutput*>(&item) : &pieces;
        EXPECT_NE(WriteMimeMessageBody(Request(""), output), NOERROR);
        PlatformTestResetFailures();
        EXPECT_TRUE(item.attached.empty());
        attachment_file file;
        EXPECT_EQ(FindFileAttachment(note_, nullptr, 0, &file), 546);
        EXPECT_EQ(RunCommand("ls -A '" + temp_ + "'"), "");
    }
}

// Doc links of each kind: one link icon part for each the rendering
// reported, in the flag order, at the first link record.
TEST_F(MimeMessageTest, LinkIconsOfEachKind) {
    const std::array<uint32_t, 2> replica = {0x11111111, 0x22222222};
    const std::array<uint32_t, 4> view = {1, 2, 3, 4};
    const std::array<uint32_t, 4> note = {5, 6, 7, 8};
    Store({cdbytes::Text("links "), linkbytes::DocLinkInline(linkbytes::NoteLink(replica), linkbytes::Texts("db", "", "")),
           linkbytes::DocLinkInline(linkbytes::NoteLink(replica, view), linkbytes::Texts("view", "", "")),
           linkbytes::DocLinkInline(linkbytes::NoteLink(replica, view, note), linkbytes::Texts("doc", "", "")),
           cdbytes::Text(" end")});
    std::vector<Part> parts;
    ASSERT_EQ(Item(kGateway, &parts), NOERROR);
    std::vector<std::string> names;
    for (const Part& part : parts) {
        const size_t at = part.headers.find("image/gif; name=\"");
        if (at != std::string::npos) names.push_back(part.headers.substr(at + 17, part.headers.find('"', at + 17) - at - 17));
    }
    const std::vector<std::string> expected = {"dblink.gif", "viewlink.gif", "doclink.gif"};
    EXPECT_EQ(names, expected);
    const std::string message = Joined(parts);
    EXPECT_NE(message.find("cid:_a_doclink"), std::string::npos);
    EXPECT_EQ(Check(message), "");
}

// The gateway's road at the body level: its HTML header and options over a
// memo with non-ASCII text, a GIF, a JPEG past 32,704 base64 characters, a
// doc link, a collapsible section and an attachment.
TEST_F(MimeMessageTest, TheGatewaysMemo) {
    const std::string jpegPath = Drawn("big.jpg", "-size 200x200 xc:gray +noise Random -quality 95");
    const std::string jpeg = ReadBytes(jpegPath);
    int status = 0;
    ASSERT_GT(jpeg.size(), 24600u);
    AttachFile("ATT9", kAttachmentText);
    std::vector<Bytes> records = {cdbytes::Text(LmbcsFromUtf8("Gr\xC3\xBC\xC3\x9F Gott, caf\xC3\xA9 x=1F"))};
    records = WithPicture(records, Picture(ReadBytes(GifFile())));
    records.push_back(cdbytes::Text("between"));
    records = WithPicture(records, Picture(jpeg, 2));
    records.push_back(linkbytes::DocLinkInline(linkbytes::NoteLink({0x11111111, 0x22222222}, {1, 2, 3, 4}, {5, 6, 7, 8}),
                                               linkbytes::Texts("doc", "", "")));
    records.push_back(barbytes::Bar(barbytes::Border(1), "Section"));
    records.push_back(cdbytes::Text("inside"));
    records.push_back(AttachmentHotspot("ATT9", "memo.txt"));
    records.push_back(cdbytes::Text("memo.txt"));
    records.push_back(cdbytes::HotspotEnd(0xAA));
    Store(records);
    mime_message_request request = Request(kGateway);
    request.html_header = "Content-Type: text/html; charset=\"iso-8859-1\"";
    MimeItemOutput output;
    ASSERT_EQ(WriteMimeMessageBody(request, &output), NOERROR);
    std::vector<Part> parts;
    for (const auto& value : output.values) parts.push_back(ReadValue(value));
    const std::string jpegId = PictureId(1, 2);
    bool jpegAsFile = false;
    for (const Part& part : parts)
        if (part.headers.find("<" + jpegId + ">") != std::string::npos) jpegAsFile = part.flags == 7;
    EXPECT_TRUE(jpegAsFile);
    EXPECT_EQ(output.attached.size(), 1u);
    const std::string source = dir_.File("attachment.txt");
    ASSERT_TRUE(WriteBytes(source, kAttachmentText));
    const std::string message = Joined(parts);
    EXPECT_TRUE(OnlyCrLf(message));
    EXPECT_EQ(Check(message, "--part '<" + PictureId(0) + ">' " + GifFile() + " --part '<" + jpegId + ">' " + jpegPath +
                                 " --attachment memo.txt " + source),
              "");
    RunCommand("identify '" + jpegPath + "' '" + GifFile() + "' 2>&1", &status);
    EXPECT_EQ(status, 0);
}

// A bitmap picture (bitmap header with a stored position) is sent as
// image/bmp under the Content-ID the rendering gives it; a bitmap that
// cannot be expanded fails the message.
TEST_F(MimeMessageTest, BitmapParts) {
    Store({cdbytes::Text("text")});
    const Bytes table = imgbytes::NativePatternTable({0x11, 0, 0, 0x22, 0, 0});
    const Bytes codes = {0xC3, 0xAA, 0x40, 0x02, 0x01, 0x02, 'h', 'i'};
    for (bool sound : {true, false}) {
        SCOPED_TRACE(sound);
        const Bytes segment = sound ? imgbytes::NativeBitmapSegment(codes, static_cast<uint16_t>(codes.size()))
                                    : imgbytes::NativeBitmapSegment({0x05, 1, 2}, 3);
        imgbytes::RecordList list({imgbytes::NativeBitmapHeader(), segment, table, cdbytes::Text("t")});
        record_position_info position{0x1234, 1};
        list.first()->side_data = &position;
        body_context records{};
        records.records = list.first();
        mime_message_request request = Request("");
        request.records = &records;
        MimeItemOutput output;
        const STATUS status = WriteMimeMessageBody(request, &output);
        std::vector<Part> parts;
        for (const auto& value : output.values) parts.push_back(ReadValue(value));
        std::string expected;
        if (sound) {
            const std::string path = dir_.File("expected.bmp");
            std::vector<BYTE> work(4096, 0);
            list.first()->side_data = nullptr;
            ASSERT_EQ(GenerateGraphicFileFromCDRecords2(work.data(), 4096, path.c_str(), list.first()), NOERROR);
            expected = path;
        }
        list.first()->side_data = nullptr;
        if (!sound) {
            EXPECT_EQ(status, 257);
            continue;
        }
        ASSERT_EQ(status, NOERROR);
        const std::string id = ImageContentIdText(1, 1, 0x1234, oid_.Note.Innards[1], oid_.Note.Innards[0]);
        bool found = false;
        for (const Part& part : parts)
            found = found || part.headers.find("Content-Type: image/bmp\r\nContent-ID: <" + id + ">") == 0;
        EXPECT_TRUE(found);
        EXPECT_EQ(ReadBytes(expected).compare(0, 2, "BM"), 0);
        EXPECT_EQ(Check(Joined(parts), "--part '<" + id + ">' " + expected), "");
        EXPECT_EQ(RunCommand("ls -A '" + temp_ + "'"), "");
    }
}

// A note that holds an earlier message's MP file of the same name: this
// rendering's file is the one read, under a name of its own in item mode,
// handed over in buffer mode; the earlier file stays as it was.
TEST_F(MimeMessageTest, AnEarlierMpFileOfTheSameNameIsNotTakenForThisOne) {
    AttachFile("MP2_0.html", "OLD HTML\r\n");
    std::vector<Bytes> records;
    for (int i = 0; i < 20; ++i) records.push_back(cdbytes::Text(std::string(990, 'a' + i % 26) + " "));
    records.push_back(cdbytes::Text("THE END"));
    Store(records);

    MimeItemOutput output;
    std::vector<Part> parts;
    ASSERT_EQ(Item("", &parts, &output), NOERROR);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].flags, 6u);
    EXPECT_EQ(parts[0].body.compare(0, 4, "mime"), 0) << parts[0].body;
    EXPECT_EQ(output.attached, std::vector<std::string>{parts[0].body});
    const std::string message = Joined(parts);
    EXPECT_NE(message.find("THE END"), std::string::npos);
    EXPECT_EQ(message.find("OLD HTML"), std::string::npos);
    unsigned char* bytes = nullptr;
    DWORD length = 0;
    ASSERT_EQ(ReadAttachmentByName(note_, "MP2_0.html", &bytes, &length), NOERROR);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), length), "OLD HTML\r\n");
    std::free(bytes);
    ASSERT_EQ(RemoveAttachmentByName(note_, parts[0].body.c_str()), NOERROR);

    Pieces().clear();
    std::vector<char> buffer(1000, 0);
    MimeBufferOutput pieces(session_, chunk_, CollectPiece, buffer.data(), 1000, 0);
    ASSERT_EQ(WriteMimeMessageBody(Request(""), &pieces), NOERROR);
    ASSERT_EQ(Pieces().size(), 4u);
    EXPECT_NE(Pieces()[2].find("THE END"), std::string::npos);
    ASSERT_EQ(ReadAttachmentByName(note_, "MP2_0.html", &bytes, &length), NOERROR);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), length), "OLD HTML\r\n");
    std::free(bytes);

    // This rendering's attach fails: the earlier file is not taken for it.
    PlatformTestFailObjectWrite(1);
    MimeItemOutput failing;
    EXPECT_NE(WriteMimeMessageBody(Request(""), &failing), NOERROR);
    PlatformTestResetFailures();
    EXPECT_TRUE(failing.attached.empty());
    EXPECT_EQ(RunCommand("ls -A '" + temp_ + "'"), "");
}

// Under the gateway's header, which names no transfer encoding, a long URL
// and a 3,000-character word come out whole in every mode: no line end is
// put inside them; as a line may not pass 998 bytes, the word makes the
// part quoted-printable. The URL alone and short text stay unencoded, the
// text wrapping at its blanks.
TEST_F(MimeMessageTest, LongWordsStayWholeAndLinesWithinTheLimit) {
    std::string url = "http://www.example.com/";
    for (int i = 0; i < 12; ++i) url += "section" + std::to_string(i) + "/";
    url += "page.html?first=1&second=2";
    std::string word;
    while (word.size() < 3000) word += "abcdefghijklmnopqrstuvwxy";
    word.resize(3000);
    // What the HTML part holds of each.
    std::string escapedUrl = url;
    escapedUrl.replace(escapedUrl.find('&'), 1, "&amp;");
    const std::string urlFile = dir_.File("url.txt"), wordFile = dir_.File("word.txt");
    ASSERT_TRUE(WriteBytes(urlFile, escapedUrl));
    ASSERT_TRUE(WriteBytes(wordFile, word));
    const std::string hasUrl = " --html-contains " + urlFile, hasWord = " --html-contains " + wordFile;
    const char kHeader[] = "Content-Type: text/html; charset=\"iso-8859-1\"";
    const char kEncoded[] = "Content-Transfer-Encoding: quoted-printable";
    std::string prose;
    for (int i = 0; i < 60; ++i) prose += "short words wrap ";
    // Words of 900 characters, a blank apart, over two output passes of
    // 8 KB: a pass's end falls inside a word, which the next pass goes on.
    std::string longWords, holdsWords;
    for (int i = 0; i < 20; ++i) {
        std::string longWord = "w" + std::to_string(i) + "-";
        while (longWord.size() < 900) longWord += static_cast<char>('a' + (longWord.size() * 7 + i) % 26);
        const std::string file = dir_.File("word" + std::to_string(i) + ".txt");
        ASSERT_TRUE(WriteBytes(file, longWord));
        longWords += (i ? " " : "") + longWord;
        holdsWords += " --html-contains " + file;
    }

    // Words whose first letter is bold, 70 bytes of markup apart: a line
    // end at a tag's edge would show as a blank inside each.
    std::vector<Bytes> styled;
    std::string styledText;
    for (int i = 0; i < 400; ++i) {
        styled.push_back(cdbytes::Text("S", 0x0A000101));
        styled.push_back(cdbytes::Text("entence" + std::to_string(i) + (i % 3 ? " " : ".")));
        styledText += "Sentence" + std::to_string(i) + (i % 3 ? " " : ".");
    }
    const std::string styledFile = dir_.File("styled.txt");
    ASSERT_TRUE(WriteBytes(styledFile, styledText.substr(0, styledText.size() - 1)));

    struct Case {
        const char* name;
        std::string text;
        bool encoded;
        std::string holds;  // checker options: what the HTML part holds whole
        std::vector<Bytes> records = {};  // in place of text
    } cases[] = {
        {"url", "See " + url + " for it.", false, hasUrl},
        {"word", "Then " + word + " ends.", true, hasWord},
        {"both", prose + url + " " + word + " " + prose, true, hasUrl + hasWord},
        {"prose", prose, false, ""},
        {"words across passes", longWords, false, holdsWords},
        {"words in two styles", "", false, " --html-reads " + styledFile, styled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store(c.records.empty() ? std::vector<Bytes>{cdbytes::Text(c.text)} : c.records);
        const std::string arguments = "--longest-line 998" + c.holds;

        mime_message_request request = Request(kGateway);
        request.html_header = kHeader;
        MimeItemOutput output;
        ASSERT_EQ(WriteMimeMessageBody(request, &output), NOERROR);
        std::vector<Part> parts;
        for (const auto& value : output.values) parts.push_back(ReadValue(value));
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].headers.find(kEncoded) != std::string::npos, c.encoded) << parts[0].headers;
        EXPECT_EQ(Check(Joined(parts), arguments), "");

        const std::string path = dir_.File("long.eml");
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fputs("MIME-Version: 1.0\n", file), 1);
        MimeFileOutput fileOutput(file);
        request = Request(kGateway, path.c_str());
        request.html_header = kHeader;
        EXPECT_EQ(WriteMimeMessageBody(request, &fileOutput), NOERROR);
        ASSERT_EQ(std::fclose(file), 0);
        const std::string exported = ReadBytes(path);
        EXPECT_EQ(exported.find(kEncoded) != std::string::npos, c.encoded);
        EXPECT_EQ(Check(exported, arguments), "");
        if (c.holds.empty()) {
            // Wrapped at blanks: many lines, none past the wrapping length
            // by more than a word.
            const std::string body = exported.substr(exported.find("\n\n", exported.find(kHeader)) + 2);
            size_t lines = 0, longest = 0, start = 0;
            for (size_t at; (at = body.find('\n', start)) != std::string::npos; start = at + 1, ++lines)
                longest = std::max(longest, at - start);
            EXPECT_GT(lines, 10u);
            EXPECT_LE(longest, 100u);
        }

        Pieces().clear();
        std::vector<char> buffer(1000, 'x');
        const char head[] = "MIME-Version: 1.0\r\n";
        std::memcpy(buffer.data(), head, sizeof head - 1);
        MimeBufferOutput bufferOutput(session_, chunk_, CollectPiece, buffer.data(), 1000, sizeof head - 1);
        request = Request(kGateway);
        request.html_header = kHeader;
        EXPECT_EQ(WriteMimeMessageBody(request, &bufferOutput), NOERROR);
        std::string joined;
        for (const std::string& piece : Pieces()) joined += piece;
        EXPECT_EQ(joined.find(kEncoded) != std::string::npos, c.encoded);
        EXPECT_EQ(Check(joined, arguments), "");
    }
}

}  // namespace
