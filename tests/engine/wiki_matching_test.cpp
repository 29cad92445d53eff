// Wiki matching: references between delimiters become URL links, doc links
// to pages or compose hotspots, and a second run gives the first's result.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/wiki_matching.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "tests/support/match_fixture.h"
#include "tests/support/message_capture.h"
#include "tests/support/run_command.h"

namespace {

// Stores rich text bodies holding wiki references, runs WikiMatching over them, and compares the
// hotspots, text and raw records that come out. The fixture sets up a view with two pages; a test
// then calls Body to store its text, Run to convert it, and the readers to see the result, in that
// order. Since a run rewrites the stored item, a second Run without a new Body works on the first
// one's hotspots. The tests of the formula builder, the reference splitter and the address
// builders call free functions and need no database.
char kDatabase[] = "test.nsf";
char kView[] = "Pages";
// These are writable arrays because WikiMatching takes its arguments as char*, to which a string
// literal does not convert.
char kSubject[] = "Subject";

// Only "Home" and the Bob page exist as targets, so a page reference to another subject, such as
// "Nowhere", takes the compose path until a test stores that page.
class WikiMatchingTest : public MatchFixture {
protected:
    // The base set-up has to come first, as the view and documents are added to its database. The
    // second subject holds both an apostrophe and double quotes, so looking it up also tests a
    // name containing either kind of string delimiter.
    void SetUp() override {
        MatchFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(MakeView("Pages", "Subject"));
        StoreMatchDocument(db_, "Subject", {"Home"});
        StoreMatchDocument(db_, "Subject", {"Bob's \"big\" page"});
    }
    // Each string becomes a text record of its own, in the given order. A fatal failure in here
    // only returns from Body, so callers wrap the call in ASSERT_NO_FATAL_FAILURE too, or the test
    // would go on with an old item.
    void Body(const std::vector<std::string>& texts) {
        std::vector<cdbytes::Bytes> records;
        for (const std::string& text : texts) records.push_back(cdbytes::Text(text));
        ASSERT_NO_FATAL_FAILURE(StoreBody(records, "Everything"));
    }
    // The casts only drop const from literals; the callee must not write through these pointers.
    WORD Run(const char* properties = "") {
        return chunk_->WikiMatching(const_cast<char*>(""), kDatabase, kView, kSubject, const_cast<char*>(""),
                                    const_cast<char*>(properties));
    }
    // The records of the stored item, as bytes.
    std::vector<std::vector<BYTE>> Dump() {
        // The bytes are copied out, so a dump taken after one run can still be compared once the
        // next run has replaced the item.
        std::vector<std::vector<BYTE>> out;
        for (const Record& record : Output()) out.push_back(record.bytes);
        return out;
    }
    // The formula source of each hotspot of the item.
    std::vector<std::string> HotspotFormulas() {
        std::vector<std::string> out;
        for (const Record& record : Output()) {
            // Both signatures are accepted, since a hotspot may begin with either record form.
            if (record.signature != SIG_CD_HOTSPOTBEGIN && record.signature != SIG_CD_V4HOTSPOTBEGIN) continue;
            // The compiled formula follows the begin's fixed part.
            size_t offset = 12;
            // The offset of the formula is searched for, not computed: 12, 14 and so on up to 24
            // are tried until the platform recognises a compiled formula there. The size test
            // comes first, so that the length passed on is never zero or wrapped.
            while (offset < record.bytes.size() && offset <= 24 &&
                   !NSFFormulaCompiledLength(record.bytes.data() + offset,
                                             static_cast<DWORD>(record.bytes.size() - offset)))
                offset += 2;
            // A hotspot without a recognisable formula, such as a plain link, adds nothing, so the
            // result can be shorter than the list of hotspots.
            if (offset >= record.bytes.size() || offset > 24) continue;
            const BYTE* code = record.bytes.data() + offset;
            DHANDLE text = NULLHANDLE;
            WORD length = 0;
            if (NSFFormulaDecompile(reinterpret_cast<const char*>(code), FALSE, &text, &length) != NOERROR) continue;
            const char* source = static_cast<const char*>(OSLockObject(text));
            // The text is taken by its length, not up to a NUL, and copied before the unlock
            // because the pointer is valid only while the handle is locked.
            out.emplace_back(source, length);
            OSUnlockObject(text);
            OSMemFree(text);
        }
        return out;
    }
};

// The hotspot begin's type word of each hotspot.
constexpr WORD kLinkType = 0x0B;    // doc and URL links
constexpr WORD kActionType = 0x02;  // a formula action

// Without a display part the hotspot shows the target less its scheme or tag: "((google:two
// words))" shows "two words", and "((Home#Part))" shows "Home". This table checks only display
// text; a link and a compose hotspot look alike here, and KindsOfHotspot tells them apart.
TEST_F(WikiMatchingTest, EdgeCasesTable) {
    const struct {
        const char* body;
        const char* properties;
        std::vector<std::string> hotspots;
        const char* text;
    } cases[] = {
        {"see ((http://www.x.org)) now", "", {"www.x.org"}, "see www.x.org now"},
        {"((https://a.b/c|shown))", "", {"shown"}, "shown"},
        {"((mailto:a@b.c))", "", {"a@b.c"}, "a@b.c"},
        {"((file:///tmp/x))", "", {"tmp/x"}, "tmp/x"},
        {"((google:two words))", "", {"two words"}, "two words"},
        {"((dovra:help me))", "", {"help me"}, "help me"},
        {"go ((Home|the start)) on", "", {"the start"}, "go the start on"},
        {"((Home#Part))", "", {"Home"}, "Home"},
        {"((Nowhere|elsewhere))", "", {"elsewhere"}, "elsewhere"},
        {"((Nowhere))", "", {"Nowhere"}, "Nowhere"},
        // Three characters: the default delimiters stay.
        {"[[http://a.b]] ((http://c.d))", "WikiDelimiters=[[]", {"c.d"}, "[[http://a.b]] c.d"},
        {"[[http://a.b]] ((x))", "WikiDelimiters=[[]]", {"a.b"}, "a.b ((x))"},
        // With a tag only its references are taken.
        {"((Team:Home)) ((Home))", "Tag=Team", {"Home"}, "Home ((Home))"},
        {"((Team:Nowhere|new))", "Tag=Team:", {"new"}, "new"},
        {"((http://x.y))", "ResolveTags=No", {}, "((http://x.y))"},
    };
    // Every case stores its own body first, so none starts from hotspots left by the case before.
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Body({c.body}));
        EXPECT_EQ(Run(c.properties), NOERROR) << c.body;
        EXPECT_EQ(HotspotTexts(), c.hotspots) << c.body;
        EXPECT_EQ(AllText(), c.text) << c.body;
        ExpectStoredItemWalks();
    }
}

