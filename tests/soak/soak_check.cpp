/*
 * Judges where each soak mail ended up and what became of its Body, links and attachments.
 * Expected works out the outcome from the mail's settings alone; CheckMail then finds the note
 * through Locate, reads its Body back and compares the two. Each broken rule becomes one sentence
 * in the returned list, so an empty list is a pass. CheckDatabasesAtEnd needs no list of mails: it
 * walks both databases and rebuilds each mail from the seed in its subject. With a fault injected,
 * a different ending is accepted if the log names a status, but the rules on lost, partial or
 * doubled content still hold.
 */
#include "tests/soak/soak_check.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/mail_attachments.h"
#include "platform/messages.h"
#include "platform/memory.h"
#include "platform/router_testing.h"
#include "platform/status.h"

namespace soak {

namespace {

const char kStamp[] = "OstrelStamp";
const char kLeakLine[] = "TarvoZNDeallocate all: Freeing";

bool Has(NOTEHANDLE note, const char* name) {
    return NSFItemIsPresent(note, name, static_cast<WORD>(std::strlen(name))) != FALSE;
}

// The buffer starts empty, so a read that writes nothing gives an empty string. Callers compare
// the result with a wanted value and need no separate test for presence.
std::string Text(NOTEHANDLE note, const char* name) {
    char buffer[256] = "";
    NSFItemGetText(note, name, buffer, sizeof buffer);
    return buffer;
}

// The counts cover every Body value met, even one that could not be read. When ok is false,
// records and values lack at least one value, so a comparison with them proves nothing unless ok
// is tested too.
struct BodyRead {
    bool ok = true;          // every value could be read
    int composite = 0;       // values of type 1
    int mime = 0;            // values of type 25
    int other = 0;
    Bytes records;           // composite values' records back to back
    std::vector<Bytes> values;
};

BodyRead ReadBody(NOTEHANDLE note) {
    BodyRead read;
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    // The step expression moves on from the current item, so the continue below still reaches the
    // next value.
    for (STATUS s = NSFItemInfo(note, "Body", 4, &item, &type, &value, &length); s == NOERROR;
         s = NSFItemInfoNext(note, item, "Body", 4, &item, &type, &value, &length)) {
        if (type == TYPE_COMPOSITE) ++read.composite;
        else if (type == TYPE_MIME_PART) ++read.mime;
        else ++read.other;
        const BYTE* v = static_cast<const BYTE*>(OSLockBlock(value));
        // Two bytes is the least a value can have, since its type word is skipped below; anything
        // shorter would make the copy start past its end. The lock is released on this path too.
        if (!v || length < 2) {
            if (v) OSUnlockBlock(value);
            read.ok = false;
            continue;
        }
        // Copied without the leading type word, so the block can be unlocked at once: a length of
        // 12 gives 10 bytes.
        Bytes bytes(v + 2, v + length);
        OSUnlockBlock(value);
        // Joined in item order, because CheckMail compares the result with the mail's whole Body
        // as one run of bytes, however it was split into values.
        if (type == TYPE_COMPOSITE) read.records.insert(read.records.end(), bytes.begin(), bytes.end());
        read.values.push_back(bytes);
    }
    return read;
}

// Walks one value's canonical records: false when a record's length runs
// past the value or is too short for its header. Texts of text records are
// appended to *text.
bool WalkRecords(const Bytes& value, std::string* text) {
    size_t at = 0;
    while (at < value.size()) {
        // The first two bytes decide the form of the header, so both must be there before they are
        // read.
        if (value.size() - at < 2) return false;
        const uint8_t low = value[at];
        const uint8_t high = value[at + 1];
        size_t header = 2;
        size_t length;
        // The high byte selects the header. 0xFF means a two-byte length follows, 0x00 a four-byte
        // length, and any other value is itself the length of the whole record.
        if (high == 0xFF) {
            if (value.size() - at < 4) return false;
            header = 4;
            length = value[at + 2] | (value[at + 3] << 8);
        } else if (high == 0x00) {
            if (value.size() - at < 6) return false;
            header = 6;
            // The top byte is widened before its shift, so a value of 0x80 or more cannot land in
            // the sign bit of an int.
            length = value[at + 2] | (value[at + 3] << 8) | (value[at + 4] << 16) |
                     (static_cast<size_t>(value[at + 5]) << 24);
        } else {
            length = high;
        }
        // The length includes the header. Refusing one shorter than that also keeps the walk
        // moving, as a length of 0 would leave it at the same record for good.
        if (length < header || length > value.size() - at) return false;
        // The text starts 8 bytes in, behind the 4-byte header and 4 more bytes. A length of 13
        // therefore yields 5 characters.
        if (low == 0x85 && high == 0xFF && length >= 8)
            text->append(reinterpret_cast<const char*>(&value[at + 8]), length - 8);
        // Records start at even offsets: one of 13 bytes is followed by a pad byte, and the walk
        // steps 14.
        at += length + (length & 1);
    }
    // The last record may come without its pad byte, which leaves the position one past the end: a
    // value of 13 bytes ends at 14.
    return at <= value.size() + 1;
}

// Each search starts behind the previous hit, so order counts as well as presence. In "b a" the
// tokens a, b fail: a is found at 2, and b is sought from 3 on. Only the first token missed is
// named.
bool TokensInOrder(const std::string& text, const std::vector<std::string>& tokens, std::string* missing) {
    size_t from = 0;
    for (const std::string& t : tokens) {
        size_t found = text.find(t, from);
        if (found == std::string::npos) {
            *missing = t;
            return false;
        }
        from = found + t.size();
    }
    return true;
}

// The offset is that of the opening bracket, which CheckLinks uses to tell which link the marker
// follows.
struct MarkerAt {
    int number;
    size_t at;
};

// "[Link<n>]" markers in the text, in order.
std::vector<MarkerAt> MarkersAt(const std::string& text) {
    std::vector<MarkerAt> found;
    const std::string open = "[Link";
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        size_t p = at + open.size();
        int n = 0;
        size_t digits = 0;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
            n = n * 10 + (text[p] - '0');
            ++p;
            ++digits;
        }
        // At least one digit and the closing bracket are required: "[Link12]" gives 12, while
        // "[Link]" and "[Link12" are passed over.
        if (digits && p < text.size() && text[p] == ']') found.push_back(MarkerAt{n, at});
    }
    return found;
}

