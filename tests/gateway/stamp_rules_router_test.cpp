// What the gateway leaves on a mail with doc links between the router's
// events: a mail is delivered converted whole, or stays as it was for the
// next event; it is never stamped unconverted and its links are never
// rewritten twice. The product library is loaded by the simulated router
// (this program's name holds "router"); mails are written byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/messages.h"
#include "platform/router_testing.h"
#include "platform/settings.h"
#include "platform/testing.h"
#include "tests/support/body_value_bytes.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/router_mail_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace routermail;

::testing::Environment* const kRouter = ::testing::AddGlobalTestEnvironment(new RouterEnvironment);

const char kStamp[] = "OstrelStamp";
const char kLinksDone[] = "OstrelLinksDone";
const char kRewriteFailed[] = "Error replacing links";
const char kNotice[] = "Links rewritten below";
const char kDescription[] = "Doc-Link (Figures)";
const char kMarker[] = "[Link";
const char kBrokenMarker[] = "[Broken Link";


bool Logged(const char* text) { return AllLines().find(text) != std::string::npos; }

// A bare doc link (0xFF92): its NOTELINK, the comment and the server.
Bytes LinkExport() {
    const uint32_t link[10] = {0x11223344, 0x85256E1D, 0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2C3C4,
                               0xD1D2D3D4, 0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};
    const std::string texts = std::string("Figures") + '\0' + "CN=Hub/O=Acme" + '\0';
    Bytes out;
    cdbytes::PutWord(out, 0xFF92);
    cdbytes::PutWord(out, static_cast<uint16_t>(4 + sizeof link + texts.size()));
    for (uint32_t word : link) cdbytes::PutDword(out, word);
    out.insert(out.end(), texts.begin(), texts.end());
    return out;
}

// The doc-link settings of a case; every other one is cleared.
struct Ini {
    const char* type;
    bool prepend = true;
    bool preserve = false;
    const char* limit = nullptr;
    bool rendering = true;
};

// How often the text is in the bytes; a MIME part may break its lines at a
// blank, so each run of blanks and line breaks counts as one blank.
int Count(const Bytes& bytes, const std::string& text) {
    std::string all;
    for (uint8_t byte : bytes) {
        const bool blank = byte == ' ' || byte == '\r' || byte == '\n';
        if (!blank || all.empty() || all.back() != ' ') all.push_back(blank ? ' ' : static_cast<char>(byte));
    }
    int count = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
}

class StampRulesTest : public RouterMailTest {
protected:
    void TearDown() override {
        RouterMailTest::TearDown();
        Apply(Ini{nullptr, false});
    }

    static void Apply(const Ini& ini) {
        OSSetEnvironmentVariable("OstrelDocLinkType", ini.type);
        OSSetEnvironmentVariable("OstrelPrependDocLink", ini.prepend ? "1" : nullptr);
        OSSetEnvironmentVariable("OstrelPrependDocLinkText1", ini.prepend ? kNotice : nullptr);
        OSSetEnvironmentVariable("OstrelDocLinkPreserve", ini.preserve ? "1" : nullptr);
        OSSetEnvironmentVariable("OstrelDocLinkLimit", ini.limit);
        OSSetEnvironmentVariable("OstrelOutboundRendering", ini.rendering ? nullptr : "0");
    }

