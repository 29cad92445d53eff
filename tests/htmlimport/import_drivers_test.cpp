// The HTML import's drivers over a stand-in parse and walk: the defaults and
// properties they read, the statuses they return, the write-out, the two
// phases of the memory-text import, the rich-text import's stored paragraph
// definitions and AppendHTML's body-context mode. On every path the state's
// import-context word ends cleared and no pool block or MemAlloc block is
// left behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "generation/record_sink.h"
#include "htmlimport/css_rules.h"
#include "htmlimport/html_import_entries.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/parse_interface.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/import_pab_bytes.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/note_fixture.h"
#include "tests/support/note_items.h"
#include "tests/support/sink_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the walk found in the context.
struct Seen {
    // The prefix, blank, properties and options fields go through Text, so a null pointer reads
    // "(null)" and stays distinct from an empty string.
    std::string sizes, prefix, view, base, blank, properties, options;
    DWORD properties_size = 0;
    DWORD preserve = 0, auto_attach = 0, allow_zero = 0, resolve_local = 0, resolve_doclinks = 0;
    WORD paragraph = 0;
    FONTID default_font = 0;
    float em = 0, pixel = 0;
    WORD charset = 0;
    // True when the sink's import-context word pointed at the very context the walk was given. Run
    // checks the other half, that the word is null again once the driver has returned.
    bool import_word_set = false;
    void* source = nullptr;
    void* companion = nullptr;
};

// What the stand-in parse and walk do.
struct Script {
    // Any value but NOERROR makes ParseDouble return before it creates a lexer, so the warnings
    // and errors below then go uncounted.
    STATUS parse = NOERROR;
    DWORD warnings = 0;
    DWORD errors = 0;
    std::vector<Bytes> records;  // the walk sends them to the record sink
    STATUS walk_status = NOERROR;
    // The walk's emitter runs out of memory, then a later step succeeds.
    bool emitter_out_of_memory = false;
    // Runs inside the walk, after the records are sent and before walk_status is applied, so a
    // test can work on the live context while the driver still owns it.
    std::function<void(html_import_context*)> during;
    int parses = 0;
    int walks = 0;
    Seen seen;
};
// The doubles are plain functions without a user argument, so what they are to do and what they
// saw both pass through this global. SetUp and TearDown reset it to keep one test's script out of
// the next.
Script script;

std::string Text(const char* text) { return text ? text : "(null)"; }

// The call is counted and its options noted before the scripted failure is returned, so a test can
// tell a failed parse from one that was never tried.
STATUS ParseDouble(const char* options, html_import_context* c) {
    ++script.parses;
    script.seen.options = Text(options);
    if (script.parse != NOERROR) return script.parse;
    // This is a real allocation, released again by FreeDouble. It can fail when a test makes
    // allocations fail, and then has to come back as out of memory like any other parse failure.
    c->lexer = NewLexer(nullptr);
    if (!c->lexer) return STATUS_OUT_OF_MEMORY;
    c->lexer->warnings = script.warnings;
    c->lexer->errors = script.errors;
    return NOERROR;
}
STATUS FileParse(const char*, const char* options, html_import_context* c) { return ParseDouble(options, c); }
STATUS InlineParse(const char*, DWORD, const char* options, html_import_context* c) {
    return ParseDouble(options, c);
}
STATUS BodyParse(body_context*, body_context*, const char* options, html_import_context* c) {
    return ParseDouble(options, c);
}
// The totals the stand-in parse counted, kept in its lexer.
html_parse_totals TotalsDouble(const html_import_context* c) {
    // Without a context or a lexer, as after a failed parse, all totals stay zero.
    html_parse_totals totals = {};
    if (c && c->lexer) {
        totals.warnings = c->lexer->warnings;
        totals.errors = c->lexer->errors;
    }
    return totals;
}
// The pointer is cleared as well as freed, because a context held by the caller outlives the
// release and the phase test expects to find a null lexer in it.
void FreeDouble(html_import_context* c) {
    FreeLexer(c->lexer);
    c->lexer = nullptr;
}

// The order matters: the context is noted first, as the driver prepared it, then the records, the
// emitter failure and the test's own step run. The scripted status comes last, so it wins over any
// status the earlier steps left.
void WalkDouble(chunk_process_state* state, html_import_context* c, html_node*, WORD) {
    ++script.walks;
    Seen& seen = script.seen;
    seen.sizes.clear();
    // std::to_string widens the BYTE to an int, so a size of 10 is written as "10" and not as the
    // character with that code.
    for (BYTE size : c->html_font_sizes) seen.sizes += (seen.sizes.empty() ? "" : " ") + std::to_string(size);
    seen.prefix = Text(c->local_resource_prefix);
    seen.view = c->image_view;
    seen.base = c->base_pathname;
    seen.blank = Text(c->blank_alt_string);
    seen.properties = Text(c->properties);
    seen.properties_size = c->properties_size;
    seen.preserve = c->preserve_image_notes;
    seen.auto_attach = c->auto_attach_files;
    seen.allow_zero = c->allow_zero_size;
    seen.resolve_local = c->resolve_local_resources;
    seen.resolve_doclinks = c->resolve_doclinks;
    seen.paragraph = c->paragraph_number;
    seen.default_font = c->default_font;
    seen.em = c->em_multiplier;
    seen.pixel = c->pixel_multiplier;
    seen.charset = c->charset_id;
    seen.import_word_set = state->sink.import_context == c;
    seen.source = c->source_body_context;
    seen.companion = c->companion_body_context;
    // A refused record does not stop the loop, and a later success does not clear the status, so
    // the last failure is the one that remains.
    for (const Bytes& record : script.records) {
        const STATUS status = CopyCDUpdated(record.data(), sinkbytes::SignatureOf(record),
                                            static_cast<DWORD>(record.size()), &state->sink);
        if (status != NOERROR) c->status = status;
    }
    // The first call meets a failed allocation and the second then overwrites c->status with its
    // own result. The driver must still answer 263, so it cannot rely on c->status alone to learn
    // that memory ran out. The expected output holds "kept" without "lost".
    if (script.emitter_out_of_memory) {
        PlatformTestFailAllocation(1);
        c->status = GenerateCDTextToRec("lost", 4, nullptr, c);
        PlatformTestFailAllocation(0);
        c->status = GenerateCDTextToRec("kept", 4, nullptr, c);
    }
    if (script.during) script.during(c);
    // Applied only when set, so a script without a walk failure keeps the status that the steps
    // above produced.
    if (script.walk_status != NOERROR) c->status = script.walk_status;
}

