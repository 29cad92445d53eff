// Link matching: keywords read from a view's documents found in the chunk's
// text, by mode, with the keyword cache and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/link_matching_info.h"
#include "core/session.h"
#include "engine/keyword_cache.h"
#include "engine/link_matching.h"
#include "engine/match_clock.h"
#include "tests/support/match_fixture.h"
#include "tests/support/message_capture.h"
#include "tests/support/run_command.h"

namespace {

using cdbytes::Bytes;

// Plain char arrays, since the matching methods take char* and these can be passed without a cast.
char kDatabase[] = "test.nsf";
char kView[] = "Keywords";
char kKeyword[] = "Keyword";

// An empty text gives no pieces at all, so a case with no matches compares equal to an empty list
// of hotspots. Otherwise empty pieces are kept: "a||b" gives three, and a closing separator gives
// an empty last one.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    out.push_back(text.substr(start));
    return out;
}

class LinkMatchingTest : public MatchFixture {
protected:
    void SetUp() override {
        MatchFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(MakeView());
        // Pins the clock so that a test running across the turn of an hour cannot lose its keyword
        // cache midway. The time is 800 seconds into its hour in UTC.
        MatchClockSet(1700000000);
    }
    void TearDown() override {
        MatchClockClear();
        MatchFixture::TearDown();
    }

    void Body(const std::string& text) {
        // A fatal failure returns only from the function it happens in. Callers therefore wrap
        // Body in the same macro again, or the test would go on with a body that was not stored.
        ASSERT_NO_FATAL_FAILURE(StoreBody({cdbytes::Text(text)}, "Everything"));
    }
    // Returns the status and leaves the outcome in the item, to be read with HotspotTexts, AllText
    // or Pieces. A run changes the text, so a table of cases stores the body anew before each one.
    WORD Run(WORD mode, const char* properties, const char* result = "", char* reference = kKeyword) {
        return chunk_->LinkMatching(const_cast<char*>(""), kDatabase, kView, reference, const_cast<char*>(result),
                                    const_cast<char*>(properties), mode);
    }
    // The list is taken from the session's return text by its stored length; the method itself
    // returns only a status, which must be NOERROR.
    std::string Keywords(const char* properties, const char* result = "", char* reference = kKeyword) {
        EXPECT_EQ(chunk_->KeywordMatching(const_cast<char*>(""), kDatabase, kView, reference,
                                          const_cast<char*>(result), const_cast<char*>(properties)),
                  NOERROR);
        return std::string(session_->return_text, session_->return_text_length);
    }
};

TEST_F(LinkMatchingTest, TextListEntriesAreKeywordsWithTheirBlanks) {
    StoreMatchDocument(db_, "Keyword", {"alpha", "beta gamma"});
    // The lone "beta" at the end must not match: the entry is the keyword "beta gamma", blank
    // included, and is not split into words.
    ASSERT_NO_FATAL_FAILURE(Body("see alpha, then beta gamma and beta"));
    EXPECT_EQ(Keywords(""), "alpha,beta gamma");
    // KeywordMatching leaves the text as it was.
    EXPECT_EQ(AllText(), "see alpha, then beta gamma and beta");
    EXPECT_TRUE(HotspotTexts().empty());
}

TEST_F(LinkMatchingTest, MinLengthTable) {
    StoreMatchDocument(db_, "Keyword", {"ab", "c", "abc"});
    const struct {
        const char* properties;
        const char* want;
    } cases[] = {
        {"", "abc"},                // two letters are never stored
        {"MinLength=2", "ab,abc"},  // now they are
        {"MinLength=0", "ab,abc"},  // one letter is stored, never searched
        {"MinLength=200", "abc"},   // out of range: the default
    };
    // All three keywords stand as words of their own, so the length rule alone decides which are
    // listed.
    ASSERT_NO_FATAL_FAILURE(Body("ab c abc"));
    // Short keywords are dropped while the view is read. Keywords kept from the first case would
    // lack "ab" and spoil the second, so every case has to read the view again.
    item_->CacheLinkMatching = 0;
    for (const auto& c : cases) EXPECT_EQ(Keywords(c.properties), c.want) << c.properties;
}