TEST_F(WikiMatchingTest, KindsOfHotspot) {
    // One reference of each kind: an address, a page that exists and one that does not. The type
    // separates only the last, since address and page links share kLinkType.
    ASSERT_NO_FATAL_FAILURE(Body({"((http://x.y)) ((Home)) ((Nowhere))"}));
    ASSERT_EQ(Run(), NOERROR);
    std::vector<WORD> types;
    for (const Piece& p : Pieces())
        if (p.hotspot) types.push_back(p.type);
    EXPECT_EQ(types, (std::vector<WORD>{kLinkType, kLinkType, kActionType}));
}

// A second run turns the wiki links and hotspots back into references
// first, so that it gives the first run's result.
TEST_F(WikiMatchingTest, SecondRunGivesTheSameItem) {
    // The targets carry quotes, a backslash and anchors, and some differ from their display text,
    // so a second run must recover the full target and cannot rebuild the reference from what is
    // shown.
    const std::vector<std::string> body = {
        "a ((http://www.x.org)) b ((https://a.b/c|shown)) c ((google:two \"words\")) d ((dovra:help 'me'))",
        "e ((Home|the start)) f ((Home#Part 2)) g ((Bob's \"big\" page)) h",
        "i ((Nowhere|elsewhere)) j ((It's \"odd\" \\ here)) k ((Nowhere#x))"};
    // "((Home))" lacks the tag and must stay text in both runs, which is why four hotspots are
    // expected from five references.
    const std::vector<std::string> tagged = {"a ((Team:http://www.x.org)) b ((Team:Home|the start)) c",
                                             "d ((Team:Bob's \"big\" page)) e ((Team:It's \"odd\"|odd)) f ((Home))"};
    const struct {
        const std::vector<std::string>* body;
        const char* properties;
        std::vector<std::string> hotspots;
    } cases[] = {
        {&body, "", {"www.x.org", "shown", "two \"words\"", "help 'me'", "the start", "Home", "Bob's \"big\" page",
                     "elsewhere", "It's \"odd\" \\ here", "Nowhere"}},
        {&tagged, "Tag=Team", {"www.x.org", "the start", "Bob's \"big\" page", "odd"}},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Body(*c.body));
        ASSERT_EQ(Run(c.properties), NOERROR);
        const auto first = Dump();
        // Checking the first result is what gives the comparison meaning: two runs that both left
        // the text alone would also produce equal dumps.
        ASSERT_EQ(HotspotTexts(), c.hotspots) << c.properties;
        ASSERT_EQ(Run(c.properties), NOERROR);
        EXPECT_EQ(HotspotTexts(), c.hotspots) << c.properties;
        // Comparing bytes catches a changed target or type behind an unchanged display text.
        EXPECT_EQ(Dump(), first) << c.properties;
    }
}