size_t HeldPoolBlocks(LSXLsiSession* session) {
    size_t held = 0;
    for (tarvo_allocation* block = session->internal->pool; block; block = block->next) held += block->line != 0;
    return held;
}

enum class Driver { file, memory, body };
const char* Name(Driver driver) {
    return driver == Driver::file ? "file" : driver == Driver::memory ? "memory text" : "rich text";
}

// Just the addresses of these two are used, to see that the drivers pass on the right pointers in
// the right order. They are plain ints, so no code under test may read through them as body
// contexts.
int source_word = 0;
int companion_word = 0;

// Runs the real drivers with the parse, totals, walk and release replaced by the doubles above.
// Run is the usual way in: it starts a fresh action, calls one driver and checks the clean-up that
// each path owes. Tests that prepare the process state or pass their own context call NewAction
// and the driver directly.
class ImportDriversTest : public ItemOnNoteFixture {
protected:
    void SetUp() override {
        ItemOnNoteFixture::SetUp();
        // Keeps the real entries for TearDown, and also for the tests that put them back
        // themselves to run the real parse and walk.
        saved_ = html_parse_entry_points;
        html_parse_entry_points.parse_file = FileParse;
        html_parse_entry_points.parse_inline = InlineParse;
        html_parse_entry_points.parse_body_context = BodyParse;
        html_parse_entry_points.totals = TotalsDouble;
        html_parse_entry_points.walk = WalkDouble;
        html_parse_entry_points.free_parse = FreeDouble;
        script = Script();
        chunk_ = new TarvoRTChunk(session_, item_);
        process_->chunk = chunk_;
    }
    void TearDown() override {
        // Comes first so that an allocation failure still armed by a test that ended early does
        // not strike during the clean-up below.
        PlatformTestResetFailures();
        html_parse_entry_points = saved_;
        script = Script();
        // The process state refers to the chunk without owning it, so the pointer is cleared
        // before the chunk is deleted and the base fixture is torn down.
        process_->chunk = nullptr;
        delete chunk_;
        ItemOnNoteFixture::TearDown();
    }

    // A fresh action on the item, then the driver with the properties.
    STATUS Run(Driver driver, const char* properties, const char* path = "/web/site/page.htm") {
        NewAction();
        script.parses = script.walks = 0;
        script.seen = Seen();
        // Both counts are taken after NewAction has deleted the previous output. Taken earlier,
        // they would include blocks that are gone by the end, and could hide a leak of the same
        // size.
        const long memory = MemLiveBlockCount();
        const size_t pool = HeldPoolBlocks(session_);
        STATUS status = STATUS_BAD_ARGUMENT;
        switch (driver) {
        case Driver::file: status = GenerateCDRecordsFromHTMLFile(path, properties, process_); break;
        case Driver::memory:
            status = GenerateCDRecordsFromHTMLInline("<p>x</p>", 0, properties, process_, nullptr, HTML_PHASE_IMPORT);
            break;
        case Driver::body:
            status = GenerateCDRecordsFromHTMLBodyContext(&source_word, &companion_word, properties, process_);
            break;
        }
        EXPECT_EQ(process_->sink.import_context, nullptr) << "the import-context word is left set";
        // The item's output holds what was written; it goes before the pool
        // is counted.
        written_ = Written();
        // Has to be read before the output is deleted. It tells an import that wrote no records
        // from one that never touched the item.
        output_made_ = item_->internal->output != nullptr;
        DeleteBodyContext(session_, item_->internal->output);
        item_->internal->output = nullptr;
        EXPECT_EQ(MemLiveBlockCount(), memory) << "MemAlloc blocks left";
        EXPECT_EQ(HeldPoolBlocks(session_), pool) << "pool blocks left";
        return status;
    }
    void NewAction() {
        DeleteBodyContext(session_, item_->internal->output);
        item_->internal->output = nullptr;
        *process_ = chunk_process_state();
        // The assignment above cleared the whole process state, so the session, sink and chunk
        // pointers have to be set again before a driver can use it.
        process_->session = session_;
        process_->sink.session = session_;
        process_->sink.item = item_;
        process_->chunk = chunk_;
        // The extended error lives in the chunk and not in the process state, so without this line
        // the 20032 of an earlier case would still be there for the next one.
        chunk_->extended_error = 0;
        // Also held outside the process state, so the assignment above does not reset it.
        previous_record_type = 0;
    }
    // Copies the records, so the result stays valid after the output is deleted. Without an output
    // the list is empty, which is what the refused imports expect.
    std::vector<Bytes> Written() {
        std::vector<Bytes> out;
        body_context* output = item_->internal->output;
        for (record_storage* node = GetNextCDRecord(output, nullptr); node; node = GetNextCDRecord(output, node))
            out.emplace_back(node->data, node->data + node->length);
        return out;
    }