TEST_F(LinkMatchingTest, ModesTable) {
    StoreMatchDocument(db_, "Keyword", {"link"});
    // By default only the whole word "link" matches. Starts also takes "linking" and "links", Ends
    // also takes "unlink", and Substr takes all four places. ReplaceExtra widens the link from the
    // keyword to the whole word, and SingleMatch stops after the first match.
    const struct {
        const char* properties;
        std::vector<std::string> links;
    } cases[] = {
        {"", {"link"}},
        {"MatchText=Starts", {"link", "link", "link"}},
        {"MatchText=Starts ReplaceExtra=Yes", {"linking", "links", "link"}},
        {"MatchText=Ends", {"link", "link"}},
        {"MatchText=Ends ReplaceExtra=Yes", {"unlink", "link"}},
        {"MatchText=Substr", {"link", "link", "link", "link"}},
        {"MatchText=Substr SingleMatch=Yes", {"link"}},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Body("linking links unlink link"));
        EXPECT_EQ(Run(MATCH_MODE_LINK, c.properties), NOERROR) << c.properties;
        EXPECT_EQ(HotspotTexts(), c.links) << c.properties;
        // A link is put around the matched text, so the characters read the same before and after
        // in every mode.
        EXPECT_EQ(AllText(), "linking links unlink link") << c.properties;
    }
}

TEST_F(LinkMatchingTest, SingleMatchLinksTheFirstOccurrence) {
    StoreMatchDocument(db_, "Keyword", {"cat"});
    ASSERT_NO_FATAL_FAILURE(Body("cat dog cat bird cat"));
    ASSERT_EQ(Run(MATCH_MODE_LINK, "SingleMatch=Yes"), NOERROR);
    const std::vector<Piece> pieces = Pieces();
    // Exactly two pieces: the link, then one unbroken run holding the two later "cat"s, which stay
    // plain text.
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_TRUE(pieces[0].hotspot);
    EXPECT_EQ(pieces[0].text, "cat");
    EXPECT_EQ(pieces[1].text, " dog cat bird cat");
    ExpectStoredItemWalks();
}

// Every occurrence, also those before an earlier keyword's match.
TEST_F(LinkMatchingTest, KeywordsMatchInTextOrder) {
    // "zebra" is stored first although the text begins with "apple". Searching keyword by keyword
    // from the last match onward would miss the first "apple".
    StoreMatchDocument(db_, "Keyword", {"zebra"});
    StoreMatchDocument(db_, "Keyword", {"apple"});
    ASSERT_NO_FATAL_FAILURE(Body("apple zebra apple zebra"));
    ASSERT_EQ(Run(MATCH_MODE_LINK, ""), NOERROR);
    EXPECT_EQ(HotspotTexts(), (std::vector<std::string>{"apple", "zebra", "apple", "zebra"}));
}

