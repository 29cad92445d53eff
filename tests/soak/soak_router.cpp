// soak_router: many mails through the simulated router, with faults
// injected, and every mail checked against what its settings call for.
//
// The program links only the platform library; each worker is a forked
// child that starts the router (which loads the gateway with dlopen),
// processes mails the parent hands it one at a time, and stops the router
// when told to end. The parent never starts the gateway and holds no
// database open. A worker killed inside a note update is replaced; the new
// one's router start finishes any delivery cut short, and the mail is taken
// up again from its seed.
//
// Usage: soak_router [--mails N] [--seed S] [--cap-seconds T] [--keep]
//                    [--replay MAILSEED[:FAULT:STEP]]
// DOVRA_LIBRARY names another build of the product library to load.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/memory.h"
#include "platform/router_testing.h"
#include "platform/settings.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/soak/soak_check.h"
#include "tests/soak/soak_mail.h"

using namespace soak;

namespace {

// One mail handed to a worker.
struct Plan {
    uint32_t seed;
    int32_t fault;   // kNoFault: none (also when it fired in a killed worker)
    int32_t step;
    int32_t drawn_fault;  // the fault the mail was given, for its replay
    int32_t drawn_step;
};

// What a worker reports per mail, and once more (final set) when it ends.
struct Result {
    uint32_t seed;
    int32_t fired;       // the fault fired
    int32_t broken;      // invariants broken
    int32_t mime;        // delivered as MIME
    int32_t held;
    int32_t delivered;
    int32_t final;       // the worker's end: its own checks follow
    int32_t leaked_handles;
};

struct Paths {
    std::string root, data, temp, scratch, fixtures, broken, manifest;
};
Paths gPaths;
bool gVerbose = false;  // a replay shows each mail's settings and log

double Now() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec + tv.tv_usec / 1e6;
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size) {
        ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void AppendLine(const std::string& file, const std::string& line) {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    std::string l = line + "\n";
    WriteAll(fd, l.data(), l.size());
    close(fd);
}

std::string ReplayText(const Plan& plan) {
    char text[64];
    if (plan.drawn_fault == kNoFault)
        std::snprintf(text, sizeof text, "0x%08X", plan.seed);
    else
        std::snprintf(text, sizeof text, "0x%08X:%s:%d", plan.seed, FaultName(plan.drawn_fault), plan.drawn_step);
    return text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

// ---- the worker --------------------------------------------------------

// The product library: $DOVRA_LIBRARY (a build of another configuration),
// else this build's.
const char* LibraryPath() {
    const char* chosen = std::getenv("DOVRA_LIBRARY");
    return chosen && *chosen ? chosen : DOVRA_LIBRARY_PATH;
}

std::vector<Picture> gPictures;

void LoadPictures() {
    struct Known {
        const char* name;
        uint16_t type, width, height;
    };
    const Known known[] = {{"gif_16x32.gif", 1, 16, 32},
                           {"baseline.jpg", 2, 64, 48},
                           {"progressive.jpg", 2, 33, 17},
                           {"exact_25000.jpg", 2, 150, 130}};
    for (const Known& k : known) {
        Picture p;
        p.path = gPaths.fixtures + "/" + k.name;
        p.data = ReadFile(p.path);
        p.type = k.type;
        p.width = k.width;
        p.height = k.height;
        if (!p.data.empty()) gPictures.push_back(p);
    }
}

void ApplySettings(const Settings& settings) {
    for (const auto& line : SettingLines(settings))
        OSSetEnvironmentVariable(line.first, line.second.empty() ? nullptr : line.second.c_str());
    OSSetEnvironmentVariable("OstrelDebug", gVerbose ? "5" : nullptr);
}

std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < PlatformTestLogLineCount(); ++i) lines.push_back(PlatformTestLogLine(i));
    return lines;
}

