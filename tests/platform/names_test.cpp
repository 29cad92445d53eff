// User names, distinguished names, address-book lookups over the $Users
// view of names.nsf, the international settings, and RFC 822 text values
// read as their native text.
#include "platform/names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/intl.h"
#include "platform/memory.h"
#include "platform/settings.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "platform/view.h"
#include "tests/support/rfc822_bytes.h"
#include "tests/support/scratch_dir.h"

namespace {

// The owner is tried first and the server name second, and a blank value counts as not set. Either
// one is returned in canonical form: "Srv/Acme" becomes "CN=Srv/O=Acme", and lower-case labels
// become upper case.
TEST(UserName, ComesFromTheIdOwnerElseTheServerNameCanonicalized) {
    struct Case {
        const char* owner;   // KeyFileName_Owner, null: not set
        const char* server;  // ServerName
        STATUS status;
        const char* name;
    } cases[] = {
        {nullptr, nullptr, ERR_NO_USER_NAME, ""},
        {"", "  ", ERR_NO_USER_NAME, ""},
        {"Ann Lee/Sales/Acme", nullptr, NOERROR, "CN=Ann Lee/OU=Sales/O=Acme"},
        {nullptr, "CN=Srv/O=Acme", NOERROR, "CN=Srv/O=Acme"},
        {"cn=Ann Lee/o=Acme", "CN=Srv/O=Acme", NOERROR, "CN=Ann Lee/O=Acme"},
        {"", "Srv/Acme", NOERROR, "CN=Srv/O=Acme"},
    };
    for (const Case& c : cases) {
        // A new directory for each row. The fourth row expects the server name, so the owner set
        // by the third row must be gone by then.
        ScratchDataDir dir;
        if (c.owner) OSSetEnvironmentVariable("KeyFileName_Owner", c.owner);
        if (c.server) OSSetEnvironmentVariable("ServerName", c.server);
        // The junk shows that a failing call empties the name instead of leaving old text in it.
        char name[MAXUSERNAME + 1] = "junk";
        EXPECT_EQ(SECKFMGetUserName(name), c.status) << (c.owner ? c.owner : "-");
        EXPECT_STREQ(name, c.name);
    }
    EXPECT_EQ(SECKFMGetUserName(nullptr), ERR_BAD_PARAMETER);
}

// Labels follow from position: the first part is CN, the last O, and those between are OU. In the
// rows ending in US that part becomes C and the one before it O, so "Ann Lee/Acme/US" has no OU. A
// name without a slash stays as it is, and so does a G= label in both directions. Canonicalizing
// trims blanks around the parts, while abbreviating leaves an unlabelled name untouched.
TEST(DistinguishedNames, CanonicalAndAbbreviatedForms) {
    struct Case {
        const char* in;
        const char* canonical;
        const char* abbreviated;
    } cases[] = {
        {"Ann Lee/Acme", "CN=Ann Lee/O=Acme", "Ann Lee/Acme"},
        {"Ann Lee/Sales/Acme", "CN=Ann Lee/OU=Sales/O=Acme", "Ann Lee/Sales/Acme"},
        {"Ann Lee/East/Sales/Acme/US", "CN=Ann Lee/OU=East/OU=Sales/O=Acme/C=US", "Ann Lee/East/Sales/Acme/US"},
        {"Ann Lee/Acme/US", "CN=Ann Lee/O=Acme/C=US", "Ann Lee/Acme/US"},
        {" Ann Lee / Acme ", "CN=Ann Lee/O=Acme", " Ann Lee / Acme "},
        {"cn=Ann Lee/ou=Sales/o=Acme/c=US", "CN=Ann Lee/OU=Sales/O=Acme/C=US", "Ann Lee/Sales/Acme/US"},
        {"CN=Ann Lee/G=Ann/O=Acme", "CN=Ann Lee/G=Ann/O=Acme", "Ann Lee/G=Ann/Acme"},
        {"Ann Lee", "Ann Lee", "Ann Lee"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        char out[MAXUSERNAME + 1];
        WORD length = 0;
        EXPECT_EQ(DNCanonicalize(0, nullptr, c.in, out, sizeof out, &length), NOERROR) << c.in;
        EXPECT_STREQ(out, c.canonical);
        // The length reported does not count the NUL.
        EXPECT_EQ(length, std::strlen(c.canonical));
        EXPECT_EQ(DNAbbreviate(0, nullptr, c.in, out, sizeof out, &length), NOERROR) << c.in;
        EXPECT_STREQ(out, c.abbreviated);
        EXPECT_EQ(length, std::strlen(c.abbreviated));
    }
}

TEST(DistinguishedNames, ANameThatDoesNotFitIsRefusedWithAnEmptyText) {
    char out[18];
    WORD length = 99;
    // "CN=Ann Lee/O=Acme" is 17 characters: no room for its NUL in 17 bytes.
    EXPECT_EQ(DNCanonicalize(0, nullptr, "Ann Lee/Acme", out, 17, &length), ERR_NAME_TOO_LONG);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(length, 0);
    // The 18 bytes of out are exactly enough for the 17 characters and the NUL.
    EXPECT_EQ(DNCanonicalize(0, nullptr, "Ann Lee/Acme", out, sizeof out, &length), NOERROR);
    EXPECT_STREQ(out, "CN=Ann Lee/O=Acme");
    // "Ann Lee/Acme" is 12 characters and needs 13 bytes. A name that does not fit is refused
    // whole, not cut, since a cut name could be someone else's.
    EXPECT_EQ(DNAbbreviate(0, nullptr, "CN=Ann Lee/O=Acme", out, 12, nullptr), ERR_NAME_TOO_LONG);
    EXPECT_EQ(DNAbbreviate(0, nullptr, nullptr, out, sizeof out, nullptr), ERR_BAD_PARAMETER);
    EXPECT_EQ(DNCanonicalize(0, nullptr, "x", nullptr, 10, nullptr), ERR_BAD_PARAMETER);
    EXPECT_EQ(DNCanonicalize(0, nullptr, "x", out, 0, nullptr), ERR_BAD_PARAMETER);
}

// names.nsf with a $Users view keyed by FullName.
class AddressBookTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(NSFDbCreate(NAMES_DATABASE_FILE, 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen(NAMES_DATABASE_FILE, &db_), NOERROR);
        NOTEID view = 0;
        // The view has to exist for the lookups, which name it as $Users and search it by the
        // FullName of each person.
        ASSERT_EQ(PlatformTestCreateView(db_, "$Users", nullptr, "FullName", 0, &view), NOERROR);
        Person("CN=Ann Lee/O=Acme", {"ann@acme.example"});
        // This name is stored abbreviated and the others canonical, so that lookups can be tried
        // against both forms.
        Person("Bob Ray/Acme", {"bob@acme.example", "bob@home.example"});
        Person("CN=Cy Dee/O=Acme", {});
        NOTEHANDLE note = NULLHANDLE;
        ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
        NSFItemSetText(note, "FullName", "CN=Num Ber/O=Acme", 0xFFFF);
        // A number where the address should be text. The lookup still finds the person, and
        // reading the item then reports ERR_BAD_ITEM_TYPE.
        double number = 7;
        NSFItemSetNumber(note, "InternetAddress", &number);
        ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
        NSFNoteClose(note);
        // Counted once the notes are closed, so that a buffer left behind by a lookup shows up in
        // TearDown.
        handles_ = PlatformTestLiveHandleCount();
    }
    void TearDown() override {
        // One test closes the database itself and sets db_ to NULLHANDLE, hence the check.
        if (db_) NSFDbClose(db_);
        // A lookup has to close the view collections it opens, whether or not it finds a match.
        EXPECT_EQ(PlatformTestOpenCollectionCount(), 0);
        EXPECT_EQ(PlatformTestLiveHandleCount(), handles_);
    }

    // With no addresses the loop adds no InternetAddress item at all, so reading one gives
    // ERR_ITEM_NOT_FOUND and not an empty list. An ASSERT here leaves just this helper; SetUp
    // carries on.
    void Person(const char* fullName, const std::vector<const char*>& addresses) {
        NOTEHANDLE note = NULLHANDLE;
        ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
        NSFItemSetText(note, "FullName", fullName, 0xFFFF);
        for (const char* address : addresses)
            NSFItemAppendTextList(note, "InternetAddress", address, static_cast<WORD>(std::strlen(address)), TRUE);
        ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
        NSFNoteClose(note);
    }

    // The text and its status keep their defaults when the first name has no match, so check
    // matches before reading anything into them.
    struct Answer {
        STATUS status = NOERROR;
        std::vector<WORD> matches;  // per name
        std::string text;           // of the first match of the first name
        STATUS textStatus = 0;
    };

    // One lookup of packed names in packed views; member of item 0 of the
    // first match of the first name.
    Answer Lookup(const char* server, const std::string& views, WORD viewCount, const std::string& names,
                  WORD nameCount, WORD member = 0) {
        Answer answer;
        DHANDLE buffer = NULLHANDLE;
        answer.status = NAMELookup(server, 0, viewCount, views.c_str(), nameCount, names.c_str(), 1,
                                   "InternetAddress", &buffer);
        // A failed lookup must leave the handle null, so there is no buffer to lock or free on
        // this path.
        if (answer.status != NOERROR) {
            EXPECT_EQ(buffer, NULLHANDLE);
            return answer;
        }
        void* lookup = OSLockObject(buffer);
        void* first = nullptr;
        // Null starts the walk and each result is passed back in to get the next. Names without a
        // match are visited too, with a count of 0, so matches lines up with the names that were
        // asked for.
        for (void* name = nullptr;;) {
            WORD matches = 0;
            name = NAMELocateNextName(lookup, name, &matches);
            if (!name) break;
            // Keeps the first name even if it has no match. For "nobody" followed by "ann lee" the
            // text therefore stays empty, although the second name was found.
            if (!first) first = name;
            answer.matches.push_back(matches);
        }
        void* match = first ? NAMELocateNextMatch(lookup, first, nullptr) : nullptr;
        if (match) {
            // The junk lets the error rows prove that a failed read empties the text.
            char text[64] = "junk";
            answer.textStatus = NAMEGetTextItem(match, 0, member, text, sizeof text);
            answer.text = text;
        }
        // The name and match pointers came from the locked buffer, so the text is copied into the
        // answer before the lock is given up.
        OSUnlockObject(buffer);
        OSMemFree(buffer);
        return answer;
    }

    ScratchDataDir dir_;
    DBHANDLE db_ = NULLHANDLE;
    int handles_ = 0;
};

// Joins the texts with a NUL after each, the form in which NAMELookup takes several names or
// views. Packed({"$Users"}) is 7 bytes. The number of texts is not part of the result and must be
// passed beside it.
std::string Packed(std::initializer_list<const char*> texts) {
    std::string packed;
    for (const char* text : texts) packed.append(text, std::strlen(text) + 1);
    return packed;
}

TEST_F(AddressBookTest, LooksNamesUpWithoutRegardToCaseAsGivenOrAbbreviated) {
    struct Case {
        // A row asks for one name in $Users. "cn=bob ray/o=acme" matches the stored "Bob Ray/Acme"
        // through its abbreviated form, while "cn=ann" finds no one, since the start of a name is
        // not enough. Members count from 0, so with Bob's two addresses member 2 gives
        // ERR_BAD_LIST_ENTRY. That is an error of the read alone: the lookup itself returns
        // NOERROR in all rows.
        const char* name;
        WORD member;
        WORD matches;
        STATUS textStatus;
        const char* text;
    } cases[] = {
        {"cn=ann lee/o=acme", 0, 1, NOERROR, "ann@acme.example"},
        {"CN=Ann Lee/O=Acme", 0, 1, NOERROR, "ann@acme.example"},
        {"cn=bob ray/o=acme", 0, 1, NOERROR, "bob@acme.example"},  // the view holds the abbreviated name
        {"bob ray/acme", 1, 1, NOERROR, "bob@home.example"},
        {"bob ray/acme", 2, 1, ERR_BAD_LIST_ENTRY, ""},
        {"cn=cy dee/o=acme", 0, 1, ERR_ITEM_NOT_FOUND, ""},
        {"cn=num ber/o=acme", 0, 1, ERR_BAD_ITEM_TYPE, ""},
        {"cn=nobody/o=acme", 0, 0, 0, "-"},
        {"cn=ann", 0, 0, 0, "-"},
    };
    for (const Case& c : cases) {
        Answer answer = Lookup("", Packed({"$Users"}), 1, Packed({c.name}), 1, c.member);
        ASSERT_EQ(answer.status, NOERROR) << c.name;
        EXPECT_EQ(answer.matches, std::vector<WORD>{c.matches}) << c.name;
        // The "-" in the rows without a match is a filler that is not compared.
        if (c.matches) {
            EXPECT_EQ(answer.textStatus, c.textStatus) << c.name;
            EXPECT_EQ(answer.text, c.text) << c.name;
        }
    }
}

TEST_F(AddressBookTest, SeveralNamesNameSpacesAndServers) {
    // A view the address book does not have gives no matches; the next is tried.
    Answer answer = Lookup("", Packed({"$NoSuchView", "$Users"}), 2,
                           Packed({"cn=nobody/o=acme", "cn=ann lee/o=acme"}), 2);
    ASSERT_EQ(answer.status, NOERROR);
    // One count per name in the order given: none for "nobody", one for Ann Lee, found through the
    // second view.
    EXPECT_EQ(answer.matches, (std::vector<WORD>{0, 1}));
    // Every server is this machine.
    answer = Lookup("CN=Srv/O=Acme", Packed({"$Users"}), 1, Packed({"cn=ann lee/o=acme"}), 1);
    ASSERT_EQ(answer.status, NOERROR);
    EXPECT_EQ(answer.text, "ann@acme.example");

    // A count of zero views or zero names is refused, and so is a name of 300 characters.
    EXPECT_EQ(Lookup("", Packed({"$Users"}), 0, Packed({"x"}), 1).status, ERR_BAD_PARAMETER);
    EXPECT_EQ(Lookup("", Packed({"$Users"}), 1, Packed({"x"}), 0).status, ERR_BAD_PARAMETER);
    EXPECT_EQ(Lookup("", Packed({"$Users"}), 1, std::string(300, 'x'), 1).status, ERR_BAD_PARAMETER);
    // A nonzero start value shows that the refused call clears the handle, so a caller cannot free
    // a made-up one.
    DHANDLE buffer = 5;
    EXPECT_EQ(NAMELookup("", 0, 1, "$Users", 1, "x", 1, nullptr, &buffer), ERR_BAD_PARAMETER);
    EXPECT_EQ(buffer, NULLHANDLE);
    EXPECT_EQ(NAMELookup("", 0, 1, "$Users", 1, "x", 1, "InternetAddress", nullptr), ERR_BAD_PARAMETER);
}

TEST_F(AddressBookTest, WithoutAnAddressBookTheDatabaseStatusComesBack) {
    NSFDbClose(db_);
    // Tells TearDown that the database is already closed. It has to be closed here so that the
    // file can be deleted.
    db_ = NULLHANDLE;
    ASSERT_EQ(NSFDbDelete(NAMES_DATABASE_FILE), NOERROR);
    EXPECT_EQ(Lookup("", Packed({"$Users"}), 1, Packed({"cn=ann lee/o=acme"}), 1).status, ERR_DB_NOT_FOUND);
    // The failed lookup must not leave a database open behind it.
    EXPECT_EQ(PlatformTestOpenDatabaseCount(), 0);
}

TEST_F(AddressBookTest, TextItemsAreCutToTheBufferAndBadArgumentsRefused) {
    DHANDLE buffer = NULLHANDLE;
    // A null server is accepted like an empty one. For a single view and a single name a plain
    // string will do, since its own NUL ends it.
    ASSERT_EQ(NAMELookup(nullptr, 0, 1, "$Users", 1, "cn=ann lee/o=acme", 1, "InternetAddress", &buffer), NOERROR);
    void* lookup = OSLockObject(buffer);
    void* name = NAMELocateNextName(lookup, nullptr, nullptr);
    void* match = NAMELocateNextMatch(lookup, name, nullptr);
    ASSERT_NE(match, nullptr);
    // Passing back the only match, or the only name, gives null, which is how both walks end.
    EXPECT_EQ(NAMELocateNextMatch(lookup, name, match), nullptr);
    EXPECT_EQ(NAMELocateNextName(lookup, name, nullptr), nullptr);
    char text[6];
    EXPECT_EQ(NAMEGetTextItem(match, 0, 0, text, sizeof text), NOERROR);
    // Six bytes hold five characters and the NUL. Unlike the name functions, which refuse a text
    // that does not fit, this one cuts it and still returns NOERROR.
    EXPECT_STREQ(text, "ann@a");
    // The lookup asked for one item, so 0 is its only valid index. The refused call also empties
    // the text left by the read before it.
    EXPECT_EQ(NAMEGetTextItem(match, 1, 0, text, sizeof text), ERR_BAD_PARAMETER);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(NAMEGetTextItem(nullptr, 0, 0, text, sizeof text), ERR_BAD_PARAMETER);
    EXPECT_EQ(NAMEGetTextItem(match, 0, 0, nullptr, 4), ERR_BAD_PARAMETER);
    EXPECT_EQ(NAMELocateNextName(nullptr, nullptr, nullptr), nullptr);
    OSUnlockObject(buffer);
    OSMemFree(buffer);
}

// The zone and the daylight flag follow what PlatformTestSetTimeZone was given: the value -3005
// comes back unchanged, and the second argument switches DAYLIGHT_SAVINGS on or off.
TEST(IntlSettings, CarryTheCurrentZoneAndFillOnlyTheSizeGiven) {
    PlatformTestSetTimeZone(-3005, 1);
    INTLFORMAT intl;
    // The pattern marks bytes that were not written, which the call with a smaller size relies on.
    std::memset(&intl, 0x55, sizeof intl);
    OSGetIntlSettings(&intl, sizeof intl);
    EXPECT_EQ(intl.TimeZone, -3005);
    EXPECT_TRUE(intl.Flags & DAYLIGHT_SAVINGS);
    EXPECT_TRUE(intl.Flags & DATE_MDY);
    EXPECT_EQ(intl.Length, sizeof intl);
    EXPECT_STREQ(intl.AMString, "AM");
    EXPECT_STREQ(intl.DateString, "/");
    PlatformTestSetTimeZone(500, 0);
    std::memset(&intl, 0x55, sizeof intl);
    // Two bytes are enough for the flags, and CurrencyDigits must keep its 0x55. A caller with a
    // smaller structure depends on this limit, as writing more would run over its memory.
    OSGetIntlSettings(&intl, 2);
    EXPECT_EQ(intl.Flags & DAYLIGHT_SAVINGS, 0);
    EXPECT_EQ(intl.CurrencyDigits, 0x55);
    OSGetIntlSettings(nullptr, sizeof intl);
    // Removes the zone set above so that it does not carry over into other tests.
    PlatformTestClearTimeZone();
}

// Gives each test an open note in an empty database. The note is not saved: the items are appended
// to it and read back while it is open.
class Rfc822TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(NSFDbCreate("test.nsf", 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen("test.nsf", &db_), NOERROR);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
    }
    void TearDown() override {
        // The note belongs to the database, so it is closed first.
        NSFNoteClose(note_);
        NSFDbClose(db_);
    }
    ScratchDataDir dir_;
    DBHANDLE db_ = NULLHANDLE;
    NOTEHANDLE note_ = NULLHANDLE;
};

