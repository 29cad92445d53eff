// The MIME writer's entry points: item mode's items beside the message
// (MIME_Version, $MessageID, $NoteHasNativeMIME, $MsgTrackFlags,
// $MIMETrack), the target rules, the default names, the refusal of a body
// that did not load whole, ForceSave, buffer mode's bounded copies and its
// default sink, and the files the replaced parts named. Messages are read
// back by tests/support/mime_check.py.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "core/attachment_reader.h"
#include "mime/mime_part_items.h"
#include "mime/mime_writer.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/messages.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/image_bytes.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/memo_pictures.h"
#include "tests/support/message_capture.h"
#include "tests/support/mime_writer_fixture.h"

namespace {

using cdbytes::Bytes;

class MimeWriterTest : public MimeWriterFixture {
protected:
    // The OID text as the test reads it from the note: file high and low,
    // note high and low, upper case.
    std::string OidText() {
        ORIGINATORID oid = {};
        NSFNoteGetInfo(note_, _NOTE_OID, &oid);
        char text[40];
        std::snprintf(text, sizeof text, "%.8lX%.8lX%.8lX%.8lX", static_cast<unsigned long>(oid.File.Innards[1]),
                      static_cast<unsigned long>(oid.File.Innards[0]), static_cast<unsigned long>(oid.Note.Innards[1]),
                      static_cast<unsigned long>(oid.Note.Innards[0]));
        return text;
    }
    // The value of the first item of the name (type word first) and its flags.
    std::string Value(const char* name, WORD* flags = nullptr) {
        ItemsByName items = ByName(note_);
        if (items[name].empty()) return "";
        std::string hex = items[name][0];
        const size_t blank = hex.find(' ', 6);
        if (flags) *flags = static_cast<WORD>(std::stoi(hex.substr(6, blank - 6)));
        std::string bytes;
        for (size_t i = blank + 1; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return bytes;
    }
    std::string Generate(WORD part, DWORD capacity, DWORD* length, std::vector<char>* buffer,
                         const std::string& options = "") {
        buffer->assign(capacity + 64, '\x7F');  // guard bytes past the capacity
        *length = capacity;
        std::string copy = options;
        char flavour[] = "HTML";
        item_->GenerateMIMEForRTItem(part, nullptr, nullptr, flavour, &copy[0], 0, &copy[0], 0, buffer->data(),
                                     length, nullptr, nullptr);
        for (size_t i = capacity; i < buffer->size(); ++i)
            if ((*buffer)[i] != '\x7F') {
                ADD_FAILURE() << "byte " << i << " past the capacity " << capacity << " written";
                break;
            }
        return std::string(buffer->data(), *length);
    }
    void WriteNotesIni(const std::string& text) {
        FILE* f = std::fopen(dir_.File("notes.ini").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
};

// A text-only body converted in item mode: the message in one part item,
// read back strictly, and the items that go with it.
TEST_F(MimeWriterTest, TextBodyConvertsWithItsCompanionItems) {
    AppendBody("Body", TextBody("Hello there"));
    Connect();
    ASSERT_EQ(Convert("", "Overwrite='Yes' ProcName='router'"), 0);
    EXPECT_EQ(item_->last_status, 0);
    EXPECT_EQ(item_->internal->item_mode, 2);

    EXPECT_EQ(ItemCount("Body"), 1u);
    WORD flags = 0;
    std::string part = Value("Body", &flags);
    EXPECT_EQ(flags, MIME_PART_ITEM_FLAGS);
    mime_part_view view;
    ASSERT_EQ(ReadMimePartValue(part.data(), static_cast<DWORD>(part.size()), &view), NOERROR);
    EXPECT_EQ(view.record.dwFlags, MIME_PART_HAS_HEADERS);
    EXPECT_EQ(view.record.cPartType, MIME_PART_BODY);

    // MIME_Version: type 1282, the 14-byte descriptor written from its
    // layout, then the native text, header name, delimiter and body.
    Bytes descriptor;
    cdbytes::PutWord(descriptor, 1282);
    cdbytes::PutWord(descriptor, 14);
    cdbytes::PutDword(descriptor, 0x0A);
    cdbytes::PutWord(descriptor, 3);
    cdbytes::PutWord(descriptor, 12);
    cdbytes::PutWord(descriptor, 2);
    cdbytes::PutWord(descriptor, 5);
    const std::string expected =
        std::string(descriptor.begin(), descriptor.end()) + "1.0MIME-Version: 1.0\r\n";
    EXPECT_EQ(Value("MIME_Version", &flags), expected);
    EXPECT_EQ(flags & ITEM_SUMMARY, ITEM_SUMMARY);
    EXPECT_EQ(ItemCount("MIME_Version"), 1u);

    const std::string oid = OidText();
    EXPECT_EQ(ItemText("$MessageID"),
              "<OF" + oid.substr(0, 8) + "." + oid.substr(8, 8) + "-ON" + oid.substr(16, 8) + "." + oid.substr(24, 8) +
                  "@LocalDomain>");
    EXPECT_EQ(ItemText("$NoteHasNativeMIME"), "1");
    EXPECT_EQ(ItemText("$MsgTrackFlags"), "0");
    EXPECT_EQ(ItemText("$MIMETrack").rfind(std::string("Itemized by ") + version_string_long, 0), 0u);

    const std::string message = dir_.File("message.eml");
    Reassemble("Body", message);
    int status = -1;
    std::string said = Check(message, "--parts 1", &status);
    EXPECT_EQ(status, 0) << said;
}

// $MIMETrack by the options and the user the settings give.
TEST_F(MimeWriterTest, MimeTrackTexts) {
    struct Case {
        const char* ini;
        const char* options;
        std::string track;
    } cases[] = {
        {"", "Overwrite='Yes' MimeTrack='Given text'", "Given text"},
        {"", "Overwrite='Yes' ProcName='router'", std::string("Itemized by ") + version_string_long},
        {"ServerName=CN=Hub/O=Acme\n", "Overwrite='Yes' ProcName='router'",
         std::string("Itemized by ") + version_string_long + " in 'router' on Hub/Acme"},
        {"ServerName=CN=Hub/O=Acme\n", "Overwrite='Yes'",
         std::string("Itemized by ") + version_string_long + " on Hub/Acme"},
    };
    AppendBody("Body", TextBody("Hello"));
    for (const Case& c : cases) {
        WriteNotesIni(c.ini);
        Connect();
        ASSERT_EQ(Convert("Mime", c.options), 0) << c.options;
        EXPECT_EQ(ItemText("$MIMETrack"), c.track) << c.options;
    }
}

// A second conversion onto an existing target without Overwrite=Yes: 260
// with 20014, the first parts kept, MIME_Version and $MessageID replaced
// all the same.
TEST_F(MimeWriterTest, ExistingTargetWithoutOverwrite) {
    AppendBody("Body", TextBody("Hello"));
    Connect();
    ASSERT_EQ(Convert("Mime", "MimeTrack='first'"), 0);
    const ItemsByName first = ByName(note_);
    ASSERT_EQ(NSFItemSetText(note_, "MIME_Version", "old", 3), NOERROR);
    ASSERT_EQ(NSFItemSetText(note_, "$MessageID", "old", 3), NOERROR);

    EXPECT_EQ(Convert("Mime", "MimeTrack='second'"), STATUS_TARGET_EXISTS);
    EXPECT_EQ(item_->last_status, STATUS_TARGET_EXISTS);
    EXPECT_EQ(item_->extended_error, MIME_EXTENDED_ERROR);
    ItemsByName after = ByName(note_);
    EXPECT_EQ(after["Mime"], first.at("Mime"));
    EXPECT_EQ(after["$MIMETrack"], first.at("$MIMETrack"));
    EXPECT_EQ(after["MIME_Version"], first.at("MIME_Version"));
    EXPECT_EQ(after["$MessageID"], first.at("$MessageID"));
    EXPECT_EQ(ItemCount("Body"), 1u);  // the rich text stays
}

// Default names: an item named $Body converts onto itself; a file export
// without a target writes export.mht in the working directory.
TEST_F(MimeWriterTest, DefaultTargets) {
    AppendBody("$Body", TextBody("Hello"));
    Connect("$Body");
    ASSERT_EQ(Convert(nullptr, "Overwrite='Yes'"), 0);
    WORD type = 0;
    ASSERT_EQ(NSFItemInfo(note_, "$Body", 5, nullptr, &type, nullptr, nullptr), NOERROR);
    EXPECT_EQ(type, TYPE_MIME_PART);

    AppendBody("Body", TextBody("Hello"));
    Connect();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    const STATUS status = Export("", "");
    EXPECT_EQ(chdir(cwd), 0);
    EXPECT_EQ(status, 0);
    int checked = -1;
    std::string said = Check(dir_.File("export.mht"), "", &checked);
    EXPECT_EQ(checked, 0) << said;
}

// A file that cannot be opened: the message, extended error 546, nothing
// else.
TEST_F(MimeWriterTest, FileThatCannotBeOpened) {
    AppendBody("Body", TextBody("Hello"));
    Connect();
    MessageCapture capture;
    capture.Start();
    const std::string path = dir_.File("no/such/dir/out.eml");
    EXPECT_EQ(Export(path, ""), 0);
    EXPECT_EQ(item_->extended_error, MIME_EXTENDED_ERROR_FILE);
    ASSERT_EQ(CapturedMessages().size(), 1u);
    EXPECT_EQ(CapturedMessages()[0], "DOVRA: Export to MIME filename '" + path + "' invalid");
}

// A body whose load stopped early is refused in every mode, with the load's
// status: a record running past its value (the load's status), and lost
// bytes after a zero header (the list's partial mark, 1029).
TEST_F(MimeWriterTest, BodyThatDidNotLoadWholeIsRefused) {
    for (const DamagedBody& c : DamagedBodies()) {
        SCOPED_TRACE(c.what);
        NSFItemDelete(note_, "Body", 4);
        AppendBody("Body", c.records);
        Connect();
        item_->last_status = 0;
        const ItemsByName before = ByName(note_);
        EXPECT_EQ(Convert("", "Overwrite='Yes'"), c.status);
        EXPECT_EQ(item_->extended_error, MIME_EXTENDED_ERROR);
        EXPECT_EQ(ByName(note_), before);

        item_->last_status = 0;
        const std::string path = dir_.File("partial.eml");
        EXPECT_EQ(Export(path, ""), c.status);
        EXPECT_EQ(std::fopen(path.c_str(), "r"), nullptr) << "no file made";

        item_->last_status = 0;
        DWORD length = 0;
        std::vector<char> buffer;
        Generate(0, 4096, &length, &buffer);
        EXPECT_EQ(item_->last_status, c.status);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(buffer[0], '\0');
        EXPECT_EQ(ByName(note_), before);
    }
}

// ForceSave=YES with a save that fails: the note in memory holds its rich
// text again, item by item as before the call, the database keeps its copy,
// the platform's text goes to the message handler and "Error: " with it to
// the log.
TEST_F(MimeWriterTest, ForceSaveThatFails) {
    AppendBody("Body", TextBody("Hello"));
    const std::string id = Save();
    Connect();
    NOTEHANDLE stored = NULLHANDLE;
    WORD type = 0;

    // A save that works stores the message.
    EXPECT_EQ(Convert("Mime", "ForceSave='YES'"), 0);
    ASSERT_EQ(NSFNoteOpen(db_, static_cast<NOTEID>(std::stoul(id)), 0, &stored), NOERROR);
    EXPECT_TRUE(NSFItemIsPresent(stored, "Mime", 4));
    NSFNoteClose(stored);

    MessageCapture capture;
    capture.Start();
    const ItemsByName before = ByName(note_);
    PlatformTestFailNoteUpdate(1);
    EXPECT_EQ(Convert("", "Overwrite='Yes' ForceSave='yes'"), ERR_DB_UPDATE_FAILED);
    EXPECT_EQ(item_->extended_error, MIME_EXTENDED_ERROR);
    ASSERT_EQ(NSFItemInfo(note_, "Body", 4, nullptr, &type, nullptr, nullptr), NOERROR);
    EXPECT_EQ(type, TYPE_COMPOSITE);
    EXPECT_EQ(ByName(note_), before);

    ASSERT_EQ(NSFNoteOpen(db_, static_cast<NOTEID>(std::stoul(id)), 0, &stored), NOERROR);
    ASSERT_EQ(NSFItemInfo(stored, "Body", 4, nullptr, &type, nullptr, nullptr), NOERROR);
    EXPECT_EQ(type, TYPE_COMPOSITE);
    NSFNoteClose(stored);

    char text[1024] = "";
    OSLoadString(NULLHANDLE, ERR_DB_UPDATE_FAILED, text, sizeof text);
    ASSERT_FALSE(CapturedMessages().empty());
    EXPECT_EQ(CapturedMessages().back(), text);
    bool logged = false;
    for (const std::string& line : LogLines())
        logged = logged || line.find(std::string("Error: ") + text) != std::string::npos;
    EXPECT_TRUE(logged);
}

// AttachedFile= attaches the file under its base name before the body;
// UseAttachedFile= stops that.
TEST_F(MimeWriterTest, AttachedFile) {
    AppendBody("Body", TextBody("Hello"));
    Connect();
    const std::string path = WriteFile("report.txt", Content(5000));
    ASSERT_EQ(Convert("One", "AttachedFile='" + path + "' UseAttachedFile='1'"), 0);
    EXPECT_EQ(ItemCount("$FILE"), 0u);
    ASSERT_EQ(Convert("Two", "AttachedFile='" + path + "'"), 0);
    EXPECT_EQ(ItemCount("$FILE"), 1u);
    unsigned char* bytes = nullptr;
    DWORD length = 0;
    ASSERT_EQ(ReadAttachmentByName(note_, "report.txt", &bytes, &length), NOERROR);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), length), Content(5000));
    std::free(bytes);
}

// The files that the replaced parts held their bodies in (flag 4) go once
// the new message is in; the note's own attachments (flag 8 parts) stay.
TEST_F(MimeWriterTest, FilesOfReplacedPartsGo) {
    AppendBody("Body", TextBody("Hello"));
    Attach(note_, "mime1_OLD.gif", "R0lGODlh", ATTACH_ENCODING_COMPRESS);
    Attach(note_, "keep.bin", Content(100));
    const std::string image = "Content-Type: image/gif\r\n\r\n";
    const std::string attachment = "Content-Type: application/octet-stream\r\n\r\n";
    MimePartBuilder builder;
    ASSERT_EQ(builder.Open(), NOERROR);
    mime_part_areas a = {nullptr, 0, image.data(), static_cast<DWORD>(image.size()), "mime1_OLD.gif", 13};
    ASSERT_EQ(builder.Append(note_, "Mime", 7, MIME_PART_BODY, a), NOERROR);
    mime_part_areas b = {nullptr, 0, attachment.data(), static_cast<DWORD>(attachment.size()), "keep.bin", 8};
    ASSERT_EQ(builder.Append(note_, "Mime", 15, MIME_PART_BODY, b), NOERROR);
    Connect();

    // A conversion that fails leaves both, and the note as it was.
    struct Case {
        const char* what;
        void (*arm)();
        const char* options;
    } cases[] = {
        {"the part's append", [] { PlatformTestFailItemAppend(3); }, "Overwrite='Yes'"},  // after MIME_Version, $MessageID
        {"the forced save", [] { PlatformTestFailNoteUpdate(1); }, "Overwrite='Yes' ForceSave='Yes'"},
    };
    attachment_file found;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ItemsByName before = ByName(note_);
        PlatformTestResetFailures();
        c.arm();
        EXPECT_NE(Convert("Mime", c.options), 0);
        EXPECT_EQ(PlatformTestFailuresFired(), 1);
        PlatformTestResetFailures();
        EXPECT_EQ(FindFileAttachment(note_, "mime1_OLD.gif", 13, &found), NOERROR);
        EXPECT_EQ(FindFileAttachment(note_, "keep.bin", 8, &found), NOERROR);
        EXPECT_EQ(ByName(note_), before);
    }