void Arm(int fault, int step, uint32_t seed) {
    switch (fault) {
    case kItemAppendRun: PlatformTestFailItemAppends(step, DrawRunLength(seed)); break;
    case kAllocation: PlatformTestFailAllocation(step); break;
    case kItemAppend: PlatformTestFailItemAppend(step); break;
    case kNoteUpdate: PlatformTestFailNoteUpdate(step); break;
    case kObjectWrite: PlatformTestFailObjectWrite(step); break;
    case kKilledUpdate: PlatformTestKillNoteUpdate(step); break;
    default: break;
    }
}

void Disarm() {
    PlatformTestKillNoteUpdate(0);
    PlatformTestResetFailures();
}

// The temporary directory made unusable: a plain file in its place, under
// which no file can be made (for root too).
std::string TempAside() { return gPaths.temp + ".aside"; }
bool BlockTemp() {
    if (rename(gPaths.temp.c_str(), TempAside().c_str()) != 0) return false;
    int fd = open(gPaths.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        rename(TempAside().c_str(), gPaths.temp.c_str());
        return false;
    }
    close(fd);
    return true;
}
void UnblockTemp() {
    unlink(gPaths.temp.c_str());
    rename(TempAside().c_str(), gPaths.temp.c_str());
}

constexpr WORD kMailboxNoHandler = 0x8000;  // the deposit's flag the handler passes over

// Whether the router logged that the add-in refused a deposit or a send.
bool Refused(const std::vector<std::string>& log) {
    for (const std::string& line : log)
        if (line.rfind("Router: An add-in refused", 0) == 0) return true;
    return false;
}

bool HeldNow(NOTEID id) {
    DBHANDLE db = NULLHANDLE;
    if (NSFDbOpen(ROUTER_MAILBOX_FILE, &db) != NOERROR) return false;
    NOTEHANDLE note = NULLHANDLE;
    bool held = false;
    if (NSFNoteOpen(db, id, 0, &note) == NOERROR) {
        char state[16] = "";
        NSFItemGetText(note, "RoutingState", state, sizeof state);
        held = std::strcmp(state, ROUTER_HOLD) == 0;
        NSFNoteClose(note);
    }
    NSFDbClose(db);
    return held;
}

void Broken(const Plan& plan, const std::string& what) {
    const std::string line = "BROKEN mail " + ReplayText(plan) + ": " + what;
    std::fprintf(stderr, "%s\n", line.c_str());
    AppendLine(gPaths.broken, line);
}

