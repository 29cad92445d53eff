// Rendering speed: an item of about 1 MB of mostly non-ASCII text (entity
// characters, numeric-reference characters that need the character sets,
// and the euro) rendered as HTML to ActOnText, in MB of output a second;
// beside it the speed of libtidy parsing the same output in the same run.
// The target: rendering is faster than that parse. Each figure is the
// median of the rounds. A second document of pictures, doc links, fields
// and layers is measured the same way.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/body_values.h"
#include "bench/scratch_database.h"
#include "bench/verdict.h"
#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "platform/database.h"
#include "render/link_icons.h"

namespace {

constexpr int kRounds = 3;
// Counts record bytes, not HTML: Values() stops after the record that reaches this total, so the
// item runs over by less than one record.
constexpr size_t kItemBytes = 1 << 20;
// Upper bound for one stored value. The builders open a new value when the next record would pass
// it, so a record is never split across two values.
constexpr size_t kValueMax = 49022;
constexpr double kTarget = 1.0;

using bench::PutDword;
using bench::PutWord;

// One paragraph's text: words of e-acute, the euro, a-macron (in no entity:
// a numeric reference through the character sets), alpha, and some ASCII.
Bytes ParagraphText() {
    const Bytes pieces[] = {
        {0x82, 0x82, 0x82, ' '},              // e-acute, in the table
        {0x14, 0x20, 0xAC, '5', ' '},         // euro
        {0x14, 0x01, 0x01, 0x14, 0x01, 0x01, ' '},  // a-macron, outside the table
        {0x02, 0xA4, 0x02, 0xA4, ' '},        // Alpha
        {'t', 'e', 'x', 't', ' '},
    };
    Bytes text;
    // The size is tested only between whole passes, so no character is cut in half: a pass adds 26
    // bytes, and the 16th takes the text from 390 to 416.
    while (text.size() < 400)
        for (const Bytes& piece : pieces) text.insert(text.end(), piece.begin(), piece.end());
    return text;
}

std::vector<Bytes> Values() {
    const Bytes text = ParagraphText();
    // One empty value to start with, so that back() is valid for the first record.
    std::vector<Bytes> values(1);
    size_t total = 0;
    while (total < kItemBytes) {
        Bytes record = {0x81, 2};  // PARAGRAPH
        PutWord(record, 0xFF85);
        // The length covers the text record's own 8 header bytes and its text, here 424. The two
        // PARAGRAPH bytes before it in the same buffer are not part of it.
        PutWord(record, static_cast<unsigned>(8 + text.size()));
        PutWord(record, 0x0001);
        PutWord(record, 0x0A00);
        record.insert(record.end(), text.begin(), text.end());
        if (record.size() & 1) record.push_back(0);
        if (values.back().size() + record.size() > kValueMax) values.emplace_back();
        values.back().insert(values.back().end(), record.begin(), record.end());
        total += record.size();
    }
    return values;
}

// One rendering's output. It is global because Collect's signature has no room for a context
// pointer; MeasureValues clears it before each rendering and adds the returned tail after it.
std::string g_output;

// Appends by length, so the text needs no terminator. This runs inside the timed call, so the
// copying counts as rendering time.
WORD Collect(TarvoRTChunk*, char* text, WORD length) {
    g_output.append(text, length);
    return 0;
}

// libtidy, loaded at run time so that the library's build needs none.
struct Tidy {
    void* handle = nullptr;
    void* (*create)() = nullptr;
    int (*parse)(void*, const char*) = nullptr;
    void* (*error_file)(void*, const char*) = nullptr;
    void (*release)(void*) = nullptr;

    // True only when the library and all four functions are found. On false the pointers may be
    // null, so main then passes no parser at all and Time is never reached.
    bool Load() {
        for (const char* name : {"libtidy.so", "libtidy.so.5deb1", "libtidy.so.5"}) {
            // RTLD_NOW resolves the library's symbols here, so a broken installation fails at
            // loading and not in the middle of a timed parse.
            handle = dlopen(name, RTLD_NOW);
            if (handle) break;
        }
        if (!handle) return false;
        create = reinterpret_cast<void* (*)()>(dlsym(handle, "tidyCreate"));
        parse = reinterpret_cast<int (*)(void*, const char*)>(dlsym(handle, "tidyParseString"));
        error_file = reinterpret_cast<void* (*)(void*, const char*)>(dlsym(handle, "tidySetErrorFile"));
        release = reinterpret_cast<void (*)(void*)>(dlsym(handle, "tidyRelease"));
        return create && parse && error_file && release;
    }
    // Seconds for one parse, negative on failure.
    double Time(const std::string& text) {
        void* doc = create();
        if (!doc) return -1;
        // Sends libtidy's diagnostics away from stderr, where they would mix with the report and
        // add terminal output to the timing. It has to come before the parse.
        error_file(doc, "/dev/null");
        const auto start = Clock::now();
        const int result = parse(doc, text.c_str());
        const double seconds = Seconds(start);
        release(doc);
        // Only a negative result is a failure; libtidy's positive results mean warnings or errors
        // in a document that it did parse, and those timings count.
        return result < 0 ? -1 : seconds;
    }
};

// ---- The graphics-and-links document ----
// 2,000 paragraphs, each with a GIF picture (default handling: web URLs, no
// file writes), a doc link with its icon and a form field; a positioned
// layer every 100 paragraphs.
constexpr int kLinkParagraphs = 2000;
// Layers come at paragraphs 0, 100 and so on up to 1900, which makes 20 of them.
constexpr int kLayerEvery = 100;

// Appends 11 bytes: a zero word, the eight bytes of the double as they lie in memory, hence in the
// machine's byte order, and the unit.
void PutLength(Bytes& out, double pixels) {
    PutWord(out, 0);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&pixels);
    out.insert(out.end(), bytes, bytes + 8);
    out.push_back(2);  // pixels
}