// A multiset, so a marker written twice is kept twice.
std::multiset<int> Markers(const std::string& text) {
    std::multiset<int> found;
    for (const MarkerAt& m : MarkersAt(text)) found.insert(m.number);
    return found;
}

// Where each token stands in the text, searched in order; npos from the
// first one missing on.
std::vector<size_t> TokenPositions(const std::string& text, const std::vector<std::string>& tokens) {
    // In "ab cd" the tokens ab, cd give 0 and 3. If ab were missing, both would stay npos, even
    // though cd is there.
    std::vector<size_t> at(tokens.size(), std::string::npos);
    size_t from = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const size_t found = text.find(tokens[i], from);
        if (found == std::string::npos) break;
        at[i] = found;
        from = found + tokens[i].size();
    }
    return at;
}

// Counts hits that do not overlap. The string sought must not be empty, or the search would never
// advance.
size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The content of the note's attachment of that name, read back through the
// platform; found false when the note has none.
std::string AttachmentText(NOTEHANDLE note, const std::string& wanted, const std::string& scratch, bool* found) {
    *found = false;
    char name[MAXPATH + 1];
    BLOCKID item{};
    for (WORD i = 0; MailGetMessageAttachmentInfo(note, i, &item, name, nullptr, nullptr, nullptr, nullptr, nullptr);
         ++i) {
        if (wanted != name) continue;
        *found = true;
        // The scratch name is fixed, so checks that run at the same time need scratch directories
        // of their own.
        const std::string path = scratch + "/link-file-read-back";
        // found is already true here: the attachment exists but gives no content, so the caller
        // reports the missing link names and not a missing file.
        if (NSFNoteExtractFile(note, item, path.c_str(), nullptr) != NOERROR) return std::string();
        std::ifstream in(path, std::ios::binary);
        std::ostringstream data;
        data << in.rdbuf();
        in.close();
        std::remove(path.c_str());
        return data.str();
    }
    return std::string();
}