// Takes the mail from wherever it is to its end: deposited when mail.box
// lacks it, sent when it is there and not held.
Result RunMail(const Plan& plan) {
    Result result{};
    result.seed = plan.seed;
    const Mail mail = MakeMail(plan.seed, gPictures);
    ApplySettings(mail.settings);
    PlatformTestClearLog();
    int broken = 0;
    auto fail = [&](const std::string& what) {
        Broken(plan, what);
        ++broken;
    };

    Found found;
    Locate(mail.unid, &found);
    // Two faults in three go into the send event: the mail is stored
    // without the handler, so that the send event rewrites and converts it.
    // (A mail taken up again after a kill was stored as its drawn fault says.)
    const bool withoutHandler = plan.drawn_fault != kNoFault && DrawFaultAtSend(plan.seed);
    const bool faultAtSend = plan.fault != kNoFault && withoutHandler;
    bool blocked = plan.fault == kTempFile && !faultAtSend && BlockTemp();
    bool atDeposit = false;  // the fault fired at deposit; the send runs without it
    if (plan.fault == kTempFile && !faultAtSend && !blocked) fail("cannot block the temporary directory");
    NOTEID id = found.note_id;
    bool armed = false;
    if (found.places == 0) {
        DBHANDLE mailbox = NULLHANDLE;
        NOTEHANDLE note = NULLHANDLE;
        STATUS status = NSFDbOpen(ROUTER_MAILBOX_FILE, &mailbox);
        if (status == NOERROR) status = WriteNote(mail, mailbox, gPaths.scratch, &note);
        if (status != NOERROR) {
            fail("cannot write the mail: status " + std::to_string(status));
        } else {
            if (!faultAtSend) {
                Arm(plan.fault, plan.step, plan.seed);
                armed = true;
            }
            const WORD flags = withoutHandler ? kMailboxNoHandler : 0;
            bool firedAtDeposit = false;
            int tries = 0;
            while ((status = PlatformTestRouterDeposit(note, flags)) != NOERROR && ++tries < 4) {
                // A refused deposit wrote nothing: the sender still has its
                // mail whole and deposits it anew once the failures are over.
                if (Refused(LogLines())) {
                    firedAtDeposit = firedAtDeposit || PlatformTestFailuresFired() > 0;
                    Disarm();
                    NSFNoteClose(note);
                    note = NULLHANDLE;
                    if (WriteNote(mail, mailbox, gPaths.scratch, &note) != NOERROR) break;
                }
            }
            if (status != NOERROR) fail("deposit keeps failing: status " + std::to_string(status));
            // A fault that fired at deposit is not carried on to the send:
            // that event must then end the mail as if there had been none.
            if (armed && plan.fault != kNoFault &&
                (firedAtDeposit || PlatformTestFailuresFired() > 0 || (blocked && StatusLogged(LogLines())))) {
                atDeposit = true;
                Disarm();
                if (blocked) UnblockTemp();
                blocked = false;
            }
            if (note) {
                NSFNoteGetInfo(note, _NOTE_ID, &id);
                NSFNoteClose(note);
            }
        }
        if (mailbox) NSFDbClose(mailbox);
        found.held = status == NOERROR;
    }
    if (!armed) {
        Arm(plan.fault, plan.step, plan.seed);
        if (plan.fault == kTempFile && faultAtSend) {
            blocked = BlockTemp();
            if (!blocked) fail("cannot block the temporary directory");
        }
    }
    bool firedAtSend = false;
    if (found.held && id && !HeldNow(id)) {
        int tries = 0;
        STATUS status;
        while ((status = PlatformTestRouterSend(id)) != NOERROR && ++tries < 4) {
            // The router tries again later, when a run of failures is over.
            firedAtSend = firedAtSend || PlatformTestFailuresFired() > 0;
            Disarm();
        }
        if (status != NOERROR) fail("send keeps failing: status " + std::to_string(status));
    }
    result.fired = atDeposit || firedAtSend || PlatformTestFailuresFired() > 0;
    Disarm();
    std::vector<std::string> log = LogLines();
    if (blocked) {
        UnblockTemp();
        // A file that could not be made shows as a failure the gateway logged.
        if (StatusLogged(log)) result.fired = 1;
    }

    if (gVerbose) {
        std::fprintf(stderr, "mail %s: expected %s; fired %d; links %d, damaged %d, recipients pass %d, old link file %d\n",
                     ReplayText(plan).c_str(), OutcomeName(Expected(mail)), result.fired, mail.link_count,
                     mail.damaged, mail.recipient_passes, mail.old_link_file);
        for (const auto& line : SettingLines(mail.settings))
            std::fprintf(stderr, "  setting %s=%s\n", line.first, line.second.c_str());
        for (const Link& l : mail.links)
            std::fprintf(stderr, "  doc link after %s: %s\n", mail.tokens[l.token].c_str(), l.form);
        for (const std::string& line : log) std::fprintf(stderr, "  log: %s\n", line.c_str());
    }
    // The gateway refuses a mail only when its Body could not be put back:
    // a passing failure never keeps a mail from being saved or sent.
    if (Refused(log) && !(result.fired && plan.fault == kItemAppendRun &&
                          DrawRunLength(plan.seed) >= kAppendsAPutBackTakes))
        fail(std::string("refused by the gateway after ") +
             (result.fired ? std::string("a ") + FaultName(plan.fault) + " fault" : std::string("no fault")));
    CheckInput input{&mail, result.fired ? plan.fault : kNoFault, log, atDeposit, withoutHandler, gPaths.scratch};
    bool mime = false;
    NOTEID delivered = 0;
    for (const std::string& what : CheckMail(input, &mime, &delivered)) fail(what);
    Found after;
    Locate(mail.unid, &after);
    result.held = after.held;
    result.delivered = after.delivered;
    result.mime = mime;
    if (mime) {
        // The Python check's line: the note, its pictures and texts, and what
        // the link files must agree with.
        std::string line = ReplayText(plan) + " " + std::to_string(delivered) + " " +
                           std::to_string(mail.settings.link_type) + " " + (mail.settings.prevent ? "1 " : "0 ") +
                           (((input.fault == kNoFault || atDeposit) && Expected(mail) == kMime) ? "strict" : "loose");
        std::string pictures, tokens, links;
        for (const Picture* p : mail.pictures) pictures += (pictures.empty() ? "" : ",") + p->path;
        for (const std::string& t : mail.tokens) tokens += (tokens.empty() ? "" : ",") + t;
        // Per doc link: the text before it, then what its link file names.
        for (const Link& l : mail.links) {
            links += (links.empty() ? "" : ",") + mail.tokens[l.token];
            for (std::string name : l.names) {
                name = name.substr(1, name.size() - 2);
                name[name.find(' ')] = '_';
                links += "=" + name;
            }
        }
        line += " " + (pictures.empty() ? std::string("-") : pictures) + " " + (tokens.empty() ? "-" : tokens);
        line += " " + (links.empty() ? std::string("-") : links) + (RewritesLinks(mail) ? " 1" : " 0");
        AppendLine(gPaths.manifest, line);
    }
    result.broken = broken;
    return result;
}