// The stated length is the 8 header bytes plus the text, without padding; the add functions of the
// builders pad. It is a word, so the text must stay below 65,528 bytes.
Bytes Text(const std::string& text) {
    Bytes record;
    PutWord(record, 0xFF85);
    PutWord(record, static_cast<unsigned>(8 + text.size()));
    PutDword(record, 0x0A000001);
    record.insert(record.end(), text.begin(), text.end());
    return record;
}

Bytes DocLink(unsigned n) {
    Bytes record;
    PutWord(record, 0xFF92);
    // Header, ten double words and three zero bytes make 47, an odd length that add pads to 48
    // while the record still says 47.
    PutWord(record, 4 + 40 + 3);
    // The paragraph number is the eighth double word, so each of the document's links is
    // different.
    const unsigned long link[10] = {0x11111111, 0x22222222, 0xABCD, 0x1234, 0xEF01, 0x5678, 0xC0DE, n, 0xFEED, 2};
    for (unsigned long word : link) PutDword(record, word);
    record.insert(record.end(), 3, 0);
    return record;
}

Bytes Field(unsigned n) {
    const std::string name = "Field" + std::to_string(n);
    Bytes record;
    PutWord(record, 0xFF8A);
    PutWord(record, static_cast<unsigned>(36 + name.size()));
    PutWord(record, 0);
    PutWord(record, 0x500);  // text
    // Zeros from offset 8 up to 30, where the name length must stand; four more after it bring the
    // name to offset 36. For "Field12" the record states 43 bytes.
    record.resize(record.size() + 22, 0);
    PutWord(record, static_cast<unsigned>(name.size()));  // name length at 30
    record.resize(record.size() + 4, 0);
    record.insert(record.end(), name.begin(), name.end());
    return record;
}

// Returns the records in the order they must be added: opening bracket, layer, its positioning,
// the content, closing bracket.
std::vector<Bytes> Layer(int n) {
    Bytes positioning = {0x6B, 67, 1};  // absolute, z-index 1, top 8px, left 40px
    PutDword(positioning, 1);
    for (double v : {8.0, 40.0, 0.0, 0.0}) PutLength(positioning, v);
    // Three leading bytes, four for the z-index and four lengths of 11 bytes make 51; zeros fill
    // the record to the 67 stated in its second byte.
    positioning.resize(67, 0);
    Bytes layer = {0x6C, 20};
    layer.resize(20, 0);
    // The two brackets have the shape that Bracket builds, 0xDD opening and 0xDE closing, and both
    // name 0x6C, the first byte of the layer record.
    return {Bytes{0xDD, 6, 1, 0, 0x6C, 0}, layer, positioning, Bytes{0x81, 2}, Text("Layer " + std::to_string(n)),
            Bytes{0xDE, 6, 1, 0, 0x6C, 0}};
}

std::vector<Bytes> GraphicsLinksValues() {
    std::vector<Bytes> values(1);
    // Takes the record by value, so padding does not change the caller's copy. The pad byte stays
    // outside the stated length: a Text of 9 characters says 17 and occupies 18.
    auto add = [&values](Bytes record) {
        if (record.size() & 1) record.push_back(0);
        if (values.back().size() + record.size() > kValueMax) values.emplace_back();
        values.back().insert(values.back().end(), record.begin(), record.end());
    };
    for (int i = 0; i < kLinkParagraphs; ++i) {
        if (i % kLayerEvery == 0)
            for (const Bytes& record : Layer(i / kLayerEvery)) add(record);
        add(Bytes{0x81, 2});
        add(Text("Paragraph " + std::to_string(i) + " with a picture "));
        add(bench::LinkIconPicture());
        add(Text(", a link "));
        add(DocLink(static_cast<unsigned>(i)));
        add(Text(" and a field: "));
        add(Field(static_cast<unsigned>(i)));
    }
    return values;
}

