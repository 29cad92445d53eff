// One soak mail: its settings, fault and content, all drawn from the mail's
// seed, and its records laid out byte by byte from the record layouts.
#ifndef TESTS_SOAK_SOAK_MAIL_H
#define TESTS_SOAK_SOAK_MAIL_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/database.h"
#include "tests/support/cd_bytes.h"

namespace soak {

using cdbytes::Bytes;

// The deterministic generator every draw comes from.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next();
    // 0 .. n-1
    uint32_t Below(uint32_t n) { return n ? static_cast<uint32_t>(Next() % n) : 0; }
    bool OneIn(uint32_t n) { return Below(n) == 0; }

private:
    uint64_t state_;
};

// The seed of the index-th mail of a run.
uint32_t MailSeed(uint32_t runSeed, uint32_t index);

enum FaultKind {
    kNoFault = -1,
    kAllocation = 0,
    kItemAppend,
    kNoteUpdate,
    kObjectWrite,
    kTempFile,
    kKilledUpdate,
    kItemAppendRun,  // a run of failed appends: the put-back after the first fails too
    kFaultKinds
};
const char* FaultName(int kind);
int FaultByName(const std::string& name);
// The step of a kind's fault drawn from the mail's seed (1 = the first call).
int DrawStep(uint32_t seed, int kind);
// How many appends in a row fail for kItemAppendRun, drawn from the seed:
// 2 to 30, past what the put-backs of a Body take.
int DrawRunLength(uint32_t seed);
// Whether the mail's fault is put into the send event: the mail is stored
// without the handler at deposit, then sent with the fault armed.
bool DrawFaultAtSend(uint32_t seed);
// Failed appends in a row that a Body's put-back meets before it gives up:
// each append is tried three times, the put-back three times. A shorter run
// never keeps a mail from being saved or sent.
constexpr int kAppendsAPutBackTakes = 9;

struct Settings {
    int link_type = 0;        // OstrelDocLinkType
    bool preserve = false;    // OstrelDocLinkPreserve
    int limit = 0;            // OstrelDocLinkLimit (0: none)
    bool prepend = false;     // OstrelPrependDocLink
    bool prevent = false;     // OstrelPreventMultipleProcessing
    bool hold = false;        // OstrelMode
    int filter_mode = -1;     // OstrelFilterMode (-1: not set)
    bool rendering = true;    // OstrelOutboundRendering
    bool trace = false;       // OstrelTraceDb
};

// A picture of the run's fixtures.
struct Picture {
    std::string path;
    std::string data;
    uint16_t type = 0;  // 1 GIF, 2 JPEG
    uint16_t width = 0;
    uint16_t height = 0;
};

struct Attachment {
    std::string name;
    std::string data;
};

// A doc link of the Body and what its link file must name.
struct Link {
    size_t token = 0;                 // index in Mail::tokens of the text just before the link
    const char* form = "";            // the records that hold it
    std::vector<std::string> names;   // texts of its NDL: replica, then view and note when it has them
};

struct Mail {
    uint32_t seed = 0;
    Settings settings;
    std::string subject;
    std::vector<std::string> send_to, copy_to, blind_copy_to;
    bool recipient_passes = false;   // some recipient passes the filter mode
    std::vector<Bytes> body_values;  // Body items, records only (no type word)
    Bytes links_table;               // $Links value without its type word; empty: none
    int link_count = 0;              // doc links in the Body
    std::vector<Link> links;         // in Body order
    std::vector<std::string> tokens; // texts every readable form of the Body keeps
    std::vector<const Picture*> pictures;  // inline pictures and the stored one
    const Picture* stored = nullptr;       // kept as a storage-link attachment
    std::vector<Attachment> attachments;
    bool old_link_file = false;      // carries a link file of an earlier run
    bool damaged = false;            // a record runs past its value
    UNID unid{};

    Bytes BodyBytes() const;  // every Body value back to back
};

// Draws a mail and its settings from the seed; pictures from the fixtures.
Mail MakeMail(uint32_t seed, const std::vector<Picture>& pictures);

// The settings as notes.ini lines: each name and its value (null: removed).
std::vector<std::pair<const char*, std::string>> SettingLines(const Settings& settings);

// Writes the mail as a new note of db (not stored yet).
STATUS WriteNote(const Mail& mail, DBHANDLE db, const std::string& scratch, NOTEHANDLE* note);

}  // namespace soak

#endif