    // A memo with `links` bare doc links, open on mail.box and not stored.
    void NewMail(int links) {
        Mail mail;
        mail.body = TextBody("See the figures");
        for (int i = 0; i < links; ++i) {
            cdbytes::AppendRecord(mail.body, LinkExport());
            cdbytes::AppendRecord(mail.body, cdbytes::Text("and"));
        }
        RouterMailTest::NewMail(mail);
    }
    static int Files(NOTEHANDLE note) {
        int count = 0;
        BLOCKID item, value;
        STATUS status = NSFItemInfo(note, "$FILE", 5, &item, nullptr, &value, nullptr);
        while (status == NOERROR) {
            ++count;
            BLOCKID previous = item;
            status = NSFItemInfoNext(note, previous, "$FILE", 5, &item, nullptr, &value, nullptr);
        }
        return count;
    }
    // The mail as it came: rich text, its Body byte for byte, no file and
    // neither the stamp nor the marker.
    void ExpectAsItCame(NOTEHANDLE note) {
        EXPECT_NE(StoredItemType(note), TYPE_MIME_PART);
        EXPECT_EQ(StoredItemBytes(note), body_);
        EXPECT_FALSE(Has(note, kStamp));
        EXPECT_FALSE(Has(note, kLinksDone));
        EXPECT_EQ(Files(note), 0);
    }
    // Converted, its links rewritten once: the notice (a prepend), and the
    // description, the marker and the file of each link by the type.
    void ExpectRewrittenOnce(NOTEHANDLE note, const Ini& ini, int links, bool mime) {
        EXPECT_EQ(StoredItemType(note) == TYPE_MIME_PART, mime);
        const Bytes body = StoredItemBytes(note);
        const int type = ini.type ? std::atoi(ini.type) : 0;
        const bool rewritten = type != 0 && !ini.limit;
        EXPECT_EQ(Count(body, kNotice), rewritten && ini.prepend ? 1 : 0);
        EXPECT_EQ(Count(body, kDescription), rewritten && (type & 1) ? links : 0);
        // A link whose file could not be made says so in its marker.
        const int files = Count(body, kMarker);
        EXPECT_EQ(files + Count(body, kBrokenMarker), rewritten && (type & 2) ? links : 0);
        EXPECT_EQ(Files(note), files);
    }

    // Sends the stored mail (the n-th call of a kind made to fail, n 0 for
    // none) and opens the copy delivered; false when not delivered.
    bool Send(NOTEID id, NOTEHANDLE* copy, void (*arm)(int) = nullptr, int n = 0, bool* fired = nullptr) {
        PlatformTestClearLog();
        if (arm) arm(n);
        STATUS sent = PlatformTestRouterSend(id);
        if (fired) *fired = PlatformTestFailuresFired() != 0;
        PlatformTestResetFailures();
        if (sent != NOERROR) return false;
        // A mail held stays in mail.box.
        NOTEHANDLE stays = NULLHANDLE;
        if (NSFNoteOpen(mailbox_, id, 0, &stays) == NOERROR) {
            NSFNoteClose(stays);
            return false;
        }
        DBHANDLE delivered = NULLHANDLE;
        EXPECT_EQ(NSFDbOpen(ROUTER_DELIVERED_FILE, &delivered), NOERROR);
        NOTEID last = 0;
        for (NOTEID after = 0; PlatformTestNextNoteId(delivered, after, &after) == NOERROR;) last = after;
        EXPECT_EQ(NSFNoteOpen(delivered, last, 0, copy), NOERROR);
        NSFDbClose(delivered);
        return true;
    }
    // Closes the open mail and sends it: the copy delivered, or null.
    NOTEHANDLE SendOpenMail() {
        const NOTEID id = NoteId();
        NSFNoteClose(note_);
        note_ = NULLHANDLE;
        NOTEHANDLE copy = NULLHANDLE;
        EXPECT_TRUE(Send(id, &copy));
        return copy;
    }

};

// With rendering on, a conversion that fails on deposit leaves the mail
// unstamped, whether its links were rewritten or it is over the link limit;
// the send event converts it without rewriting the links again.
TEST_F(StampRulesTest, FailedConversionOnDepositLeavesNoStamp) {
    struct Case {
        const char* what;
        Ini ini;
        int links;
    };
    const Case cases[] = {
        {"type 0", {"0"}, 1},
        {"type 1", {"1"}, 1},
        {"type 2", {"2"}, 1},
        {"type 8", {"8"}, 1},
        {"type 1, over the limit", {"1", true, false, "1"}, 2},
    };
    for (const Case& c : cases) {
        Apply(c.ini);
        int unconverted = 0;
        for (int n = 1; n < 5000; ++n) {
            SCOPED_TRACE(std::string(c.what) + ", allocation " + std::to_string(n));
            NewMail(c.links);
            if (!DepositFailingAt(PlatformTestFailAllocation, n)) break;
            if (StoredItemType(note_) == TYPE_MIME_PART) {
                EXPECT_TRUE(Has(note_, kStamp));
                ExpectRewrittenOnce(note_, c.ini, c.links, true);
                continue;
            }
            ++unconverted;
            EXPECT_FALSE(Has(note_, kStamp)) << AllLines();
            NOTEHANDLE copy = SendOpenMail();
            if (!copy) continue;
            ExpectRewrittenOnce(copy, c.ini, c.links, true);
            NSFNoteClose(copy);
        }
        EXPECT_GT(unconverted, 0) << c.what;
    }
}