// Keywords of another database link to their documents there.
TEST_F(LinkMatchingTest, DocLinksIntoAnotherDatabase) {
    DBHANDLE other = NULLHANDLE;
    ASSERT_EQ(NSFDbCreate("other.nsf", 0, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("other.nsf", &other), NOERROR);
    NOTEID view = 0;
    ASSERT_EQ(PlatformTestCreateView(other, "Keywords", nullptr, "Keyword", 0, &view), NOERROR);
    // The keyword document goes into the other database, in a view with the same name as the one
    // in the test's own, so the match must come through the path that is passed.
    StoreMatchDocument(other, "Keyword", {"alpha"});
    DBREPLICAINFO replica = {};
    ASSERT_EQ(NSFDbReplicaInfoGet(other, &replica), NOERROR);
    ASSERT_NO_FATAL_FAILURE(Body("see alpha"));
    EXPECT_EQ(chunk_->LinkMatching(const_cast<char*>(""), const_cast<char*>("other.nsf"), kView, kKeyword,
                                   const_cast<char*>(""), const_cast<char*>(""), MATCH_MODE_LINK),
              NOERROR);
    EXPECT_EQ(HotspotTexts(), std::vector<std::string>{"alpha"});
    bool found = false;
    for (const Record& record : Output()) {
        // The link's note link: the replica id first.
        if (record.signature != 0xFF92 || record.bytes.size() < 4 + sizeof replica.ID) continue;
        // The id is read straight after the 4-byte record header, and the length test above makes
        // sure that many bytes are there to compare.
        found = std::memcmp(record.bytes.data() + 4, &replica.ID, sizeof replica.ID) == 0;
    }
    EXPECT_TRUE(found);
    NSFDbClose(other);
}

TEST_F(LinkMatchingTest, RefusalsTable) {
    StoreMatchDocument(db_, "Keyword", {"alpha"});
    char empty[] = "";
    // Each row spoils one argument and leaves the rest usable, so the message can be traced to
    // that argument. "@Left(Keyword" lacks its closing bracket, so it is taken as a formula and
    // fails to compile.
    const struct {
        char* database;
        char* view;
        char* reference;
        const char* result;
        const char* properties;
        WORD status;
        const char* message;
    } cases[] = {
        {empty, kView, kKeyword, "", "", MATCH_BAD_ARGUMENT,
         "DOVRA: LinkMatching method passed an invalid database filepath."},
        {kDatabase, empty, kKeyword, "", "", MATCH_BAD_ARGUMENT,
         "DOVRA: LinkMatching method passed an invalid view name."},
        {kDatabase, kView, empty, "", "", MATCH_BAD_ARGUMENT, "DOVRA: LinkMatching missing reference fieldname."},
        {kDatabase, kView, const_cast<char*>("@Left(Keyword"), "", "", MATCH_BAD_ARGUMENT,
         "DOVRA: LinkMatching URL fieldname formula failed to compile."},
        {kDatabase, kView, kKeyword, "@Left(", "", MATCH_FORMULA_FAILED,
         "DOVRA: LinkMatching properties formula failed to compile."},
        {kDatabase, kView, kKeyword, "", "@Left(", MATCH_FORMULA_FAILED,
         "DOVRA: LinkMatching properties formula failed to compile."},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Body("alpha"));
        MessageCapture capture;
        capture.Start();
        EXPECT_EQ(chunk_->LinkMatching(empty, c.database, c.view, c.reference, const_cast<char*>(c.result),
                                       const_cast<char*>(c.properties), MATCH_MODE_LINK),
                  c.status)
            << c.message;
        // One message and no more: the call must stop at the first refusal. The size is asserted
        // before element 0 is read.
        ASSERT_EQ(CapturedMessages().size(), 1u) << c.message;
        EXPECT_EQ(CapturedMessages()[0], c.message);
        capture.Stop();
        EXPECT_TRUE(HotspotTexts().empty()) << c.message;
        // Zero means no cache was stamped. A refused call must leave it so, or a later call could
        // take the cache for a filled one.
        EXPECT_EQ(session_->internal->link_build_time, 0) << c.message;
    }
    // The method named is the mode's.
    MessageCapture capture;
    capture.Start();
    // Both the database and the result are empty here, and the database is what gets reported.
    EXPECT_EQ(chunk_->HighlightMatching(empty, empty, kView, kKeyword, empty, empty), MATCH_BAD_ARGUMENT);
    ASSERT_EQ(CapturedMessages().size(), 1u);
    EXPECT_EQ(CapturedMessages()[0], "DOVRA: HighlightMatching method passed an invalid database filepath.");
    // A database that cannot be opened: its status, the note unchanged.
    ASSERT_NO_FATAL_FAILURE(Body("alpha"));
    // The exact status belongs to the database layer, so the test asks only that it is an error
    // and that the text is untouched.
    EXPECT_NE(chunk_->LinkMatching(empty, const_cast<char*>("missing.nsf"), kView, kKeyword, empty, empty,
                                   MATCH_MODE_LINK),
              NOERROR);
    EXPECT_EQ(AllText(), "alpha");
    EXPECT_TRUE(HotspotTexts().empty());
}