// Markers, link files and descriptions of a Body that is rich text: each
// marker follows a doc link and its file names that link; no link is
// rewritten twice. whole: every link has its file (and marker).
void CheckLinks(const Mail& mail, const std::string& text, NOTEHANDLE note, const std::multiset<int>& files,
                const std::string& scratch, bool whole,
                const std::function<void(const std::string&)>& fail) {
    // Duplicates are looked for first, since those tests need only counts. Matching markers to
    // links comes after and depends on every token having been found.
    const std::vector<MarkerAt> markers = MarkersAt(text);
    std::map<int, int> perNumber;
    for (const MarkerAt& m : markers) ++perNumber[m.number];
    for (const auto& n : perNumber)
        if (n.second > 1)
            fail("marker [Link" + std::to_string(n.first) + "] " + std::to_string(n.second) +
                 " times: a doc link rewritten twice");
    // upper_bound jumps over equal numbers, so a file number present three times is reported once,
    // with its count.
    for (auto f = files.begin(); f != files.end(); f = files.upper_bound(*f))
        if (files.count(*f) > 1)
            fail("link file Link" + std::to_string(*f) + ".ndl " + std::to_string(files.count(*f)) +
                 " times: a doc link rewritten twice");
    // Fewer descriptions than links is accepted; only a surplus shows a second rewrite.
    const size_t descriptions = Occurrences(text, "-Link (");
    if (descriptions > static_cast<size_t>(mail.link_count))
        fail(std::to_string(descriptions) + " link descriptions for " + std::to_string(mail.link_count) +
             " doc links: a doc link rewritten twice");

    // Each marker belongs to the link whose text it follows.
    const std::vector<size_t> at = TokenPositions(text, mail.tokens);
    // One lost token leaves npos for all behind it, and the spans used below would then be
    // meaningless.
    for (size_t p : at)
        if (p == std::string::npos) return;  // text lost, which is reported as such
    // A link owns the text from its token up to the next token, or to the end after the last one.
    // With tokens at 0, 20 and 40, a marker at 25 belongs to the link on the second token. The
    // answer is -1 before the first link or behind a token that carries none.
    auto ownerOf = [&](size_t position) {
        int owner = -1;
        for (size_t i = 0; i < mail.links.size(); ++i) {
            const size_t token = mail.links[i].token;
            const size_t to = token + 1 < at.size() ? at[token + 1] : std::string::npos;
            if (position > at[token] && position < to) owner = static_cast<int>(i);
        }
        return owner;
    };
    // Counts numbered and broken markers together, so a link that has one of each is also seen as
    // rewritten twice.
    std::vector<int> perLink(mail.links.size(), 0);
    size_t broken = 0;
    const std::string brokenMarker = "[Broken Link (";
    for (size_t p = text.find(brokenMarker); p != std::string::npos; p = text.find(brokenMarker, p + 1)) {
        // A link file that cannot be made fails the rewrite: no soak mail
        // has links enough to run out of files.
        fail("a [Broken Link] marker: a link went out without its file");
        const int owner = ownerOf(p);
        if (owner >= 0) ++perLink[owner];
        ++broken;
    }
    for (const MarkerAt& m : markers) {
        const int owner = ownerOf(m.at);
        const std::string marker = "[Link" + std::to_string(m.number) + "]";
        if (owner < 0) {
            fail("marker " + marker + " follows no doc link");
            continue;
        }
        // Compared with 2 exactly, so a third marker on the same link adds no second report.
        if (++perLink[owner] == 2)
            fail("doc link " + std::to_string(owner + 1) + " has two markers: rewritten twice");
        bool found = false;
        const std::string file = "Link" + std::to_string(m.number) + ".ndl";
        const std::string content = AttachmentText(note, file, scratch, &found);
        if (!found) continue;  // reported as a marker without its file
        for (const std::string& name : mail.links[owner].names)
            if (content.find(name) == std::string::npos) {
                // One missing name is enough to show the file belongs to another link, so the rest
                // are not listed.
                fail(file + " does not name doc link " + std::to_string(owner + 1) + ", which its marker " + marker +
                     " follows: no " + name);
                break;
            }
    }
    if (whole) {
        // Each link must be accounted for by a file or a broken marker: three links pass with two
        // files and one broken marker.
        if (files.size() + broken != mail.links.size())
            fail(std::to_string(files.size()) + " link files for " + std::to_string(mail.links.size()) + " doc links");
        // Bit 16 of the link type asks for files without markers, so a link without one is no
        // fault there.
        if (!(mail.settings.link_type & 16))
            for (size_t i = 0; i < perLink.size(); ++i)
                if (perLink[i] == 0) fail("doc link " + std::to_string(i + 1) + " without its marker");
    }
}