// Renders the values kRounds times; false when a rendering fails.
bool MeasureValues(DBHANDLE db, const std::vector<Bytes>& values, Tidy* tidy, std::vector<double>* renderRates,
                   std::vector<double>* tidyRates, size_t* outputBytes,
                   const char* properties = "OutputToEvent=Yes") {
    for (int round = 0; round < kRounds; ++round) {
        NOTEHANDLE note = NULLHANDLE;
        // From here ok carries the first failure forward: later calls are skipped, but control
        // still reaches the deletes and the note's closing below.
        bool ok = NSFNoteCreate(db, &note) == NOERROR;
        // Each value becomes a further item of the same name, Body, so a document larger than one
        // value is stored as several in order.
        for (const Bytes& value : values)
            ok = ok && NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, value.data(),
                                     static_cast<DWORD>(value.size())) == NOERROR;
        LSXLsiSession session;
        TarvoRTItem* item = new TarvoRTItem(&session);
        ok = ok && item->ConnectBackend(note, "Body", 0) == NOERROR;
        TarvoRTChunk* chunk = ok ? item->DefineChunk(const_cast<char*>("Everything")) : nullptr;
        // A chunk that could not be defined fails the round just as an earlier error does, since
        // chunk is null in both cases.
        ok = chunk != nullptr;
        if (ok) {
            g_output.clear();
            const auto start = Clock::now();
            // Collect receives output while this call runs, and the call returns the last piece
            // itself. Both are needed for the complete HTML.
            const char* tail = chunk->GenerateHTML(const_cast<char*>(""), const_cast<char*>("HTML"),
                                                   const_cast<char*>(properties), 0, Collect, nullptr);
            const double seconds = Seconds(start);
            // Either sign of failure counts: no returned text, or an error left in the chunk.
            ok = tail && chunk->last_error == 0;
            if (!ok) std::printf("  rendering error %d\n", chunk->last_error);
            if (ok) {
                // The tail is added after the clock was read, so this append is not timed. Without
                // it the size, the rates and the text given to libtidy would lack the end of the
                // document.
                g_output.append(tail, session.return_text_length);
                *outputBytes = g_output.size();
                // Megabytes here are 1,000,000 bytes of output; the callers that turn a rate back
                // into time rely on this.
                renderRates->push_back(g_output.size() / 1e6 / seconds);
                if (tidy) {
                    const double parse = tidy->Time(g_output);
                    // A failed parse leaves its sample out and does not fail the round, so
                    // tidyRates can be shorter than renderRates or empty.
                    if (parse > 0) tidyRates->push_back(g_output.size() / 1e6 / parse);
                }
            }
        }
        // Inner objects go first: the chunk, its item, then the note. The session is a local and
        // goes last, at the end of the round. Deleting a null chunk does nothing.
        delete chunk;
        delete item;
        NSFNoteClose(note);
        if (!ok) return false;
    }
    return true;
}

// Prints a document's rendering rate beside libtidy's parse of the same
// output; false when it could not be rendered.
bool ReportDocument(DBHANDLE db, Tidy* tidy, const std::vector<Bytes>& values, const std::string& title,
                    const char* properties = "OutputToEvent=Yes") {
    // False means only that a rendering failed. A missing libtidy or a missed target is printed
    // and still returns true.
    std::vector<double> renderRates, tidyRates;
    size_t outputBytes = 0;
    if (!MeasureValues(db, values, tidy, &renderRates, &tidyRates, &outputBytes, properties) || renderRates.empty()) {
        std::printf("render, %s: the rendering failed\n", title.c_str());
        return false;
    }
    const double render = Median(renderRates);
    std::printf("render, %s; %zu bytes of HTML out\n", title.c_str(), outputBytes);
    std::printf("  rendering: %.2f MB/s\n", render);
    if (tidyRates.empty()) {
        std::printf("  libtidy parse: not available (scripts/install-deps installs libtidy)\n");
        return true;
    }
    const double parse = Median(tidyRates);
    // A ratio of two medians over the same output, so it also tells how many times longer the
    // parse took: 60 MB/s against 40 MB/s prints 1.50x.
    const double ratio = render / parse;
    std::printf("  libtidy parse of the same output: %.2f MB/s\n", parse);
    std::printf("  rendering / parse: %.2fx  (target: above %.1fx)  %s\n", ratio, kTarget,
                Above(ratio, kTarget));
    return true;
}

bool GraphicsAndLinks(DBHANDLE db, Tidy* tidy) {
    return ReportDocument(db, tidy, GraphicsLinksValues(),
                          "graphics and links: " + std::to_string(kLinkParagraphs) +
                              " paragraphs with a picture, a doc link and a field each, a layer every " +
                              std::to_string(kLayerEvery));
}