// A rewrite that fails (a link file, a value or the marker not written, a
// block not locked) is taken back whole and made again within the event:
// the mail is rewritten once and converted, on deposit and on send alike,
// with no file or marker of the failed try left over; never held.
TEST_F(StampRulesTest, FailedRewriteIsTakenBackAndMadeAgain) {
    struct Kind {
        const char* what;
        void (*arm)(int);
    };
    const Kind kinds[] = {
        {"object write", PlatformTestFailObjectWrite},
        {"item append", PlatformTestFailItemAppend},
        {"lock", PlatformTestFailLock},
    };
    const Ini inis[] = {{"2"}, {"3"}};
    for (const Ini& ini : inis) {
        Apply(ini);
        for (const Kind& kind : kinds) {
            int failed = 0;
            for (int n = 1; n < 5000; ++n) {
                SCOPED_TRACE(std::string("type ") + ini.type + ", " + kind.what + " " + std::to_string(n) +
                             " on deposit");
                NewMail(2);
                if (!DepositFailingAt(kind.arm, n)) break;
                if (!Logged(kRewriteFailed)) continue;
                ++failed;
                EXPECT_TRUE(Has(note_, kStamp)) << AllLines();
                ExpectRewrittenOnce(note_, ini, 2, true);
            }
            EXPECT_GT(failed, 0) << kind.what << " on deposit";

            failed = 0;
            for (int n = 1; n < 5000; ++n) {
                SCOPED_TRACE(std::string("type ") + ini.type + ", " + kind.what + " " + std::to_string(n) +
                             " on send");
                NewMail(2);
                ASSERT_EQ(PlatformTestRouterDeposit(note_, kMailboxNoHandler), NOERROR);
                const NOTEID id = NoteId();
                NSFNoteClose(note_);
                note_ = NULLHANDLE;
                NOTEHANDLE copy = NULLHANDLE;
                bool fired = false;
                const bool delivered = Send(id, &copy, kind.arm, n, &fired);
                if (!fired) {
                    EXPECT_TRUE(delivered);
                    if (copy) NSFNoteClose(copy);
                    break;
                }
                const bool rewriteFailed = Logged(kRewriteFailed);
                if (!delivered) {
                    // The router's own copy failed: the mail waits in mail.box,
                    // not held.
                    NOTEHANDLE stays = NULLHANDLE;
                    char state[16] = "";
                    if (NSFNoteOpen(mailbox_, id, 0, &stays) == NOERROR) {
                        NSFItemGetText(stays, "RoutingState", state, sizeof state);
                        NSFNoteClose(stays);
                    }
                    EXPECT_STRNE(state, ROUTER_HOLD);
                    ASSERT_TRUE(Send(id, &copy));
                }
                if (rewriteFailed) {
                    ++failed;
                    ExpectRewrittenOnce(copy, ini, 2, true);
                } else if (StoredItemBytes(copy) == body_) {
                    ExpectAsItCame(copy);  // passed over
                } else {
                    ExpectRewrittenOnce(copy, ini, 2, StoredItemType(copy) == TYPE_MIME_PART);
                }
                NSFNoteClose(copy);
            }
            EXPECT_GT(failed, 0) << kind.what << " on send";
        }
    }
}

// Links kept by the preserve setting are met again by every later event:
// the marker keeps them from being rewritten twice, rendering on or off.
TEST_F(StampRulesTest, PreservedLinksAreRewrittenOnce) {
    for (bool rendering : {true, false}) {
        SCOPED_TRACE(rendering ? "rendering on" : "rendering off");
        Ini ini{"3", false, true};
        ini.rendering = rendering;
        Apply(ini);
        NewMail(1);
        ASSERT_EQ(PlatformTestRouterDeposit(note_, 0), NOERROR);
        EXPECT_EQ(Has(note_, kStamp), rendering);
        EXPECT_TRUE(Has(note_, kLinksDone));
        NOTEHANDLE copy = SendOpenMail();
        ASSERT_NE(copy, NULLHANDLE);
        ExpectRewrittenOnce(copy, ini, 1, rendering);
        NSFNoteClose(copy);
    }
}

}  // namespace