int Worker(int in, int out) {
    // Log lines and settings every mail starts from.
    OSSetEnvironmentVariable("OstrelForceRC", "0");
    DBHANDLE trace = NULLHANDLE;
    if (NSFDbOpen("trace.nsf", &trace) == NOERROR) NSFDbClose(trace);
    else NSFDbCreate("trace.nsf", 0, FALSE);
    LoadPictures();
    const int handlesBefore = PlatformTestLiveHandleCount();
    STATUS status = PlatformTestRouterStart(LibraryPath());
    if (status != NOERROR || PlatformTestRouterEntryStatus() != NOERROR) {
        std::fprintf(stderr, "soak_router: the router did not start: %u %u\n", status, PlatformTestRouterEntryStatus());
        return 3;
    }
    Plan plan;
    while (ReadAll(in, &plan, sizeof plan)) {
        Result result = RunMail(plan);
        if (!WriteAll(out, &result, sizeof result)) break;
    }
    PlatformTestClearLog();
    Result last{};
    last.final = 1;
    // A clean send of all leaves in mail.box only what the administrator
    // holds, and nothing anywhere lacks its Body.
    Disarm();
    STATUS sent = PlatformTestRouterSendAll(nullptr, nullptr);
    if (sent != NOERROR) {
        AppendLine(gPaths.broken, "BROKEN worker end: a clean send of all failed: status " + std::to_string(sent));
        ++last.broken;
    }
    for (const std::string& what : CheckDatabasesAtEnd(gPictures)) {
        std::fprintf(stderr, "BROKEN worker end: %s\n", what.c_str());
        AppendLine(gPaths.broken, "BROKEN worker end: " + what);
        ++last.broken;
    }
    PlatformTestClearLog();
    status = PlatformTestRouterStop();
    if (status != NOERROR) ++last.broken;
    // After CleanUp nothing of the gateway is left.
    last.leaked_handles = PlatformTestLiveHandleCount() - handlesBefore;
    if (PlatformTestOpenNoteCount() || PlatformTestOpenDatabaseCount()) ++last.broken;
    for (const std::string& line : LogLines())
        if (line.find("TarvoZNDeallocate all: Freeing") != std::string::npos) {
            std::fprintf(stderr, "BROKEN worker end: %s\n", line.c_str());
            AppendLine(gPaths.broken, "BROKEN worker end: " + line);
            ++last.broken;
        }
    if (last.leaked_handles) AppendLine(gPaths.broken, "BROKEN worker end: live handles after CleanUp: " +
                                                           std::to_string(last.leaked_handles));
    WriteAll(out, &last, sizeof last);
    return 0;
}

// ---- the parent --------------------------------------------------------

struct WorkerProcess {
    pid_t pid = -1;
    int to = -1, from = -1;
};

