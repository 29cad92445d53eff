/*
 * Turns a 32-bit seed into a complete test mail and writes that mail into a new note. MakeMail
 * draws settings, recipients and content from one Random in a fixed order, while a BodyWriter
 * gathers the Body's records and the texts to be looked for later. WriteNote then puts the
 * finished Mail into a note item by item and draws nothing itself. A fault's step, run length and
 * place come from generators of their own, so they never shift the mail's draws. The same seed
 * with the same pictures therefore gives the same mail, which replays and restarts after a killed
 * worker rely on.
 */
#include "tests/soak/soak_mail.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/memory.h"
#include "platform/nls.h"
#include "platform/status.h"
#include "tests/support/doclink_bytes.h"
#include "tests/support/stored_picture.h"

namespace soak {

namespace {

constexpr WORD kNoteLinkListType = 7;  // the $Links item's data type
constexpr uint32_t kLinkFont = 0x0A040401;
// Body values are kept well below a value's limit, split between records.
constexpr size_t kValueSplit = 30000;

// Indexed by FaultKind, so the order must follow the enum, as must that of kStepRange. The names
// also appear in replay texts such as 0x0000002A:note-update:2, which FaultByName reads back, so
// renaming one makes earlier replay texts unusable.
const char* const kFaultNames[kFaultKinds] = {"allocation", "item-append", "note-update",
                                              "object-write", "temp-file", "killed-update",
                                              "item-append-run"};
// Upper bounds of the steps drawn per kind: about as many calls of the kind
// as a mail makes, so that most faults fire. Runs of failed appends start
// early, in the gateway's writes rather than the router's copy.
const int kStepRange[kFaultKinds] = {150, 40, 3, 4, 1, 3, 20};

// A recipient and the filter modes (0, 1, 2) under which it passes.
struct Recipient {
    const char* address;
    bool passes[3];
};
const Recipient kRecipients[] = {
    {"anna@example.de", {true, true, true}},
    {"anna@localhost", {true, false, false}},
    {"anna@intranet.local", {true, false, true}},
    {"anna@example.museum", {true, false, true}},
    {"<r@ex.de>", {true, true, true}},
    {"\"Smith, Anna\" <anna@example.de>", {true, true, true}},
    {"bob@example.info", {true, true, true}},
};
const int kLinkTypes[] = {0, 1, 2, 3, 4, 8, 18, 32};
const uint32_t kFonts[] = {cdbytes::kDefaultFont, 0x0C000004, 0x0A010001, 0x0E020203, 0x08000001};

// ASCII text in the platform's text through its own converter.
std::string Lmbcs(const std::string& text) {
    // The sizes go through WORD, so a text has to stay below about 21,800 characters for three
    // times its length plus 8 to fit. The longest text built here is a token with 79 more
    // characters. If the converter fails, the text is returned as it came.
    NLS_PINFO info = nullptr;
    if (NLS_load_charset(NLS_CS_UTF8, &info) != NOERROR) return text;
    std::string out(text.size() * 3 + 8, '\0');
    // Holds the size of the buffer on the way in and the number of bytes written on the way out,
    // which is what the final resize cuts to.
    WORD room = static_cast<WORD>(out.size());
    STATUS status = NLS_translate(reinterpret_cast<const BYTE*>(text.data()), static_cast<WORD>(text.size()),
                                  reinterpret_cast<BYTE*>(&out[0]), &room, NLS_TARGETISLMBCS, info);
    NLS_unload_charset(info);
    if (status != NOERROR) return text;
    out.resize(room);
    return out;
}

// Words that stay zero mean that the link has no such part: kind 0 leaves view and note zero, kind
// 1 only the note. LinkNames decides by the same test, so the words drawn for a part get their
// lowest bit set and a part that is there can never read as absent.
doclinkbytes::LinkIds DrawLink(Random& random) {
    doclinkbytes::LinkIds ids{};
    ids.replica[0] = static_cast<uint32_t>(random.Next());
    ids.replica[1] = 0x85250000u | random.Below(0x10000);
    const int kind = random.Below(3);  // 0 database, 1 view, 2 document
    if (kind >= 1)
        for (uint32_t& w : ids.view) w = static_cast<uint32_t>(random.Next()) | 1u;
    if (kind == 2)
        for (uint32_t& w : ids.note) w = static_cast<uint32_t>(random.Next()) | 1u;
    return ids;
}

// A timedate pair as the link files write it: the second word first.
std::string TimedateText(uint32_t first, uint32_t second) {
    // For example, first 0x00000001 and second 0x85255E01 give 85255E01:00000001, 17 characters
    // and the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%08X:%08X", second, first);
    return text;
}

// What the link file of the link names: its database, then its view and
// document when it has them.
std::vector<std::string> LinkNames(const doclinkbytes::LinkIds& ids) {
    // RunMail cuts the first and last character off each name and turns its first space into an
    // underscore for the manifest, whose fields are separated by spaces. A name must therefore
    // keep its angle brackets and contain exactly one space.
    std::vector<std::string> names{"<REPLICA " + TimedateText(ids.replica[0], ids.replica[1]) + ">"};
    if (ids.view[0] || ids.view[1] || ids.view[2] || ids.view[3])
        names.push_back("<VIEW OF" + TimedateText(ids.view[0], ids.view[1]) + "-ON" +
                        TimedateText(ids.view[2], ids.view[3]) + ">");
    if (ids.note[0] || ids.note[1] || ids.note[2] || ids.note[3])
        names.push_back("<NOTE OF" + TimedateText(ids.note[0], ids.note[1]) + "-ON" +
                        TimedateText(ids.note[2], ids.note[3]) + ">");
    return names;
}

std::string Printable(Random& random, size_t length) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789 ,.-";
    std::string text;
    // The size of the array counts the terminating null, so one is taken off to keep it out of the
    // text.
    for (size_t i = 0; i < length; ++i) text += kChars[random.Below(sizeof kChars - 1)];
    return text;
}

// Collects records into the mail's body_values and opens a new value once the last one has passed
// kValueSplit. The constructor adds the first, empty value, so there is always a last one to
// append to.
class BodyWriter {
public:
    explicit BodyWriter(Mail* mail) : mail_(mail) { mail_->body_values.emplace_back(); }
    void Add(const Bytes& record) {
        Bytes& value = mail_->body_values.back();
        // The size is tested before the append, so a value may pass 30,000 bytes by the record
        // that crosses the mark, but a record is never cut in two. After emplace_back the
        // reference above may dangle, which is why back() is called again.
        if (value.size() > kValueSplit) mail_->body_values.emplace_back();
        cdbytes::AppendRecord(mail_->body_values.back(), record);
    }
    void Add(const std::vector<Bytes>& records) {
        // Each record is tested for the split on its own, so a group such as a hotspot's begin,
        // text and end may continue in the next value.
        for (const Bytes& r : records) Add(r);
    }
    // For bytes that are already laid out as records, such as a picture's. They go in as one piece
    // and so stay together in one value, however long they are.
    void AddRaw(const Bytes& bytes) {
        Bytes& value = mail_->body_values.back();
        if (value.size() > kValueSplit) mail_->body_values.emplace_back();
        mail_->body_values.back().insert(mail_->body_values.back().end(), bytes.begin(), bytes.end());
    }
    // A paragraph of text that every readable form of the Body keeps.
    void Paragraph(const std::string& token, uint32_t font, const std::string& more = "") {
        Add(cdbytes::Paragraph());
        Add(cdbytes::PabReference(1));
        Add(cdbytes::Text(Lmbcs(more.empty() ? token : token + " " + more), font));
        // The bare token is kept without the filler text. Callers that need its index take
        // tokens.size() - 1 right after this call.
        mail_->tokens.push_back(token);
    }

private:
    Mail* mail_;
};

}  // namespace