// The undo reads each hotspot's class: a compose hotspot becomes a page
// link once the page exists.
TEST_F(WikiMatchingTest, ComposeHotspotBecomesALinkOnceThePageExists) {
    ASSERT_NO_FATAL_FAILURE(Body({"go ((Nowhere|elsewhere)) and ((http://x.y))"}));
    ASSERT_EQ(Run(), NOERROR);
    // The pieces are "go ", the hotspot "elsewhere", " and ", and the hotspot "x.y", so the
    // hotspots sit at indexes 1 and 3.
    ASSERT_EQ(Pieces().size(), 4u);
    EXPECT_EQ(Pieces()[1].type, kActionType);
    // The new page is named after the target, not the display text. The second run can find it
    // only if it recovered "Nowhere" from the compose hotspot, as no page is called "elsewhere".
    StoreMatchDocument(db_, "Subject", {"Nowhere"});
    ASSERT_EQ(Run(), NOERROR);
    const std::vector<Piece> pieces = Pieces();
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[1].text, "elsewhere");
    EXPECT_EQ(pieces[1].type, kLinkType);
    EXPECT_EQ(pieces[3].text, "x.y");
    EXPECT_EQ(pieces[3].type, kLinkType);
}

// Quotes and backslashes of the target stay inside the formula's string.
TEST_F(WikiMatchingTest, ComposeFormulaKeepsTheTarget) {
    // The tail of this target would close the string and add a second command if its quotes went
    // into the formula unescaped.
    const std::string target = "It's a \"quoted\" \\path\\ \"; @Command([FileExit]); \"";
    ASSERT_NO_FATAL_FAILURE(Body({"((" + target + "))"}));
    ASSERT_EQ(Run("Form=Page"), NOERROR);
    const std::vector<std::string> formulas = HotspotFormulas();
    ASSERT_EQ(formulas.size(), 1u);
    EXPECT_EQ(formulas[0], WikiComposeFormula("", "test.nsf", "Page", target));
    // The literal the formula inserts gives the target back.
    const std::string head = "@Command([EditInsertText]; ";
    const size_t at = formulas[0].find(head);
    ASSERT_NE(at, std::string::npos);
    // Cuts out the quoted literal, from behind the head to just before the command's closing
    // parenthesis, which the final 1 leaves out. This relies on the insert command being the last
    // in the formula.
    const std::string literal = formulas[0].substr(at + head.size(), formulas[0].size() - at - head.size() - 1);
    HCOMPUTE compute = NULLHANDLE;
    ASSERT_EQ(NSFComputeStart(0, literal.c_str(), &compute), NOERROR) << literal;
    DHANDLE result = NULLHANDLE;
    WORD length = 0;
    ASSERT_EQ(NSFComputeEvaluate(compute, NULLHANDLE, &result, &length, nullptr, nullptr, nullptr), NOERROR);
    const BYTE* value = static_cast<const BYTE*>(OSLockObject(result));
    // The result begins with a two-byte type word, low byte first, and the text follows it.
    // Without this check a shorter result would make length - 2 negative.
    ASSERT_GE(length, 2);
    EXPECT_EQ(value[0] | (value[1] << 8), TYPE_TEXT);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value) + 2, length - 2), target);
    OSUnlockObject(result);
    OSMemFree(result);
    NSFComputeStop(compute);
}

// An empty server still gives a server and database pair, and backslashes and quotes in either
// name are escaped. In the last row the server is a formula expression: it goes in unquoted and
// replaces the whole pair, so "wiki.nsf" does not appear.
TEST(WikiComposeFormula, ServersTable) {
    const struct {
        const char* server;
        const char* database;
        const char* want;
    } cases[] = {
        {"", "wiki.nsf",
         "@Command([Compose]; \"\":\"wiki.nsf\"; \"Doc\"); @Command([EditGoToField]; \"Subject\"); "
         "@Command([EditInsertText]; \"T\")"},
        {"Srv\\One", "dir\\w\"x.nsf",
         "@Command([Compose]; \"Srv\\\\One\":\"dir\\\\w\\\"x.nsf\"; \"Doc\"); @Command([EditGoToField]; "
         "\"Subject\"); @Command([EditInsertText]; \"T\")"},
        {"@Subset(@DbName; 2)", "wiki.nsf",
         "@Command([Compose]; @Subset(@DbName; 2); \"Doc\"); @Command([EditGoToField]; \"Subject\"); "
         "@Command([EditInsertText]; \"T\")"},
    };
    // The target's anchor is not inserted: "T#anchor" must give "T" in every row.
    for (const auto& c : cases) EXPECT_EQ(WikiComposeFormula(c.server, c.database, "Doc", "T#anchor"), c.want);
}

