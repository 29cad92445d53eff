// Connecting to a MIME item whose HTML part is 1 MB of quoted-printable
// (held, as the writer holds large bodies, in an attachment the part
// names) against importing the same decoded HTML from memory with
// AppendHTML "IN" into a blank item, timed in the same run in alternating
// rounds. Target: the connect within 1.2 times the import (medians).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench/body_values.h"
#include "bench/scratch_database.h"
#include "bench/verdict.h"
#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "mime/mime_part_items.h"
#include "platform/database.h"

namespace {

// Makes an HTML page and its quoted-printable form, then times two ways of bringing that page into
// a rich text item in a scratch database. One side stores the encoded form as MIME part items on a
// new note and times the connect that has to decode and import it; the other times a single
// AppendHTML of the plain page into a new item. Making notes, attachments and copies stays outside
// both timings. A status passed by pointer carries a failure back to main, where it ends the
// rounds before any median is taken.
constexpr double kTarget = 1.2;
constexpr int kRounds = 5;
constexpr size_t kEncodedSize = 1024 * 1024;
const char kBody[] = "Body";
// Used twice, as the attachment's name and as the body of the part that refers to it, so both must
// keep using this one constant.
const char kFileName[] = "mime1_000000000000000000000001.htm";

// A mail's HTML: paragraphs of words, some bold, some accented (so that
// the encoding has work), about size bytes; few records per kilobyte, so
// that a megabyte stays within one item's record count.
std::string MailPage(size_t size) {
    static const char* const kWords[] = {"meeting", "caf\xC3\xA9", "report", "quarter", "numbers", "r\xC3\xA9sum\xC3\xA9",
                                         "please", "review", "attached", "figures", "before", "Monday"};
    std::string page = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>"
                       "<body>\r\n";
    unsigned n = 0;
    // Size is tested only between paragraphs, so the page overshoots by up to one paragraph plus
    // the closing tags.
    while (page.size() < size) {
        page += "<p>";
        for (int w = 0; w < 120; ++w, ++n) {
            if (w == 60) page += "<b>";
            // n runs on across paragraphs, and n / 13 shifts the cycle: word 13 gives (91 + 1) %
            // 12 = 8, where 7n alone would give 7 and repeat every 12 words.
            page += kWords[(n * 7 + n / 13) % (sizeof kWords / sizeof kWords[0])];
            if (w == 63) page += "</b>";
            page += ' ';
        }
        page += "</p>\r\n";
    }
    return page + "</body></html>\r\n";
}

// Quoted-printable as mail writers make it: lines of at most 76 characters
// with soft breaks, '=' and bytes outside printable ASCII encoded.
std::string QuotedPrintable(const std::string& text) {
    std::string out;
    size_t line = 0;
    char piece[4];
    for (unsigned char c : text) {
        // CR and LF are not plain, so the page's own line ends become =0D=0A and the only real
        // line breaks in the output are the soft ones.
        const bool plain = (c >= 33 && c <= 126 && c != '=') || c == ' ';
        if (plain) {
            piece[0] = static_cast<char>(c);
            piece[1] = '\0';
        } else {
            snprintf(piece, sizeof piece, "=%02X", c);
        }
        const size_t n = strlen(piece);
        // The limit is 75 because the soft break adds its own '=' as the 76th character. Testing a
        // whole piece keeps an escape such as =C3 from being split: at 72 it still fits, at 73 it
        // moves to the next line.
        if (line + n > 75) {
            out += "=\r\n";
            line = 0;
        }
        out += piece;
        line += n;
    }
    return out;
}

bool AppendPart(NOTEHANDLE note, DWORD flags, BYTE type, const std::string& boundary, const std::string& headers,
                const std::string& body) {
    // One buffer serves every call, so a built value lasts only until the next call, and calls
    // must not overlap.
    static std::vector<unsigned char> block(MIME_PART_BLOCK_SIZE);
    const mime_part_areas areas{boundary.data(), static_cast<DWORD>(boundary.size()), headers.data(),
                                static_cast<DWORD>(headers.size()),  body.data(),     static_cast<DWORD>(body.size())};
    DWORD length = 0;
    if (BuildMimePartValue(flags, type, areas, block.data(), MIME_PART_BLOCK_SIZE, &length) != NOERROR) return false;
    return NSFItemAppend(note, MIME_PART_ITEM_FLAGS, kBody, 4, TYPE_MIME_PART, block.data(), length) == NOERROR;
}

// A note holding the message: the encoded page in an attachment, the part
// items naming it.
bool MakeMail(DBHANDLE db, const std::string& dir, const std::string& encoded, NOTEHANDLE* note) {
    if (NSFNoteCreate(db, note) != NOERROR) return false;
    const std::string path = dir + "/page.qp";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    fwrite(encoded.data(), 1, encoded.size(), file);
    fclose(file);
    // The attach reads the file by path, so the removal has to come after it; the file goes
    // whether or not the attach succeeded.
    const bool attached = NSFNoteAttachFile(*note, "$FILE", 5, path.c_str(), kFileName, 0x0900) == NOERROR;
    remove(path.c_str());
    // The chain keeps the parts in message order, prolog, body, epilog, and stops at the first
    // that fails.
    return attached &&
           AppendPart(*note, MIME_PART_HAS_HEADERS, MIME_PART_PROLOG, "",
                      "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n", "") &&
           AppendPart(*note, MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS | MIME_PART_BODY_IN_DBOBJECT,
                      MIME_PART_BODY, "--b1\r\n",
                      "Content-Type: text/html; charset=\"utf-8\"\r\n"
                      "Content-Transfer-Encoding: quoted-printable\r\n\r\n",
                      kFileName) &&
           AppendPart(*note, MIME_PART_HAS_BOUNDARY, MIME_PART_EPILOG, "\r\n--b1--\r\n", "", "");
}

// Each call makes its own note, so every connect starts from unconverted MIME parts. After a
// failure the returned seconds mean nothing; the caller must look at status.
double TimeConnect(LSXLsiSession* session, DBHANDLE db, const std::string& dir, const std::string& encoded,
                   STATUS* status) {
    NOTEHANDLE note = NULLHANDLE;
    if (!MakeMail(db, dir, encoded, &note)) {
        *status = 1;
        return 0;
    }
    TarvoRTItem* item = new TarvoRTItem(session);
    const Clock::time_point start = Clock::now();
    *status = item->ConnectBackend(note, kBody, 0);
    const double seconds = Seconds(start);
    // A connect can return NOERROR and still leave the item unconnected; that counts as a failed
    // round rather than a very fast one.
    if (*status == NOERROR && !item->IsConnected) *status = 1;
    delete item;
    NSFNoteClose(note);
    return seconds;
}

double TimeAppend(LSXLsiSession* session, DBHANDLE db, const std::string& page, STATUS* status) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteCreate(db, &note) != NOERROR) {
        *status = 1;
        return 0;
    }
    TarvoRTItem* item = new TarvoRTItem(session);
    *status = item->ConnectBackend(note, kBody, 1);
    // The chunk is asked for only after a good connect; a null chunk after a good connect is
    // turned into status 1 below.
    TarvoRTChunk* chunk = *status == NOERROR ? item->DefineChunk(const_cast<char*>("Everything")) : nullptr;
    double seconds = 0;
    if (chunk) {
        // AppendHTML takes a writable buffer, so it gets a copy, made before the clock starts;
        // page stays intact for later rounds.
        std::string text = page;
        char mode[] = "IN";
        char properties[] = "Charset='utf-8";
        const Clock::time_point start = Clock::now();
        *status = chunk->AppendHTML(mode, &text[0], properties);
        seconds = Seconds(start);
        delete chunk;
    } else if (*status == NOERROR) {
        *status = 1;
    }
    delete item;
    NSFNoteClose(note);
    return seconds;
}

}  // namespace