    html_parse_entries saved_ = {};
    TarvoRTChunk* chunk_ = nullptr;
    std::vector<Bytes> written_;
    bool output_made_ = false;
};

// A record as the write-out passes it on: padded to even length.
Bytes Even(Bytes record) {
    // A text record of one character has 9 bytes and becomes 10 with a zero at the end. Its own
    // length field still says 9.
    if (record.size() % 2) record.push_back(0);
    return record;
}

TEST_F(ImportDriversTest, DefaultsOfEveryDriver) {
    for (Driver driver : {Driver::file, Driver::memory, Driver::body}) {
        SCOPED_TRACE(Name(driver));
        // A value other than the default, so that the check of the template's font further down
        // proves the import set it and did not just find it there.
        item_->internal->cdtext_template.FontID = 0x14020304;
        ASSERT_EQ(Run(driver, ""), NOERROR);
        ASSERT_EQ(script.walks, 1);
        const Seen& seen = script.seen;
        EXPECT_EQ(seen.sizes, "10 8 10 12 14 18 24 32");
        EXPECT_EQ(seen.prefix, "/images/");
        EXPECT_EQ(seen.view, "$ZNIV");
        EXPECT_EQ(seen.preserve, 0u);
        EXPECT_EQ(seen.auto_attach, 1u);
        EXPECT_EQ(seen.allow_zero, 0u);
        EXPECT_EQ(seen.resolve_local, 0u);
        EXPECT_EQ(seen.resolve_doclinks, 0u);
        EXPECT_EQ(seen.paragraph, 1);
        EXPECT_EQ(seen.default_font, cdbytes::kDefaultFont);
        EXPECT_EQ(item_->internal->cdtext_template.FontID, cdbytes::kDefaultFont);
        EXPECT_FLOAT_EQ(seen.em, 0.15f);
        EXPECT_FLOAT_EQ(seen.pixel, 15.0f);
        EXPECT_EQ(seen.charset, 0);
        EXPECT_TRUE(seen.import_word_set);
        // Of the three drivers, memory text alone supplies a blank alt string of its own; the
        // other two leave the pointer null.
        EXPECT_EQ(seen.blank, driver == Driver::memory ? "*" : "(null)");
        EXPECT_EQ(seen.properties, driver == Driver::body ? " indent" : "");
        // These are the starting sizes for short properties. FileAndRichTextSettings shows how the
        // size follows a longer text.
        EXPECT_EQ(seen.properties_size, driver == Driver::body ? 2048u : 1024u);
        // All three ask the parse for indenting. The rich-text import adds the word to its
        // property copy and parses with that, while the other two pass the bare word and leave
        // their copy as the caller gave it.
        EXPECT_EQ(seen.options, driver == Driver::body ? " indent" : "indent");
        EXPECT_EQ(seen.base, driver == Driver::file ? "/web/site/" : "");
    }
}