uint64_t Random::Next() {
    // SplitMix64: the state advances by a fixed odd step, wrapping at 64 bits, and the shifts and
    // multiplications mix a copy of it. Neighbouring start values, such as those MailSeed makes
    // from consecutive indexes, thus give unrelated numbers.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint32_t MailSeed(uint32_t runSeed, uint32_t index) {
    // The run's seed fills the upper half and the index the lower: run 61 with index 2 starts from
    // 0x0000003D00000002. Each mail's seed can be computed without the ones before it, so shards
    // can skip mails that are not theirs.
    Random random((static_cast<uint64_t>(runSeed) << 32) | index);
    uint32_t seed = static_cast<uint32_t>(random.Next());
    return seed ? seed : 1;
}

const char* FaultName(int kind) { return kind >= 0 && kind < kFaultKinds ? kFaultNames[kind] : "none"; }

int FaultByName(const std::string& name) {
    // An unknown name, and also the "none" that FaultName gives, ends as kNoFault, which the
    // replay option turns down.
    for (int k = 0; k < kFaultKinds; ++k)
        if (name == kFaultNames[k]) return k;
    return kNoFault;
}

int DrawStep(uint32_t seed, int kind) {
    Random random(seed ^ 0x5EEDFA17u);
    // Steps count from 1: a range of 3 gives 1, 2 or 3. The kind must be a real one, not kNoFault,
    // since it indexes the table. For temp-file the step is always 1, and Arm makes no use of it.
    return 1 + static_cast<int>(random.Below(kStepRange[kind]));
}