    // A forced save stores the note without the replaced file.
    ASSERT_EQ(Convert("Mime", "Overwrite='Yes' ForceSave='Yes'"), 0);
    EXPECT_EQ(FindFileAttachment(note_, "mime1_OLD.gif", 13, &found), ERR_ITEM_NOT_FOUND);
    EXPECT_EQ(FindFileAttachment(note_, "keep.bin", 8, &found), NOERROR);
    NOTEID id = 0;
    NSFNoteGetInfo(note_, _NOTE_ID, &id);
    NOTEHANDLE stored = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(db_, id, 0, &stored), NOERROR);
    EXPECT_EQ(FindFileAttachment(stored, "mime1_OLD.gif", 13, &found), ERR_ITEM_NOT_FOUND);
    EXPECT_EQ(FindFileAttachment(stored, "keep.bin", 8, &found), NOERROR);
    NSFNoteClose(stored);
}

// A header given by the caller names no transfer encoding while the render
// options ask for quoted-printable: the part's headers get the line, so the
// encoded body is read as such.
TEST_F(MimeWriterTest, GivenHeaderGetsTheRenderingsEncoding) {
    AppendBody("Body", TextBody("x=1F width=100"));
    Connect();
    char header[] = "Content-Type: text/html; charset=\"iso-8859-1\"";
    char flavour[] = "HTML";
    char options[] = "Overwrite='Yes'";
    char render[] = "ContentTransferEncoding='quoted-printable'";
    ASSERT_EQ(item_->ConvertToMIME(nullptr, header, nullptr, flavour, options, 0, render, 0, nullptr), 0);
    const std::string message = dir_.File("qp.eml");
    Reassemble("Body", message);
    EXPECT_NE(ReadFile(message).find("Content-Transfer-Encoding: quoted-printable"), std::string::npos);
    int status = -1;
    std::string said = Check(message, "", &status);
    EXPECT_EQ(status, 0) << said;
}