// The memory-text import reads every property of the table.
TEST_F(ImportDriversTest, PropertyEdgeCases) {
    // 40 characters against a view name that holds 31, so the expected value is the first 31.
    const std::string longView(40, 'v');
    const std::string wide = LmbcsFromUtf8("\xE4\xB8\xAD");  // a character of more than one byte
    ASSERT_GT(wide.size(), 1u);
    // 30 single bytes followed by a character of several bytes. Cutting at 31 bytes would split
    // that character, so it is dropped whole and 30 bytes remain.
    const std::string thirty(30, 'w');
    // 3000 characters in all, to show that the base path is kept whole where the view name is cut.
    const std::string longBase = "/" + std::string(2998, 'b') + "/";
    // Sizes are held to 1 to 255: 300 becomes 255, while -1, 0 and "abc" become 1. The multipliers
    // are not clamped but fall back to the default when refused: an EMMultiplier of 2 or 0.01
    // gives 0.15 again, while 0.05 and 1 are taken. Naming a ZarnEditor turns both resolve
    // settings on, unless the properties say no to them.
    struct Case {
        std::string properties;
        // Chooses what is compared. "resolve" joins local resources and doclinks in that order,
        // and "flags" joins preserve, auto-attach and allow-zero, so "0 1" means that doclinks
        // alone are resolved.
        const char* field;
        std::string want;
    } cases[] = {
        // HTML sizes 0 and 8 take entry 0.
        {"Size3=16", "sizes", "10 8 10 16 14 18 24 32"},
        {"Size1=300 Size2=-1 Size4=0 Size5=abc Size7=255", "sizes", "10 255 1 12 1 1 24 255"},
        {"LocalResourcePrefix=", "prefix", "/images/"},
        {"LocalResourcePrefix=/res/", "prefix", "/res/"},
        {"ZarnEditor=FCKeditor", "prefix", "/FCKeditor/"},
        {"ZarnEditor=fckEditor", "prefix", "/fckEditor/"},
        {"ZarnEditor=FCKeditor LocalResourcePrefix=/r/", "prefix", "/r/"},
        {"ZarnEditor=Other", "prefix", "/images/"},
        {"ZarnEditor=Other", "resolve", "1 1"},
        {"ZarnEditor=x ResolveDoclinks=NO ResolveLocalResources=no", "resolve", "0 0"},
        {"ResolveDoclinks=Yes", "resolve", "0 1"},
        {"ResolveLocalResources=YES ResolveDoclinks=maybe", "resolve", "1 0"},
        {"EMMultiplier=2", "em", "0.15"},
        {"EMMultiplier=0.01", "em", "0.15"},
        {"EMMultiplier=0.05", "em", "0.05"},
        {"EMMultiplier=1", "em", "1"},
        {"PixelMultiplier=3", "pixel", "15"},
        {"ImageView=Pictures", "view", "Pictures"},
        {"ImageView=" + longView, "view", longView.substr(0, 31)},
        {"ImageView=" + thirty + wide, "view", thirty},
        {"BasePathname=C:\\web\\site\\", "base", "C:/web/site/"},
        {"BasePathname=" + longBase, "base", longBase},
        {"BlankAltString=", "blank", "*"},
        {"BlankAltString=none", "blank", "none"},
        {"", "flags", "0 1 0"},
        {"AutoAttachFiles=No PreserveImageNotes=yes AllowZeroSize=YES", "flags", "1 0 1"},
        {"AutoAttachFiles=yes", "flags", "0 1 0"},
        {"charset=ISO-8859-1", "charset", "32"},
        {"Charset=utf8", "charset", "171"},
        {"charset=no-such-set", "charset", "171"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        ASSERT_EQ(Run(Driver::memory, c.properties.c_str()), NOERROR);
        const Seen& seen = script.seen;
        const std::string field = c.field;
        char number[32];
        // Stays empty for a field name that none of the lines below know. No case expects an empty
        // value, so a misspelt name fails instead of passing unnoticed.
        std::string got;
        if (field == "sizes") got = seen.sizes;
        if (field == "prefix") got = seen.prefix;
        if (field == "view") got = seen.view;
        if (field == "base") got = seen.base;
        if (field == "blank") got = seen.blank;
        if (field == "resolve") got = std::to_string(seen.resolve_local) + " " + std::to_string(seen.resolve_doclinks);
        if (field == "flags")
            got = std::to_string(seen.preserve) + " " + std::to_string(seen.auto_attach) + " " +
                  std::to_string(seen.allow_zero);
        // %g prints six significant digits, so the float nearest to 0.15 reads "0.15". The comma
        // keeps both steps under the one condition.
        if (field == "em") std::snprintf(number, sizeof number, "%g", seen.em), got = number;
        if (field == "pixel") std::snprintf(number, sizeof number, "%g", seen.pixel), got = number;
        if (field == "charset") got = std::to_string(seen.charset);
        EXPECT_EQ(got, c.want) << c.field;
    }
}

// The file's folder becomes the base. A backslash takes precedence over a slash:
// "C:\web\a/page.htm" is cut after "C:\web\" although a slash follows later. A bare file name
// gives an empty base.
TEST_F(ImportDriversTest, FileAndRichTextSettings) {
    struct Case {
        const char* path;
        const char* base;
    } paths[] = {{"/web/site/page.htm", "/web/site/"}, {"C:\\web\\a/page.htm", "C:\\web\\"}, {"page.htm", ""}};
    for (const Case& c : paths) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(Run(Driver::file, "", c.path), NOERROR);
        EXPECT_EQ(script.seen.base, c.base);
    }
    // The file import starts from the engine's current paragraph id; the
    // others from 1.
    NewAction();
    // Set after NewAction, which clears the process state. Run would start another new action and
    // lose the value, so the driver is called directly.
    process_->sink.current_pabref.PABID = 7;
    ASSERT_EQ(GenerateCDRecordsFromHTMLFile("/page.htm", "", process_), NOERROR);
    EXPECT_EQ(script.seen.paragraph, 7);

    // The rich-text import parses with the caller's properties.
    ASSERT_EQ(Run(Driver::body, "clean Wrap=60 BasePathname=C:\\x\\"), NOERROR);
    EXPECT_EQ(script.seen.options, "clean Wrap=60 BasePathname=C:\\x\\ indent");
    // The backslashes stay as given here, while the memory-text import turns the same kind of path
    // into one with forward slashes.
    EXPECT_EQ(script.seen.base, "C:\\x\\");
    EXPECT_EQ(script.seen.source, &source_word);
    EXPECT_EQ(script.seen.companion, &companion_word);
    // Long enough to outgrow the starting sizes. For rich text 900 + 1401 = 2301 is more than
    // 2048, and for memory text 900 + 201 = 1101 is more than 1024, so the length plus a reserve
    // decides. Empty properties stay below and get the starting size.
    const std::string longer(900, 'p');
    ASSERT_EQ(Run(Driver::body, longer.c_str()), NOERROR);
    EXPECT_EQ(script.seen.properties_size, 900u + 1401u);
    ASSERT_EQ(Run(Driver::memory, longer.c_str()), NOERROR);
    EXPECT_EQ(script.seen.properties_size, 900u + 201u);
}

