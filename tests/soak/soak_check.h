// What a soak mail must look like when the router is done with it, read
// back from mail.box and delivered.nsf.
#ifndef TESTS_SOAK_SOAK_CHECK_H
#define TESTS_SOAK_SOAK_CHECK_H

#include <string>
#include <vector>

#include "tests/soak/soak_mail.h"

namespace soak {

// Where the mail is now, read from both databases.
struct Found {
    int places = 0;       // databases holding its UNID
    bool held = false;    // in mail.box
    bool delivered = false;
    NOTEID note_id = 0;   // in the database that holds it
};
STATUS Locate(const UNID& unid, Found* found);

// How the mail ended without a fault, from its settings and content.
enum Outcome { kFilteredOut, kHeldUnchanged, kDamagedUnchanged, kMime, kUnchanged, kRewritten, kOverLimit, kPrevented };
Outcome Expected(const Mail& mail);
const char* OutcomeName(Outcome outcome);

struct CheckInput {
    const Mail* mail;
    int fault;            // kNoFault when none fired
    std::vector<std::string> log;  // this mail's server log lines (empty after a kill)
    // The fault fired at deposit and the send ran without one: the send
    // event must end the mail as if there had been no fault.
    bool at_deposit = false;
    // Stored without the handler at deposit: the send event was the first
    // to handle the mail (and converts without stamping).
    bool first_at_send = false;
    std::string scratch;  // a directory for link files read back
};

// Whether a line of the gateway's (not the router's) ends with ": " and the
// text of a status: a failure logged with what failed.
bool StatusLogged(const std::vector<std::string>& log);

// Every broken invariant of the mail as it is stored now, one text each.
// For a delivered MIME mail, *mime is set and the Python check takes it.
std::vector<std::string> CheckMail(const CheckInput& input, bool* mime, NOTEID* deliveredId);

// After a clean PlatformTestRouterSendAll at the end of a run: every mail
// left in mail.box is one the administrator's hold (OstrelMode) keeps, and
// no mail of mail.box or delivered.nsf lacks its Body. One text per broken
// invariant; the mails are known by their subjects' seeds.
std::vector<std::string> CheckDatabasesAtEnd(const std::vector<Picture>& pictures);

// Whether the settings have the mail's links rewritten (not over the
// limit, no link files of an earlier pass stopping it).
bool RewritesLinks(const Mail& mail);

}  // namespace soak

#endif