TEST_F(LinkMatchingTest, CacheReusedWithinTheHourAndRebuiltAfter) {
    StoreMatchDocument(db_, "Keyword", {"alpha"});
    ASSERT_NO_FATAL_FAILURE(Body("alpha beta"));
    item_->CacheLinkMatching = 1;
    EXPECT_EQ(Keywords(""), "alpha");
    EXPECT_NE(session_->internal->link_build_time, 0);
    // A new document is not read while the cache holds.
    StoreMatchDocument(db_, "Keyword", {"beta"});
    MatchClockSet(1700000000 + 60);
    // "beta" is by now both in the text and in the view. Its absence from the list shows that the
    // view was not read again.
    EXPECT_EQ(Keywords(""), "alpha");
    // Another hour: the view is read again.
    MatchClockSet(1700000000 + 3600);
    // 3600 seconds later is 800 seconds into the next hour, so the cache has lapsed and both
    // keywords are found.
    EXPECT_EQ(Keywords(""), "alpha,beta");
    // Without caching every call reads the view.
    item_->CacheLinkMatching = 0;
    StoreMatchDocument(db_, "Keyword", {"gamma"});
    ASSERT_NO_FATAL_FAILURE(Body("alpha beta gamma"));
    EXPECT_EQ(Keywords(""), "alpha,beta,gamma");
    // With caching off the keywords are dropped after the call, including those the earlier cached
    // calls had kept.
    EXPECT_EQ(session_->internal->link_matching, nullptr);
}

// One keyword document with a URL, a result text and a rich text item, run
// through every mode.
TEST_F(LinkMatchingTest, SevenModesTable) {
    // A result can be a formula, as "[" + Keyword + "]" giving [alpha], or the name of a rich text
    // item, as Extra, whose stored records go into the text. Append puts the result after the
    // match, insert before it, and replace in its place.
    StoreRichTextDocument(db_, "Keyword", "alpha", "Extra", {cdbytes::Text("<rich>")});
    const struct {
        WORD mode;
        const char* result;
        std::string text;
        std::vector<std::string> hotspots;
    } cases[] = {
        {MATCH_MODE_LINK, "", "see alpha here", {"alpha"}},
        {MATCH_MODE_LINK, "\"http://x.org/\" + Keyword", "see alpha here", {"alpha"}},
        {MATCH_MODE_POPUP, "\"about \" + Keyword", "see alpha here", {"alpha"}},
        {MATCH_MODE_POPUP, "", "see alpha here", {"alpha"}},
        {MATCH_MODE_APPEND, "\"[\" + Keyword + \"]\"", "see alpha[alpha] here", {}},
        {MATCH_MODE_INSERT, "\"[\" + Keyword + \"]\"", "see [alpha]alpha here", {}},
        {MATCH_MODE_REPLACE, "\"[\" + Keyword + \"]\"", "see [alpha] here", {}},
        {MATCH_MODE_HIGHLIGHT, "\"[\" + Keyword + \"]\"", "see [alpha] here", {}},
        {MATCH_MODE_HIGHLIGHT, "", "see alpha here", {}},
        {MATCH_MODE_APPEND, "Extra", "see alpha<rich> here", {}},
        {MATCH_MODE_INSERT, "Extra", "see <rich>alpha here", {}},
        {MATCH_MODE_REPLACE, "Extra", "see <rich> here", {}},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Body("see alpha here"));
        EXPECT_EQ(Run(c.mode, "", c.result), NOERROR) << c.mode << " " << c.result;
        EXPECT_EQ(AllText(), c.text) << c.mode << " " << c.result;
        EXPECT_EQ(HotspotTexts(), c.hotspots) << c.mode << " " << c.result;
        ExpectStoredItemWalks();
    }
    // The keyword list mode changes nothing.
    ASSERT_NO_FATAL_FAILURE(Body("see alpha here"));
    // With a result formula the list holds the formula's text for each match instead of the
    // keyword.
    EXPECT_EQ(Keywords("", "\"[\" + Keyword + \"]\""), "[alpha]");
    EXPECT_EQ(AllText(), "see alpha here");
}