// Link files "Link<n>.ndl" the note has, and every attachment name.
std::multiset<int> LinkFiles(NOTEHANDLE note, std::vector<std::string>* names) {
    // All attachment names go to the caller, but only names of the exact form enter the set.
    // "Link12.ndl" gives 12 and the tail ".ndl"; "Link12.ndlx" leaves a longer tail and is not
    // counted.
    std::multiset<int> files;
    char name[MAXPATH + 1];
    for (WORD i = 0; MailGetMessageAttachmentInfo(note, i, nullptr, name, nullptr, nullptr, nullptr, nullptr, nullptr);
         ++i) {
        names->push_back(name);
        int n = 0;
        char tail[8] = "";
        if (std::sscanf(name, "Link%d%7s", &n, tail) == 2 && std::strcmp(tail, ".ndl") == 0) files.insert(n);
    }
    return files;
}

// Goes by words typical of a failure, not by a fixed message, as several parts may report the same
// damage. Lines that begin with the router's own prefix are left out, since they are not the
// add-in's report.
bool FailureLogged(const std::vector<std::string>& log) {
    for (const std::string& line : log) {
        if (line.rfind("Router: ", 0) == 0) continue;
        if (line.find("fail") != std::string::npos || line.find("Cannot") != std::string::npos ||
            line.find("Error") != std::string::npos || line.find("could not") != std::string::npos ||
            line.find("Invalid") != std::string::npos ||
            line.find("memory") != std::string::npos || line.find("Memory") != std::string::npos)
            return true;
    }
    return false;
}

// The status texts of the stand-in, for lines that name a status.
const std::set<std::string>& StatusTexts() {
    // Filled on the first call, with one lookup for each of the 16383 codes, and kept for the
    // calls after it.
    static std::set<std::string> texts;
    if (texts.empty()) {
        for (STATUS code = 1; code <= 0x3FFF; ++code) {
            char text[256];
            // Codes without a text of their own are left out, so a line that ends in the generic
            // text does not count as naming a status.
            if (OSLoadString(NULLHANDLE, code, text, sizeof text) && std::strncmp(text, "Unknown status", 14) != 0)
                texts.insert(text);
        }
    }
    return texts;
}

}  // namespace

// The whole rest of the line after some ": " must equal a status text. For "a: b: c" both "b: c"
// and "c" are tried, so texts that contain a colon are matched as well.
bool StatusLogged(const std::vector<std::string>& log) {
    for (const std::string& line : log) {
        if (line.rfind("Router: ", 0) == 0) continue;
        for (size_t at = line.find(": "); at != std::string::npos; at = line.find(": ", at + 1))
            if (StatusTexts().count(line.substr(at + 2))) return true;
    }
    return false;
}

