// LinkMatching with SingleMatch over a 1 MB item against a 100 KB item (1,000
// keywords), and with 2,000 keywords against 1,000 over the 1 MB item. Each
// keyword links once, so the output stays far below the record limit. The
// keyword lists are read once and reused from the cache (a fixed clock keeps
// the hour); every measured call starts from the stored item. The ratios are
// medians of the rounds' ratios.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/verdict.h"
#include "bench/body_values.h"
#include "bench/scratch_database.h"
#include "bench/stored_item.h"
#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "engine/match_clock.h"
#include "platform/database.h"
#include "platform/db_testing.h"

namespace {

using bench::PutWord;
using bench::TextRecord;

constexpr int kRounds = 5;
constexpr double kSizeTarget = 12.0;
constexpr double kKeywordTarget = 2.5;
constexpr size_t kValueMax = 49022;
constexpr size_t kRecordText = 480;

// The n-th keyword: "q" and letters, distinct for every n.
std::string Keyword(int n) {
    std::string word = "q";
    for (int i = 0; i < 4; ++i) {
        word += static_cast<char>('a' + n % 26);
        n /= 26;
    }
    return word;
}

// bytes of text in paragraphs: ordinary words with a keyword of the first
// 2,000 now and then, each record ended by a paragraph.
std::vector<Bytes> Values(size_t bytes) {
    static const char* const kWords[] = {"the", "rich", "text", "of", "a", "note", "holds", "many", "words", "and"};
    std::vector<Bytes> values(1);
    unsigned seed = 38;
    size_t made = 0;
    Bytes definition(66, 0);
    definition[0] = 1;
    Bytes first;
    PutWord(first, 0xFF82);
    PutWord(first, 70);
    first.insert(first.end(), definition.begin(), definition.end());
    values.back() = first;
    values.back().insert(values.back().end(), {0x83, 4, 1, 0});
    while (made < bytes) {
        std::string text;
        while (text.size() < kRecordText) {
            seed = seed * 1103515245u + 12345u;
            const unsigned pick = (seed >> 8) % 1000;
            text += pick < 20 ? Keyword(static_cast<int>((seed >> 4) % 2000)) : kWords[pick % 10];
            text += ' ';
        }
        made += text.size();
        Bytes record = TextRecord(text);
        record.insert(record.end(), {0x81, 2});
        if (values.back().size() + record.size() > kValueMax) values.emplace_back();
        values.back().insert(values.back().end(), record.begin(), record.end());
    }
    return values;
}

class Subject {
public:
    Subject(DBHANDLE db, size_t bytes) : db_(db), values_(Values(bytes)) {}

    // One LinkMatching over a fresh copy of the item; seconds, or -1.
    double Match(LSXLsiSession* session, const char* view) {
        stored_.reset();
        stored_.reset(new StoredItem(db_, values_, "Everything", session));
        if (!stored_->ok()) return -1;
        stored_->item()->CacheLinkMatching = 1;
        auto start = Clock::now();
        const WORD status = stored_->chunk()->LinkMatching(
            const_cast<char*>(""), const_cast<char*>("bench.nsf"), const_cast<char*>(view),
            const_cast<char*>("Keyword"), const_cast<char*>(""), const_cast<char*>("SingleMatch=Yes"), 2386);
        const double seconds = Seconds(start);
        return status == NOERROR ? seconds : -1;
    }

private:
    DBHANDLE db_;
    std::vector<Bytes> values_;
    std::unique_ptr<StoredItem> stored_;
};

bool StoreKeywords(DBHANDLE db) {
    std::vector<NOTEHANDLE> notes;
    bool ok = true;
    for (int n = 0; n < 2000 && ok; ++n) {
        NOTEHANDLE note = NULLHANDLE;
        ok = NSFNoteCreate(db, &note) == NOERROR;
        if (!ok) break;
        notes.push_back(note);
        const std::string keyword = Keyword(n);
        const char* group = n < 1000 ? "A" : "B";
        ok = NSFItemSetText(note, "Keyword", keyword.c_str(), static_cast<WORD>(keyword.size())) == NOERROR &&
             NSFItemSetText(note, "Group", group, 1) == NOERROR;
    }
    ok = ok && PlatformTestStoreDocuments(notes.data(), static_cast<DWORD>(notes.size())) == NOERROR;
    for (NOTEHANDLE note : notes) NSFNoteClose(note);
    NOTEID view = 0;
    ok = ok && PlatformTestCreateView(db, "First", "SELECT Group = \"A\"", "Keyword", 0, &view) == NOERROR;
    ok = ok && PlatformTestCreateView(db, "All", nullptr, "Keyword", 0, &view) == NOERROR;
    return ok;
}

}  // namespace

int main() {
    ScratchDatabase scratch("link_matching_bench");
    MatchClockSet(1700000000);
    if (!scratch.Open()) return 1;
    const DBHANDLE db = scratch.Handle();
    bool ok = StoreKeywords(db);
    std::vector<double> small, large, wide, bySize, byKeywords;
    {
        // One session per keyword view, so that each keeps its cache.
        LSXLsiSession first, all;
        Subject smallItem(db, 100 * 1024), largeItem(db, 1024 * 1024);
        ok = ok && smallItem.Match(&first, "First") >= 0 && largeItem.Match(&all, "All") >= 0;
        for (int round = 0; round < kRounds && ok; ++round) {
            const double s = smallItem.Match(&first, "First");
            const double l = largeItem.Match(&first, "First");
            const double w = largeItem.Match(&all, "All");
            ok = s > 0 && l > 0 && w > 0;
            small.push_back(s);
            large.push_back(l);
            wide.push_back(w);
            bySize.push_back(l / s);
            byKeywords.push_back(w / l);
        }
    }
    scratch.Close();
    if (!ok) {
        std::fprintf(stderr, "link_matching_bench: a step failed\n");
        return 1;
    }
    const double size = Median(bySize), keywords = Median(byKeywords);
    std::printf("LinkMatching SingleMatch=Yes, medians of %d rounds: %9.2f ms (100 KB, 1,000 keywords)   %9.2f ms "
                "(1 MB, 1,000)   %9.2f ms (1 MB, 2,000)\n",
                kRounds, Median(small) * 1000, Median(large) * 1000, Median(wide) * 1000);
    std::printf("1 MB against 100 KB: %.2fx  (target: within %.0fx)  %s\n", size, kSizeTarget,
                AtMost(size, kSizeTarget));
    std::printf("2,000 keywords against 1,000: %.2fx  (target: within %.1fx)  %s\n", keywords, kKeywordTarget,
                AtMost(keywords, kKeywordTarget));
    return 0;
}