TEST_F(LinkMatchingTest, HighlightUsesTheHighlightFont) {
    StoreMatchDocument(db_, "Keyword", {"alpha"});
    ASSERT_NO_FATAL_FAILURE(Body("see alpha"));
    char font[] = "+Bold";
    // The item is about to point at a local array. Its own pointer is kept and put back before the
    // first assertion that can leave the test, so teardown never meets a pointer to an array that
    // is gone.
    char* own = item_->HighlightFont;
    item_->HighlightFont = font;
    const WORD status = Run(MATCH_MODE_HIGHLIGHT, "");
    item_->HighlightFont = own;
    ASSERT_EQ(status, NOERROR);
    std::vector<DWORD> fonts;
    // The font is a 32-bit value at offset 4, put together from two words with the low one first.
    // Text records of 8 bytes are a header without characters and are passed over.
    for (const Record& record : Output())
        if (record.signature == SIG_CD_TEXT && record.bytes.size() > 8)
            fonts.push_back(DWORD(Word(record, 4)) | (DWORD(Word(record, 6)) << 16));
    // One font for "see " and one for "alpha": the match gets a text record of its own and the
    // text before it keeps the default font.
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(fonts[0], cdbytes::kDefaultFont);
    EXPECT_NE(fonts[1], cdbytes::kDefaultFont);
}

TEST_F(LinkMatchingTest, FormulaResultsTable) {
    StoreMatchDocument(db_, "Keyword", {"alpha", "beta"}, {{"Size", "x"}});
    // Brackets make a reference or result a formula rather than a field name. "42" needs
    // MinLength=2 because two characters are below the default, while "2.5" has three and passes.
    // Numbers and dates are turned into text before they are matched or listed.
    const struct {
        const char* reference;
        const char* result;
        const char* properties;
        const char* body;
        const char* want;
    } cases[] = {
        // Reference formulas: a list joined by ';' is one keyword.
        {"(Keyword)", "", "", "alpha;beta", "alpha;beta"},
        {"(\"al\" + \"pha\")", "", "", "x alpha", "alpha"},
        {"(42)", "", "MinLength=2", "answer 42", "42"},
        {"(2.5)", "", "", "take 2.5 now", "2.5"},
        // Result formulas: the keyword list holds their texts.
        {"Keyword", "(7 * 6)", "", "alpha", "42"},
        {"Keyword", "(Keyword)", "", "alpha", "alpha;beta"},
        {"Keyword", "(@Date(2024; 1; 2))", "", "alpha", "01/02/2024"},
    };
    // The rows use different reference formulas on the same document, so each one must build its
    // keywords afresh.
    item_->CacheLinkMatching = 0;
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Body(c.body));
        EXPECT_EQ(Keywords(c.properties, c.result, const_cast<char*>(c.reference)), c.want) << c.reference << c.result;
    }
}

// A text in a text envelope (BEGIN, TEXT, colour, END): each piece is
// written again inside a copy of the envelope, the link between them.
TEST_F(LinkMatchingTest, TextEnvelopeAroundEachPiece) {
    StoreMatchDocument(db_, "Keyword", {"alpha"});
    Bytes textColour = {0xD2, 10, 0, 0, 0x10, 0x20, 0x30, 0, 0, 0};  // byte header, colour value
    ASSERT_NO_FATAL_FAILURE(StoreBody({cdbytes::Begin(0xFF85), cdbytes::Text("see alpha here"), textColour,
                                       cdbytes::End(0xFF85)},
                                      "Everything"));
    ASSERT_EQ(Run(MATCH_MODE_LINK, ""), NOERROR);
    EXPECT_EQ(AllText(), "see alpha here");
    EXPECT_EQ(HotspotTexts(), std::vector<std::string>{"alpha"});
    std::vector<WORD> outside;  // signatures outside the link
    // Counts the hotspots that are open, so that records belonging to the link can be told from
    // those around it.
    int depth = 0;
    for (const Record& record : Output()) {
        if (record.signature == SIG_CD_V4HOTSPOTBEGIN) ++depth;
        // Taken after a hotspot begin has raised the depth and before an end lowers it, so both of
        // these records count as part of the link.
        const bool inLink = depth > 0;
        if (record.signature == 0x00AE) --depth;
        if (!inLink && record.signature != SIG_CD_BEGIN && record.signature != SIG_CD_END) outside.push_back(record.signature);
        // A BEGIN or END outside the link counts only if its word at offset 4 names a text record,
        // which leaves out envelopes of other kinds.
        if (!inLink && (record.signature == SIG_CD_BEGIN || record.signature == SIG_CD_END) &&
            Word(record, 4) == SIG_CD_TEXT)
            outside.push_back(record.signature);
    }
    // Two whole envelopes, one around "see " and one around " here". The colour record must be in
    // both, or one piece would lose its colour.
    const std::vector<WORD> want = {SIG_CD_BEGIN, SIG_CD_TEXT, 0x00D2, SIG_CD_END,
                                    SIG_CD_BEGIN, SIG_CD_TEXT, 0x00D2, SIG_CD_END};
    // Keeps just the four signatures that make up an envelope, so other records outside the link
    // do not upset the comparison.
    std::vector<WORD> got;
    for (WORD signature : outside)
        if (signature == SIG_CD_BEGIN || signature == SIG_CD_TEXT || signature == 0x00D2 || signature == SIG_CD_END)
            got.push_back(signature);
    // The closing empty text a rewrite ends with is not part of it.
    while (got.size() > want.size() && got.back() == SIG_CD_TEXT) got.pop_back();
    EXPECT_EQ(got, want);
    ExpectStoredItemWalks();
}