bool StartWorker(WorkerProcess* w) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return false;
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        close(down[1]);
        close(up[0]);
        _exit(Worker(down[0], up[1]));
    }
    close(down[0]);
    close(up[1]);
    w->pid = pid;
    w->to = down[1];
    w->from = up[0];
    return true;
}

struct Totals {
    int mails = 0, mime = 0, held = 0, delivered = 0, broken = 0;
    int injected[kFaultKinds] = {}, fired[kFaultKinds] = {};
    int killed = 0, restarted = 0, workers = 0, leaked = 0;
};

// Ends a worker that is alive: EOF on its plans, then its final report.
void EndWorker(WorkerProcess* w, Totals* t) {
    close(w->to);
    Result last{};
    if (ReadAll(w->from, &last, sizeof last) && last.final) {
        t->broken += last.broken;
        t->leaked += last.leaked_handles;
    } else {
        ++t->broken;
        AppendLine(gPaths.broken, "BROKEN worker did not end by itself");
    }
    close(w->from);
    int wstatus = 0;
    waitpid(w->pid, &wstatus, 0);
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
        ++t->broken;
        AppendLine(gPaths.broken, "BROKEN worker exit status " + std::to_string(wstatus));
    }
    w->pid = -1;
}

// Runs one plan; a worker killed on the way is replaced and the mail taken
// up again without its fault.
bool RunPlan(WorkerProcess* w, Plan plan, Totals* t, bool* fired) {
    *fired = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (w->pid < 0) {
            if (!StartWorker(w)) return false;
            ++t->workers;
        }
        Result r{};
        if (WriteAll(w->to, &plan, sizeof plan) && ReadAll(w->from, &r, sizeof r)) {
            *fired = *fired || r.fired;
            t->broken += r.broken;
            t->mime += r.mime;
            t->held += r.held;
            t->delivered += r.delivered;
            return true;
        }
        // The worker died: by the injected kill, or a crash.
        close(w->to);
        close(w->from);
        int wstatus = 0;
        waitpid(w->pid, &wstatus, 0);
        w->pid = -1;
        if (WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL && plan.fault == kKilledUpdate) {
            ++t->killed;
            ++t->restarted;
            *fired = true;
        } else {
            ++t->broken;
            AppendLine(gPaths.broken, "BROKEN mail " + ReplayText(plan) + ": worker ended with wait status " +
                                          std::to_string(wstatus));
            ++t->restarted;
        }
        plan.fault = kNoFault;
    }
    return false;
}

void MakeDir(const std::string& path) { mkdir(path.c_str(), 0755); }

void RemoveTree(const std::string& path) {
    std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "soak_router: cannot remove %s\n", path.c_str());
}

int CountFiles(const std::string& dir) {
    int n = 0;
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) ++n;
    closedir(d);
    return n;
}

// What a run found, as one process or as the sum of its shards.
struct RunEnd {
    Totals t;
    double elapsed = 0;
    bool capped = false;
    std::string brokenText;  // BROKEN and NOTE lines
};