// An error return means the databases could not be read; a mail found nowhere is NOERROR with
// places 0. CheckMail reports the two differently.
STATUS Locate(const UNID& unid, Found* found) {
    *found = Found();
    const char* files[] = {ROUTER_MAILBOX_FILE, ROUTER_DELIVERED_FILE};
    for (int i = 0; i < 2; ++i) {
        DBHANDLE db = NULLHANDLE;
        STATUS status = NSFDbOpen(files[i], &db);
        // A database not created yet just holds no mail.
        if (status == ERR_DB_NOT_FOUND) continue;
        if (status != NOERROR) return status;
        NOTEHANDLE note = NULLHANDLE;
        status = NSFNoteOpenByUNID(db, &unid, 0, &note);
        if (status == NOERROR) {
            ++found->places;
            if (i == 0) found->held = true;
            else found->delivered = true;
            // Note ids belong to one database. The delivered file is read second, so its id is the
            // one left when the mail is in both.
            NSFNoteGetInfo(note, _NOTE_ID, &found->note_id);
            NSFNoteClose(note);
        }
        NSFDbClose(db);
    }
    return NOERROR;
}

// The order of the tests is the order of precedence. A filtered recipient beats a hold, a hold
// beats damage, and damage beats rendering. The link settings count only with rendering off.
Outcome Expected(const Mail& mail) {
    const Settings& s = mail.settings;
    if (!mail.recipient_passes) return kFilteredOut;
    // Holding needs a link type as well: with type 0 the hold setting has no effect and the later
    // tests decide.
    if (s.hold && s.link_type != 0) return kHeldUnchanged;
    if (mail.damaged) return kDamagedUnchanged;
    if (s.rendering) return kMime;
    if (s.link_type == 0) return kUnchanged;
    if (s.prevent && mail.old_link_file) return kPrevented;
    // A limit of 0 means none. The limit itself is still allowed: with 5, a mail of 5 links is
    // rewritten and one of 6 is over.
    if (s.limit && mail.link_count > s.limit) return kOverLimit;
    return kRewritten;
}

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
    case kFilteredOut: return "filtered out";
    case kHeldUnchanged: return "held";
    case kDamagedUnchanged: return "damaged, unchanged";
    case kMime: return "MIME";
    case kUnchanged: return "unchanged";
    case kRewritten: return "links rewritten";
    case kOverLimit: return "over the link limit";
    case kPrevented: return "link files there already";
    }
    return "?";
}