// A properties formula is evaluated on each matched keyword's document.
TEST_F(LinkMatchingTest, PropertiesFormulaPerDocument) {
    StoreMatchDocument(db_, "Keyword", {"alpha"}, {{"Kind", "Popup"}, {"Sep", ";"}});
    StoreMatchDocument(db_, "Keyword", {"beta"}, {{"Kind", "URL"}, {"Sep", ";"}});
    ASSERT_NO_FATAL_FAILURE(Body("alpha beta"));
    // The formula gives "Hotspot=Popup" on the first document and "Hotspot=URL" on the second, so
    // one run has to make two kinds of link.
    ASSERT_EQ(Run(MATCH_MODE_LINK, "(\"Hotspot=\" + Kind)", "\"http://x.org/\" + Keyword"), NOERROR);
    const std::vector<Piece> pieces = Pieces();
    std::vector<WORD> types;
    for (const Piece& p : pieces)
        if (p.hotspot) types.push_back(p.type);
    ASSERT_EQ(types.size(), 2u);
    EXPECT_NE(types[0], types[1]);  // a pop-up, then a URL link
    ASSERT_NO_FATAL_FAILURE(Body("alpha beta"));
    // Both documents carry the same Sep, so the expected separator does not depend on which of
    // them supplies it.
    EXPECT_EQ(Keywords("(\"Separator=\" + Sep)"), "alpha;beta");
}

// A view that is not there: its status, no cache, the note as it was.
TEST_F(LinkMatchingTest, MissingViewFails) {
    StoreMatchDocument(db_, "Keyword", {"alpha"});
    ASSERT_NO_FATAL_FAILURE(Body("alpha"));
    char empty[] = "";
    char view[] = "Nope";
    EXPECT_NE(chunk_->LinkMatching(empty, kDatabase, view, kKeyword, empty, empty, MATCH_MODE_LINK), NOERROR);
    // Neither keywords nor a build time may remain, or a later call could reuse a cache that was
    // never filled.
    EXPECT_EQ(session_->internal->link_matching, nullptr);
    EXPECT_EQ(session_->internal->link_build_time, 0);
    EXPECT_TRUE(HotspotTexts().empty());
}

// A widened match longer than the 80-character keyword place is linked
// whole and copied bounded.
TEST_F(LinkMatchingTest, WidenedMatchPassesTheKeywordPlace) {
    const std::string keyword(78, 'k');
    // 78 + 200 = 278 characters. The keyword itself fits its place of 80, and only the widening to
    // the whole word goes past it.
    const std::string word = keyword + std::string(200, 'w');
    StoreMatchDocument(db_, "Keyword", {keyword});
    ASSERT_NO_FATAL_FAILURE(Body("x " + word + " y"));
    ASSERT_EQ(Run(MATCH_MODE_LINK, "MatchText=Starts ReplaceExtra=Yes"), NOERROR);
    EXPECT_EQ(HotspotTexts(), std::vector<std::string>{word});
    // The copy holds the first 80 characters, 78 'k' and two 'w', and ends there, while the link
    // above covers all 278.
    EXPECT_EQ(std::string(delimited2), word.substr(0, 80));
}

