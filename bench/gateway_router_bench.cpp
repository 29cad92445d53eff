// 1,000 mails through the simulated router with the gateway loaded, as the
// router program loads it (dlopen): each memo (about 6 KB of rich text in
// three fonts and an inline JPEG) is deposited in mail.box and sent, which
// converts it to MIME and moves it into delivered.nsf. Writing the memo is
// not measured; deposit and send are, per mail: guest instructions under
// qemu with the insncount plugin (see bench/insn_count.h), else processor
// time. The mails per second per core, the cost per mail, and the last 100
// mails against the first 100 beside the target: the cost of a mail must
// not grow with the databases.
// The program's name holds "router": the gateway serves only a router or
// a server process.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/cd_records.h"
#include "bench/insn_count.h"
#include "bench/noise_picture.h"
#include "bench/scratch_database.h"
#include "bench/verdict.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/router_testing.h"
#include "platform/settings.h"
#include "platform/testing.h"
#include "tests/support/stored_picture.h"

namespace {

constexpr int kMails = 1000;
constexpr int kEdge = 100;  // the first and the last mails compared
constexpr double kTarget = 1.2;
constexpr uint16_t kPictureWidth = 64, kPictureHeight = 48;

using cd_records::Bytes;

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The Body of the index-th memo: paragraphs of words, a picture half-way.
std::vector<Bytes> MemoBody(int index, const std::string& jpeg) {
    std::vector<Bytes> values(1);
    cd_records::PabDefinition(values.back());
    uint32_t seed = static_cast<uint32_t>(index) * 2654435761u + 1;
    for (int paragraph = 0; paragraph < 12; ++paragraph) {
        cd_records::Paragraph(values.back());
        for (int run = 0; run < 3; ++run)
            cd_records::Text(values.back(), cd_records::MemoWords(&seed),
                             static_cast<uint32_t>(run) | ((run == 1 ? 1u : 0u) << 8) | (10u << 24));
        if (paragraph == 5) {
            values.emplace_back();
            cd_records::Paragraph(values.back());
            cd_records::Graphic(values.back(), kPictureWidth, kPictureHeight);
            stored_picture::ImageRecords(values.back(), jpeg, 2, kPictureWidth, kPictureHeight);
            values.emplace_back();
        }
    }
    return values;
}

// A new memo of mail.box, not stored yet; NULLHANDLE when it cannot be made.
NOTEHANDLE WriteMemo(DBHANDLE mailbox, int index, const std::string& jpeg) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteCreate(mailbox, &note) != NOERROR) return NULLHANDLE;
    const std::string subject = "Mail " + std::to_string(index + 1);
    bool ok = NSFItemSetText(note, "Form", "Memo", 0xFFFF) == NOERROR &&
              NSFItemSetText(note, "Subject", subject.c_str(), 0xFFFF) == NOERROR &&
              NSFItemAppendTextList(note, "EnterSendTo", "anna@example.de", 15, TRUE) == NOERROR;
    for (const Bytes& value : MemoBody(index, jpeg))
        ok = ok && (value.empty() || NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, value.data(),
                                                   static_cast<DWORD>(value.size())) == NOERROR);
    if (!ok) {
        NSFNoteClose(note);
        return NULLHANDLE;
    }
    return note;
}

// Deposits the memo, closes it and mail.box (as a client would) and sends
// it; the first failing status.
STATUS DepositAndSend(DBHANDLE mailbox, NOTEHANDLE note) {
    STATUS status = PlatformTestRouterDeposit(note, 0);
    NOTEID id = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    NSFNoteClose(note);
    NSFDbClose(mailbox);
    return status != NOERROR ? status : PlatformTestRouterSend(id);
}

// Documents of delivered.nsf, and how many of them have a MIME Body.
bool CountDelivered(int* documents, int* mime) {
    *documents = *mime = 0;
    DBHANDLE db = NULLHANDLE;
    if (NSFDbOpen(ROUTER_DELIVERED_FILE, &db) != NOERROR) return false;
    NOTEID id = 0;
    while (PlatformTestNextNoteId(db, id, &id) == NOERROR) {
        NOTEHANDLE note = NULLHANDLE;
        WORD noteClass = 0;
        if (NSFNoteOpen(db, id, 0, &note) != NOERROR) continue;
        NSFNoteGetInfo(note, _NOTE_CLASS, &noteClass);
        if (noteClass == NOTE_CLASS_DOCUMENT) {
            ++*documents;
            WORD type = 0;
            if (NSFItemInfo(note, "Body", 4, nullptr, &type, nullptr, nullptr) == NOERROR && type == TYPE_MIME_PART)
                ++*mime;
        }
        NSFNoteClose(note);
    }
    NSFDbClose(db);
    return true;
}

