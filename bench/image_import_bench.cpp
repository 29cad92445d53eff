// Importing back the rendering of an item of pictures: each picture's
// address names the graphic of the item it came from, which the import
// finds and copies. An item of 2,000 GIF pictures is rendered with the
// default options and imported into a new item of the same note, against
// one of 200 in the same run; the larger may take at most 12 times as long
// (the work grows with the pictures, not with pictures times pictures).
// Each figure is the median of the rounds.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/body_values.h"
#include "bench/scratch_database.h"
#include "bench/verdict.h"
#include "core/body_context.h"
#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "platform/database.h"
#include "platform/settings.h"

namespace {

constexpr int kRounds = 3;
constexpr int kSmall = 200;
constexpr int kLarge = 2000;
constexpr double kTarget = 12.0;
constexpr size_t kValueMax = 49022;


std::vector<Bytes> PictureValues(int pictures) {
    std::vector<Bytes> values(1);
    auto add = [&values](Bytes record) {
        if (record.size() & 1) record.push_back(0);
        if (values.back().size() + record.size() > kValueMax) values.emplace_back();
        values.back().insert(values.back().end(), record.begin(), record.end());
    };
    for (int i = 0; i < pictures; ++i) {
        add(Bytes{0x81, 2});
        add(bench::TextRecord("Picture " + std::to_string(i) + " "));
        add(bench::LinkIconPicture());
    }
    return values;
}

std::string g_output;

WORD Collect(TarvoRTChunk*, char* text, WORD length) {
    g_output.append(text, length);
    return 0;
}

// The database part of the first picture address: between the leading "/"
// and "/0/".
std::string DatabasePart(const std::string& html) {
    const size_t src = html.find("src=\"/");
    if (src == std::string::npos) return "";
    const size_t start = src + 6;
    const size_t zero = html.find("/0/", start);
    return zero == std::string::npos ? "" : html.substr(start, zero - start);
}

int CountGraphics(TarvoRTItem* item, NOTEHANDLE note, const char* name) {
    body_context* loaded = StoreItemsAndRecords(item, 0, 0, nullptr, 0, 0, note, name);
    if (!loaded) return -1;
    int graphics = 0;
    for (record_storage* node = GetNextCDRecord(loaded, nullptr); node; node = GetNextCDRecord(loaded, node))
        graphics += node->signature == 0x99 ? 1 : 0;
    DeleteBodyContext(item->session, loaded);
    return graphics;
}

// Seconds to import the rendering of an item of the pictures back; negative
// on failure. graphics gets the graphics imported.
double ImportRound(DBHANDLE db, int pictures, int* graphics) {
    NOTEHANDLE note = NULLHANDLE;
    bool ok = NSFNoteCreate(db, &note) == NOERROR;
    for (const Bytes& value : PictureValues(pictures))
        ok = ok && NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())) ==
                       NOERROR;
    ok = ok && NSFNoteUpdate(note, 0) == NOERROR;
    LSXLsiSession session;
    double seconds = -1;
    TarvoRTItem* item = new TarvoRTItem(&session);
    TarvoRTChunk* chunk = nullptr;
    if (ok && item->ConnectBackend(note, "Body", 0) == NOERROR &&
        (chunk = item->DefineChunk(const_cast<char*>("Everything")))) {
        g_output.clear();
        const char* tail = chunk->GenerateHTML(const_cast<char*>(""), const_cast<char*>("HTML"),
                                               const_cast<char*>("OutputToEvent=Yes"), 0, Collect, nullptr);
        if (tail) g_output.append(tail, session.return_text_length);
        ok = tail && chunk->last_error == 0;
    }
    delete chunk;
    delete item;
    chunk = nullptr;
    const std::string properties = "BasePathname=" + DatabasePart(g_output);
    TarvoRTItem* target = new TarvoRTItem(&session);
    if (ok && target->CreateBackend(note, "Imported", 1) == NOERROR &&
        (chunk = target->DefineChunk(const_cast<char*>("Everything")))) {
        const auto start = Clock::now();
        const WORD status = chunk->AppendHTML(const_cast<char*>("INLINE"), const_cast<char*>(g_output.c_str()),
                                              const_cast<char*>(properties.c_str()));
        seconds = Seconds(start);
        if (status != 0) {
            std::printf("  import status %u\n", status);
            seconds = -1;
        }
        delete chunk;
        if (seconds >= 0 && target->Save() == NOERROR) *graphics = CountGraphics(target, note, "Imported");
    }
    delete target;
    NSFNoteClose(note);
    return seconds;
}

double Measure(DBHANDLE db, int pictures, int* graphics) {
    std::vector<double> times;
    for (int round = 0; round < kRounds; ++round) {
        const double seconds = ImportRound(db, pictures, graphics);
        if (seconds < 0) return -1;
        times.push_back(seconds);
    }
    return Median(times);
}

}  // namespace

int main() {
    ScratchDatabase db("image_import_bench");
    if (!db.Open()) {
        std::printf("image import: no scratch database\n");
        return 1;
    }
    // Set in the scratch data directory's settings; pages of web images are
    // imported.
    OSSetEnvironmentVariable("OstrelNoImageSkip", "1");
    int smallGraphics = 0, largeGraphics = 0;
    const double small = Measure(db.Handle(), kSmall, &smallGraphics);
    const double large = Measure(db.Handle(), kLarge, &largeGraphics);
    if (small <= 0 || large < 0) {
        std::printf("image import: the rendering or the import failed\n");
        return 1;
    }
    const double ratio = large / small;
    std::printf("image import, the rendering of an item of GIF pictures imported back (default options)\n");
    std::printf("  %d pictures: %.3f s, %d graphics copied\n", kSmall, small, smallGraphics);
    std::printf("  %d pictures: %.3f s, %d graphics copied\n", kLarge, large, largeGraphics);
    std::printf("  %d / %d: %.2fx  (target: at most %.0fx)  %s\n", kLarge, kSmall, ratio, kTarget,
                AtMost(ratio, kTarget));
    const bool all = smallGraphics == kSmall && largeGraphics == kLarge;
    std::printf("  every picture copied back as a graphic (target: all)  %s\n", Verdict(all));
    return 0;
}