// Results that would pass the keyword list's room are left out whole.
TEST_F(LinkMatchingTest, KeywordListHeldToItsRoom) {
    StoreMatchDocument(db_, "Keyword", {"alpha"}, {{"Big", std::string(40000, 'a')}});
    StoreMatchDocument(db_, "Keyword", {"beta"}, {{"Big", std::string(40000, 'b')}});
    ASSERT_NO_FATAL_FAILURE(Body("alpha beta"));
    // The first result takes 40,000 bytes. The second with its separator would bring the list to
    // 80,001, so it is dropped entirely: no cut text and no dangling comma.
    const std::string list = Keywords("", "(Big)");
    EXPECT_EQ(list, std::string(40000, 'a'));
}

// The modes against Python's re on random texts (the script prints each
// case with the matches it expects).
TEST_F(LinkMatchingTest, ModesAgreeWithPythonRe) {
    int status = 0;
    // The script's error output is thrown away, so a machine without python3 yields an empty text
    // and the test is skipped rather than failed.
    const std::string cases =
        RunCommand("python3 " DOVRA_SOURCE_DIR "/tests/engine/match_modes_check.py 2>/dev/null", &status);
    if (cases.empty()) GTEST_SKIP() << "python3 is missing";
    // The keyword list reuses each case's cache: one view read a case.
    item_->CacheLinkMatching = 1;
    int number = 0;
    for (const std::string& line : Split(cases, '\n')) {
        if (line.empty()) continue;
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t at = line.find('\t'); at != std::string::npos; at = line.find('\t', start)) {
            fields.push_back(line.substr(start, at - start));
            start = at + 1;
        }
        fields.push_back(line.substr(start));
        // The fields are the properties, the text, the keywords and the expected matches, the last
        // two separated by '|'.
        ASSERT_EQ(fields.size(), 4u) << line;
        const std::vector<std::string> keywords = Split(fields[2], '|');
        const std::vector<std::string> want = Split(fields[3], '|');
        // A new field name for each case, K1, K2 and so on. Earlier documents stay in the view but
        // have no such field, and the cache of one case cannot serve the next because the name is
        // part of its key.
        std::string field = "K" + std::to_string(++number);
        StoreMatchDocument(db_, field.c_str(), keywords);
        ASSERT_NO_FATAL_FAILURE(Body(fields[1]));
        EXPECT_EQ(Run(MATCH_MODE_LINK, fields[0].c_str(), "", &field[0]), NOERROR) << line;
        EXPECT_EQ(HotspotTexts(), want) << line;
        EXPECT_EQ(AllText(), fields[1]) << line;
        // The keyword list: each keyword's first match, in the order found.
        ASSERT_NO_FATAL_FAILURE(Body(fields[1]));
        std::string list;
        // One flag for each of at most two keywords, so that each is listed only at its first
        // match.
        bool seen[2] = {false, false};
        for (const std::string& match : want) {
            // The first letter tells which keyword a match belongs to: a or b in either case means
            // the first, and another letter means the second. With a single keyword it is always
            // the first.
            const int which = keywords.size() > 1 && std::string("abAB").find(match[0]) == std::string::npos ? 1 : 0;
            if (seen[which]) continue;
            seen[which] = true;
            list += (list.empty() ? "" : ",") + match;
        }
        EXPECT_EQ(Keywords(fields[0].c_str(), "", &field[0]), list) << line;
    }
    // Guards against a script that stops early: a handful of passing cases would not be enough.
    EXPECT_GT(number, 40);
}

TEST(KeywordListEntry, RoomTable) {
    char list[16] = "";
    // The first entry gets no separator because the list is empty. The second adds a comma and 7
    // letters: 6 + 1 + 7 = 14 characters, 15 with the NUL, which fits in 16.
    EXPECT_TRUE(AppendKeywordListEntry(list, sizeof list, ",", "abcdef", 6));
    EXPECT_TRUE(AppendKeywordListEntry(list, sizeof list, ",", "ghijklm", 7));  // 14 bytes and the NUL
    EXPECT_STREQ(list, "abcdef,ghijklm");
    EXPECT_FALSE(AppendKeywordListEntry(list, sizeof list, ",", "n", 1));  // separator and text would pass
    // A refused entry must leave the list exactly as it was, without even the separator added.
    EXPECT_STREQ(list, "abcdef,ghijklm");
}