double Sum(const std::vector<double>& costs, size_t from, size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count; ++i) sum += costs[i];
    return sum;
}

int Run() {
    const std::string dir = getenv("NOTES_DATA");
    const std::string jpeg = NoisePicture(dir + "/picture.jpg", kPictureWidth, kPictureHeight, "-quality 90");
    if (jpeg.empty()) return 1;
    OSSetEnvironmentVariable("OstrelForceRC", "0");
    OSSetEnvironmentVariable("OstrelOutboundRendering", "1");
    if (PlatformTestRouterStart(DOVRA_LIBRARY_PATH) != NOERROR || PlatformTestRouterEntryStatus() != NOERROR) {
        std::fprintf(stderr, "the router did not start with %s\n", DOVRA_LIBRARY_PATH);
        return 1;
    }
    CostMeter meter;
    if (meter.CountsInstructions())
        std::printf("costs per mail in guest instructions (insncount plugin)\n");
    else
        std::printf("costs per mail in processor time (for guest instructions run under qemu-i386 -plugin "
                    "libinsncount.so,out=FILE with DOVRA_INSNCOUNT=FILE)\n");
    std::vector<double> costs;
    double cpu = 0;
    bool ok = true;
    STATUS status = NOERROR;
    for (int i = 0; ok && i < kMails; ++i) {
        PlatformTestClearLog();
        PlatformTestRouterClearRaises();
        DBHANDLE mailbox = NULLHANDLE;
        ok = NSFDbOpen(ROUTER_MAILBOX_FILE, &mailbox) == NOERROR;
        const NOTEHANDLE note = ok ? WriteMemo(mailbox, i, jpeg) : NULLHANDLE;
        if (!note) {
            std::fprintf(stderr, "mail %d cannot be written\n", i + 1);
            if (mailbox) NSFDbClose(mailbox);
            ok = false;
            break;
        }
        const unsigned long long before = meter.Mark();
        const double start = CpuSeconds();
        status = DepositAndSend(mailbox, note);
        const double seconds = CpuSeconds() - start;
        const unsigned long long after = meter.Mark();
        ok = status == NOERROR;
        cpu += seconds;
        costs.push_back(meter.CountsInstructions() ? static_cast<double>(after - before) : seconds);
    }
    if (!ok && status != NOERROR) {
        std::fprintf(stderr, "mail %zu failed: status %u\n", costs.size(), static_cast<unsigned>(status));
        for (int i = 0; i < PlatformTestLogLineCount(); ++i) std::fprintf(stderr, "%s\n", PlatformTestLogLine(i));
    }
    const STATUS stopped = PlatformTestRouterStop();
    if (!ok || stopped != NOERROR) return 1;
    int documents = 0, mime = 0;
    if (!CountDelivered(&documents, &mime) || documents != kMails || mime != kMails) {
        std::fprintf(stderr, "delivered.nsf holds %d documents, %d of them MIME; expected %d\n", documents, mime,
                     kMails);
        return 1;
    }
    const double first = Sum(costs, 0, kEdge);
    const double last = Sum(costs, costs.size() - kEdge, kEdge);
    const double ratio = last / first;
    const char* unit = meter.CountsInstructions() ? "guest instructions" : "processor time";
    std::printf("gateway through the router: %d mails deposited and sent, each converted to MIME\n", kMails);
    std::printf("  %.1f mails per second per core (processor time%s)\n", kMails / cpu,
                meter.CountsInstructions() ? ", the counting plugin included" : "");
    std::printf("  per mail (%s): %s on average, mails 1-%d %s, mails %d-%d %s\n", unit,
                meter.Format(Sum(costs, 0, costs.size()) / kMails).c_str(), kEdge, meter.Format(first / kEdge).c_str(),
                kMails - kEdge + 1, kMails, meter.Format(last / kEdge).c_str());
    std::printf("  last %d against first %d: ratio %.2fx, target <= %.1fx: %s\n", kEdge, kEdge, ratio, kTarget,
                AtMost(ratio, kTarget));
    return 0;
}

}  // namespace

int main() { return RunInScratchFolder("gateway_router_bench", Run); }