// Only the first bar splits, so "a|b|c" displays "b|c". The anchor stays in the target but leaves
// the display, except in "#Anchor", where cutting it would leave nothing to show. Closing
// delimiters at the end of the display part are dropped.
TEST(SplitWikiReference, Table) {
    const struct {
        const char* reference;
        const char* target;
        const char* display;
    } cases[] = {
        {"Page", "Page", "Page"},
        {"Page|words", "Page", "words"},
        {"Page|words))", "Page", "words"},
        {"Page#Anchor", "Page#Anchor", "Page"},
        {"#Anchor", "#Anchor", "#Anchor"},
        {"a|b|c", "a", "b|c"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        std::string target, display;
        SplitWikiReference(c.reference, ')', &target, &display);
        EXPECT_EQ(target, c.target) << c.reference;
        EXPECT_EQ(display, c.display) << c.reference;
    }
}

// The addresses decoded by Python's urllib give the targets back.
TEST(WikiAddresses, DecodeWithPython) {
    // A fixed seed gives the same targets on every run, so a failure can be repeated.
    unsigned seed = 38;
    std::vector<std::string> targets;
    const std::string alphabet = "abcXYZ019 \"'";
    for (int n = 0; n < 40; ++n) {
        std::string target;
        const int length = 1 + n % 12;
        for (int i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The low bits of such a generator repeat after short periods, so they are shifted out
            // before the remainder is taken.
            target += alphabet[(seed >> 8) % alphabet.size()];
        }
        targets.push_back(target);
    }
    // mkstemp writes the final name over the X's, so this must be a writable array.
    char path[] = "/tmp/wiki_addresses_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* file = fdopen(fd, "w");
    for (const std::string& target : targets) std::fprintf(file, "search %s\n", WikiSearchAddress(target).c_str());
    for (const std::string& target : targets) std::fprintf(file, "help %s\n", WikiHelpAddress(target).c_str());
    // Closing flushes the lines before the script reads the file, and also closes the descriptor
    // that fdopen took over.
    std::fclose(file);
    int status = 0;
    const std::string decoded =
        RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/engine/wiki_address_check.py " + std::string(path), &status);
    std::remove(path);
    if (decoded.empty()) GTEST_SKIP() << "python3 is missing";
    std::string want;
    // Two passes, because the file lists all the search addresses and then all the help addresses.
    for (int pass = 0; pass < 2; ++pass)
        for (const std::string& target : targets) want += target + "\n";
    EXPECT_EQ(decoded, want);
    // Each escape takes three bytes: no fixed place is assumed.
    const std::string blanks(20000, ' ');
    // 20000 blanks at three bytes each make 60000; the other ten bytes are the fixed part of the
    // address besides the host.
    EXPECT_EQ(WikiSearchAddress(blanks).size(), std::string(kWikiSearchHost).size() + 10 + 60000);
}

// A reference whose address would not fit a link record stays text.
TEST_F(WikiMatchingTest, OverlongAddressIsLeftAlone) {
    // 25000 quotes at three bytes each escape to 75000 bytes, more than the 65535 a 16-bit length
    // can hold.
    const std::string reference = "((google:" + std::string(25000, '"') + "))";
    ASSERT_NO_FATAL_FAILURE(Body({reference}));
    ASSERT_EQ(Run("ResolveTags=Yes"), NOERROR);
    for (const Piece& p : Pieces()) EXPECT_FALSE(p.hotspot && p.type == kLinkType);
}

// Each row empties one required argument and keeps the others valid, so the message names the
// argument at fault. A refused call must also leave the stored text as it was.
TEST_F(WikiMatchingTest, RefusalsTable) {
    char empty[] = "";
    const struct {
        char* database;
        char* view;
        char* reference;
        const char* message;
    } cases[] = {
        {empty, kView, kSubject, "DOVRA: WikiMatching method passed an invalid database filepath."},
        {kDatabase, empty, kSubject, "DOVRA: WikiMatching method passed an invalid view name."},
        {kDatabase, kView, empty, "DOVRA: WikiMatching missing reference fieldname."},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Body({"((http://x.y))"}));
        MessageCapture capture;
        // Capturing starts after Body, so that just the refused call can add to the single message
        // expected.
        capture.Start();
        EXPECT_EQ(chunk_->WikiMatching(empty, c.database, c.view, c.reference, empty, empty), 20017);
        ASSERT_EQ(CapturedMessages().size(), 1u);
        EXPECT_EQ(CapturedMessages()[0], c.message);
        capture.Stop();
        EXPECT_EQ(AllText(), "((http://x.y))");
    }
    // A view that is not there: its status, the item as it was.
    ASSERT_NO_FATAL_FAILURE(Body({"((http://x.y))"}));
    char missing[] = "NoSuchView";
    EXPECT_NE(chunk_->WikiMatching(empty, kDatabase, missing, kSubject, empty, empty), NOERROR);
    EXPECT_EQ(AllText(), "((http://x.y))");
}

}  // namespace
