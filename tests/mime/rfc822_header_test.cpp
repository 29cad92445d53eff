// The RFC 822 header block in file and buffer mode (the same text from
// both), its sources (Exp options, mail items, fixed texts), values in
// UTF-8 with line breaks folded, the address-book lookup of hierarchical
// From names, the field reader and the bounds of buffer mode. Messages made
// from the blocks go through the strict email checker.
#include "mime/rfc822_header.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "mime/smtp_date.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/names.h"
#include "platform/settings.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/guarded_bytes.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/note_fixture.h"
#include "tests/support/rfc822_bytes.h"
#include "tests/support/run_command.h"
#include "tests/support/zone_scope.h"
#include "tests/support/time_fields.h"

namespace {

using Lines = std::vector<std::string>;

// Block() and the expected lines below rest on this instant: it gives the 01/05/2026 in
// Generated() and the Date: a message gets when its note holds no usable date.
const long long kClock = 1767605103;  // 2026-01-05 09:25:03 UTC
// Stands where a value is empty, or where From has no source at all. A missing To, Cc or Bcc item
// gives no line instead, so the cases below tell the two apart.
const char kNotRetrieved[] = "<Not successfully retrieved>";



// Cuts a block into header fields without their final line feed, keeping a folded value in one
// entry with its inner line feeds. "Subject: a\n\tb\nTo: c\n" gives two entries, "Subject: a\n\tb"
// and "To: c". The tests can so compare whole fields and still see where each was folded.
Lines Split(const std::string& text) {
    Lines lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        // A folded value goes on in a line that opens with a blank or tab.
        if (!lines.empty() && (text[start] == '\t' || text[start] == ' '))
            lines.back() += "\n" + text.substr(start, end - start);
        else
            lines.push_back(text.substr(start, end - start));
    }
    // Text after the last line feed never reaches lines, so without this check an unfinished last
    // line would go unnoticed.
    EXPECT_EQ(start, text.size()) << "the block ends in a line feed";
    return lines;
}

// The lines that open with "name: ".
Lines Named(const Lines& lines, const std::string& name) {
    // The match is case-sensitive and starts at the first character, so "Importance" does not pick
    // up "X-MSMail-Priority". The order of the block is kept, which matters for headers that
    // repeat, such as Received. An empty result means the block has no such line.
    Lines found;
    for (const std::string& line : lines)
        if (line.compare(0, name.size() + 2, name + ": ") == 0) found.push_back(line);
    return found;
}

// Holds the note under test and turns it into a block by way of Block(), which compares both
// output modes on every call. Text(), List() and Time() put items on the note first; Split() and
// Named() then take the block apart, and ExpectChecked() hands it to the external checker.
class HeaderBlockTest : public NoteFixture {
protected:
    // The base comes first, since it provides the note, database and directory that the members
    // below work on. The clock is fixed before any block is written, because both the
    // placeholder's date and the fallback Date: are taken from it.
    void SetUp() override {
        NoteFixture::SetUp();
        PlatformTestSetClock(kClock, 0);
        // Four different words make a swapped order visible in Subject(): the file part comes
        // before the note part, and Innards[1] before Innards[0] in each. The leading zeros of
        // 00ABCDEF and 0F1E2D3C show that each word is padded to eight digits.
        oid_.File.Innards[1] = 0x00ABCDEF;
        oid_.File.Innards[0] = 0x12345678;
        oid_.Note.Innards[1] = 0x9ABCDEF0;
        oid_.Note.Innards[0] = 0x0F1E2D3C;
    }
    // Undoes SetUp() in reverse order, so the real clock is back before the base takes its own
    // parts down.
    void TearDown() override {
        PlatformTestClearClock();
        NoteFixture::TearDown();
    }

    // Reads in binary and appends by count, so NUL bytes and line ends arrive as they are on disk.
    // A file that cannot be opened gives an empty string, which then fails the caller's
    // comparison.
    std::string Read(const std::string& path) {
        std::string text;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return text;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
        return text;
    }

    void Write(const std::string& path, const std::string& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        // ASSERT_ macros return from the function they stand in and so need one that returns void.
        // Here that ends only Write(); the caller goes on, and its checks then fail on the missing
        // file.
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // The block in file mode; buffer mode into a buffer of exactly its
    // length and the NUL (guarded past it) gives the same bytes.
    std::string Block(const std::string& options) {
        // The same path serves every call, and opening it with "w" empties it, so a block does not
        // carry over text from the one before.
        const std::string path = dir_.File("header.txt");
        FILE* f = std::fopen(path.c_str(), "w");
        EXPECT_NE(f, nullptr);
        if (!f) return std::string();
        // The members are the file, the buffer, the buffer's size and the offset at which writing
        // starts. A file with a null buffer selects file mode; the reverse, further down, selects
        // buffer mode.
        rfc822_header_output file = {f, nullptr, 0, 0};
        EXPECT_EQ(WriteRFC822HeaderBlock(note_, "Body", &oid_, options.c_str(), &file), NOERROR) << options;
        // Closing flushes what stdio still holds; reading the path before this could give a
        // shortened block.
        std::fclose(f);
        const std::string text = Read(path);
        // One byte more than the text leaves room for the NUL. Filling with 0xEE rather than zero
        // means that the '\0' checked at the end can only have been written by the call.
        GuardedBytes guarded(std::vector<uint8_t>(text.size() + 1, 0xEE));
        char* bytes = reinterpret_cast<char*>(guarded.data());
        rfc822_header_output buffer = {nullptr, bytes, static_cast<DWORD>(text.size() + 1), 0};
        EXPECT_EQ(WriteRFC822HeaderBlock(note_, "Body", &oid_, options.c_str(), &buffer), NOERROR) << options;
        // The offset counts the text without its NUL, so a further write can start on the NUL and
        // continue the string.
        EXPECT_EQ(buffer.offset, text.size()) << options;
        // The length is capped at the text's size, so a wrong offset shows up as a failed
        // comparison and not as a read past the guarded bytes.
        EXPECT_EQ(std::string(bytes, std::min<size_t>(buffer.offset, text.size())), text) << options;
        EXPECT_EQ(bytes[text.size()], '\0');
        return text;
    }

    // The block as a message of its own (an empty line and an empty body)
    // through the strict checker; its output ("ok" and a line per header,
    // or the faults).
    std::string Check(const std::string& block, const std::string& arguments, int* status) {
        // The block already ends in a line feed, so the one added here forms the empty line that
        // closes the headers. Error output is merged into the returned text, which lets
        // ExpectChecked() print the checker's complaint next to the block.
        const std::string path = dir_.File("message.eml");
        Write(path, block + "\n");
        return RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/support/mime_check.py check " + path + " " + arguments +
                              " 2>&1",
                          status);
    }

    // A file holding bytes, named for the checker's arguments.
    std::string File(const std::string& bytes) {
        // The counter gives each value its own file, so one command can name several without the
        // later overwriting the earlier. Passing values in files also keeps their quotes, angle
        // brackets and blanks away from the command line.
        const std::string path = dir_.File("value" + std::to_string(files_++));
        Write(path, bytes);
        return path;
    }