// Buffer mode, part 0: the whole message with its top header, read
// strictly; the parts 1 to N joined equal it; the copy stays within the
// caller's capacity and holds whole parts only.
TEST_F(MimeWriterTest, BufferModeCopiesWithinTheCapacity) {
    AppendBody("Body", TextBody("Hello buffer"));
    Connect();
    DWORD length = 0;
    std::vector<char> buffer;
    const std::string whole = Generate(0, 65536, &length, &buffer);
    ASSERT_EQ(item_->last_status, 0);
    ASSERT_GT(whole.size(), 0u);
    EXPECT_EQ(buffer[length], '\0');
    const std::string path = WriteFile("part0.eml", whole);
    int status = -1;
    std::string said = Check(path, "", &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(whole.find("\n"), whole.find("\r\n") + 1) << "lines end in CR LF";

    // Each hand-over of the part-0 run is one node, numbered from 1.
    WORD count = 0;
    for (cached_stuff* node = session_->internal->cached; node; node = node->next) ++count;
    std::string joined;
    std::vector<std::string> parts;
    for (WORD n = 1; n <= count; ++n) {
        const std::string part = Generate(n, 65536, &length, &buffer);
        parts.push_back(part);
        joined += part;
    }
    EXPECT_EQ(joined, whole);
    ASSERT_GE(parts.size(), 2u);

    struct Case {
        DWORD capacity;
        bool whole;
    } cases[] = {{1000, whole.size() < 1000}, {static_cast<DWORD>(whole.size() + 1), true},
                 {static_cast<DWORD>(whole.size()), false}, {static_cast<DWORD>(whole.size() - 1), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("capacity " + std::to_string(c.capacity));
        item_->last_status = 0;
        const std::string copy = Generate(0, c.capacity, &length, &buffer);
        EXPECT_LT(length, c.capacity);
        EXPECT_EQ(buffer[length], '\0');
        if (c.whole) {
            EXPECT_EQ(copy, whole);
            EXPECT_EQ(item_->last_status, 0);
            continue;
        }
        EXPECT_EQ(item_->last_status, STATUS_OUT_OF_MEMORY);
        EXPECT_EQ(item_->extended_error, MIME_EXTENDED_ERROR);
        // Whole parts from the first, up to the first that does not fit.
        std::string prefix;
        for (const std::string& part : parts) {
            if (prefix.size() + part.size() > c.capacity - 1) break;
            prefix += part;
        }
        EXPECT_EQ(copy, prefix);
    }

    // Part N: copied whole when it fits with its NUL, else nothing and 263.
    Generate(0, 65536, &length, &buffer);
    for (WORD n = 1; n <= count; ++n) {
        const std::string& part = parts[n - 1];
        SCOPED_TRACE("part " + std::to_string(n));
        item_->last_status = 0;
        EXPECT_EQ(Generate(n, static_cast<DWORD>(part.size() + 1), &length, &buffer), part);
        EXPECT_EQ(Generate(n, static_cast<DWORD>(part.size()), &length, &buffer), "");
        EXPECT_EQ(item_->last_status, STATUS_OUT_OF_MEMORY);
        EXPECT_EQ(buffer[0], '\0');
    }
}

// The default sink: one node per hand-over, a node grown rather than a
// piece cut, and a part of more than 1 MiB copied whole when the caller's
// capacity allows.
TEST_F(MimeWriterTest, DefaultSinkGrowsItsNode) {
    AppendBody("Body", TextBody("Hello"));
    Connect();
    session_->CleanUpCachedStuff();
    std::string piece(60000, 'a');
    std::string big;
    session_->property_text[0] = '\0';
    for (int i = 0; i < 20; ++i) {
        piece[0] = static_cast<char>('A' + i);
        EXPECT_EQ(ActOnGenerateMIMEForRTItem(item_->default_chunk, &piece[0], static_cast<WORD>(piece.size())), 0);
        big += piece;
    }
    std::snprintf(session_->property_text, sizeof session_->property_text, "event restart");
    char second[] = "second";
    EXPECT_EQ(ActOnGenerateMIMEForRTItem(item_->default_chunk, second, 6), 0);
    session_->property_text[0] = '\0';
    cached_stuff* node = session_->internal->cached;
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->used, big.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(node->data), node->used), big);
    ASSERT_NE(node->next, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(node->next->data), node->next->used), "second");
    EXPECT_EQ(ActOnGenerateMIMEForRTItem(nullptr, second, 6), 0);

}