// Any parser error refuses the import with 257 before the walk. Warnings alone let it go on and
// even turn a walk failure into 0, but they hide neither running out of memory nor a refused
// write-out.
TEST_F(ImportDriversTest, Statuses) {
    const Bytes a = cdbytes::Text("a");
    const Bytes b = cdbytes::Text("b");
    // A cell outside any table: the sink refuses it with a nesting error.
    const Bytes cell = sinkbytes::TableCell(sinkbytes::Cell{});
    // The numbers match the named statuses: 259 is STATUS_NOT_OPENED, 263 out of memory, 1028
    // STATUS_BAD_ARGUMENT and 14409 STATUS_IMAGES_SKIPPED. 20032 is the extended error
    // HTML_IMPORT_NOT_OPENED, set just for an input that could not be opened.
    struct Case {
        const char* what;
        Driver driver;
        STATUS parse;
        DWORD warnings, errors;
        std::vector<Bytes> records;
        STATUS walk;
        bool emitterOutOfMemory;
        STATUS result;
        WORD extended;
        int walks;
        // What the item's output holds afterwards. A failure does not take back records already
        // written: with a, cell and b the write-out stops at the cell, so a stays and b is not
        // reached.
        std::vector<Bytes> written;
    } cases[] = {
        {"file not opened", Driver::file, STATUS_NOT_OPENED, 0, 0, {a}, 0, false, 259, 20032, 0, {}},
        {"memory text not opened", Driver::memory, STATUS_NOT_OPENED, 0, 0, {a}, 0, false, 259, 20032, 0, {}},
        {"no body context", Driver::body, STATUS_NOT_OPENED, 0, 0, {a}, 0, false, 259, 20032, 0, {}},
        {"broken tree", Driver::memory, STATUS_INTERRUPTED, 0, 0, {a}, 0, false, 257, 0, 0, {}},
        {"parse out of memory", Driver::file, STATUS_OUT_OF_MEMORY, 0, 0, {a}, 0, false, 263, 0, 0, {}},
        {"remote images", Driver::memory, STATUS_IMAGES_SKIPPED, 0, 0, {a}, 0, false, 14409, 0, 0, {}},
        {"parser errors", Driver::memory, 0, 3, 1, {a}, 0, false, 257, 0, 0, {}},
        {"parser errors, rich text", Driver::body, 0, 0, 2, {a}, 0, false, 257, 0, 0, {}},
        {"warnings only", Driver::memory, 0, 4, 0, {a, b}, 0, false, 0, 0, 1, {a, b}},
        {"warnings hide a walk failure", Driver::file, 0, 1, 0, {a}, STATUS_BAD_ARGUMENT, false, 0, 0, 1, {a}},
        {"walk failure", Driver::memory, 0, 0, 0, {a}, STATUS_BAD_ARGUMENT, false, 1028, 0, 1, {a}},
        {"out of memory in the walk", Driver::memory, 0, 2, 0, {a}, 0, true, 263, 0, 1,
         {a, cdbytes::Text("kept", 0x0C000001)}},
        {"out of memory, rich text", Driver::body, 0, 0, 0, {}, 0, true, 263, 0, 1, {cdbytes::Text("kept", 0x0C000001)}},
        {"write-out refused", Driver::memory, 0, 1, 0, {a, cell, b}, 0, false, STATUS_STRUCTURE_ERROR, 0, 1, {a}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Run clears the counters and what was seen but leaves the rest of the script alone, so
        // every setting is given anew for each case.
        script.parse = c.parse;
        script.warnings = c.warnings;
        script.errors = c.errors;
        script.records = c.records;
        script.walk_status = c.walk;
        script.emitter_out_of_memory = c.emitterOutOfMemory;
        EXPECT_EQ(Run(c.driver, ""), c.result);
        EXPECT_EQ(chunk_->extended_error, c.extended);
        EXPECT_EQ(script.walks, c.walks);
        std::vector<Bytes> want;
        for (const Bytes& record : c.written) want.push_back(Even(record));
        EXPECT_EQ(written_, want);
        if (c.written.empty()) {
            EXPECT_FALSE(output_made_) << "the item was changed";
        }
    }
}

// Failing each allocation in turn: 0 or 263, never a word left set or a
// block left held.
TEST_F(ImportDriversTest, AllocationFailuresLeaveNothingBehind) {
    script.records = {cdbytes::Text("a"), cdbytes::Text("b")};
    for (Driver driver : {Driver::file, Driver::memory, Driver::body}) {
        // Fails the first allocation, then the second and so on, until a run finishes without
        // reaching the nth one. That run had no failure and must succeed, which ends the loop for
        // this driver. 200 is just an upper bound.
        for (int n = 1; n < 200; ++n) {
            SCOPED_TRACE(std::string(Name(driver)) + ", allocation " + std::to_string(n));
            PlatformTestResetFailures();
            PlatformTestFailAllocation(n);
            const STATUS status = Run(driver, "Size2=9");
            // Read before the reset below, which would wipe the count of failures.
            const bool fired = PlatformTestFailuresFired() > 0;
            PlatformTestResetFailures();
            if (!fired) {
                EXPECT_EQ(status, NOERROR);
                break;
            }
            EXPECT_TRUE(status == NOERROR || status == STATUS_OUT_OF_MEMORY) << status;
        }
    }
}

// The style rules the walk read go with the import (Run counts the blocks),
// and their freeing moves the rules generation the lookups depend on.
TEST_F(ImportDriversTest, StyleRulesGoWithTheImport) {
    for (Driver driver : {Driver::file, Driver::memory, Driver::body}) {
        SCOPED_TRACE(Name(driver));
        DWORD loaded = 0;
        // The lambda holds a reference to this round's variable, so it is set again for each
        // driver before Run calls it.
        script.during = [&loaded](html_import_context* c) {
            const char sheet[] = "p { color: red } h1 { margin: 0 } .note { font-style: italic }";
            EXPECT_EQ(ParseAndLoadCSS(c, sheet, sizeof sheet - 1), NOERROR);
            EXPECT_NE(c->css_rules, nullptr);
            loaded = CSSRulesGeneration();
        };
        EXPECT_EQ(Run(driver, ""), NOERROR);
        // The number noted inside the walk must be out of date once the driver has returned, or a
        // lookup remembered under it would still point at freed rules.
        EXPECT_NE(CSSRulesGeneration(), loaded);
    }
}

TEST_F(ImportDriversTest, PhaseOneThenPhaseTwoOnTheCallersContext) {
    std::unique_ptr<html_import_context> held(new html_import_context());
    script.records = {cdbytes::Text("a")};
    // Taken before phase 1. The context rightly holds blocks between the phases, so the counts are
    // compared after phase 2 has released everything. Run would report those blocks as left
    // behind.
    const long memory = MemLiveBlockCount();
    const size_t pool = HeldPoolBlocks(session_);
    NewAction();
    EXPECT_EQ(GenerateCDRecordsFromHTMLInline("<p>a</p>", 0, "Size3=20", process_, held.get(), HTML_PHASE_PARSE_ONLY),
              NOERROR);
    EXPECT_EQ(script.parses, 1);
    EXPECT_EQ(script.walks, 0);
    EXPECT_NE(held->lexer, nullptr);
    ASSERT_NE(held->properties, nullptr);
    EXPECT_STREQ(held->properties, "Size3=20");
    // The word is cleared between the phases too, although the context itself lives on with the
    // caller.
    EXPECT_EQ(process_->sink.import_context, nullptr);
    EXPECT_EQ(item_->internal->output, nullptr);

    // Phase 2 must walk with the caller's number and not start again from 1 as a whole import
    // does.
    held->paragraph_number = 5;
    // No text is passed, since the walk uses the parse kept in the context. The count of parses
    // therefore stays at 1.
    EXPECT_EQ(GenerateCDRecordsFromHTMLInline(nullptr, 0, "Size3=20", process_, held.get(), HTML_PHASE_WALK_ONLY),
              NOERROR);
    EXPECT_EQ(script.parses, 1);
    EXPECT_EQ(script.walks, 1);
    EXPECT_EQ(script.seen.paragraph, 5);
    EXPECT_EQ(script.seen.sizes, "10 8 10 20 14 18 24 32");
    EXPECT_EQ(Written(), std::vector<Bytes>{Even(cdbytes::Text("a"))});
    DeleteBodyContext(session_, item_->internal->output);
    item_->internal->output = nullptr;
    EXPECT_EQ(process_->sink.import_context, nullptr);
    EXPECT_EQ(held->lexer, nullptr);
    EXPECT_EQ(held->properties, nullptr);
    EXPECT_EQ(held->local_resource_prefix, nullptr);
    EXPECT_EQ(held->blank_alt_string, nullptr);
    EXPECT_EQ(MemLiveBlockCount(), memory);
    EXPECT_EQ(HeldPoolBlocks(session_), pool);

    // A released context is parsed no longer; the later phases need one.
    EXPECT_EQ(GenerateCDRecordsFromHTMLInline(nullptr, 0, "", process_, held.get(), HTML_PHASE_WALK_ONLY),
              STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateCDRecordsFromHTMLInline("x", 0, "", process_, nullptr, HTML_PHASE_PARSE_ONLY),
              STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateCDRecordsFromHTMLInline("x", 0, "", process_, nullptr, HTML_PHASE_WALK_ONLY),
              STATUS_BAD_ARGUMENT);
    // 3 is none of the phases, so it is refused as a bad argument.
    EXPECT_EQ(GenerateCDRecordsFromHTMLInline("x", 0, "", process_, nullptr, 3), STATUS_BAD_ARGUMENT);

    // A failed phase 1 keeps nothing and, unlike phase 0, leaves the
    // extended error alone.
    script.parse = STATUS_NOT_OPENED;
    EXPECT_EQ(GenerateCDRecordsFromHTMLInline(nullptr, 0, "", process_, held.get(), HTML_PHASE_PARSE_ONLY),
              STATUS_NOT_OPENED);
    EXPECT_EQ(chunk_->extended_error, 0);
    EXPECT_EQ(held->properties, nullptr);
    EXPECT_EQ(MemLiveBlockCount(), memory);
    EXPECT_EQ(HeldPoolBlocks(session_), pool);

    // Phase 0 on a caller's context uses it and leaves it to the caller.
    script.parse = NOERROR;
    NewAction();
    EXPECT_EQ(GenerateCDRecordsFromHTMLInline("<p>a</p>", 0, "", process_, held.get(), HTML_PHASE_IMPORT), NOERROR);
    // The count runs on because Run is not used here: one walk from phase 2 and one from this
    // import.
    EXPECT_EQ(script.walks, 2);
    DeleteBodyContext(session_, item_->internal->output);
    item_->internal->output = nullptr;
    // The session is still set while the properties are gone, so the import released its own
    // blocks but did not wipe the caller's context.
    EXPECT_EQ(held->session, session_);
    EXPECT_EQ(held->properties, nullptr);
    EXPECT_EQ(HeldPoolBlocks(session_), pool);
}

TEST_F(ImportDriversTest, RichTextImportStoresItsParagraphDefinition) {
    // Each slot and id gets a value other than the expected one, so the checks below prove that
    // the import overwrote them. The driver is called directly because Run would clear these
    // values first.
    process_->retrieved_pab_id = 3;
    process_->requested_pab_id = 4;
    process_->sink.current_pabdef.Pab.PABID = 9;
    process_->default_pabdef.Pab.LeftMargin = 77;
    ASSERT_EQ(GenerateCDRecordsFromHTMLBodyContext(&source_word, &companion_word, "", process_), NOERROR);
    const Bytes want = importpab::StoredDefinitionSlot();
    // Compares the whole structure byte by byte, so a field left over from before shows up even if
    // no check names it.
    const auto bytes = [](const _CDPABDEFEXT& slot) {
        const BYTE* data = reinterpret_cast<const BYTE*>(&slot);
        return Bytes(data, data + sizeof slot);
    };
    EXPECT_EQ(bytes(process_->sink.current_pabdef), want);
    EXPECT_EQ(bytes(process_->default_pabdef), want);
    EXPECT_EQ(bytes(process_->retrieved_pabdef), want);
    EXPECT_EQ(process_->retrieved_pab_id, 0);
    EXPECT_EQ(process_->requested_pab_id, 0);
}

// The table walk appends border text of any length to the property copy;
// the copy grows, and the walk can cut it back to a noted length.
TEST_F(ImportDriversTest, PropertyCopyGrowsForAppendedSettings) {
    // 13 + 5000 = 5013 characters, more than either starting size. After "Size2=9" the copy needs
    // at least 7 + 5013 + 1 = 5021 bytes, the last one for the terminator.
    const std::string border = " BorderStyle=" + std::string(5000, 's');
    script.during = [&](html_import_context* c) {
        // A copy of the text and not the pointer, because growing may move the properties to
        // another block. For the same reason c->properties is read afresh after each append.
        const std::string given = c->properties;
        const size_t noted = given.size();
        EXPECT_EQ(AppendImportProperties(c, border.c_str()), NOERROR);
        EXPECT_GE(c->properties_size, noted + border.size() + 1);
        EXPECT_EQ(std::string(c->properties), given + border);
        // Cutting needs no more than a terminator at the noted length. The next append starts
        // there, so the border text is gone and the grown block is used again.
        c->properties[noted] = '\0';
        EXPECT_EQ(AppendImportProperties(c, " TableWidth=5"), NOERROR);
        EXPECT_EQ(std::string(c->properties), given + " TableWidth=5");
    };
    for (Driver driver : {Driver::file, Driver::memory, Driver::body}) {
        SCOPED_TRACE(Name(driver));
        EXPECT_EQ(Run(driver, "Size2=9"), NOERROR);
    }

    // No memory to grow: the copy stays and the import fails.
    const std::string huge(70000, 'h');
    script.during = [&](html_import_context* c) {
        const std::string before = c->properties;
        // Fails the next allocation, which is the one for growing. The 0 below turns this off
        // again so that the rest of the import runs normally.
        PlatformTestFailAllocation(1);
        EXPECT_EQ(AppendImportProperties(c, huge.c_str()), STATUS_OUT_OF_MEMORY);
        PlatformTestFailAllocation(0);
        EXPECT_EQ(c->properties, before);
        // The lambda checks the returned status but does not store it, so the context itself has
        // to carry the failure to the driver, which then returns out of memory.
        EXPECT_EQ(c->out_of_memory, 1u);
    };
    EXPECT_EQ(Run(Driver::memory, ""), STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(AppendImportProperties(nullptr, "x"), STATUS_BAD_ARGUMENT);
}

// The parse set-up itself under the drivers: an input that cannot be
// opened is told apart, and the page is parsed, walked into records and
// released.
TEST_F(ImportDriversTest, TheParseSetUpUnderTheDrivers) {
    html_parse_entry_points = saved_;
    const std::string page = dir_.File("page.htm");
    std::FILE* file = std::fopen(page.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("<p>x</p>", file);
    std::fclose(file);
    EXPECT_EQ(Run(Driver::file, "", page.c_str()), NOERROR);
    // A text record starts with 0x85 and 0xFF, has its length in the third byte and its text from
    // byte 8 on. One character gives a length of 9, and the padded record has 10 bytes, hence the
    // test for at least 9.
    bool text = false;
    for (const Bytes& record : written_)
        text = text || (record.size() >= 9 && record[0] == 0x85 && record[1] == 0xFF && record[2] == 9 && record[8] == 'x');
    EXPECT_TRUE(text) << "the page's text is written";
    EXPECT_EQ(Run(Driver::file, "", dir_.File("missing.htm").c_str()), STATUS_NOT_OPENED);
    EXPECT_EQ(chunk_->extended_error, HTML_IMPORT_NOT_OPENED);

    NewAction();
    // A null text counts as an input that cannot be opened and sets the extended error, unlike the
    // wrong phases and contexts above, which are bad arguments.
    EXPECT_EQ(GenerateCDRecordsFromHTMLInline(nullptr, 0, "", process_, nullptr, HTML_PHASE_IMPORT),
              STATUS_NOT_OPENED);
    EXPECT_EQ(chunk_->extended_error, HTML_IMPORT_NOT_OPENED);
    NewAction();
    EXPECT_EQ(GenerateCDRecordsFromHTMLBodyContext(nullptr, nullptr, "", process_), STATUS_NOT_OPENED);
    EXPECT_EQ(chunk_->extended_error, HTML_IMPORT_NOT_OPENED);
    EXPECT_EQ(process_->sink.import_context, nullptr);
    EXPECT_EQ(item_->internal->output, nullptr);
}

// A table of one cell spanning 300 rows and 300 columns: its row span is
// cut to the rows that follow for every source, so memory text imports as
// the file does rather than being refused whole for its records.
TEST_F(ImportDriversTest, ALargeSpanImportsFromEverySource) {
    html_parse_entry_points = saved_;
    const std::string html =
        "<html><body><table><tr><td rowspan=300 colspan=300>cell</td></tr></table><p>after</p></body></html>";
    const std::string page = dir_.File("span.htm");
    std::FILE* file = std::fopen(page.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(html.c_str(), file);
    std::fclose(file);
    // Reads written_ at the time of the call, so written_ has to be filled before each use.
    // Padding zeros of odd records end up in the string, but they do so alike for both sources and
    // do not disturb the comparison.
    auto texts = [this] {
        std::string out;
        for (const Bytes& record : written_)
            if (record.size() > 8 && record[0] == 0x85 && record[1] == 0xFF)
                out.append(reinterpret_cast<const char*>(record.data()) + 8, record.size() - 8);
        return out;
    };
    EXPECT_EQ(Run(Driver::file, "", page.c_str()), NOERROR);
    // Kept as a copy, because the memory-text import below replaces written_.
    const std::string from_file = texts();
    EXPECT_NE(from_file.find("cell"), std::string::npos);
    EXPECT_NE(from_file.find("after"), std::string::npos);

    NewAction();
    const long memory = MemLiveBlockCount();
    // Called directly because Run imports a fixed short text. The length is given as 0, yet the
    // whole string has to be imported for the texts to match the file's.
    EXPECT_EQ(GenerateCDRecordsFromHTMLInline(html.c_str(), 0, "", process_, nullptr, HTML_PHASE_IMPORT), NOERROR);
    written_ = Written();
    DeleteBodyContext(session_, item_->internal->output);
    item_->internal->output = nullptr;
    EXPECT_EQ(MemLiveBlockCount(), memory);
    EXPECT_EQ(texts(), from_file);
}

class AppendHtmlBodyContextTest : public EditFixture {
protected:
    void TearDown() override {
        // The real entries come back first. The two words may still hold the addresses of plain
        // ints, so they are cleared before the base fixture tears down the item they belong to.
        html_import_entry_points = saved_;
        if (item_ && item_->internal) {
            item_->internal->html_body_context = nullptr;
            item_->internal->html_companion_context = nullptr;
        }
        EditFixture::TearDown();
    }
    html_import_entries saved_ = html_import_entry_points;
};

// Filled by BodyDouble, which has no other way to hand its arguments back to the test.
void* passed_source = nullptr;
void* passed_companion = nullptr;
STATUS BodyDouble(void* source, void* companion, const char*, chunk_process_state*) {
    passed_source = source;
    passed_companion = companion;
    return NOERROR;
}

TEST_F(AppendHtmlBodyContextTest, PassesTheItemsTwoWords) {
    TarvoRTItem fresh(session_);
    ASSERT_NE(fresh.internal, nullptr);
    EXPECT_EQ(fresh.internal->html_body_context, nullptr);
    EXPECT_EQ(fresh.internal->html_companion_context, nullptr);

    StoreBody({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("a")}, "Everything");
    html_import_entry_points.body_context = BodyDouble;
    // The casts just carry an address through AppendHTML. BodyDouble notes the pointers without
    // reading through them, so it must be in place before the call.
    item_->internal->html_body_context = reinterpret_cast<body_context*>(&source_word);
    item_->internal->html_companion_context = reinterpret_cast<body_context*>(&companion_word);
    EXPECT_EQ(chunk_->AppendHTML(const_cast<char*>("BodyContext"), nullptr, nullptr), NOERROR);
    EXPECT_EQ(passed_source, &source_word);
    EXPECT_EQ(passed_companion, &companion_word);

    // Without a body context the import is refused and the item kept.
    html_import_entry_points = saved_;
    item_->internal->html_body_context = nullptr;
    item_->internal->html_companion_context = nullptr;
    // The note's items before the refused call. The same list afterwards shows that the refusal
    // came before anything on the note was replaced.
    const std::vector<std::string> before = NoteItems(note_);
    EXPECT_EQ(chunk_->AppendHTML(const_cast<char*>("BodyContext"), nullptr, nullptr), STATUS_NOT_OPENED);
    EXPECT_EQ(chunk_->extended_error, HTML_IMPORT_NOT_OPENED);
    EXPECT_EQ(NoteItems(note_), before);
}

}  // namespace