int main() {
    ScratchDatabase database("dovra_mime_import_bench");
    if (!database.Open()) {
        printf("the scratch database cannot be made\n");
        return 1;
    }
    LSXLsiSession session;
    // A page whose quoted-printable form is about 1 MB.
    std::string page = MailPage(kEncodedSize * 9 / 10);
    std::string encoded = QuotedPrintable(page);
    // The first page is 943,718 bytes or slightly more, and escapes triple each encoded byte, so
    // the encoded form may pass 1,048,576. Each pass then asks for 3% less until it fits, and page
    // and encoded are always rebuilt together so that both sides import the same HTML.
    while (encoded.size() > kEncodedSize && page.size() > 1024) {
        page = MailPage(page.size() * 97 / 100);
        encoded = QuotedPrintable(page);
    }
    std::vector<double> connects, appends;
    STATUS status = NOERROR;
    for (int round = 0; round < kRounds && status == NOERROR; ++round) {
        // Even rounds connect first and odd rounds append first, so neither side always runs in
        // the state the other leaves behind. The second step is skipped when the first fails.
        if (round % 2 == 0) {
            connects.push_back(TimeConnect(&session, database.Handle(), database.Directory(), encoded, &status));
            if (status == NOERROR) appends.push_back(TimeAppend(&session, database.Handle(), page, &status));
        } else {
            appends.push_back(TimeAppend(&session, database.Handle(), page, &status));
            if (status == NOERROR)
                connects.push_back(TimeConnect(&session, database.Handle(), database.Directory(), encoded, &status));
        }
    }
    // The failing call has already pushed its value, so the counts printed here include it.
    if (status != NOERROR) {
        printf("MIME import of %zu bytes of quoted-printable: a round (connect %zu, append %zu) failed with %u  NOT met\n", encoded.size(), connects.size(), appends.size(),
               static_cast<unsigned>(status));
        return 1;
    }
    const double connect = Median(connects), append = Median(appends);
    // This divides one median by the other, not the median of per-round ratios: 60 ms against 50
    // ms gives 1.20. The test avoids a division by zero.
    const double ratio = append > 0 ? connect / append : 0;
    printf("MIME import, median of %d alternating rounds\n", kRounds);
    printf("connect of a mail with %zu bytes of quoted-printable HTML %.1f ms, AppendHTML \"IN\" of its %zu decoded "
           "bytes %.1f ms, ratio %.2f (target <= %.1f)  %s\n",
           encoded.size(), connect * 1000, page.size(), append * 1000, ratio, kTarget, AtMost(ratio, kTarget));
    return 0;
}