    // Asks for both signs of success, "ok" as the first line and exit status 0. Only the start of
    // the output is compared because a line per header follows it. The arguments add expectations
    // of a single test to the checker's general rules.
    void ExpectChecked(const std::string& block, const std::string& arguments) {
        int status = 0;
        std::string out = Check(block, arguments, &status);
        EXPECT_EQ(out.compare(0, 3, "ok\n"), 0) << out << "\n" << block;
        EXPECT_EQ(status, 0);
    }

    // Appends, so two calls with one name leave two items side by side, as the $MIMETrack and
    // Received cases need. The length is taken from the string, which makes an empty value a
    // present item of length zero and not a missing one. Text that is not ASCII must be converted
    // with LmbcsFromUtf8() first.
    void Text(const char* name, const std::string& value) {
        ASSERT_EQ(NSFItemAppend(note_, ITEM_SUMMARY, name, static_cast<WORD>(std::strlen(name)), TYPE_TEXT,
                                value.data(), static_cast<DWORD>(value.size())),
                  NOERROR);
    }
    // A new text list item (count, lengths, texts), beside any of the name.
    void List(const char* name, const Lines& entries) {
        // The count and lengths are two bytes each, low byte first, and all lengths precede the
        // texts. {"one", "two"} becomes 2 0, 3 0, 3 0, "onetwo", 12 bytes in all. Only the low
        // byte of the count is set, so a list may have at most 255 entries. Reserving the length
        // table first keeps its positions fixed while the texts are appended.
        std::string value(2 + 2 * entries.size(), '\0');
        value[0] = static_cast<char>(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            value[2 + 2 * i] = static_cast<char>(entries[i].size() & 0xFF);
            value[3 + 2 * i] = static_cast<char>(entries[i].size() >> 8);
            value += entries[i];
        }
        ASSERT_EQ(NSFItemAppend(note_, ITEM_SUMMARY, name, static_cast<WORD>(std::strlen(name)), TYPE_TEXT_LIST,
                                value.data(), static_cast<DWORD>(value.size())),
                  NOERROR);
    }
    void Time(const char* name, const TIMEDATE& time) { ASSERT_EQ(NSFItemSetTime(note_, name, &time), NOERROR); }

    // What From and To hold when neither options nor mail items supply them. The date is a literal
    // that has to follow kClock if that ever changes.
    std::string Generated() const {
        return std::string("<Generated by ") + version_string_long + ", 01/05/2026 (mm/dd/yyyy)>";
    }
    // The placeholder's line as written: folded at its last blank that
    // keeps the first line within 78 characters.
    std::string GeneratedLine(const std::string& prefix) const {
        std::string line = prefix + Generated();
        // A blank at position 78 still leaves 78 characters before it, which is why the search
        // starts there. The fold must lie beyond the prefix, or the blank right after "From:"
        // could be taken. The line feed goes in front of the blank, so that blank opens the next
        // line and marks it as a continuation. The fold is computed because the length of
        // version_string_long decides where it falls.
        const size_t fold = line.rfind(' ', 78);
        if (line.size() > 78 && fold != std::string::npos && fold > prefix.size()) line.insert(fold, "\n");
        return line;
    }
    // "Body" is the item name that Block() passes in, and the digits are the four words set in
    // SetUp(), in lower case.
    std::string Subject() const { return "Subject: Export of Body from 00abcdef123456789abcdef00f1e2d3c"; }

    ORIGINATORID oid_ = {};
    // googletest makes a new fixture object for each test, so the numbering of File() starts again
    // at 0 every time.
    int files_ = 0;
};

// These three lines appear when nothing replaces them. MimeTrack, ExpUnsent and ExpMimeOLE take
// the place of one each, and an empty value for the option removes the line.
const char kMimeTrack[] = "X-MIMETrack: Produced By Tarvo Software ExportToMime";
const char kUnsent[] = "X-Unsent: 1";
const char kMimeOle[] = "X-MimeOLE: Produced By Dovra Rich Text LSX - ExportToMime method";

// Compares whole blocks, so the order of the lines is checked here as well as their text. Received
// comes first even without a DeliveredDate, with nothing after its "; ".
TEST_F(HeaderBlockTest, WithoutOptionsTheFixedLinesAndTheDeliveredDate) {
    ZoneScope zone("UTC");
    std::string block = Block("");
    Lines fixed = {GeneratedLine("From: "), GeneratedLine("To: "), "MIME-Version: 1.0", Subject(), "X-Priority: 3",
                   kMimeTrack, kUnsent, kMimeOle};
    Lines expected = fixed;
    expected.insert(expected.begin(), "Received: (from Dovra API); ");
    EXPECT_EQ(Split(block), expected);
    ExpectChecked(block, "--absent Date --absent Cc --absent Bcc --absent Delivery-date");

    // The zone argument counts hours west of UTC, so 5 is written as -0500. Day 5 is padded with a
    // blank to two places, hence the two blanks in "Mon,  5 Jan".
    Time("DeliveredDate", TimeDateAt(2026, 1, 5, 9, 5, 3, 5, 0));
    block = Block("");
    expected = fixed;
    expected.insert(expected.begin(), "Received: (from Dovra API); Mon,  5 Jan 2026 09:05:03 -0500");
    EXPECT_EQ(Split(block), expected);
    ExpectChecked(block, "--absent Date");
    // Mail items are not read without UseMailFields=Yes.
    Text("Subject", "not this");
    // Both items would change the block if they were read, so equality with the earlier lines
    // shows that UseMailFields=No acts like leaving the option out.
    Text("INetFrom", "ann@acme.example");
    EXPECT_EQ(Split(Block("UseMailFields=No")), expected);
    // A delivery date that is no time is written as its text.
    ASSERT_EQ(NSFItemDelete(note_, "DeliveredDate", 13), NOERROR);
    // The time item had to be deleted first, because Text() appends and would leave the old value
    // in front of this one.
    Text("DeliveredDate", "yesterday");
    EXPECT_EQ(Named(Split(Block("")), "Received"), Lines{"Received: (from Dovra API); yesterday"});
}