std::vector<std::string> CheckDatabasesAtEnd(const std::vector<Picture>& pictures) {
    std::vector<std::string> broken;
    const char* files[] = {ROUTER_MAILBOX_FILE, ROUTER_DELIVERED_FILE};
    for (int i = 0; i < 2; ++i) {
        DBHANDLE db = NULLHANDLE;
        STATUS status = NSFDbOpen(files[i], &db);
        if (status == ERR_DB_NOT_FOUND) continue;
        if (status != NOERROR) {
            broken.push_back(std::string("cannot open ") + files[i] + ": status " + std::to_string(status));
            continue;
        }
        NOTEID id = 0;
        // The id is both the place to go on from and the result; 0 starts at the first note.
        while (PlatformTestNextNoteId(db, id, &id) == NOERROR) {
            NOTEHANDLE note = NULLHANDLE;
            WORD noteClass = 0;
            // Only documents are mails; notes of other classes in the database are skipped.
            if (NSFDbGetNoteInfo(db, id, nullptr, nullptr, &noteClass) != NOERROR || noteClass != NOTE_CLASS_DOCUMENT)
                continue;
            if (NSFNoteOpen(db, id, 0, &note) != NOERROR) {
                broken.push_back(std::string("cannot open a mail of ") + files[i]);
                continue;
            }
            const std::string subject = Text(note, "Subject");
            unsigned seed = 0;
            // The seed in the subject is the only tie to the run. A mail without it is reported,
            // and its Body is still checked.
            const bool known = std::sscanf(subject.c_str(), "Soak mail %8X", &seed) == 1;
            char which[64];
            std::snprintf(which, sizeof which, "mail 0x%08X (note 0x%lX of %s)", seed, static_cast<unsigned long>(id),
                          files[i]);
            if (!known) broken.push_back(std::string(files[i]) + " holds a mail not of the run: '" + subject + "'");
            const BodyRead body = ReadBody(note);
            if (body.composite + body.mime + body.other == 0)
                broken.push_back(std::string(which) + " without a Body at the end");
            if (i == 0 && known) {
                const bool held = Text(note, "RoutingState") == ROUTER_HOLD;
                // MakeMail must build the same mail again from the seed, so the pictures have to
                // be those the run used. The one reason to remain in mail.box is a hold that its
                // settings call for.
                if (!held || Expected(MakeMail(seed, pictures)) != kHeldUnchanged)
                    broken.push_back(std::string(which) + " stays in mail.box after a clean send of all, " +
                                     (held ? "held" : "not held") + ", not by OstrelMode");
            }
            NSFNoteClose(note);
        }
        NSFDbClose(db);
    }
    return broken;
}

// Looks at the link settings alone; recipient, hold, damage and rendering are left to Expected.
bool RewritesLinks(const Mail& mail) {
    const Settings& s = mail.settings;
    return s.link_type != 0 && !(s.prevent && mail.old_link_file) && !(s.limit && mail.link_count > s.limit);
}