// A part of more than 1 MiB (a rendering of a large body, read back from its
// MP file and handed over in pieces) is copied whole when the caller's
// capacity allows.
TEST_F(MimeWriterTest, PartOfMoreThanOneMebibyte) {
    Bytes body = cdbytes::Records({cdbytes::PabDefinition(1)});
    for (int i = 0; i < 700; ++i) {
        cdbytes::AppendRecord(body, cdbytes::Paragraph());
        cdbytes::AppendRecord(body, cdbytes::PabReference(1));
        cdbytes::AppendRecord(body, cdbytes::Text(std::string(1600, static_cast<char>('a' + i % 26))));
        if (body.size() > 40000) {
            AppendBody("Body", body);
            body.clear();
        }
    }
    cdbytes::AppendRecord(body, cdbytes::Paragraph());
    cdbytes::AppendRecord(body, cdbytes::PabReference(1));
    cdbytes::AppendRecord(body, cdbytes::Text("The last words"));
    AppendBody("Body", body);
    Connect();
    const DWORD capacity = 2 * 1024 * 1024;
    DWORD length = 0;
    std::vector<char> buffer;
    Generate(0, capacity, &length, &buffer);
    WORD count = 0;
    size_t largest = 0;
    WORD largestPart = 0;
    for (cached_stuff* node = session_->internal->cached; node; node = node->next) {
        ++count;
        if (node->used > largest) {
            largest = node->used;
            largestPart = count;
        }
    }
    ASSERT_GT(largest, 1024u * 1024u);
    const std::string part = Generate(largestPart, capacity, &length, &buffer);
    EXPECT_EQ(part.size(), largest);
    EXPECT_NE(part.find("The last words"), std::string::npos);
    EXPECT_EQ(ItemCount("$FILE"), 0u) << "buffer mode leaves the note as it was";
}