// ---- The hotspots document ----
// 3,500 paragraphs, each with a URL hotspot, a link record with a target
// and an id/class record, and a JavaScript event hotspot or a pop-up; an
// attachment hotspot (default handling) every 50 paragraphs. At about 17
// records a paragraph, 5,000 would pass the 65,535 records an item holds.
constexpr int kHotspotParagraphs = 3500;
// Attachments fall on paragraphs 0, 50 and so on up to 3450, 70 in all. Those numbers are even, so
// each such paragraph also has a pop-up.
constexpr int kAttachmentEvery = 50;

// Adds the 4-byte header, whose length includes itself. No padding is added here, unlike in
// removal_bench's function of the same name, so the result must go through add.
Bytes WordRecord(unsigned signature, const Bytes& payload) {
    Bytes record;
    PutWord(record, signature);
    PutWord(record, static_cast<unsigned>(4 + payload.size()));
    record.insert(record.end(), payload.begin(), payload.end());
    return record;
}

Bytes Hotspot(unsigned signature, unsigned type, unsigned long flags, const std::string& data) {
    Bytes payload;
    PutWord(payload, type);
    PutDword(payload, flags);
    // The data has its own length, so it may contain zero bytes; the attachment's two names depend
    // on that.
    PutWord(payload, static_cast<unsigned>(data.size()));
    payload.insert(payload.end(), data.begin(), data.end());
    return WordRecord(signature, payload);
}

Bytes LinkRecord(const std::string& url) {
    Bytes payload;
    PutDword(payload, 0);
    PutWord(payload, 1);  // URL
    PutWord(payload, 0);
    PutWord(payload, static_cast<unsigned>(url.size()));
    // Ten bytes are written so far; 14 zeros put the URL at offset 24 of the payload, 28 of the
    // record.
    payload.resize(payload.size() + 14, 0);
    payload.insert(payload.end(), url.begin(), url.end());
    return WordRecord(0xFFF6, payload);
}

Bytes TargetRecord(const std::string& name) {
    Bytes payload;
    PutWord(payload, static_cast<unsigned>(name.size()));
    payload.resize(payload.size() + 6, 0);
    payload.insert(payload.end(), name.begin(), name.end());
    return WordRecord(0xFFF2, payload);
}

// The two strings stand back to back without a separator, and only the lengths in front tell them
// apart: "link7" and "external" are stored as 5, 8 and "link7external".
Bytes IdClassRecord(const std::string& id, const std::string& cls) {
    Bytes payload;
    PutWord(payload, static_cast<unsigned>(id.size()));
    PutWord(payload, static_cast<unsigned>(cls.size()));
    payload.resize(payload.size() + 18, 0);
    payload.insert(payload.end(), id.begin(), id.end());
    payload.insert(payload.end(), cls.begin(), cls.end());
    return WordRecord(0xFF7A, payload);
}

// Two records that belong together in this order: the first describes the event, the second
// carries the script. Both state the script's length, 20 for "alert('paragraph 7')", so the two
// must agree.
std::vector<Bytes> EventRecords(const std::string& script) {
    Bytes event;
    PutWord(event, 0);
    PutWord(event, 0);
    PutWord(event, 1);  // OnClick
    PutWord(event, 4);  // JavaScript
    PutDword(event, static_cast<unsigned long>(script.size()));
    event.resize(event.size() + 16, 0);
    // Eight zero bytes, the length and a zero word make 14 bytes before the script.
    Bytes part(8, 0);
    PutDword(part, static_cast<unsigned long>(script.size()));
    PutWord(part, 0);
    part.insert(part.end(), script.begin(), script.end());
    return {WordRecord(0xFFF9, event), WordRecord(0xFFDC, part)};
}