// A value holds a descriptor, the native text and then the header line as it was sent. Reading
// must return the native part alone, "1.0" and not "MIME-Version: 1.0". In the row "Long" the
// native length says 500, so the read runs on through the header line but stops where the value
// ends. The 8 bytes of "Short" cannot hold the descriptor and give an empty text, not an error.
TEST_F(Rfc822TextTest, ReadsAsItsNativeTextNeverPastTheValue) {
    struct Case {
        const char* name;
        std::vector<uint8_t> value;
        const char* text;
    } cases[] = {
        {"MIME_Version", Rfc822Value("1.0", "MIME-Version", "1.0\r\n"), "1.0"},
        {"Subject", Rfc822Value("Hello there", "Subject", "Hello there\r\n"), "Hello there"},
        {"Empty", Rfc822Value("", "X-Empty", "\r\n"), ""},
        // A native length past the value reads to the value's end.
        {"Long", Rfc822Value("1.0", "MIME-Version", "1.0\r\n", 500), "1.0MIME-Version: 1.0\r\n"},
        // Shorter than the descriptor: no text.
        {"Short", std::vector<uint8_t>{14, 0, 10, 0, 0, 0, 3, 0}, ""},
    };
    for (const Case& c : cases)
        ASSERT_EQ(NSFItemAppend(note_, 0, c.name, static_cast<WORD>(std::strlen(c.name)), TYPE_RFC822_TEXT,
                                c.value.data(), static_cast<DWORD>(c.value.size())),
                  NOERROR);
    // Both ways of reading must agree on the text and return its length without the NUL.
    for (const Case& c : cases) {
        char text[64] = "junk";
        EXPECT_EQ(NSFItemConvertToText(note_, c.name, text, sizeof text, ','), std::strlen(c.text)) << c.name;
        EXPECT_STREQ(text, c.text) << c.name;
        // The first read overwrote the junk. Without a refill, a second read that wrote no text
        // would pass on the result of the first.
        std::strcpy(text, "junk");
        EXPECT_EQ(NSFItemGetText(note_, c.name, text, sizeof text), std::strlen(c.text)) << c.name;
        EXPECT_STREQ(text, c.text) << c.name;
    }
    char cut[3];
    // Three bytes leave room for two characters. The return value is the length of the cut text,
    // 2, and not the 3 of the whole value, so it cannot be used to find the size needed.
    EXPECT_EQ(NSFItemGetText(note_, "MIME_Version", cut, sizeof cut), 2);
    EXPECT_STREQ(cut, "1.");
}

}  // namespace