// The report; true when the run passed.
bool Report(const RunEnd& end, unsigned long runSeed, bool bench, bool replaying) {
    const Totals& t = end.t;
    std::string notes;
    for (size_t at = 0; at < end.brokenText.size();) {
        size_t stop = end.brokenText.find('\n', at);
        if (stop == std::string::npos) stop = end.brokenText.size();
        if (end.brokenText.compare(at, 5, "NOTE ") == 0) notes += end.brokenText.substr(at, stop - at) + "\n";
        at = stop + 1;
    }
    int brokenLines = 0;
    for (size_t at = end.brokenText.find("BROKEN"); at != std::string::npos; at = end.brokenText.find("BROKEN", at + 1))
        ++brokenLines;
    const int broken = brokenLines > t.broken ? brokenLines : t.broken;
    std::printf("soak_router: seed %lu, %d mails%s\n", runSeed, t.mails, end.capped ? " (cap reached)" : "");
    std::printf("  elapsed %.1f s, %.2f mails/s\n", end.elapsed, end.elapsed > 0 ? t.mails / end.elapsed : 0.0);
    std::printf("  delivered %d (MIME %d), held %d\n", t.delivered, t.mime, t.held);
    bool everyKind = true;
    for (int k = 0; k < kFaultKinds; ++k) {
        std::printf("  fault %-14s injected %4d fired %4d\n", FaultName(k), t.injected[k], t.fired[k]);
        if (t.fired[k] == 0) everyKind = false;
    }
    std::printf("  workers %d, killed %d, restarted %d, handles left after CleanUp %d\n", t.workers, t.killed,
                t.restarted, t.leaked);
    if (bench) {
        std::printf("soak mails per second: %.2f (no target)\n", end.elapsed > 0 ? t.mails / end.elapsed : 0.0);
        std::printf("soak broken invariants: %d, target 0: %s\n", broken, broken == 0 ? "met" : "NOT met");
        std::printf("soak fault kinds fired: %s, target all: %s\n", everyKind ? "all" : "not all",
                    everyKind ? "met" : "NOT met");
    }
    if (!notes.empty()) std::printf("%s", notes.c_str());
    if (brokenLines) std::printf("%s", end.brokenText.c_str());
    std::printf("  broken invariants %d\n", broken);
    if (broken == 0 && !replaying && !everyKind) std::printf("  not every fault kind fired\n");
    return broken == 0 && t.leaked == 0 && (everyKind || replaying);
}

// A shard's end, handed to the parent in a file: the totals, then the
// elapsed time and the cap, then the broken text.
bool WriteShardEnd(const std::string& path, const RunEnd& end) {
    std::ofstream out(path, std::ios::binary);
    const int32_t capped = end.capped ? 1 : 0;
    out.write(reinterpret_cast<const char*>(&end.t), sizeof end.t);
    out.write(reinterpret_cast<const char*>(&end.elapsed), sizeof end.elapsed);
    out.write(reinterpret_cast<const char*>(&capped), sizeof capped);
    out << end.brokenText;
    return static_cast<bool>(out);
}

bool ReadShardEnd(const std::string& path, RunEnd* end) {
    const std::string data = ReadFile(path);
    const size_t head = sizeof end->t + sizeof end->elapsed + sizeof(int32_t);
    if (data.size() < head) return false;
    std::memcpy(&end->t, data.data(), sizeof end->t);
    std::memcpy(&end->elapsed, data.data() + sizeof end->t, sizeof end->elapsed);
    int32_t capped = 0;
    std::memcpy(&capped, data.data() + sizeof end->t + sizeof end->elapsed, sizeof capped);
    end->capped = capped != 0;
    end->brokenText = data.substr(head);
    return true;
}

void Add(Totals* sum, const Totals& t) {
    sum->mails += t.mails;
    sum->mime += t.mime;
    sum->held += t.held;
    sum->delivered += t.delivered;
    sum->broken += t.broken;
    for (int k = 0; k < kFaultKinds; ++k) {
        sum->injected[k] += t.injected[k];
        sum->fired[k] += t.fired[k];
    }
    sum->killed += t.killed;
    sum->restarted += t.restarted;
    sum->workers += t.workers;
    sum->leaked += t.leaked;
}