std::vector<Bytes> HotspotValues() {
    std::vector<Bytes> values(1);
    auto add = [&values](Bytes record) {
        if (record.size() & 1) record.push_back(0);
        if (values.back().size() + record.size() > kValueMax) values.emplace_back();
        values.back().insert(values.back().end(), record.begin(), record.end());
    };
    // Each kind of hotspot has its own end record: end4 closes those begun with 0xFFAD, end those
    // begun with 0xFFA9.
    const Bytes end4 = {0xAE, 2}, end = {0xAA, 2};
    // An odd paragraph adds 18 records and an even one 16, with 3 more for an attachment: 3,500 x
    // 17 + 70 x 3 = 59,710, which stays below the 65,535 an item holds. Adding records here uses
    // up that margin.
    for (int i = 0; i < kHotspotParagraphs; ++i) {
        const std::string n = std::to_string(i);
        add(Bytes{0x81, 2});
        add(Text("Paragraph " + n + " with "));
        add(Hotspot(0xFFAD, 11, 0x1000, "http://example.org/page/" + n + "?a=1&b=two words"));
        add(Text("a URL link"));
        add(end4);
        add(Text(", "));
        // The hotspot's own data is empty; its address, target and id/class come from the three
        // records that follow, which stand before the visible text.
        add(Hotspot(0xFFAD, 11, 0, ""));
        add(LinkRecord("http://example.org/record/" + n));
        add(TargetRecord("_blank"));
        add(IdClassRecord("link" + n, "external"));
        add(Text("a link record"));
        add(end4);
        add(Text(" and "));
        if (i % 2) {
            add(Hotspot(0xFFAD, 2, 0x200000, ""));
            for (const Bytes& record : EventRecords("alert('paragraph " + n + "')")) add(record);
            add(Text("an event"));
            add(end4);
        } else {
            add(Hotspot(0xFFA9, 1, 0, "A pop-up for paragraph " + n));
            add(Text("a pop-up"));
            add(end);
        }
        if (i % kAttachmentEvery == 0) {
            // The zero byte is added as a char, because a "\0" literal would add nothing. It
            // separates the two names: "ATT50", the zero and "report 50.txt" make 19 bytes of
            // data.
            add(Hotspot(0xFFA9, 4, 0, std::string("ATT" + n) + '\0' + "report " + n + ".txt"));
            add(Text(" an attachment"));
            add(end);
        }
    }
    return values;
}

bool Hotspots(DBHANDLE db, Tidy* tidy) {
    return ReportDocument(db, tidy, HotspotValues(),
                          "hotspots: " + std::to_string(kHotspotParagraphs) +
                              " paragraphs with a URL hotspot, a link record, an event or a pop-up each, an "
                              "attachment every " +
                              std::to_string(kAttachmentEvery));
}

// ---- The table document ----
// One table of 1,000 rows x 8 columns (a two-column span every 10 rows, a
// two-row span every 20, a nested table every 50), the same text as plain
// paragraphs, and the table at 100 rows. Targets: the table renders at
// least half as fast as the paragraphs, and 1,000 rows take at most 12
// times as long as 100.
constexpr int kTableColumns = 8;
constexpr int kTableRows = 1000;
constexpr int kSmallTableRows = 100;
constexpr double kTableToParagraphs = 0.5;
constexpr double kRowsScale = 12.0;

// Column is the last column that the cell covers, not the first. Row and column are stored as
// single bytes, so callers must keep the row below 256. The record is 18 bytes, as its second byte
// says.
Bytes TableCellRecord(unsigned signature, int row, int column, unsigned char flags, int rowSpan, int columnSpan) {
    Bytes record = {static_cast<unsigned char>(signature), 18, static_cast<unsigned char>(row),
                    static_cast<unsigned char>(column)};
    // The left edge goes back over the spanned columns, at 1440 units or one inch each: column 1
    // with a span of 2 runs from 0 to 2880.
    PutWord(record, static_cast<unsigned>((column - columnSpan + 1) * 1440));
    PutWord(record, static_cast<unsigned>((column + 1) * 1440));
    PutWord(record, 0);
    record.push_back(0x55);  // single borders
    record.push_back(flags);
    PutWord(record, 0);
    record.push_back(static_cast<unsigned char>(rowSpan));
    record.push_back(static_cast<unsigned char>(columnSpan));
    PutWord(record, 0);
    return record;
}

std::string CellText(int row, int column) {
    return "Row " + std::to_string(row) + ", column " + std::to_string(column) + " of the table text";
}