int DrawRunLength(uint32_t seed) {
    Random random(seed ^ 0x0A99E7D5u);
    return 2 + static_cast<int>(random.Below(29));
}

bool DrawFaultAtSend(uint32_t seed) {
    // Depends on the seed alone, so a worker that takes a mail up again after a kill learns the
    // same way as the first one whether the mail was stored without the handler.
    Random random(seed ^ 0x5E7DFA17u);
    return !random.OneIn(3);
}

Bytes Mail::BodyBytes() const {
    Bytes all;
    for (const Bytes& v : body_values) all.insert(all.end(), v.begin(), v.end());
    return all;
}

// Every draw moves the generator on, and some draws happen only when an earlier one came out a
// certain way. Adding, removing or reordering a draw changes everything drawn after it for the
// same seed, so earlier replay seeds would then stand for other mails. The returned Mail points
// into pictures, which must outlive it and must not be resized meanwhile.
Mail MakeMail(uint32_t seed, const std::vector<Picture>& pictures) {
    Mail mail;
    mail.seed = seed;
    Random random(seed);
    Settings& s = mail.settings;
    s.link_type = kLinkTypes[random.Below(sizeof kLinkTypes / sizeof kLinkTypes[0])];
    s.preserve = random.OneIn(2);
    // One mail in six gets a limit, of 1 or 2. Since a mail has at most four links, both sides of
    // the limit come up.
    s.limit = random.OneIn(6) ? 1 + static_cast<int>(random.Below(2)) : 0;
    s.prepend = random.OneIn(4);
    s.prevent = random.OneIn(4);
    s.hold = random.OneIn(10);
    // Gives -1, 0, 1 or 2 with equal chance, where -1 leaves the setting out.
    s.filter_mode = static_cast<int>(random.Below(4)) - 1;
    s.rendering = !random.OneIn(4);
    s.trace = random.OneIn(8);

    char subject[64];
    // The seed in the subject is how the check at the end of a run recognizes the mail.
    std::snprintf(subject, sizeof subject, "Soak mail %08X", seed);
    mail.subject = subject;

    // Recipients of every filter class, now and then none that pass.
    const int mode = s.filter_mode < 0 ? 1 : s.filter_mode;
    // None to three recipients, drawn with repetition, so the same address can occur twice. Three
    // in five go to send_to, and one in five each to copy_to and blind_copy_to.
    const int count = static_cast<int>(random.Below(4));
    const int kinds = sizeof kRecipients / sizeof kRecipients[0];
    for (int i = 0; i < count; ++i) {
        const Recipient& r = kRecipients[random.Below(kinds)];
        std::vector<std::string>* list = &mail.send_to;
        const uint32_t which = random.Below(5);
        if (which == 3) list = &mail.copy_to;
        if (which == 4) list = &mail.blind_copy_to;
        list->push_back(r.address);
        if (r.passes[mode]) mail.recipient_passes = true;
    }
    // Every address in the table passes mode 0 anyway, so this matters for a mail that drew no
    // recipients at all.
    if (s.filter_mode == 0) mail.recipient_passes = true;
    // The UNID comes from the seed too, so Locate finds the mail again when a new worker rebuilds
    // it after a kill.
    mail.unid.File.Innards[0] = seed;
    mail.unid.File.Innards[1] = 0x50A4C0DEu;
    mail.unid.Note.Innards[0] = static_cast<uint32_t>(random.Next()) | 1u;
    mail.unid.Note.Innards[1] = static_cast<uint32_t>(random.Next());

    BodyWriter body(&mail);
    body.Add(cdbytes::PabDefinition(1));
    char token[48];
    int tokens = 0;
    auto nextToken = [&]() {
        // The running number keeps the tokens of a mail apart, and the seed those of different
        // mails.
        std::snprintf(token, sizeof token, "S%08Xt%d", seed, tokens++);
        return std::string(token);
    };
    {
        const std::string first = nextToken();
        const uint32_t font = kFonts[random.Below(sizeof kFonts / sizeof kFonts[0])];
        body.Paragraph(first, font, Printable(random, 20 + random.Below(60)));
    }

    // A table now and then.
    if (random.OneIn(4)) {
        const uint8_t rows = static_cast<uint8_t>(1 + random.Below(2));
        const uint8_t columns = static_cast<uint8_t>(1 + random.Below(3));
        body.Add(cdbytes::Paragraph());
        body.Add(cdbytes::TableBegin());
        for (uint8_t r = 0; r < rows; ++r)
            for (uint8_t c = 0; c < columns; ++c) {
                body.Add(cdbytes::TableCell(r, c));
                const std::string t = nextToken();
                body.Add(cdbytes::Text(Lmbcs(t)));
                // Cells do not go through Paragraph, so their tokens have to be recorded here.
                mail.tokens.push_back(t);
            }
        body.Add(cdbytes::TableEnd());
    }

    // Doc links of the three record forms; the indexed form needs $Links.
    std::vector<doclinkbytes::LinkIds> table;
    const int links = static_cast<int>(random.Below(5));
    for (int i = 0; i < links; ++i) {
        const doclinkbytes::LinkIds ids = DrawLink(random);
        body.Paragraph(nextToken(), cdbytes::kDefaultFont);
        const std::string comment = "Figures " + std::to_string(i + 1);
        static const char* const kForms[] = {"export", "begin-wrapped hotspot", "bare hotspot", "by index"};
        const uint32_t form = random.Below(4);
        // Must follow the Paragraph call directly, before another token is added: the last token
        // is then the text in front of this link, and the checks pair the two.
        mail.links.push_back(Link{mail.tokens.size() - 1, kForms[form], LinkNames(ids)});
        switch (form) {
        case 0:
            body.Add(doclinkbytes::LinkExport(ids, comment, random.OneIn(2) ? "CN=Hub/O=Acme" : ""));
            break;
        case 1:
            body.Add({cdbytes::Begin(0xFFAD), cdbytes::HotspotBegin(0xFFAD, 11, 0),
                      doclinkbytes::LinkData("CN=Hub/O=Acme", "figures.nsf", &ids, 0), cdbytes::Text(Lmbcs("Report"), kLinkFont),
                      cdbytes::HotspotEnd(0xAE), cdbytes::End(0xFFAD)});
            break;
        case 2:
            // The same hotspot bare, as older mail has it.
            body.Add({cdbytes::HotspotBegin(0xFFAD, 11, 0),
                      doclinkbytes::LinkData("CN=Hub/O=Acme", "figures.nsf", &ids, 0), cdbytes::Text(Lmbcs("Report"), kLinkFont),
                      cdbytes::HotspotEnd(0xAE)});
            break;
        default:
            // The record holds the position its entry is about to take in the table, so it has to
            // be built before the push_back below. With two such links in a mail, the first refers
            // to 0 and the second to 1.
            body.Add({cdbytes::Begin(0xFF91), cdbytes::DocLink(static_cast<uint16_t>(table.size())),
                      cdbytes::End(0xFF91)});
            table.push_back(ids);
            break;
        }
        ++mail.link_count;
    }
    // Built after the loop, when every indexed link has its entry. The other forms carry their ids
    // in the Body and need no table.
    if (!table.empty()) mail.links_table = doclinkbytes::LinksTable(table);

    // A URL hotspot.
    if (random.OneIn(4)) {
        body.Add(cdbytes::Paragraph());
        body.Add({doclinkbytes::UrlHotspotBegin("http://www.example.org/page"),
                  cdbytes::Text(Lmbcs("the page"), kLinkFont), cdbytes::HotspotEnd(0xAE)});
    }

    // Inline pictures, GIF and JPEG, one past 32,704 base64 characters.
    if (!pictures.empty()) {
        const int count = static_cast<int>(random.Below(3));
        for (int i = 0; i < count; ++i) {
            const Picture& p = pictures[random.Below(static_cast<uint32_t>(pictures.size()))];
            body.Paragraph(nextToken(), cdbytes::kDefaultFont);
            body.Add(cdbytes::Graphic(p.width, p.height));
            Bytes records;
            stored_picture::ImageRecords(records, p.data, p.type, p.width, p.height);
            body.AddRaw(records);
            mail.pictures.push_back(&p);
        }
        // A picture kept by the graphic storage, named by a storage link.
        if (random.OneIn(5)) {
            // The first JPEG is taken without a draw, and each later one replaces the choice half
            // of the time. Of three JPEGs, the first two are chosen one time in four each and the
            // last one time in two. Without a JPEG the mail gets no stored picture.
            const Picture* p = nullptr;
            for (const Picture& q : pictures)
                if (q.type == 2 && (!p || random.OneIn(2))) p = &q;
            if (p) {
                body.Paragraph(nextToken(), cdbytes::kDefaultFont);
                body.Add(cdbytes::Graphic(p->width, p->height));
                // Fill attaches the picture under the same name, "Graphic", so the two must be
                // changed together.
                body.Add(cdbytes::StorageLink(1, "Graphic"));
                mail.stored = p;
                mail.pictures.push_back(p);
            }
        }
    }
    {
        const std::string last = nextToken();
        body.Paragraph(last, cdbytes::kDefaultFont, Printable(random, 10 + random.Below(40)));
    }

    // Attachments; now and then a link file of an earlier pass.
    const int files = static_cast<int>(random.Below(3));
    for (int i = 0; i < files; ++i) {
        Attachment a;
        a.name = "notes" + std::to_string(i + 1) + ".txt";
        a.data = Printable(random, 100 + random.Below(4000));
        mail.attachments.push_back(a);
    }
    mail.old_link_file = random.OneIn(5);

    // A few mails carry a record that runs past its value.
    if (random.OneIn(20)) {
        // This has to stay the last record added. Records behind it in the same value could supply
        // the bytes its length claims, and it would no longer run past the end.
        mail.damaged = true;
        body.Add(cdbytes::WordRecordClaiming(0xFF85, 200, Bytes(12, 'x')));
    }
    return mail;
}

