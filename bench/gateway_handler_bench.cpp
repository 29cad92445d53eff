// The gateway's event handler on a mailbox deposit (event 164) of a memo
// whose Body holds 200 KB of rich text and ten JPEGs of about 50 KB each
// (made with ImageMagick), two of them kept by the graphic storage as
// attachments; beside it, in alternating rounds of the same run,
// ConvertToMIME alone on a copy of the same memo (item and connect
// included), timed in processor time. Every round starts from a memo written anew from its bytes,
// outside the timing. The medians and their ratio (handler / conversion)
// beside the target: the gateway's own work (settings, filter, the graphic
// walk that makes the kept pictures inline, the stamp) stays small beside
// the conversion.
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/body_values.h"
#include "bench/cd_records.h"
#include "bench/noise_picture.h"
#include "bench/scratch_database.h"
#include "bench/verdict.h"
#include "core/item.h"
#include "core/session.h"
#include "gateway/event_handler.h"
#include "gateway/gateway_globals.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/testing.h"
#include "tests/support/stored_picture.h"

namespace {

// Processor time of this process: other programs sharing the machine (the
// runs are long under emulation) do not count in it.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

constexpr int kRounds = 9;
constexpr double kTarget = 1.2;
constexpr size_t kTextBytes = 200 * 1024;
constexpr int kImages = 10;
constexpr int kStoredImages = 2;  // the first two are kept as attachments
constexpr size_t kValueLimit = 40000;

using cd_records::Dword;
using cd_records::Graphic;
using cd_records::Pad;
using cd_records::PabDefinition;
using cd_records::Paragraph;
using cd_records::Text;
using cd_records::Word;

void ImageRecords(Bytes& out, const std::string& image, uint16_t width, uint16_t height) {
    stored_picture::ImageRecords(out, image, 2, width, height);  // JPEG
}
// Storage link (0xFFC4) to an attachment of the graphic storage.
void StorageLink(Bytes& out, const std::string& name) {
    Word(out, 0xFFC4);
    Word(out, static_cast<uint32_t>(24 + name.size()));
    Word(out, 1);
    Word(out, 1);
    Word(out, 0);
    Word(out, static_cast<uint32_t>(name.size()));
    out.insert(out.end(), 12, 0);
    out.insert(out.end(), name.begin(), name.end());
    Pad(out);
}
using stored_picture::StoredPicture;

struct Picture {
    std::string bytes;
    uint16_t side;
};

// The Body values: paragraphs of text in several fonts, a picture after
// every eleventh of the text.
std::vector<Bytes> MemoValues(const std::vector<Picture>& pictures, int stored) {
    std::vector<Bytes> values(1);
    PabDefinition(values.back());
    size_t text = 0;
    uint32_t seed = 11;
    size_t next = 0;
    for (int paragraph = 0; text < kTextBytes; ++paragraph) {
        if (values.back().size() > kValueLimit) values.emplace_back();
        Paragraph(values.back());
        for (int run = 0; run < 3; ++run) {
            const std::string words = cd_records::MemoWords(&seed);
            const uint32_t face = (paragraph + run) % 5;
            const uint32_t size = 9 + (paragraph % 4) * 2;
            Text(values.back(), words, face | ((run == 1 ? 1u : 0u) << 8) | ((paragraph % 16u) << 16) | (size << 24));
            text += words.size();
        }
        if (next < pictures.size() && text >= (next + 1) * (kTextBytes / (pictures.size() + 1))) {
            values.emplace_back();
            Paragraph(values.back());
            const Picture& p = pictures[next];
            Graphic(values.back(), p.side, p.side);
            if (static_cast<int>(next) < stored)
                StorageLink(values.back(), "Graphic" + std::to_string(next));
            else
                ImageRecords(values.back(), p.bytes, p.side, p.side);
            ++next;
            values.emplace_back();
        }
    }
    return values;
}

// The memo written anew: items, Body values, and the storage objects with
// their $FILE items. NULLHANDLE when something fails.
NOTEHANDLE WriteMemo(DBHANDLE db, const std::vector<Bytes>& values, const std::vector<Picture>& pictures,
                     int stored) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteCreate(db, &note) != NOERROR) return NULLHANDLE;
    bool ok = NSFItemSetText(note, "Form", "Memo", 0xFFFF) == NOERROR &&
              NSFItemSetText(note, "Subject", "Benchmark memo", 0xFFFF) == NOERROR &&
              NSFItemAppendTextList(note, "EnterSendTo", "anna@example.de", 15, TRUE) == NOERROR;
    for (const Bytes& value : values)
        ok = ok && (value.empty() || NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, value.data(),
                                                   static_cast<DWORD>(value.size())) == NOERROR);
    for (int i = 0; ok && i < stored; ++i) {
        const Bytes object = StoredPicture(pictures[i].bytes, pictures[i].side, pictures[i].side);
        DWORD id = 0;
        DHANDLE buffer = NULLHANDLE;
        ok = NSFDbAllocObject(db, static_cast<DWORD>(object.size()), NOTE_CLASS_OBJECT, 0, &id) == NOERROR &&
             OSMemAlloc(0, static_cast<DWORD>(object.size()), &buffer) == NOERROR;
        if (ok) {
            std::memcpy(OSLockObject(buffer), object.data(), object.size());
            OSUnlockObject(buffer);
            ok = NSFDbWriteObject(db, id, buffer, 0, static_cast<DWORD>(object.size())) == NOERROR;
        }
        if (buffer) OSMemFree(buffer);
        const std::string name = "Graphic" + std::to_string(i);
        Bytes file;
        Word(file, 0);
        Dword(file, id);
        Word(file, static_cast<uint32_t>(name.size()));
        Word(file, 0x0800);  // host type: CD storage
        file.insert(file.end(), 6, 0);
        Dword(file, static_cast<uint32_t>(object.size()));
        file.resize(36, 0);
        file.insert(file.end(), name.begin(), name.end());
        ok = ok && NSFItemAppend(note, 7, "$FILE", 5, TYPE_OBJECT, file.data(), static_cast<DWORD>(file.size())) ==
                       NOERROR;
    }
    if (!ok) {
        NSFNoteClose(note);
        return NULLHANDLE;
    }
    return note;
}