// Without a buffer or a length buffer mode does nothing.
TEST_F(MimeWriterTest, BufferModeNeedsBufferAndLength) {
    AppendBody("Body", TextBody("Hello"));
    Connect();
    char buffer[16] = "untouched";
    DWORD length = sizeof buffer;
    char flavour[] = "HTML";
    EXPECT_EQ(item_->GenerateMIMEForRTItem(0, nullptr, nullptr, flavour, nullptr, 0, nullptr, 0, nullptr, &length,
                                           nullptr, nullptr),
              0);
    EXPECT_EQ(item_->GenerateMIMEForRTItem(0, nullptr, nullptr, flavour, nullptr, 0, nullptr, 0, buffer, nullptr,
                                           nullptr, nullptr),
              0);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(length, sizeof buffer);
}

// The gateway's arguments (its HTML header, its option string as options
// and as render options) on a memo with non-ASCII text, a GIF, a JPEG past
// 32,704 base64 characters and an attachment: the message reads back
// strictly, every image part is the picture's bytes and reads as an image,
// the attachment is the file, and no temporary file is left. Converted
// twice onto one target, the second message's files replace the first's;
// exported with UseMailFields=Yes afterwards, the part items are copied.
TEST_F(MimeWriterTest, GatewayArgumentsOnAMemo) {
    const std::string gif = dir_.File("picture.gif");
    const std::string jpeg = dir_.File("big.jpg");
    std::string gifBytes, jpegBytes;
    ASSERT_NO_FATAL_FAILURE(memopictures::Make(gif, jpeg, &gifBytes, &jpegBytes));
    const std::string attachment = Content(4000, 5);
    Attach(note_, "notes.txt", attachment);

    Bytes body = memopictures::Body("Caf\xc3\xa9 cr\xc3\xa8me \xe2\x82\xac" "5", gifBytes, jpegBytes);
    cdbytes::AppendRecord(body, cdbytes::Paragraph());
    const std::string names("notes.txt\0notes.txt\0", 20);
    cdbytes::AppendRecord(body, cdbytes::HotspotBegin(0xFFA9, 4, 0, Bytes(names.begin(), names.end())));
    cdbytes::AppendRecord(body, cdbytes::Text("notes.txt"));
    cdbytes::AppendRecord(body, cdbytes::HotspotEnd(0xAA));
    AppendBody("Body", body);
    Connect();

    std::string options = "Ostrel='Yes' charset='iso-8859-1' Overwrite='Yes' ForceSave='No'  ProcName='router' ";
    std::string header = "Content-Type: text/html; charset=\"iso-8859-1\"";
    char flavour[] = "HTML";
    auto convert = [&](const char* target) {
        std::string o = options, h = header;
        return item_->ConvertToMIME(const_cast<char*>(target), &h[0], nullptr, flavour, &o[0], 0, &o[0], 0, nullptr);
    };
    // Each image part decodes to one of the pictures, and ImageMagick reads it.
    const std::string script = WriteFile("images.py",
        "import email, email.policy, subprocess, sys\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
        "want = [open(p, 'rb').read() for p in sys.argv[2:]]\n"
        "got = [p.get_content() for p in m.walk() if p.get_content_maintype() == 'image']\n"
        "for i, g in enumerate(got):\n"
        "    open(sys.argv[1] + '.%d' % i, 'wb').write(g)\n"
        "    subprocess.run(['identify', sys.argv[1] + '.%d' % i], check=True, capture_output=True)\n"
        "print(sorted(want) == sorted(got), len(got))\n");
    auto checkMessage = [&](const std::string& message) {
        int checked = -1;
        std::string said = Check(message, "--attachment notes.txt '" + WriteFile("notes.txt", attachment) + "'",
                                 &checked);
        EXPECT_EQ(checked, 0) << said;
        said = RunCommand("python3 '" + script + "' '" + message + "' '" + gif + "' '" + jpeg + "' 2>&1", &checked);
        EXPECT_EQ(checked, 0) << said;
        EXPECT_EQ(said, "True 2\n");
    };

    ASSERT_EQ(convert("Mime"), 0);
    const size_t files = ItemCount("$FILE");
    EXPECT_EQ(files, 2u) << "the attachment and the JPEG's file";
    ASSERT_EQ(convert("Mime"), 0);
    EXPECT_EQ(ItemCount("$FILE"), files) << "the first message's JPEG file replaced";
    const std::string first = dir_.File("mime.eml");
    Reassemble("Mime", first);
    checkMessage(first);

    ASSERT_EQ(convert("Body"), 0);
    EXPECT_EQ(TempFiles(), "");
    const std::string message = dir_.File("body.eml");
    Reassemble("Body", message);
    checkMessage(message);

    // The converted note exported with its mail fields: the part items.
    const std::string exported = dir_.File("export.eml");
    ASSERT_EQ(Export(exported, "UseMailFields='Yes'"), 0);
    int checked = -1;
    std::string said = Check(exported, "", &checked);
    EXPECT_EQ(checked, 0) << said;
    EXPECT_NE(ReadFile(exported).find("notes.txt"), std::string::npos);
}