// A key that does not fit its place is never cut: no call matches it.
TEST(KeywordCacheKey, LongKeyIsNeverCached) {
    LSXLsiSession session;
    // The session is given keywords, so that the refusal to reuse them below comes from the key
    // and not from an empty cache.
    session.internal->link_matching = new link_matching_info(&session);
    const std::string longView(300, 'v');
    std::string otherView = longView;
    // The two view names differ only at position 290. Cut to a shorter place they would be equal,
    // and one view would be served the keywords of the other.
    otherView[290] = 'w';
    keyword_cache_key key{"", "db.nsf", longView.c_str(), "Keyword", nullptr};
    EXPECT_FALSE(KeywordCacheKeyFits(key));
    // Storing a key that does not fit must do nothing: the build time stays zero and the view's
    // place stays empty.
    KeywordCacheStore(&session, key, nullptr, 1700000000);
    EXPECT_EQ(session.internal->link_build_time, 0);
    EXPECT_EQ(session.internal->link_view[0], '\0');
    keyword_cache_key other{"", "db.nsf", otherView.c_str(), "Keyword", nullptr};
    // Caching is on and the time is the same, so nothing but the key can stand in the way of
    // reuse.
    EXPECT_FALSE(KeywordCacheReusable(&session, other, true, 1700000000));
    // Each place holds its text with the NUL.
    const std::string field63(63, 'f'), field64(64, 'f');
    // 63 characters and the NUL fill a place of 64, and one character more is refused. The last
    // two parts of the key are tested separately, since each has its own place.
    EXPECT_TRUE(KeywordCacheKeyFits({"", "db.nsf", "v", field63.c_str(), field63.c_str()}));
    EXPECT_FALSE(KeywordCacheKeyFits({"", "db.nsf", "v", field64.c_str(), nullptr}));
    EXPECT_FALSE(KeywordCacheKeyFits({"", "db.nsf", "v", "f", field64.c_str()}));
}

TEST(KeywordCacheKey, SameHourTable) {
    // 1700000000 is 800 seconds into its hour, so 3599 seconds later would already fall in the
    // next one. Rounding down puts the whole first pair inside a single hour.
    const time_t base = 1700000000 - 1700000000 % 3600;  // on an hour in UTC
    EXPECT_TRUE(SameCacheHour(base, base + 3599));
    EXPECT_FALSE(SameCacheHour(base, base + 3600));
    // 365 days on, the hour and the day of the year are both the same again, as a leap day lies
    // between. Comparing those two alone would wrongly reuse the cache, so the year has to count
    // as well.
    EXPECT_FALSE(SameCacheHour(base, base + 365 * 24 * 3600));  // a year on
}

TEST_F(LinkMatchingTest, RegexMethodsDoNothing) {
    StoreMatchDocument(db_, "Keyword", {"alpha"});
    ASSERT_NO_FATAL_FAILURE(Body("alpha"));
    const std::vector<Record> before = Output();
    // The pattern would match "alpha", so an untouched text shows that the methods did nothing and
    // not that nothing was found.
    char pattern[] = "a.*";
    EXPECT_EQ(chunk_->RegexLink(kDatabase, kView, pattern, 2819), 0);
    EXPECT_EQ(chunk_->RegexHighlight(kDatabase, kView, pattern), 0);
    EXPECT_EQ(chunk_->RegexKeywords(kDatabase, kView, pattern), 0);
    EXPECT_EQ(chunk_->RegexPopup(kDatabase, kView, pattern), 0);
    EXPECT_EQ(chunk_->RegexReplace(kDatabase, kView, pattern), 0);
    const std::vector<Record> after = Output();
    // The sizes are asserted first because the loop indexes both lists by the length of one. The
    // records are then compared byte for byte, which also catches changes the text would not show.
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].bytes, after[i].bytes);
}

}  // namespace