bool IsMime(NOTEHANDLE note) {
    WORD type = 0;
    return NSFItemInfo(note, "Body", 4, nullptr, &type, nullptr, nullptr) == NOERROR && type == TYPE_MIME_PART;
}

}  // namespace

int main() {
    ScratchDatabase database("gateway_handler_bench");
    if (!database.Open()) {
        std::fprintf(stderr, "cannot make the scratch database\n");
        return 1;
    }
    const std::string dir = database.Directory();
    std::snprintf(temp_directory, sizeof temp_directory, "%s/", dir.c_str());
    temp_directory_len = static_cast<int>(std::strlen(temp_directory));

    // JPEGs of about 50 KB.
    std::vector<Picture> pictures;
    for (int i = 0; i < kImages; ++i) {
        const uint16_t side = static_cast<uint16_t>(236 + i);
        const std::string jpeg =
            NoisePicture(dir + "/picture" + std::to_string(i) + ".jpg", side, side, "-quality 95");
        if (jpeg.empty()) return 1;
        pictures.push_back({jpeg, side});
    }
    const std::vector<Bytes> values = MemoValues(pictures, kStoredImages);
    // The same memo with every picture inline: the message the handler
    // makes, converted without the gateway's own work.
    const std::vector<Bytes> inlineValues = MemoValues(pictures, 0);
    size_t bodyBytes = 0;
    for (const Bytes& v : values) bodyBytes += v.size();

    // The handler's process-wide state as a router's start-up leaves it.
    std::snprintf(stored_zarnclient, sizeof stored_zarnclient, "Router");
    force_rc = ZN_DEFAULT_FORCE_RC;
    LSXLsiSession* session = new LSXLsiSession();
    gSession_ = session;

    auto handlerRound = [&]() -> double {
        NOTEHANDLE note = WriteMemo(database.Handle(), values, pictures, kStoredImages);
        if (!note) return -1.0;
        DWORD slots[2] = {note, 0};
        EMRECORD record = {164, EM_BEFORE, NOERROR, slots};
        const double start = CpuSeconds();
        EMHandlerProc(&record);
        const double seconds = CpuSeconds() - start;
        const bool converted = IsMime(note) && NSFItemIsPresent(note, gStampDate, 11);
        NSFNoteClose(note);
        return converted ? seconds : -1.0;
    };
    auto conversionRound = [&](bool allInline) -> double {
        NOTEHANDLE note = allInline ? WriteMemo(database.Handle(), inlineValues, pictures, 0)
                                    : WriteMemo(database.Handle(), values, pictures, kStoredImages);
        if (!note) return -1.0;
        std::string options =
            "Ostrel='Yes' charset='iso-8859-1' Overwrite='Yes' ForceSave='No'  ProcName='Router' ";
        char header[] = "Content-Type: text/html; charset=\"iso-8859-1\"";
        char flavour[] = "HTML";
        char target[] = "Body";
        const double start = CpuSeconds();
        TarvoRTItem* item = new TarvoRTItem(session);
        STATUS status = item->ConnectBackend(note, "Body", 1);
        if (status == NOERROR)
            status = item->ConvertToMIME(target, header, nullptr, flavour, &options[0], 0, &options[0], 0, nullptr);
        delete item;
        const double seconds = CpuSeconds() - start;
        const bool converted = status == NOERROR && IsMime(note);
        NSFNoteClose(note);
        return converted ? seconds : -1.0;
    };

    // One of each before the timing: both must convert.
    PlatformTestClearLog();
    if (handlerRound() < 0 || conversionRound(false) < 0 || conversionRound(true) < 0) {
        std::fprintf(stderr, "a conversion failed\n");
        for (int i = 0; i < PlatformTestLogLineCount(); ++i) std::fprintf(stderr, "%s\n", PlatformTestLogLine(i));
        return 1;
    }
    std::vector<double> handler, conversion, inlined;
    for (int round = 0; round < kRounds; ++round) {
        const double a = handlerRound();
        const double b = conversionRound(false);
        const double c = conversionRound(true);
        if (a < 0 || b < 0 || c < 0) {
            std::fprintf(stderr, "a round failed\n");
            return 1;
        }
        handler.push_back(a);
        conversion.push_back(b);
        inlined.push_back(c);
    }
    const double mine = Median(handler);
    const double base = Median(conversion);
    const double ratio = mine / base;
    std::printf("gateway handler: memo of %zu bytes of records (%d JPEGs, %d kept as attachments), %d rounds\n",
                bodyBytes, kImages, kStoredImages, kRounds);
    std::printf("  EMHandlerProc, event 164:       %.3f s of processor time (median)\n", mine);
    std::printf("  ConvertToMIME alone (baseline): %.3f s of processor time (median)\n", base);
    std::printf("  ratio %.2fx, target <= %.1fx: %s\n", ratio, kTarget, AtMost(ratio, kTarget));
    // Without a target: the conversion of the message the handler makes.
    const double whole = Median(inlined);
    std::printf("  ConvertToMIME of the memo with every picture inline: %.3f s (handler %.2fx of it, no target)\n",
                whole, mine / whole);
    gSession_ = nullptr;
    delete session;
    return 0;
}