std::vector<std::pair<const char*, std::string>> SettingLines(const Settings& s) {
    // Settings that are off are listed as well: a worker runs many mails in one process, and
    // ApplySettings has to clear what the mail before left behind.
    std::vector<std::pair<const char*, std::string>> lines;
    lines.push_back({"OstrelDocLinkType", std::to_string(s.link_type)});
    lines.push_back({"OstrelDocLinkPreserve", s.preserve ? "1" : ""});
    lines.push_back({"OstrelDocLinkLimit", s.limit ? std::to_string(s.limit) : ""});
    lines.push_back({"OstrelPrependDocLink", s.prepend ? "1" : ""});
    lines.push_back({"OstrelPreventMultipleProcessing", s.prevent ? "1" : ""});
    lines.push_back({"OstrelMode", s.hold ? "1" : ""});
    // Mode 0 is a mode of its own and is written out, unlike a limit of 0, which means that there
    // is none.
    lines.push_back({"OstrelFilterMode", s.filter_mode < 0 ? "" : std::to_string(s.filter_mode)});
    lines.push_back({"OstrelOutboundRendering", s.rendering ? "1" : "0"});
    lines.push_back({"OstrelTraceDb", s.trace ? "trace.nsf" : ""});
    return lines;
}

namespace {

STATUS AttachBytes(NOTEHANDLE note, const std::string& scratch, const std::string& name, const std::string& data) {
    const std::string path = scratch + "/" + name;
    {
        // The enclosing block closes the stream, so that the file is complete on disk before it is
        // attached by its path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out) return ERR_BAD_PARAMETER;
    }
    STATUS status = NSFNoteAttachFile(note, "$FILE", 5, path.c_str(), name.c_str(), 0);
    // The scratch file goes whether or not the attaching worked, and the status returned is that
    // of the attaching.
    std::remove(path.c_str());
    return status;
}

STATUS AppendList(NOTEHANDLE note, const char* item, const std::vector<std::string>& entries) {
    // An empty list makes no item at all. TRUE lets an address be entered twice, as the draw can
    // produce it.
    for (const std::string& e : entries) {
        STATUS status = NSFItemAppendTextList(note, item, e.c_str(), static_cast<WORD>(e.size()), TRUE);
        if (status != NOERROR) return status;
    }
    return NOERROR;
}

STATUS Fill(const Mail& mail, DBHANDLE db, const std::string& scratch, NOTEHANDLE note) {
    ORIGINATORID oid{};
    // The originator id is read first so that only its UNID parts are replaced and its sequence
    // fields stay as the new note has them.
    NSFNoteGetInfo(note, _NOTE_OID, &oid);
    oid.File = mail.unid.File;
    oid.Note = mail.unid.Note;
    NSFNoteSetInfo(note, _NOTE_OID, &oid);
    STATUS status;
    if ((status = NSFItemSetText(note, "Form", "Memo", 0xFFFF)) != NOERROR) return status;
    if ((status = NSFItemSetText(note, "Subject", mail.subject.c_str(), 0xFFFF)) != NOERROR) return status;
    if ((status = AppendList(note, "EnterSendTo", mail.send_to)) != NOERROR) return status;
    if ((status = AppendList(note, "EnterCopyTo", mail.copy_to)) != NOERROR) return status;
    if ((status = AppendList(note, "EnterBlindCopyTo", mail.blind_copy_to)) != NOERROR) return status;
    // One Body item per value, appended in order. The first failure ends the filling, and
    // WriteNote then discards the whole note.
    for (const Bytes& v : mail.body_values)
        if ((status = NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, v.data(), static_cast<DWORD>(v.size()))) !=
            NOERROR)
            return status;
    if (!mail.links_table.empty() &&
        (status = NSFItemAppend(note, 0, "$Links", 6, kNoteLinkListType, mail.links_table.data(),
                                static_cast<DWORD>(mail.links_table.size()))) != NOERROR)
        return status;
    for (const Attachment& a : mail.attachments)
        if ((status = AttachBytes(note, scratch, a.name, a.data)) != NOERROR) return status;
    if (mail.old_link_file &&
        (status = AttachBytes(note, scratch, "old1.ndl", "<NDL>\n<REPLICA 85255E01:00000001>\n</NDL>\n")) != NOERROR)
        return status;
    if (mail.stored &&
        (status = stored_picture::AttachStoredPicture(note, db, mail.stored->data, "Graphic", mail.stored->width,
                                                      mail.stored->height)) != NOERROR)
        return status;
    return NOERROR;
}

}  // namespace

// On success the caller owns the open note and has to close it. When Fill fails, the half-filled
// note is closed here and the handle reset, so RunMail's later test of the handle does not close
// it a second time.
STATUS WriteNote(const Mail& mail, DBHANDLE db, const std::string& scratch, NOTEHANDLE* note) {
    *note = NULLHANDLE;
    STATUS status = NSFNoteCreate(db, note);
    if (status != NOERROR) return status;
    status = Fill(mail, db, scratch, *note);
    if (status != NOERROR) {
        NSFNoteClose(*note);
        *note = NULLHANDLE;
    }
    return status;
}

}  // namespace soak