// The Subject item is there to lose: ExpSubject wins over it even with UseMailFields=Yes.
TEST_F(HeaderBlockTest, ExpOptionsGiveTheLinesAndAnEmptyValueDropsOne) {
    ZoneScope zone("UTC");
    Text("Subject", "an item not read");
    // Values with blanks stand in single quotes, the others go bare. ExpImportance=High sets only
    // X-MSMail-Priority; X-Priority stays at its default 3.
    const std::string all =
        "UseMailFields=Yes ExpFrom='Ann Lee <ann@acme.example>' ExpTo=bob@acme.example ExpCopyTo=cy@acme.example "
        "ExpBlindCopyTo=dee@acme.example ExpMimeVer='MIME-Version: 1.0' ExpSubject='Quarterly report' "
        "ExpDate='Mon, 5 Jan 2026 09:05:03 -0500' ExpDeliveredDate='Mon, 5 Jan 2026 10:00:00 -0500' "
        "ExpImportance=High MimeTrack='X-MIMETrack: Itemized by a test' ExpUnsent='X-Unsent: 0' "
        "ExpMimeOLE='X-MimeOLE: a test'";
    struct Case {
        std::string options;
        // The whole block in order, or, for options that start with UseMailFields=, just the
        // headers to look up.
        Lines lines;
    } cases[] = {
        {all,
         {"From: Ann Lee <ann@acme.example>", "To: bob@acme.example", "Cc: cy@acme.example",
          "Bcc: dee@acme.example", "MIME-Version: 1.0", "Subject: Quarterly report",
          "Date: Mon, 5 Jan 2026 09:05:03 -0500", "Delivery-date: Mon, 5 Jan 2026 10:00:00 -0500",
          "X-MSMail-Priority: High", "X-Priority: 3", "X-MIMETrack: Itemized by a test", "X-Unsent: 0",
          "X-MimeOLE: a test"}},
        {"ExpSubject=",
         {"Received: (from Dovra API); ", GeneratedLine("From: "), GeneratedLine("To: "), "MIME-Version: 1.0",
          "X-Priority: 3", kMimeTrack, kUnsent, kMimeOle}},
        {"ExpFrom= ExpTo= ExpCopyTo= ExpBlindCopyTo= ExpMimeVer= ExpSubject= ExpDate= ExpDeliveredDate= "
         "ExpImportance= MimeTrack= ExpUnsent= ExpMimeOLE=",
         {"Received: (from Dovra API); ", "X-Priority: 3"}},
        {"UseMailFields=Yes ExpDate=", {"Date: <Not successfully retrieved>"}},
    };
    // An empty option drops its line when mail fields are not in use; with every option empty,
    // only Received and X-Priority are left. ExpDate= together with UseMailFields=Yes behaves
    // differently and leaves the placeholder in the Date: line.
    for (const Case& c : cases) {
        Lines lines = Split(Block(c.options));
        if (c.options.compare(0, 14, "UseMailFields=") == 0) {
            // Each expected line must be the only one of its name, so a header written twice fails
            // too.
            for (const std::string& line : c.lines) {
                const std::string name = line.substr(0, line.find(':'));
                EXPECT_EQ(Named(lines, name), Lines{line}) << c.options;
            }
        } else {
            EXPECT_EQ(lines, c.lines) << c.options;
        }
        ExpectChecked(Block(c.options), "");
    }
    // 1767621903 is 14:05:03 UTC on 5 January 2026, the same instant as the 09:05:03 -0500 given
    // in ExpDate. New York is at -0500 in January, so both the time and the offset are compared.
    std::string block = Block(all);
    ExpectChecked(block, "--expect-header Subject " + File("Quarterly report") + " --expect-header From " +
                             File("Ann Lee <ann@acme.example>") + " --expect-date Date 1767621903 America/New_York");
}

// Items set on a note, and the lines of each header they give (none: no line).
struct MailCase {
    // Shown when a comparison fails, to tell which row of the table it was.
    const char* what;
    // Pairs in a vector and not a map, so a name can occur twice and the items are appended in the
    // order written.
    std::vector<std::pair<std::string, std::string>> texts;
    std::vector<std::pair<std::string, Lines>> lists;
    std::vector<std::pair<std::string, TIMEDATE>> times;
    // Headers not named here are not compared, so each row lists just what its items affect.
    std::vector<std::pair<std::string, Lines>> expected;  // header name and its lines
};

TEST_F(HeaderBlockTest, MailFieldsEachPresentAndMissing) {
    ZoneScope zone("UTC");
    const TIMEDATE posted = TimeDateAt(2026, 1, 5, 9, 5, 3, 5, 0);
    // The zone packs minutes in the hundreds and hours below them, with negative values east of
    // UTC: -3005 is 30 minutes and 5 hours, written as +0530.
    const TIMEDATE modified = TimeDateAt(2026, 2, 6, 10, 6, 4, -3005, 0);
    // The date given when neither PostedDate nor OriginalModTime holds a time. A PostedDate stored
    // as text is passed over in the same way.
    const std::string clock = "Mon,  5 Jan 2026 09:25:03 +0000";
    // A value that is present but empty gives this text, as in the rows for SendTo, Subject,
    // MIME_Version and Precedence. A missing From gives it too.
    const std::string notRetrieved = kNotRetrieved;
    // The INet items win over the plain ones, but an empty one, or an INetSendTo of the single
    // character ".", gives way to the plain item. PostedDate wins over OriginalModTime. Address
    // lists are joined with commas, while Received and Precedence lists go on in folded lines.
    // Importance "1" sets three headers unless X_MSMail_Priority or X_Priority supplies its own;
    // "2" leaves only the default X-Priority: 3.
    const MailCase cases[] = {
        {"nothing", {}, {}, {},
         {{"Received", {}}, {"From", {"From: " + notRetrieved}}, {"To", {}}, {"Cc", {}}, {"Bcc", {}},
          {"MIME-Version", {"MIME-Version: 1.0"}}, {"Subject", {Subject()}}, {"Date", {"Date: " + clock}},
          {"Delivery-date", {}}, {"X-MSMail-Priority", {}}, {"X-Priority", {"X-Priority: 3"}}, {"Importance", {}},
          {"X-MIMETrack", {kMimeTrack}}, {"X-Unsent", {kUnsent}}, {"X-MimeOLE", {kMimeOle}}, {"Precedence", {}}}},
        {"received items",
         {{"Received", "from a.example by b.example; Mon, 5 Jan 2026 09:05:03 -0500"}},
         {{"Received", {"from c.example", "by d.example"}}}, {},
         {{"Received",
           {"Received: from a.example by b.example; Mon, 5 Jan 2026 09:05:03 -0500",
            "Received: from c.example\n\tby d.example"}}}},
        {"delivered date without received", {}, {}, {{"DeliveredDate", posted}},
         {{"Received", {"Received: (from Dovra API); Mon,  5 Jan 2026 09:05:03 -0500"}},
          {"Delivery-date", {"Delivery-date: Mon,  5 Jan 2026 09:05:03 -0500"}}}},
        {"internet from", {{"INetFrom", "ann@acme.example"}, {"From", "Ann"}}, {}, {},
         {{"From", {"From: ann@acme.example"}}}},
        {"empty internet from", {{"INetFrom", ""}, {"From", "Ann Lee <ann@acme.example>"}}, {}, {},
         {{"From", {"From: Ann Lee <ann@acme.example>"}}}},
        {"internet send to", {{"INetSendTo", "bob@acme.example"}, {"SendTo", "Bob"}}, {}, {},
         {{"To", {"To: bob@acme.example"}}}},
        {"short internet send to", {{"INetSendTo", "."}, {"SendTo", "Bob <bob@acme.example>"}}, {}, {},
         {{"To", {"To: Bob <bob@acme.example>"}}}},
        {"empty send to", {{"SendTo", ""}}, {}, {}, {{"To", {"To: " + notRetrieved}}}},
        {"send to list", {}, {{"SendTo", {"a@acme.example", "b@acme.example"}}}, {},
         {{"To", {"To: a@acme.example,b@acme.example"}}}},
        {"copies", {{"INetCopyTo", "cy@acme.example"}, {"CopyTo", "Cy"}, {"BlindCopyTo", "dee@acme.example"}}, {},
         {}, {{"Cc", {"Cc: cy@acme.example"}}, {"Bcc", {"Bcc: dee@acme.example"}}}},
        {"empty internet copies", {{"INetCopyTo", ""}, {"CopyTo", "cy@acme.example"}, {"INetBlindCopyTo", ""}},
         {}, {}, {{"Cc", {"Cc: cy@acme.example"}}, {"Bcc", {}}}},
        {"mime version text", {{"MIME_Version", "1.0"}}, {}, {}, {{"MIME-Version", {"MIME-Version: 1.0"}}}},
        {"empty mime version", {{"MIME_Version", ""}}, {}, {}, {{"MIME-Version", {"MIME-Version: " + notRetrieved}}}},
        {"subject", {{"Subject", "Quarterly report"}}, {}, {}, {{"Subject", {"Subject: Quarterly report"}}}},
        {"empty subject", {{"Subject", ""}}, {}, {}, {{"Subject", {"Subject: " + notRetrieved}}}},
        {"posted date", {}, {}, {{"PostedDate", posted}, {"OriginalModTime", modified}},
         {{"Date", {"Date: Mon,  5 Jan 2026 09:05:03 -0500"}}}},
        {"original time", {}, {}, {{"OriginalModTime", modified}}, {{"Date", {"Date: Fri,  6 Feb 2026 10:06:04 +0530"}}}},
        {"posted date as text", {{"PostedDate", "yesterday"}}, {}, {}, {{"Date", {"Date: " + clock}}}},
        {"importance", {{"Importance", "1"}}, {}, {},
         {{"X-MSMail-Priority", {"X-MSMail-Priority: High"}}, {"X-Priority", {"X-Priority: 1"}},
          {"Importance", {"Importance: High"}}}},
        {"other importance", {{"Importance", "2"}}, {}, {},
         {{"X-MSMail-Priority", {}}, {"X-Priority", {"X-Priority: 3"}}, {"Importance", {}}}},
        {"priorities", {{"X_MSMail_Priority", "Low"}, {"X_Priority", "5"}, {"Importance", "1"}}, {}, {},
         {{"X-MSMail-Priority", {"X-MSMail-Priority: Low"}}, {"X-Priority", {"X-Priority: 5"}},
          {"Importance", {"Importance: High"}}}},
        {"mime track", {{"$MIMETrack", "Itemize by SMTP at a"}, {"$MIMETrack", "Serialize by Router at b"}}, {}, {},
         {{"X-MIMETrack", {"X-MIMETrack: Itemize by SMTP at a", "X-MIMETrack: Serialize by Router at b"}}}},
        {"precedence", {}, {{"Precedence", {"bulk", "junk"}}}, {}, {{"Precedence", {"Precedence: bulk\n\tjunk"}}}},
        {"empty precedence", {{"Precedence", ""}}, {}, {}, {{"Precedence", {"Precedence: " + notRetrieved}}}},
    };
    for (const MailCase& c : cases) {
        // A fresh note clears the items of the row before, which Text() and List() would otherwise
        // add to. note_ itself is replaced because Block() reads that member.
        NSFNoteClose(note_);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
        for (const auto& t : c.texts) Text(t.first.c_str(), t.second);
        for (const auto& l : c.lists) List(l.first.c_str(), l.second);
        for (const auto& t : c.times) Time(t.first.c_str(), t.second);
        std::string block = Block("UseMailFields=Yes");
        Lines lines = Split(block);
        for (const auto& e : c.expected) EXPECT_EQ(Named(lines, e.first), e.second) << c.what << ": " << e.first;
        ExpectChecked(block, "");
    }
}