// Each value holds whole records; table is false for the paragraphs.
std::vector<Bytes> TableDocumentValues(int rows, bool table) {
    std::vector<Bytes> values(1);
    auto add = [&values](Bytes record) {
        if (record.size() & 1) record.push_back(0);
        if (values.back().size() + record.size() > kValueMax) values.emplace_back();
        values.back().insert(values.back().end(), record.begin(), record.end());
    };
    // Refers to paragraph definition 1, the one added below, by the number in its third and fourth
    // bytes.
    const Bytes reference = {0x83, 4, 1, 0};
    Bytes definition(70, 0);  // paragraph 1: left and first-line margins of 1"
    definition[0] = 0x82;
    definition[1] = 0xFF;
    definition[2] = 70;
    definition[4] = 1;
    // Both words are 0x05A0, low byte first, which is 1440 or one inch.
    definition[14] = definition[18] = 0xA0;
    definition[15] = definition[19] = 0x05;
    add(definition);
    if (table) add(Bytes{0xA3, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Rows are bytes in a cell record: the table goes on as row 255 wraps.
    for (int row = 0; row < rows; ++row) {
        // Stored row numbers run from 0 to 249 and begin again. The restart never separates the
        // rows of a two-row span: rows 249, 499 and 749 leave 9, 19 and 9 when divided by 20, and
        // a span starts only at 10.
        const int r = row % 250;
        for (int column = 0; column < kTableColumns; ++column) {
            if (!table) {
                add(reference);
                add(Text(CellText(row, column)));
                continue;
            }
            const bool columnSpan = row % 10 == 5 && column <= 1;
            // A span cannot start in the table's last row, as no row would follow to end it. The
            // row that ends one needs no such test, since the row before it always started it.
            const bool rowSpan = row % 20 == 10 && column == 7 && row + 1 < rows;
            const bool rowSpanEnd = row % 20 == 11 && column == 7;
            // A spanned area is written as a flagged cell without text, and its last cell then
            // carries the span count and the text. In row 5, column 0 gets flag 0x04 and column 1
            // says it spans 2.
            if (columnSpan && column == 0) {
                add(TableCellRecord(0xA4, r, 0, 0x04, 1, 1));
                continue;
            }
            if (rowSpan) {
                add(TableCellRecord(0xA4, r, 7, 0x08, 1, 1));
                continue;
            }
            add(TableCellRecord(0xA4, r, column, 0, rowSpanEnd ? 2 : 1, columnSpan ? 2 : 1));
            add(reference);
            add(Text(CellText(row, column)));
            // The nested table follows the text inside column 3, before the next cell record, at
            // rows 25, 75 and so on: 20 tables in 1,000 rows and 2 in 100. It has signatures of
            // its own for begin, cell and end.
            if (row % 50 == 25 && column == 3) {
                add(Bytes{0xCF, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
                for (int n = 0; n < 2; ++n) {
                    add(TableCellRecord(0xD0, 0, n, 0, 1, 1));
                    add(reference);
                    add(Text("nested " + std::to_string(n)));
                }
                add(Bytes{0xD1, 8, 0, 0, 0, 0, 0, 0});
            }
        }
    }
    if (table) add(Bytes{0xA5, 8, 0, 0, 0, 0, 0, 0});
    return values;
}

// Prints the table document's figures; false when it could not be rendered.
bool TableDocument(DBHANDLE db, Tidy* tidy) {
    std::vector<double> tableRates, tidyRates, paragraphRates, smallRates, unused;
    size_t tableBytes = 0, paragraphBytes = 0, smallBytes = 0;
    // The parser goes only to the large table. The other two runs pass null, so unused stays
    // empty.
    if (!MeasureValues(db, TableDocumentValues(kTableRows, true), tidy, &tableRates, &tidyRates, &tableBytes) ||
        !MeasureValues(db, TableDocumentValues(kTableRows, false), nullptr, &paragraphRates, &unused,
                       &paragraphBytes) ||
        !MeasureValues(db, TableDocumentValues(kSmallTableRows, true), nullptr, &smallRates, &unused, &smallBytes) ||
        tableRates.empty() || paragraphRates.empty() || smallRates.empty()) {
        std::printf("render, tables: the rendering failed\n");
        return false;
    }
    const double render = Median(tableRates);
    const double paragraphs = Median(paragraphRates);
    const double small = Median(smallRates);
    std::printf("render, tables: %d rows x %d columns with spans and a nested table every 50 rows; %zu bytes of "
                "HTML out\n",
                kTableRows, kTableColumns, tableBytes);
    std::printf("  rendering: %.2f MB/s\n", render);
    if (tidyRates.empty()) {
        std::printf("  libtidy parse: not available (scripts/install-deps installs libtidy)\n");
    } else {
        const double parse = Median(tidyRates);
        const double ratio = render / parse;
        std::printf("  libtidy parse of the same output: %.2f MB/s\n", parse);
        std::printf("  rendering / parse: %.2fx  (target: above %.1fx)  %s\n", ratio, kTarget,
                    Above(ratio, kTarget));
    }
    // Compares bytes of output per second, not time, so the table's markup counts in its favour.
    const double share = render / paragraphs;
    std::printf("  table / the same text as paragraphs (%.2f MB/s): %.2fx  (target: at least %.1fx)  %s\n",
                paragraphs, share, kTableToParagraphs, AtLeast(share, kTableToParagraphs));
    // Bytes divided by the rate give the time, and the units cancel. Ten times the output at an
    // equal rate gives 10.0x, which leaves some room below 12.
    const double scale = (tableBytes / render) / (smallBytes / small);
    std::printf("  %d rows / %d rows in time: %.1fx  (target: within %.0fx)  %s\n", kTableRows, kSmallTableRows,
                scale, kRowsScale, AtMost(scale, kRowsScale));
    return true;
}

}  // namespace

// ---- The sections-and-tabs document ----
// 2,000 sections in the script form, each body a few paragraphs inside its
// section hotspot; then tabbed tables (with TabbedTablesInCSS= and
// OstrelTabs=) and accordions, every fifth row without a label. A cell's
// row number is one byte: each table has 250 rows.
constexpr int kSections = 2000;
constexpr int kTabTables = 2;
constexpr int kTabRows = 250;

Bytes Bracket(unsigned char kind, unsigned construct) {
    Bytes record = {kind, 6};
    PutWord(record, 1);
    PutWord(record, construct);
    return record;
}

Bytes TitleBar(const std::string& title) {
    Bytes payload;
    PutDword(payload, 0x10);          // expanded
    // Differs from Text's font value by 0x100, the bold bit; the high byte 0x0A is the 10 points.
    PutDword(payload, 0x0A000101UL);  // bold, 10 points
    PutWord(payload, 0);
    payload.insert(payload.end(), title.begin(), title.end());
    payload.push_back(0);
    return WordRecord(0xFFAC, payload);
}

Bytes TabLabelRecord(const std::string& label) {
    Bytes payload(label.begin(), label.end());
    // The label occupies a fixed 128 bytes filled with zeros, and resize would cut a longer one.
    // With the four words after it and the header, each record is 140 bytes.
    payload.resize(128, 0);
    for (unsigned word : {0u, 0u, 0u, 2u}) PutWord(payload, word);
    return WordRecord(0xFFE3, payload);
}

std::vector<Bytes> SectionsAndTabsValues() {
    std::vector<Bytes> values(1);
    auto add = [&values](Bytes record) {
        if (record.size() & 1) record.push_back(0);
        if (values.back().size() + record.size() > kValueMax) values.emplace_back();
        values.back().insert(values.back().end(), record.begin(), record.end());
    };
    for (int i = 0; i < kSections; ++i) {
        const std::string n = std::to_string(i);
        add(Bytes{0x81, 2});
        // The nesting has to close in reverse: this bracket holds the hotspot, the title bar has
        // its own pair inside, and after the body the hotspot's end record comes before the
        // closing bracket.
        add(Bracket(0xDD, 0xFFAD));
        add(Hotspot(0xFFAD, 12, 8, ""));
        add(Bracket(0xDD, 0xFFAC));
        add(TitleBar("Section " + n + " & its title"));
        add(Bracket(0xDE, 0xFFAC));
        for (int p = 0; p < 3; ++p) {
            add(Bytes{0x81, 2});
            add(Text("Paragraph " + std::to_string(p) + " of section " + n + ", some words of its body text."));
        }
        add(Bytes{0xAE, 2});
        add(Bracket(0xDE, 0xFFAD));
    }
    // Even numbers make tabbed tables and odd ones accordions, so there are kTabTables of each.
    for (int t = 0; t < 2 * kTabTables; ++t) {
        Bytes pre;
        PutDword(pre, 0);
        // The row count must fit in this byte and match the rows written below; the 2 after it
        // matches the two cells in each row.
        pre.push_back(static_cast<unsigned char>(kTabRows));
        pre.push_back(2);
        pre.resize(pre.size() + 10, 0);
        // This byte stands at offset 16 of the payload and selects the form; zeros then fill the
        // payload to 44 bytes.
        pre.push_back(t % 2 ? 8 : 4);  // accordion or tabbed
        pre.resize(44, 0);
        add(Bytes{0x81, 2});
        add(WordRecord(0xFFFB, pre));
        Bytes begin = {0xA3, 14};
        begin.resize(14, 0);
        add(begin);
        for (int row = 0; row < kTabRows; ++row) {
            add(TableCellRecord(0xA4, row, 0, 0, 1, 1));
            // Rows 0, 5, 10 and so on get no label, 50 of the 250. A label stands inside the first
            // cell, before that cell's text.
            if (row % 5) add(TabLabelRecord("Tab " + std::to_string(row)));
            add(Text("Row " + std::to_string(row) + " shown by its tab"));
            add(TableCellRecord(0xA4, row, 1, 0, 1, 1));
            add(Text(CellText(row, 1)));
        }
        Bytes end = {0xA5, 8};
        end.resize(8, 0);
        add(end);
    }
    return values;
}

bool SectionsAndTabs(DBHANDLE db, Tidy* tidy) {
    return ReportDocument(db, tidy, SectionsAndTabsValues(),
                          "sections and tabs: " + std::to_string(kSections) + " script-form sections, " +
                              std::to_string(kTabTables) + " tabbed tables and " + std::to_string(kTabTables) +
                              " accordions of " + std::to_string(kTabRows) + " rows",
                          "OutputToEvent=Yes SectionsInCSS=Yes TabbedTablesInCSS=Yes OstrelTabs=Yes SupportRico=Yes");
}

// ---- Paragraphs past the engine's lists ----
// 300 paragraph definitions and one STYLENAME, then paragraphs cycling
// through the definitions: each paragraph finds its definition and named
// style in force. 20,000 paragraphs against 2,000 in time; the target is
// linear growth (within 12x).
constexpr int kLookupDefinitions = 300;
constexpr int kLookupSmall = 2000;
constexpr int kLookupLarge = 20000;
constexpr double kLookupScale = 12.0;

// The definitions and the style come first and are the same for both sizes; only the number of
// paragraphs after them differs.
std::vector<Bytes> ParagraphLookupValues(int paragraphs) {
    std::vector<Bytes> values(1);
    auto add = [&values](Bytes record) {
        if (record.size() & 1) record.push_back(0);
        if (values.back().size() + record.size() > kValueMax) values.emplace_back();
        values.back().insert(values.back().end(), record.begin(), record.end());
    };
    for (int id = 1; id <= kLookupDefinitions; ++id) {
        Bytes definition(70, 0);
        definition[0] = 0x82;
        definition[1] = 0xFF;
        definition[2] = 70;
        // The number is stored low byte first and needs both bytes: 300 becomes 0x2C, 0x01.
        definition[4] = static_cast<unsigned char>(id & 0xFF);
        definition[5] = static_cast<unsigned char>(id >> 8);
        definition[6] = static_cast<unsigned char>(id % 4 == 3 ? 3 : 0);  // some centred
        add(definition);
    }
    Bytes style = {0xA6, 0, 0, 0, 0, 0, 0, 0};
    PutWord(style, 7);
    for (char c : std::string("Heading")) style.push_back(static_cast<unsigned char>(c));
    style.push_back(0);
    // Filled in last, when the size is known: 8 bytes, the name's length, "Heading" and its zero
    // byte make 18.
    style[1] = static_cast<unsigned char>(style.size());
    add(style);
    for (int i = 0; i < paragraphs; ++i) {
        Bytes reference = {0x83, 4};
        // 7 and 300 have no common factor, so the paragraphs use all 300 definitions before one
        // repeats, and neighbours never share one: 1, 8, 15, up to 295, then 2.
        PutWord(reference, static_cast<unsigned>(1 + (i * 7) % kLookupDefinitions));
        add(reference);
        add(Text("Paragraph " + std::to_string(i) + " of the item"));
    }
    return values;
}

bool ParagraphLookup(DBHANDLE db) {
    std::vector<double> smallRates, largeRates, unused;
    size_t smallBytes = 0, largeBytes = 0;
    if (!MeasureValues(db, ParagraphLookupValues(kLookupSmall), nullptr, &smallRates, &unused, &smallBytes) ||
        !MeasureValues(db, ParagraphLookupValues(kLookupLarge), nullptr, &largeRates, &unused, &largeBytes) ||
        smallRates.empty() || largeRates.empty()) {
        std::printf("render, paragraph definitions: the rendering failed\n");
        return false;
    }
    // Bytes divided by megabytes a second are microseconds, hence the division by 1e3 for the
    // printed milliseconds: 2,000,000 bytes at 50 MB/s give 40,000, printed as 40.0 ms.
    const double small = smallBytes / Median(smallRates);
    const double large = largeBytes / Median(largeRates);
    const double scale = large / small;
    std::printf("render, paragraphs with %d definitions and a STYLENAME: %d paragraphs %.1f ms, %d paragraphs %.1f ms\n",
                kLookupDefinitions, kLookupSmall, small / 1e3, kLookupLarge, large / 1e3);
    // Ten times the paragraphs should take about ten times as long. A search whose cost grew with
    // the paragraphs already passed would go well beyond 12.
    std::printf("  %d paragraphs / %d paragraphs in time: %.1fx  (target: within %.0fx)  %s\n", kLookupLarge,
                kLookupSmall, scale, kLookupScale, scale <= kLookupScale ? "met" : "NOT met");
    return true;
}

int main() {
    ScratchDatabase scratch("dovra_bench");
    if (!scratch.Open()) return 1;
    const DBHANDLE db = scratch.Handle();
    Tidy tidy;
    // Without libtidy the rendering is still measured, and each report says that the parse is not
    // available.
    Tidy* parser = tidy.Load() ? &tidy : nullptr;
    // Each result is kept in a variable and combined only at the end, so one failed document does
    // not stop the others from being measured.
    const bool paragraphs =
        ReportDocument(db, parser, Values(), std::to_string(kItemBytes / 1024) + " KB item of paragraphs");
    const bool links = GraphicsAndLinks(db, parser);
    const bool tables = TableDocument(db, parser);
    const bool hotspots = Hotspots(db, parser);
    const bool sections = SectionsAndTabs(db, parser);
    const bool lookup = ParagraphLookup(db);
    scratch.Close();
    // The exit code tells whether everything was rendered; a target that was not met appears only
    // in the printed text.
    return paragraphs && links && tables && hotspots && sections && lookup ? 0 : 1;
}
