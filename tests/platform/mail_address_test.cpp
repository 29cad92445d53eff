/*
 * Checks how MailParseMailAddress splits an address into a user and a domain part. Two tests run
 * tables through Parse, which supplies guarded buffers and returns the status and both parts as
 * strings. The other two call the function directly, because they need a length that differs from
 * the text, null pointers or buffers that start with old text.
 */
#include "platform/mail_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/status.h"

namespace {

struct Parsed {
    STATUS status;
    std::string user;
    std::string domain;
};

// Buffers one byte longer than the sizes given, with a guard byte after.
Parsed Parse(const std::string& address, WORD userSize, WORD domainSize) {
    // The '#' fill does two jobs: a write at index userSize changes the guard, and a missing
    // terminator leaves '#' characters in the result. With size 0 the guard is the whole buffer,
    // so &user[0] still points at a real byte.
    std::string user(userSize + 1, '#');
    std::string domain(domainSize + 1, '#');
    Parsed out;
    out.status = MailParseMailAddress(address.data(), static_cast<WORD>(address.size()), &user[0], userSize,
                                      &domain[0], domainSize);
    EXPECT_EQ(user[userSize], '#') << "user buffer overrun";
    EXPECT_EQ(domain[domainSize], '#') << "domain buffer overrun";
    // With size 0 the buffer holds just the guard, and reading it would give "#". The part is
    // reported as empty instead.
    out.user = userSize ? std::string(user.c_str()) : std::string();
    out.domain = domainSize ? std::string(domain.c_str()) : std::string();
    return out;
}

// The last '@' decides, so "a@b"@relay.example.com keeps its quoted '@' in the user part.
// Brackets, quotes and trailing blanks stay where they were. Without an '@' the whole text is the
// user and the domain is empty.
TEST(MailParseMailAddressTest, SplitsAtTheLastAtSignAndKeepsEverythingElse) {
    struct Case {
        const char* address;
        const char* user;
        const char* domain;
    };
    const Case cases[] = {
        {"ann@example.org", "ann", "example.org"},
        {"Ann Lee/Sales/Acme", "Ann Lee/Sales/Acme", ""},
        {"<r@ex.de>", "<r", "ex.de>"},
        {"\"Ann Lee\" <ann@example.org>", "\"Ann Lee\" <ann", "example.org>"},
        {"ann@example.org  ", "ann", "example.org  "},
        {"'ann@example.org'", "'ann", "example.org'"},
        {"\"a@b\"@relay.example.com", "\"a@b\"", "relay.example.com"},
        {"ann@", "ann", ""},
        {"@example.org", "", "example.org"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        Parsed p = Parse(c.address, 256, 256);
        EXPECT_EQ(p.status, NOERROR);
        EXPECT_EQ(p.user, c.user);
        EXPECT_EQ(p.domain, c.domain);
    }
}

// A buffer of n bytes takes n - 1 characters and a NUL. The 40-character domain is whole in 41
// bytes and cut to 39 characters in 40, and "annabel" in 4 bytes becomes "ann". A cut still
// returns NOERROR, so the status does not tell a caller that text was lost.
TEST(MailParseMailAddressTest, CutsEachPartToItsBufferWithItsTerminator) {
    const std::string domain40 = "abcdefghij.abcdefghij.abcdefghij.example";  // 40 characters
    ASSERT_EQ(domain40.size(), 40u);
    struct Case {
        std::string address;
        WORD user_size;
        WORD domain_size;
        const char* user;
        std::string domain;
    };
    const Case cases[] = {
        {"ann@" + domain40, 256, 32, "ann", domain40.substr(0, 31)},
        {"ann@" + domain40, 256, 256, "ann", domain40},
        {"ann@" + domain40, 256, 41, "ann", domain40},
        {"ann@" + domain40, 256, 40, "ann", domain40.substr(0, 39)},
        {"annabel@x.de", 4, 256, "ann", "x.de"},
        {"annabel@x.de", 1, 1, "", ""},
        {"annabel@x.de", 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        // Four rows share one address, so the sizes are needed to tell which row failed.
        SCOPED_TRACE(c.address + " " + std::to_string(c.user_size) + "/" + std::to_string(c.domain_size));
        Parsed p = Parse(c.address, c.user_size, c.domain_size);
        EXPECT_EQ(p.status, NOERROR);
        EXPECT_EQ(p.user, c.user);
        EXPECT_EQ(p.domain, c.domain);
    }
}

TEST(MailParseMailAddressTest, ReadsOnlyItsLengthAndStopsAtANul) {
    const char text[] = "ann@example.org@later";
    char user[64];
    char domain[64];
    // The length ends the address before the second '@'.
    EXPECT_EQ(MailParseMailAddress(text, 15, user, sizeof user, domain, sizeof domain), NOERROR);
    EXPECT_STREQ(user, "ann");
    EXPECT_STREQ(domain, "example.org");
    // The length passed is 14 and covers the inner NUL at index 8. Reading past that NUL would
    // make the later '@' the split point.
    const char with_nul[] = "bob@a.de\0@b.de";
    EXPECT_EQ(MailParseMailAddress(with_nul, sizeof with_nul - 1, user, sizeof user, domain, sizeof domain), NOERROR);
    EXPECT_STREQ(user, "bob");
    EXPECT_STREQ(domain, "a.de");
}

TEST(MailParseMailAddressTest, BadArgumentsGetAStatusAndEmptyParts) {
    // The old text shows that a refused call empties the parts itself.
    char user[16] = "old";
    char domain[16] = "old";
    EXPECT_EQ(MailParseMailAddress(nullptr, 5, user, sizeof user, domain, sizeof domain), ERR_BAD_PARAMETER);
    EXPECT_STREQ(user, "");
    EXPECT_STREQ(domain, "");
    // The call above emptied this buffer, so it needs old text again to prove the next one does
    // the same.
    std::strcpy(domain, "old");
    // A null buffer with a nonzero size is refused, yet the other buffer is still emptied. With
    // size 0 a null buffer is accepted, as the last call shows.
    EXPECT_EQ(MailParseMailAddress("a@b.de", 6, nullptr, 10, domain, sizeof domain), ERR_BAD_PARAMETER);
    EXPECT_STREQ(domain, "");
    std::strcpy(user, "old");
    EXPECT_EQ(MailParseMailAddress("a@b.de", 6, user, sizeof user, nullptr, 10), ERR_BAD_PARAMETER);
    EXPECT_STREQ(user, "");
    // Nothing to read and nowhere to write is no error.
    EXPECT_EQ(MailParseMailAddress(nullptr, 0, user, sizeof user, nullptr, 0), NOERROR);
    EXPECT_STREQ(user, "");
}

}  // namespace