TEST_F(HeaderBlockTest, AnRfc822MimeVersionItemReadsAsItsText) {
    // The value carries the native text "1.0" and also the header's name and body. The line must
    // show the native text once, without a second "MIME-Version:" taken from the stored header.
    std::vector<uint8_t> value = Rfc822Value("1.0", "MIME-Version", "1.0\r\n");
    ASSERT_EQ(NSFItemAppend(note_, ITEM_SUMMARY, "MIME_Version", 12, TYPE_RFC822_TEXT, value.data(),
                            static_cast<DWORD>(value.size())),
              NOERROR);
    std::string block = Block("UseMailFields=Yes");
    EXPECT_EQ(Named(Split(block), "MIME-Version"), Lines{"MIME-Version: 1.0"});
    ExpectChecked(block, "--expect-header MIME-Version " + File("1.0"));
}

// names.nsf with a $Users view keyed by FullName, and a People view.
class FromLookupTest : public HeaderBlockTest {
protected:
    // Two views with different keys over the same people let a test see which view was searched:
    // "cn=zed/o=acme" is a key in People only, and the full names are keys in $Users only.
    void SetUp() override {
        HeaderBlockTest::SetUp();
        DBHANDLE names = NULLHANDLE;
        ASSERT_EQ(NSFDbCreate(NAMES_DATABASE_FILE, 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen(NAMES_DATABASE_FILE, &names), NOERROR);
        NOTEID view = 0;
        ASSERT_EQ(PlatformTestCreateView(names, "$Users", nullptr, "FullName", 0, &view), NOERROR);
        ASSERT_EQ(PlatformTestCreateView(names, "People", nullptr, "ShortName", 0, &view), NOERROR);
        // Each row is the full name, the Internet address and the short name. Bob Ray has an
        // address on purpose, so that his name staying as it is can only mean that no lookup took
        // place.
        const char* const people[][3] = {{"CN=Ann Lee/O=Acme", "ann@acme.example", "cn=zed/o=acme"},
                                         {"Bob Ray", "bob@acme.example", "x"},
                                         {"CN=Cy Dee/O=Acme", "", "y"}};
        for (const auto& person : people) {
            NOTEHANDLE note = NULLHANDLE;
            ASSERT_EQ(NSFNoteCreate(names, &note), NOERROR);
            NSFItemSetText(note, "FullName", person[0], 0xFFFF);
            NSFItemSetText(note, "ShortName", person[2], 0xFFFF);
            // For Cy Dee the item is left out altogether, which gives an entry that is found but
            // has nothing to answer with.
            if (person[1][0]) NSFItemSetText(note, "InternetAddress", person[1], 0xFFFF);
            // The note has to be saved before a view can list it; until then it exists only in
            // memory.
            ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
            NSFNoteClose(note);
        }
        // Leaves the fixture's own database as the only open one, which the handle count in the
        // LookupKeynameForUser test depends on.
        NSFDbClose(names);
    }
};

// A From that contains "=" is looked up in $Users, or in the view named by UseAddressBookView,
// without regard to case. Anything short of an address found leaves the name as it was and the
// call still succeeds, since Block() expects NOERROR for every row.
TEST_F(FromLookupTest, AHierarchicalFromIsReplacedByItsInternetAddressWhenFound) {
    struct Case {
        const char* from;
        const char* options;
        const char* line;
    } cases[] = {
        {"CN=Ann Lee/O=Acme", "", "From: ann@acme.example"},
        {"cn=ann lee/o=acme", "", "From: ann@acme.example"},
        {"CN=Ann Lee/O=Acme", "UseMailServer=Srv", "From: ann@acme.example"},
        {"CN=Nobody/O=Acme", "", "From: CN=Nobody/O=Acme"},
        {"CN=Cy Dee/O=Acme", "", "From: CN=Cy Dee/O=Acme"},  // found, no address
        {"Bob Ray", "", "From: Bob Ray"},                    // no "=": never looked up
        {"CN=Zed/O=Acme", "UseAddressBookView=People", "From: ann@acme.example"},
        {"CN=Ann Lee/O=Acme", "UseAddressBookView=People", "From: CN=Ann Lee/O=Acme"},
    };
    for (const Case& c : cases) {
        NSFNoteClose(note_);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
        Text("From", c.from);
        std::string block = Block(std::string("UseMailFields=Yes ") + c.options);
        EXPECT_EQ(Named(Split(block), "From"), Lines{c.line}) << c.from << " " << c.options;
        // A name kept as the platform writes it is no address: only the
        // addresses the lookup gives are for the address checker.
        if (std::strchr(c.line, '@')) ExpectChecked(block, "--expect-header From " + File(c.line + 6));
    }
    // The mail server of notes.ini when the options name none: one whose
    // path to names.nsf is too long finds nothing.
    OSSetEnvironmentVariable("MailServer", std::string(250, 'm').c_str());
    NSFNoteClose(note_);
    ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
    Text("From", "CN=Ann Lee/O=Acme");
    EXPECT_EQ(Named(Split(Block("UseMailFields=Yes")), "From"), Lines{"From: CN=Ann Lee/O=Acme"});
    EXPECT_EQ(Named(Split(Block("UseMailFields=Yes UseMailServer=Srv")), "From"), Lines{"From: ann@acme.example"});
    OSSetEnvironmentVariable("MailServer", "CN=Mail/O=Acme");
    EXPECT_EQ(Named(Split(Block("UseMailFields=Yes")), "From"), Lines{"From: ann@acme.example"});
    // Without the address book the name stays.
    ASSERT_EQ(NSFDbDelete(NAMES_DATABASE_FILE), NOERROR);
    // The note is made anew with the same From, so the missing names.nsf is the only thing that
    // differs from the successful lookup just before.
    NSFNoteClose(note_);
    ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
    Text("From", "CN=Ann Lee/O=Acme");
    EXPECT_EQ(Named(Split(Block("UseMailFields=Yes")), "From"), Lines{"From: CN=Ann Lee/O=Acme"});
}

// The output always ends in a NUL and is cut to the size given. A hit that is cut still answers
// NOERROR, while a miss answers STATUS_BAD_ARGUMENT and leaves the name itself in the buffer, so a
// caller can use the text either way.
TEST_F(FromLookupTest, LookupKeynameForUserAnswersTheFirstTextOrKeepsTheName) {
    char out[64];
    EXPECT_EQ(LookupKeynameForUser("", "$Users", "InternetAddress", "cn=ann lee/o=acme", out, sizeof out), NOERROR);
    EXPECT_STREQ(out, "ann@acme.example");
    // Four bytes hold three characters and the NUL, hence "ann".
    EXPECT_EQ(LookupKeynameForUser("", "$Users", "InternetAddress", "cn=ann lee/o=acme", out, 4), NOERROR);
    EXPECT_STREQ(out, "ann");
    EXPECT_EQ(LookupKeynameForUser("", "$Users", "InternetAddress", "cn=nobody/o=acme", out, sizeof out),
              STATUS_BAD_ARGUMENT);
    EXPECT_STREQ(out, "cn=nobody/o=acme");
    // The name kept on a miss is cut by the same rule: six bytes leave "cn=no".
    EXPECT_EQ(LookupKeynameForUser("", "$Users", "InternetAddress", "cn=nobody/o=acme", out, 6), STATUS_BAD_ARGUMENT);
    EXPECT_STREQ(out, "cn=no");
    // A view that does not exist, a name of 300 characters and a null output buffer are refused
    // with the same status as a miss.
    EXPECT_EQ(LookupKeynameForUser("", "$NoView", "InternetAddress", "cn=ann lee/o=acme", out, sizeof out),
              STATUS_BAD_ARGUMENT);
    EXPECT_EQ(LookupKeynameForUser("", "$Users", "InternetAddress", std::string(300, 'a').c_str(), out, sizeof out),
              STATUS_BAD_ARGUMENT);
    EXPECT_EQ(LookupKeynameForUser("", "$Users", "InternetAddress", "x", nullptr, 10), STATUS_BAD_ARGUMENT);
    // Counted after hits and failures alike, so a path that returned early without closing its
    // view or database would show up here.
    EXPECT_EQ(PlatformTestOpenCollectionCount(), 0);
    EXPECT_EQ(PlatformTestOpenDatabaseCount(), 1);  // the fixture's own
}

// Values read back as the items' text (non-ASCII ones through UTF-8
// encoded words), their line breaks folded.
TEST_F(HeaderBlockTest, ValuesReadBackWithLineBreaksFolded) {
    struct Case {
        const char* what;
        std::string subject;      // UTF-8 before it is stored in the platform's text
        std::string sendTo;
        Lines subjectLine;        // as written, where the value is ASCII
        bool foldedReadBack;      // the checker compares the item text, folded
    } cases[] = {
        {"non-ASCII", "Grüße – €100 für 日本 ☃", "Jürgen Groß <jg@example.com>", {}, true},
        {"a line feed", "first\nsecond", "b@example.com", {"Subject: first\n\tsecond"}, true},
        {"two line breaks in a row", "first\r\n\r\nsecond", "b@example.com", {"Subject: first\n\tsecond"}, true},
        {"a break before a blank", "first\n second\r\tthird", "b@example.com",
         {"Subject: first\n second\n\tthird"}, true},
        {"breaks at the ends", "\r\nfirst\n\n", "b@example.com", {"Subject: \n\tfirst"}, false},
        {"a non-ASCII value with a break", "Ärger\r\nüber", "b@example.com", {}, true},
        {"non-ASCII beside ASCII words", "Re: Ärger über\n the plan, €5", "b@example.com", {}, true},
    };
    for (const Case& c : cases) {
        NSFNoteClose(note_);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
        const std::string subject = LmbcsFromUtf8(c.subject);
        const std::string sendTo = LmbcsFromUtf8(c.sendTo);
        Text("Subject", subject);
        Text("SendTo", sendTo);
        std::string block = Block("UseMailFields=Yes");
        Lines lines = Split(block);
        // The rows with other characters leave this empty, since their written form is encoded
        // words; for them only the value read back is compared.
        if (!c.subjectLine.empty()) {
            EXPECT_EQ(Named(lines, "Subject"), c.subjectLine) << c.what;
        }
        // Conversion leaves ASCII unchanged, so equal strings mark an ASCII value, and only that
        // one appears literally in the To: line.
        if (c.sendTo == sendTo) {
            EXPECT_EQ(Named(lines, "To"), Lines{"To: " + c.sendTo}) << c.what;
        }
        for (unsigned char b : block) EXPECT_LT(b, 0x80) << c.what;
        std::string arguments = "--expect-header-lmbcs To " + File(sendTo);
        // Unfolding removes the line feed but keeps the tab after it, so "\r\nfirst\n\n" reads
        // back as a tab and "first". That differs from the item's text, so this row names its
        // expected value itself.
        arguments += c.foldedReadBack ? " --expect-header-lmbcs Subject " + File(subject)
                                      : " --expect-header Subject " + File("\tfirst");
        ExpectChecked(block, arguments);
    }
}

// Long values fold at blanks (address lists after their commas) before 78
// characters, non-ASCII ones go out as encoded words of at most 75
// characters, and a word too long for any line as encoded words too: every
// line is ASCII and at most 998 bytes, and Python's email (default and
// strict policy) reads Subject, To and Cc back as they were.
TEST_F(HeaderBlockTest, LongAndNonAsciiValuesFoldAndReadBack) {
    std::string words, addresses, bare, names, nonAscii;
    // The loop runs until there are at least 1,500 bytes, and the cut then makes it exactly 1,500.
    for (int i = 0; words.size() < 1500; ++i) words += (i ? " " : "") + std::string("word") + std::to_string(i);
    words.resize(1500);
    // The cut may fall just after a word and leave a blank at the end. A letter in its place keeps
    // the length and avoids a value whose last blank could be lost in reading.
    if (words.back() == ' ') words.back() = 'w';
    for (int i = 0; i < 60; ++i) {
        addresses += (i ? ", " : "") + std::string("Person ") + std::to_string(i) + " <person" + std::to_string(i) +
                     "@example.com>";
        // The same sixty addresses twice: bare has no blank where a line could fold, so it must
        // break after commas. names is what a parser gives back for it, with a blank after each
        // comma.
        bare += (i ? "," : "") + std::string("p") + std::to_string(i) + "@example.com";
        names += (i ? ", " : "") + std::string("p") + std::to_string(i) + "@example.com";
    }
    for (int i = 0; i < 12; ++i) nonAscii += (i ? " " : "") + std::string("Grüße – €100 für 日本 ☃ plain");
    std::string accents;
    // Each é takes two bytes in UTF-8, so 600 of them make a single word of 1,200 bytes that must
    // be split between characters.
    for (int i = 0; i < 600; ++i) accents += "é";
    struct Case {
        const char* what;
        std::string subject, sendTo, copyTo;  // UTF-8
        std::string toReadBack;               // as Python's email gives it
    } cases[] = {
        {"1,500 bytes of words and 60 addresses", words, addresses, "Cc Person <cc@example.com>", addresses},
        {"60 addresses without blanks", "Hello", bare, bare, names},
        {"non-ASCII words", nonAscii, "Jürgen Groß <jg@example.com>, Ana <ana@example.com>",
         "Zoë <zoe@example.com>", "Jürgen Groß <jg@example.com>, Ana <ana@example.com>"},
        {"a word of 1,200 characters", "Re: " + std::string(1200, 'x') + " end", "b@example.com", "",
         "b@example.com"},
        {"a non-ASCII word of 1,200 bytes", accents, "b@example.com", "", "b@example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NSFNoteClose(note_);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
        Text("Subject", LmbcsFromUtf8(c.subject));
        Text("SendTo", LmbcsFromUtf8(c.sendTo));
        if (!c.copyTo.empty()) Text("CopyTo", LmbcsFromUtf8(c.copyTo));
        const std::string block = Block("UseMailFields=Yes");
        // An entry from Split() may span several physical lines. The inner loop measures each one
        // up to its line feed, and the check after it measures the last, which has none.
        for (const std::string& line : Split(block)) {
            size_t start = 0;
            for (size_t end; (end = line.find('\n', start)) != std::string::npos; start = end + 1)
                EXPECT_LE(end - start, 998u);
            EXPECT_LE(line.size() - start, 998u);
        }
        for (unsigned char b : block) ASSERT_LT(b, 0x80);
        std::string arguments = "--expect-parsed Subject " + File(c.subject) + " --expect-parsed To " +
                                File(c.toReadBack) + " --expect-header Subject " + File(c.subject);
        // A Cc given as bare is parsed into the spaced form, just like To; other copies read back
        // as they were written.
        if (!c.copyTo.empty())
            arguments += " --expect-parsed Cc " + File(c.copyTo == bare ? names : c.copyTo);
        ExpectChecked(block, arguments);
    }
}

// Address headers read back address by address (Python's headerregistry,
// strict policy): a display name that is not plain ASCII goes out as one
// phrase of encoded words, whole encoded words on each line, whether it was
// quoted (with commas, parentheses or quote marks inside) or not; ASCII
// names stay as they were written.
TEST_F(HeaderBlockTest, AddressHeadersReadBackNameByName) {
    struct Address {
        std::string header, name, address;
    };
    using Addresses = std::vector<Address>;
    // Built side by side with longListRead, so that the text written and the names expected from
    // it cannot drift apart.
    std::string longList;
    Addresses longListRead;
    const char* const surnames[] = {"Groß", "Müller", "Ångström", "Łukasz", "Øre", "Ñúñez", "Smith"};
    const char* const given[] = {"Jürgen", "Zoë", "Renée", "Ana", "日本", "Bob"};
    for (int i = 0; i < 30; ++i) {
        // The differing cycle lengths give changing pairs of names, and the added letters shift
        // where lines fold. For i = 8 this is "Müller, Renée" with three more letters e; i = 27
        // gives "Smith, Anaee", a plain ASCII name in the middle of the encoded ones.
        const std::string name = std::string(surnames[i % 7]) + ", " + given[i % 6] + std::string(i % 5, 'e');
        const std::string address = "p" + std::to_string(i) + "@example.com";
        // The quotes are needed because each name contains a comma, which would otherwise end the
        // address.
        longList += (i ? ", \"" : "\"") + name + "\" <" + address + ">";
        longListRead.push_back({"To", name, address});
    }
    // At 80 characters the name is longer than one encoded word may be, so it has to be split, and
    // the pieces must join again without gaps or extra blanks.
    const std::string longName =
        "Jürgen Maximilian von und zu Groß-Müller-Lüdenscheidt, Abteilung Außendienst Süd";
    struct Case {
        const char* what;
        std::string from, sendTo, copyTo, blindCopyTo;  // UTF-8; empty: no item
        // One entry per address, in the order of the headers in the block. The Bcc row holds a
        // quoted name that merely looks like an encoded word; it must come back literally and not
        // decoded to "x".
        Addresses read;
        std::string copyToDecoded;  // as an RFC 2047 reader shows Cc, where given
    } cases[] = {
        {"a quoted name with parentheses, one with a comma", "\"Groß, Jürgen\" <jg@example.com>",
         "\"Müller (Sales)\" <m@example.com>", "\"Müller (Sales)\" <m@example.com>", "",
         {{"From", "Groß, Jürgen", "jg@example.com"},
          {"To", "Müller (Sales)", "m@example.com"},
          {"Cc", "Müller (Sales)", "m@example.com"}},
         ""},
        {"thirty quoted non-ASCII names", "", longList, "", "", longListRead, ""},
        {"ASCII names with commas, parentheses and quote marks", "",
         "\"Doe, John\" <jd@example.com>, \"Smith (Sales)\" <s@example.com>, \"Jo \\\"JJ\\\" Doe\" <jj@example.com>, "
         "plain@example.com, Ann Lee <ann@example.com>",
         "", "\"=?UTF-8?Q?x?=\" <q@example.com>",
         {{"To", "Doe, John", "jd@example.com"},
          {"To", "Smith (Sales)", "s@example.com"},
          {"To", "Jo \"JJ\" Doe", "jj@example.com"},
          {"To", "", "plain@example.com"},
          {"To", "Ann Lee", "ann@example.com"},
          {"Bcc", "=?UTF-8?Q?x?=", "q@example.com"}},
         ""},
        {"unquoted names, quote marks inside, no blanks after the commas", "",
         "Jürgen Groß <jg@example.com>,\"Zoë \\\"Z\\\" Ångström\" <z@example.com>,Müller (Sales) <ms@example.com>",
         "\"" + longName + "\" <jm@example.com>", "",
         {{"To", "Jürgen Groß", "jg@example.com"},
          {"To", "Zoë \"Z\" Ångström", "z@example.com"},
          {"To", "Müller (Sales)", "ms@example.com"},
          {"Cc", longName, "jm@example.com"}},
         longName + " <jm@example.com>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NSFNoteClose(note_);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
        // INetFrom is used so that the sender's quoted name goes into the header without a From
        // item being involved.
        if (!c.from.empty()) Text("INetFrom", LmbcsFromUtf8(c.from));
        Text("SendTo", LmbcsFromUtf8(c.sendTo));
        if (!c.copyTo.empty()) Text("CopyTo", LmbcsFromUtf8(c.copyTo));
        if (!c.blindCopyTo.empty()) Text("BlindCopyTo", LmbcsFromUtf8(c.blindCopyTo));
        const std::string block = Block("UseMailFields=Yes");
        ExpectChecked(block, c.copyToDecoded.empty() ? "" : "--expect-header Cc " + File(c.copyToDecoded));
        std::string expected;
        for (const Address& a : c.read) expected += a.header + "\t" + a.name + "\t" + a.address + "\n";
        const std::string message = dir_.File("addresses.eml");
        Write(message, block + "\n");
        // Starts at a failing value, so that a command which never reports a status does not pass
        // as 0.
        int status = -1;
        const std::string said = RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/mime/address_readback.py " + message +
                                                " " + File(expected) + " 2>&1",
                                            &status);
        EXPECT_EQ(said, "ok\n") << block;
        EXPECT_EQ(status, 0);
    }
}

TEST_F(HeaderBlockTest, TwoHundredReceivedItemsEachGetTheirLine) {
    Lines expected;
    std::string arguments;
    // The host number and the rotating letter make every value different, so a line that is lost,
    // repeated or out of order changes the comparison.
    for (int i = 0; i < 200; ++i) {
        const std::string value = "from host" + std::to_string(i) + ".example by relay.example with ESMTP id " +
                                  std::string(40, 'a' + i % 26) + "; Mon, 5 Jan 2026 09:05:03 -0500";
        Text("Received", value);
        expected.push_back("Received: " + value);
        arguments += " --expect-header Received " + File(value);
    }
    std::string block = Block("UseMailFields=Yes");
    // Makes sure that the block really is over 12,288 bytes, so that the test keeps covering long
    // output if the values above are changed.
    ASSERT_GT(block.size(), 4096u * 3);
    // Each line over 78 characters folds at a blank.
    Lines received = Named(Split(block), "Received");
    for (std::string& line : received) {
        // Removing only the line feed restores the value, because a fold puts it in front of a
        // blank that was already there. After the erase, end points at that blank, the first
        // character of the next physical line, so measuring goes on from there.
        for (size_t at = 0, end; (end = line.find('\n', at)) != std::string::npos; at = end) {
            EXPECT_LE(end - at, 79u);
            line.erase(end, 1);
        }
    }
    EXPECT_EQ(received, expected);
    ExpectChecked(block, arguments);
}

// Date: of a PostedDate made with the clock at each instant in each zone.
TEST_F(HeaderBlockTest, DatesCarryTheZoneTheyWereMadeIn) {
    struct Case {
        const char* zone;
        long long epoch;
        const char* line;
    } cases[] = {
        {"Pacific/Auckland", 1768478400, "Date: Fri, 16 Jan 2026 01:00:00 +1300"},
        {"Asia/Kolkata", 1768478400, "Date: Thu, 15 Jan 2026 17:30:00 +0530"},
        {"America/St_Johns", 1784116800, "Date: Wed, 15 Jul 2026 09:30:00 -0230"},
        {"America/St_Johns", 1768478400, "Date: Thu, 15 Jan 2026 08:30:00 -0330"},
        {"Pacific/Kiritimati", 1768478400, "Date: Fri, 16 Jan 2026 02:00:00 +1400"},
        {"Pacific/Chatham", 1768478400, "Date: Fri, 16 Jan 2026 01:45:00 +1345"},
    };
    for (const Case& c : cases) {
        NSFNoteClose(note_);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
        TIMEDATE posted;
        {
            // The zone holds only while the TIMEDATE is made. The block is written after the scope
            // ends, so the offset in the line has to come from the stored time and not from the
            // zone of the process.
            ZoneScope zone(c.zone);
            PlatformTestSetClock(c.epoch, 0);
            OSCurrentTIMEDATE(&posted);
        }
        // Back to the usual clock, so that a Date: taken from the current time by mistake would
        // differ from the expected line.
        PlatformTestSetClock(kClock, 0);
        Time("PostedDate", posted);
        std::string block = Block("UseMailFields=Yes");
        EXPECT_EQ(Named(Split(block), "Date"), Lines{c.line}) << c.zone;
        ExpectChecked(block, "--expect-date Date " + std::to_string(c.epoch) + " " + c.zone);
    }
}

// Takes the block from Block() as the reference and then repeats it into buffers of many sizes. A
// buffer that is too small must hold a clean beginning of the block, ending after a whole line,
// and report STATUS_OUT_OF_MEMORY.
TEST_F(HeaderBlockTest, BufferModeWritesWholeLinesWithinItsCapacity) {
    Text("Subject", "Quarterly report");
    Text("SendTo", "bob@acme.example");
    const std::string block = Block("UseMailFields=Yes");
    const Lines lines = Split(block);
    // Capacities around every line end, and some far below.
    std::vector<DWORD> capacities = {0, 1, 2, 10};
    // The sizes around each line end matter because of the NUL: a line that takes 18 bytes with
    // its line feed needs a capacity of 19, so end and end + 1 give different results.
    for (size_t end = 0, i = 0; i < lines.size(); ++i) {
        end += lines[i].size() + 1;
        for (DWORD c : {end - 1, end, end + 1}) capacities.push_back(static_cast<DWORD>(c));
    }
    // A start offset of 7 stands for a buffer that already holds text. Capacity is counted from
    // the offset, so both rounds expect the same lines to fit.
    for (DWORD offset : {0u, 7u}) {
        for (DWORD capacity : capacities) {
            const DWORD size = capacity + offset;
            GuardedBytes guarded(std::vector<uint8_t>(size, 0xEE));
            char* bytes = reinterpret_cast<char*>(guarded.data());
            // A known filling in front of the offset shows afterwards that nothing before the
            // starting point was changed.
            std::memset(bytes, 'p', std::min<DWORD>(offset, size));
            rfc822_header_output output = {nullptr, bytes, size, offset};
            STATUS status = WriteRFC822HeaderBlock(note_, "Body", &oid_, "UseMailFields=Yes", &output);
            // The whole lines that fit with a NUL after them.
            size_t fits = 0;
            for (size_t i = 0, end = 0; i < lines.size(); ++i) {
                end += lines[i].size() + 1;
                // Lines are added in order and end only grows, so the last one that passes gives
                // the longest beginning that fits together with its NUL.
                if (end + 1 <= capacity) fits = end;
            }
            EXPECT_EQ(status, fits == block.size() ? NOERROR : static_cast<STATUS>(STATUS_OUT_OF_MEMORY)) << capacity;
            // The offset moves past the whole lines even when the call fails, so it always tells
            // how much of the buffer is valid text.
            EXPECT_EQ(output.offset, offset + fits) << capacity;
            EXPECT_EQ(std::string(bytes, std::min<DWORD>(offset, size)), std::string(offset, 'p'));
            EXPECT_EQ(std::string(bytes + offset, fits), block.substr(0, fits)) << capacity;
            if (offset + fits < size) {
                // If not even the first line fits, the buffer stays untouched, without a NUL.
                // Otherwise the NUL follows the last whole line and every byte after it still has
                // its filling, so no part of the refused line is left behind.
                EXPECT_EQ(bytes[offset + fits], fits ? '\0' : static_cast<char>(0xEE)) << capacity;
                for (DWORD at = static_cast<DWORD>(offset + fits + 1); at < size; ++at)
                    ASSERT_EQ(static_cast<unsigned char>(bytes[at]), 0xEE) << capacity << " at " << at;
            }
        }
    }
    char buffer[8];
    // The offset of 9 lies beyond the 8 bytes of the buffer. Subtracting it from the size without
    // a check would wrap to a huge unsigned capacity; the call must refuse and leave the offset
    // alone.
    rfc822_header_output past = {nullptr, buffer, sizeof buffer, 9};
    EXPECT_EQ(WriteRFC822HeaderBlock(note_, "Body", &oid_, "", &past), STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(past.offset, 9u);
    // With neither file nor buffer there is nowhere to write, whatever size is given. That is a
    // wrong argument and not a lack of room, hence the other status.
    rfc822_header_output none = {nullptr, nullptr, 100, 0};
    EXPECT_EQ(WriteRFC822HeaderBlock(note_, "Body", &oid_, "", &none), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(WriteRFC822HeaderBlock(note_, "Body", &oid_, "", nullptr), STATUS_BAD_ARGUMENT);
}

// Puts several items of one name but different types on the note, then reads them with one call.
// The arguments after the item name are the prefix for each item, the separator inside a list, the
// separator between items and the text that stands for a type or value that cannot be read.
TEST_F(HeaderBlockTest, FieldValuesOfEveryTypeWithPrefixesAndSeparators) {
    double number = 2.5;
    ASSERT_EQ(NSFItemAppend(note_, 0, "F", 1, TYPE_NUMBER, &number, 8), NOERROR);
    // The header counts two numbers and no ranges. Only the first number, 7, is written for the
    // item.
    const uint8_t range[] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1C, 0x40, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};  // 7, 1
    ASSERT_EQ(NSFItemAppend(note_, 0, "F", 1, TYPE_NUMBER_RANGE, range, sizeof range), NOERROR);
    Text("F", "text");
    List("L", {"one", "two"});
    ASSERT_EQ(NSFItemAppend(note_, 0, "F", 1, TYPE_COMPOSITE, "\0\0", 2), NOERROR);
    std::vector<uint8_t> rfc = Rfc822Value("1.0", "MIME-Version", "1.0\r\n");
    ASSERT_EQ(NSFItemAppend(note_, 0, "F", 1, TYPE_RFC822_TEXT, rfc.data(), static_cast<DWORD>(rfc.size())), NOERROR);
    // A native length past the value reads to its end only.
    std::vector<uint8_t> longer = Rfc822Value("abc", "X", "", 60000);
    ASSERT_EQ(NSFItemAppend(note_, 0, "F", 1, TYPE_RFC822_TEXT, longer.data(), static_cast<DWORD>(longer.size())),
              NOERROR);
    // Three bytes are too few to be read as such a value, so the item falls back to "other" like
    // the composite one.
    const uint8_t shortValue[] = {14, 0, 10};
    ASSERT_EQ(NSFItemAppend(note_, 0, "F", 1, TYPE_RFC822_TEXT, shortValue, sizeof shortValue), NOERROR);
    TIMEDATE when = TimeDateAt(2026, 1, 5, 9, 5, 3, 0, 0);
    // One single time and one pair: 4 bytes of counts, 8 for the single and 16 for the pair. The
    // times are copied in with memcpy because the byte array promises no alignment for a TIMEDATE.
    uint8_t times[4 + 8 + 16] = {1, 0, 1, 0};
    std::memcpy(times + 4, &when, 8);
    std::memcpy(times + 12, &when, 8);
    std::memcpy(times + 20, &when, 8);
    ASSERT_EQ(NSFItemAppend(note_, 0, "T", 1, TYPE_TIME_RANGE, times, sizeof times), NOERROR);
    ZoneScope zone("UTC");

    // Text already in the string must stay in front, since the function appends to it.
    std::string out = "kept|";
    EXPECT_EQ(GenerateBufferFromFieldValue(note_, "F", "P:", ";", "\n", "other", &out, FIELD_TEXT_AS_STORED), NOERROR);
    // Seven items give seven pieces in the order they were added, each with the prefix, and the
    // separator stands only between them.
    EXPECT_EQ(out, "kept|P:2.5\nP:7\nP:text\nP:other\nP:1.0\nP:abcX: \nP:other");
    out.clear();
    EXPECT_EQ(GenerateBufferFromFieldValue(note_, "L", "", "; ", "", "", &out, FIELD_TEXT_AS_STORED), NOERROR);
    EXPECT_EQ(out, "one; two");
    out.clear();
    // In header mode the separator's line break is folded like one inside a value, so "\r\n" comes
    // out as a line feed and a tab.
    EXPECT_EQ(GenerateBufferFromFieldValue(note_, "L", "", "\r\n", "", "", &out, FIELD_TEXT_HEADER_VALUE), NOERROR);
    EXPECT_EQ(out, "one\n\ttwo");
    out.clear();
    EXPECT_EQ(GenerateBufferFromFieldValue(note_, "T", "", "|", "", "", &out, FIELD_TEXT_AS_STORED), NOERROR);
    // Single times come before the pairs, and the two ends of a pair are joined with " - ".
    EXPECT_EQ(out, "01/05/2026 09:05:03 AM|01/05/2026 09:05:03 AM - 01/05/2026 09:05:03 AM");
    out.clear();
    EXPECT_EQ(GenerateBufferFromFieldValue(note_, "Missing", "", "", "", "", &out, FIELD_TEXT_AS_STORED),
              ERR_ITEM_NOT_FOUND);
    // A missing item is reported by status alone, and the string is left as it was.
    EXPECT_EQ(out, "");
    // A damaged list: its count runs past the value.
    const uint8_t damaged[] = {9, 0, 3, 0, 'a', 'b', 'c'};
    ASSERT_EQ(NSFItemAppend(note_, 0, "D", 1, TYPE_TEXT_LIST, damaged, sizeof damaged), NOERROR);
    // The mask clears the two top bits of the status constant, and the function answers with the
    // bare code that is left.
    EXPECT_EQ(GenerateBufferFromFieldValue(note_, "D", "", ",", "", "", &out, FIELD_TEXT_AS_STORED),
              ERR_LIST_DAMAGED & 0x3FFF);
}

}  // namespace