// File mode embeds the note's attachments by the target's kind: an ".eml"
// unless FileHandling= says DISK, anything else only when it says PLACE.
TEST_F(MimeWriterTest, FileHandlingByTheTargetsKind) {
    const std::string attachment = Content(3000, 9);
    Attach(note_, "notes.txt", attachment);
    Bytes body = TextBody("See the file");
    const std::string names("notes.txt\0notes.txt\0", 20);
    cdbytes::AppendRecord(body, cdbytes::HotspotBegin(0xFFA9, 4, 0, Bytes(names.begin(), names.end())));
    cdbytes::AppendRecord(body, cdbytes::Text("notes.txt"));
    cdbytes::AppendRecord(body, cdbytes::HotspotEnd(0xAA));
    AppendBody("Body", body);
    Connect();
    const std::string bytes = WriteFile("notes.txt", attachment);
    struct Case {
        const char* file;
        const char* options;
        bool embedded;
    } cases[] = {
        {"a.eml", "", true},
        {"b.eml", "FileHandling='DISK'", false},
        {"c.mht", "", false},
        {"d.mht", "FileHandling='PLACE'", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir_.File(c.file);
        ASSERT_EQ(Export(path, c.options), 0);
        int status = -1;
        std::string said = Check(path, c.embedded ? "--attachment notes.txt '" + bytes + "'" : "", &status);
        EXPECT_EQ(status, 0) << said;
        EXPECT_EQ(ReadFile(path).find("filename=\"notes.txt\"") != std::string::npos, c.embedded);
    }
}

}  // namespace