// Failures add up, so one call can report several. It stops early only when there is no note to
// look at. The note and database are closed on every way out once they are open.
std::vector<std::string> CheckMail(const CheckInput& input, bool* mime, NOTEID* deliveredId) {
    const Mail& mail = *input.mail;
    const Outcome expected = Expected(mail);
    std::vector<std::string> broken;
    auto fail = [&](const std::string& what) { broken.push_back(what); };
    // A fault at deposit leaves the mail for the send event, which then ends
    // it as without a fault.
    const int fault = input.at_deposit ? kNoFault : input.fault;
    const std::string after = input.at_deposit ? std::string(" after a ") + FaultName(input.fault) +
                                                     " fault at deposit and a send without one"
                                               : std::string();
    *mime = false;
    *deliveredId = 0;

    // Done before the mail is looked for, so a leak is reported even when the mail is lost.
    for (const std::string& line : input.log)
        if (line.find(kLeakLine) != std::string::npos) fail("allocator leak line: " + line);

    Found found;
    STATUS status = Locate(mail.unid, &found);
    if (status != NOERROR) {
        fail("cannot read the databases: status " + std::to_string(status));
        return broken;
    }
    if (found.places == 0) {
        fail("lost: in neither mail.box nor delivered.nsf");
        return broken;
    }
    // Not a reason to stop: the delivered copy is then the one examined.
    if (found.places > 1) fail("in both mail.box and delivered.nsf");

    DBHANDLE db = NULLHANDLE;
    if (NSFDbOpen(found.delivered ? ROUTER_DELIVERED_FILE : ROUTER_MAILBOX_FILE, &db) != NOERROR) {
        fail("cannot open its database");
        return broken;
    }
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteOpenByUNID(db, &mail.unid, 0, &note) != NOERROR) {
        NSFDbClose(db);
        fail("cannot open the mail");
        return broken;
    }

    const BodyRead body = ReadBody(note);
    const Bytes input_bytes = mail.BodyBytes();
    const bool stamped = Has(note, kStamp);
    const bool isMime = body.mime > 0;
    // Requires every value to have been read, as a skipped one could hide a change.
    const bool same = body.ok && body.mime == 0 && body.other == 0 && body.records == input_bytes;
    std::string text;
    bool chained = body.ok && body.other == 0;
    // WalkRecords stands first in the condition so that it runs for every value: the text of later
    // values is gathered even after one that does not chain.
    if (!isMime)
        for (const Bytes& v : body.values) chained = WalkRecords(v, &text) && chained;

    // The Body is never partial, and never lost.
    if (body.composite + body.mime + body.other == 0)
        fail(found.delivered ? "delivered without a Body" : "saved in mail.box without a Body");
    // Only the administrator's hold keeps a mail in mail.box.
    if (found.held && expected != kHeldUnchanged)
        fail(std::string("held in mail.box, though only OstrelMode holds and the mail is to be ") +
             OutcomeName(expected));
    // A mail not converted, rendering on, goes on as it came.
    if (found.delivered && !isMime && mail.settings.rendering &&
        (!same || stamped || Has(note, "OstrelLinksDone")))
        fail(std::string("delivered unconverted, rendering on, but not as it came:") + (same ? "" : " Body changed") +
             (stamped ? " stamped" : "") + (Has(note, "OstrelLinksDone") ? " marked OstrelLinksDone" : ""));
    if (isMime) {
        if (body.composite || body.other) fail("Body mixes MIME parts with other values");
        if (Text(note, "$NoteHasNativeMIME") != "1") fail("MIME Body without $NoteHasNativeMIME \"1\"");
    } else if (!same) {
        if (!chained) fail("Body records do not chain to the ends of their values");
        std::string missing;
        if (!mail.damaged && !TokensInOrder(text, mail.tokens, &missing))
            fail("Body changed and lost the text '" + missing + "'");
        // Rendering may change the Body of a stored mail without touching its links, so that
        // change is allowed with link type 0.
        const bool inlined = mail.stored && mail.settings.rendering;
        if (mail.settings.link_type == 0 && !inlined) fail("Body changed without a link rewrite");
    }

    // Stamped only when converted or processed by the rewrite.
    // A mail over the doc-link limit counts as processed: the rewrite stamps
    // it and it keeps its links.
    const bool overLimit = mail.settings.link_type != 0 && mail.settings.limit && mail.link_count > mail.settings.limit;
    // An unchanged Body with a stamp is right only for a mail over the limit.
    if (stamped && !isMime && same && !overLimit) fail("OstrelStamp on a mail neither converted nor rewritten");
    // With rendering on the stamp says the mail was converted: the send
    // event passes a stamped mail over.
    if (stamped && !isMime && mail.settings.rendering) fail("OstrelStamp on a mail not converted, rendering on");
    if (stamped && !isMime && mail.settings.link_type == 0) fail("OstrelStamp on a mail not converted, link type 0");
    if (input.at_deposit && expected == kMime && !(found.delivered && isMime))
        fail(std::string("a ") + FaultName(input.fault) +
             " fault fired at deposit, rendering on, and the mail is not MIME after the send");

    // Link files and markers agree.
    std::vector<std::string> names;
    const std::multiset<int> files = LinkFiles(note, &names);
    // Empty for a MIME Body, whose text was not gathered; the comparisons of markers with files
    // below are therefore kept to rich text.
    const std::multiset<int> markers = Markers(text);
    std::set<std::string> unique;
    // The insert comes last in the condition, so only .ndl names enter the set and other
    // attachments may share a name.
    for (const std::string& n : names)
        if (mail.settings.prevent && n.size() > 4 && n.compare(n.size() - 4, 4, ".ndl") == 0 &&
            !unique.insert(n).second)
            fail("link file " + n + " twice");
    // Markers are placed by their offsets in the text, which mean little when the records do not
    // chain. The full count of files is asked for only where a rewrite ran without a fault, made
    // files and was delivered.
    if (!isMime && chained)
        CheckLinks(mail, text, note, files, input.scratch,
                   fault == kNoFault && expected == kRewritten && RewritesLinks(mail) &&
                       (mail.settings.link_type & 2) && found.delivered,
                   fail);
    if (!isMime) {
        for (int m : markers)
            if (!files.count(m)) fail("marker [Link" + std::to_string(m) + "] without its file");
        const int type = mail.settings.link_type;
        // A fault may end the work between attaching a file and writing its marker, so a file
        // alone is wrong only without one. A marker without its file is wrong in either case.
        if ((type & 2) && !(type & 16) && fault == kNoFault)
            for (int f : files)
                if (!markers.count(f)) fail("file Link" + std::to_string(f) + ".ndl without its marker");
        if ((type & 16) && !markers.empty()) fail("markers with link type 18");
        if (!(type & 2) && !files.empty()) fail("link files with link type " + std::to_string(type));
    }

    // Held mails: hold state and the Body as it came.
    if (found.held) {
        if (Text(note, "RoutingState") != ROUTER_HOLD) fail("in mail.box but not held");
        if (!Has(note, "ZARNRoutingState")) fail("held without ZARNRoutingState");
        if (!same) fail("held with its Body changed");
    }

    // Without a fault, exactly as the settings call for.
    bool asExpected = true;
    // A mismatch is always noted in asExpected but reported here only without a fault. With one,
    // the test after the switch decides whether the log explains it.
    auto expect = [&](bool condition, const std::string& what) {
        if (!condition) {
            asExpected = false;
            if (fault == kNoFault) fail(std::string("expected ") + OutcomeName(expected) + ": " + what + after);
        }
    };
    switch (expected) {
    case kHeldUnchanged:
        expect(found.held, "not held");
        break;
    case kFilteredOut:
    case kUnchanged:
    case kPrevented:
        expect(found.delivered && same && !stamped, "not delivered unchanged and unstamped");
        break;
    case kDamagedUnchanged: {
        expect(found.delivered && same && !stamped, "not delivered unchanged and unstamped");
        // Logged by whatever reads the Body: the rendering or the rewrite.
        const Settings& s = mail.settings;
        // With rendering off and no rewrite due, nothing parses the Body, so no line about the
        // damage can be asked for.
        const bool read = s.rendering || (s.link_type != 0 && !(s.prevent && mail.old_link_file));
        if (read) expect(FailureLogged(input.log) || input.log.empty(), "no log line");
        break;
    }
    case kOverLimit:
        expect(found.delivered && same && stamped, "not delivered unchanged and stamped");
        break;
    case kMime:
        expect(found.delivered && isMime, "not delivered as MIME");
        // The send event converts without stamping: the mail leaves.
        if (!input.at_deposit && !input.first_at_send) expect(stamped, "not stamped");
        break;
    case kRewritten:
        // A mail without doc links has nothing to rewrite, so an unchanged Body is right for it.
        expect(found.delivered && !isMime && (mail.link_count == 0 ? true : !same), "links not rewritten");
        // Only the check pass, run for a prepend or a limit, counts links,
        // and only counted links stamp; unstamped, the send event rewrites too.
        if (mail.link_count > 0 && (mail.settings.prepend || mail.settings.limit))
            expect(stamped, "rewritten but not stamped");
        break;
    }
    // A fault that changed the end is logged (a killed child is counted by
    // the soak itself).
    if (!asExpected && fault != kNoFault && fault != kKilledUpdate && !StatusLogged(input.log))
        fail(std::string("ended other than ") + OutcomeName(expected) + " after a " + FaultName(input.fault) +
             " fault, and no line names the failing status");

    // The caller gets an id only for a delivered MIME mail; otherwise both outputs keep the values
    // set at the start.
    if (found.delivered && isMime) {
        *mime = true;
        *deliveredId = found.note_id;
    }
    NSFNoteClose(note);
    NSFDbClose(db);
    return broken;
}

}  // namespace soak