// The run in jobs processes side by side, each with databases of its own
// and every jobs-th mail; the mails and their seeds are the single run's.
// In a shard: its number. In the parent, once every shard has ended: -1,
// with the sum in *sum (false in *ok when a shard failed to report).
int RunShards(int jobs, const std::string& ends, RunEnd* sum, bool* ok) {
    std::vector<pid_t> shards;
    for (int k = 0; k < jobs; ++k) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) return k;
        if (pid < 0) {
            std::perror("soak_router: fork");
            *ok = false;
            break;
        }
        shards.push_back(pid);
    }
    for (size_t k = 0; k < shards.size(); ++k) {
        int status = 0;
        waitpid(shards[k], &status, 0);
        RunEnd end;
        if (!ReadShardEnd(ends + "/shard" + std::to_string(k), &end)) {
            *ok = false;
            sum->brokenText += "BROKEN shard " + std::to_string(k) + " ended without its report\n";
            continue;
        }
        Add(&sum->t, end.t);
        if (end.elapsed > sum->elapsed) sum->elapsed = end.elapsed;
        sum->capped = sum->capped || end.capped;
        sum->brokenText += end.brokenText;
    }
    return -1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: soak_router [--mails N] [--seed S] [--cap-seconds T] [--jobs J] [--keep] [--bench]\n"
                 "                   [--replay MAILSEED[:FAULT:STEP]]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long mails = 300, runSeed = 61, cap = 240, jobs = 1;
    bool keep = false, bench = false;
    std::vector<Plan> replay;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto number = [&](unsigned long* v) {
            if (i + 1 >= argc) return false;
            *v = std::strtoul(argv[++i], nullptr, 0);
            return true;
        };
        if (a == "--mails") { if (!number(&mails)) return Usage(); }
        else if (a == "--seed") { if (!number(&runSeed)) return Usage(); }
        else if (a == "--cap-seconds") { if (!number(&cap)) return Usage(); }
        else if (a == "--jobs") { if (!number(&jobs) || jobs < 1 || jobs > 64) return Usage(); }
        else if (a == "--keep") keep = true;
        else if (a == "--bench") bench = true;
        else if (a == "--verbose") gVerbose = true;
        else if (a == "--replay" && i + 1 < argc) {
            std::string spec = argv[++i];
            Plan p{static_cast<uint32_t>(std::strtoul(spec.c_str(), nullptr, 0)), kNoFault, 0, kNoFault, 0};
            size_t colon = spec.find(':');
            if (colon != std::string::npos) {
                size_t second = spec.find(':', colon + 1);
                if (second == std::string::npos) return Usage();
                p.fault = FaultByName(spec.substr(colon + 1, second - colon - 1));
                p.step = std::atoi(spec.c_str() + second + 1);
                if (p.fault == kNoFault) return Usage();
            }
            p.drawn_fault = p.fault;
            p.drawn_step = p.step;
            replay.push_back(p);
            gVerbose = true;
        } else {
            return Usage();
        }
    }

    const char* tmp = std::getenv("TMPDIR");
    const std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/soak_router.XXXXXX";
    auto makeRoot = [&pattern](std::string* root) {
        std::vector<char> dir(pattern.begin(), pattern.end());
        dir.push_back('\0');
        if (!mkdtemp(dir.data())) {
            std::perror("soak_router: mkdtemp");
            return false;
        }
        *root = dir.data();
        return true;
    };

    int shard = 0;
    std::string shardEnds;
    if (jobs > 1 && replay.empty()) {
        if (!makeRoot(&shardEnds)) return 3;
        RunEnd sum;
        bool shardsOk = true;
        shard = RunShards(static_cast<int>(jobs), shardEnds, &sum, &shardsOk);
        if (shard < 0) {
            const bool ok = Report(sum, runSeed, bench, false) && shardsOk;
            RemoveTree(shardEnds);
            return ok ? 0 : 1;
        }
    } else {
        jobs = 1;
    }

    if (!makeRoot(&gPaths.root)) return 3;
    gPaths.data = gPaths.root + "/data";
    gPaths.temp = gPaths.root + "/temp";
    gPaths.scratch = gPaths.root + "/scratch";
    gPaths.fixtures = gPaths.root + "/fixtures";
    gPaths.broken = gPaths.root + "/broken.txt";
    gPaths.manifest = gPaths.root + "/manifest.txt";
    for (const std::string* d : {&gPaths.data, &gPaths.temp, &gPaths.scratch, &gPaths.fixtures}) MakeDir(*d);
    setenv("NOTES_DATA", gPaths.data.c_str(), 1);
    unsetenv("NOTES_INI");
    // The gateway's temporary files go to a directory of the run's own.
    setenv("TEMP", gPaths.temp.c_str(), 1);
    unsetenv("TMP");
    const std::string fixtures = "python3 " DOVRA_SOURCE_DIR "/tests/mime/graphic_fixtures.py '" + gPaths.fixtures +
                                 "' >/dev/null";
    if (std::system(fixtures.c_str()) != 0) {
        std::fprintf(stderr, "soak_router: the picture fixtures could not be made\n");
        return 3;
    }

    Totals t;
    WorkerProcess worker;
    const double start = Now();
    int pendingFault = kNoFault;  // a fault that did not fire moves on
    int nextKind = 0;
    bool capped = false;
    const size_t count = replay.empty() ? mails : replay.size();
    for (size_t i = 0; i < count; ++i) {
        if (i % jobs != static_cast<size_t>(shard)) continue;
        if (Now() - start > cap) {
            capped = true;
            break;
        }
        Plan plan{};
        if (!replay.empty()) {
            plan = replay[i];
        } else {
            plan.seed = MailSeed(static_cast<uint32_t>(runSeed), static_cast<uint32_t>(i));
            plan.fault = kNoFault;
            Random draw(plan.seed ^ 0xFA17FA17u);
            if (pendingFault != kNoFault) {
                plan.fault = pendingFault;
            } else if (draw.OneIn(2)) {
                // The first faulted mails take the kinds in turn. Then runs
                // of failed appends come as often as all others together:
                // only they outlast the tries an event makes.
                const int kind = static_cast<int>(draw.Below(2 * kFaultKinds));
                plan.fault = nextKind < kFaultKinds ? nextKind++ : kind < kFaultKinds ? kind : kItemAppendRun;
            }
            if (plan.fault != kNoFault) plan.step = DrawStep(plan.seed, plan.fault);
            plan.drawn_fault = plan.fault;
            plan.drawn_step = plan.step;
        }
        if (plan.fault != kNoFault) ++t.injected[plan.fault];
        bool fired = false;
        if (!RunPlan(&worker, plan, &t, &fired)) {
            AppendLine(gPaths.broken, "BROKEN mail " + ReplayText(plan) + ": no worker could take it");
            ++t.broken;
            break;
        }
        ++t.mails;
        if (plan.fault != kNoFault) {
            if (fired) ++t.fired[plan.fault];
            pendingFault = fired || !replay.empty() ? kNoFault : plan.fault;
        }
    }
    if (worker.pid >= 0) EndWorker(&worker, &t);
    const double elapsed = Now() - start;

    // The inbound check: every fourth delivered MIME mail opened on a server.
    if (access(gPaths.manifest.c_str(), R_OK) == 0) {
        const std::string inbound = std::string(DOVRA_EMULATOR) + " " SOAK_SERVER_PATH " '" + gPaths.data + "' '" +
                                    gPaths.manifest + "' 4 >> '" + gPaths.broken + "'";
        if (std::system(inbound.c_str()) != 0) ++t.broken;
    }

    // One Python process checks every delivered MIME mail.
    int pythonStatus = 0;
    if (CountFiles(gPaths.root) >= 0 && access(gPaths.manifest.c_str(), R_OK) == 0) {
        const std::string check = "python3 " DOVRA_SOURCE_DIR "/tests/soak/soak_end_check.py '" +
                                  gPaths.data + "/" ROUTER_DELIVERED_FILE "' '" + gPaths.manifest + "' >> '" +
                                  gPaths.broken + "'";
        pythonStatus = std::system(check.c_str());
        if (pythonStatus != 0) ++t.broken;
    }
    const int leftInTemp = CountFiles(gPaths.temp);
    if (leftInTemp != 0) {
        ++t.broken;
        AppendLine(gPaths.broken, "BROKEN the temporary directory holds " + std::to_string(leftInTemp) + " files");
    }

    // The report, or in a shard its end for the parent.
    RunEnd end;
    end.t = t;
    end.elapsed = elapsed;
    end.capped = capped;
    end.brokenText = ReadFile(gPaths.broken);
    bool ok;
    if (jobs > 1) {
        ok = t.broken == 0 && t.leaked == 0 && end.brokenText.find("BROKEN") == std::string::npos;
        if (!WriteShardEnd(shardEnds + "/shard" + std::to_string(shard), end)) ok = false;
    } else {
        ok = Report(end, runSeed, bench, !replay.empty());
    }
    if (!keep && ok) RemoveTree(gPaths.root);
    else std::printf("  run directory kept: %s\n", gPaths.root.c_str());
    return ok ? 0 : 1;
}
