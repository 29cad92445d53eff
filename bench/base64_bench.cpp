// The base64 encoder against coreutils `base64 -w 76`: 64 MB of random
// bytes encoded in memory with CR LF lines, and coreutils on the same bytes
// in a page-cached file with its output discarded, in alternating rounds of
// the same run; the median of each, in MB/s of input, and their ratio
// beside the target. Where this program runs under qemu, coreutils runs
// under qemu-x86_64 as well, so both pay the translation.
#include <fcntl.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/host_programs.h"
#include "bench/verdict.h"
#include "mime/base64_encoder.h"

extern char** environ;

namespace {

constexpr DWORD kBytes = 64u * 1024 * 1024;
constexpr int kRounds = 7;
constexpr double kTarget = 0.8;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the command with its output to /dev/null; seconds, or -1.
double TimeCommand(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Clock::time_point start = Clock::now();
    pid_t child;
    int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return Seconds(start);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    std::vector<BYTE> input(kBytes);
    uint32_t x = 2463534242u;
    for (BYTE& byte : input) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<BYTE>(x >> 24);
    }
    const DWORD outputLength = Base64EncodedLength(kBytes, 0, 1);
    std::vector<char> output(outputLength + 1, 1);  // touched before timing

    char path[] = "/tmp/base64_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, input.data(), kBytes) != static_cast<ssize_t>(kBytes)) {
        std::fprintf(stderr, "cannot write %s\n", path);
        if (fd >= 0) {
            close(fd);
            unlink(path);
        }
        return 1;
    }
    close(fd);

    const bool emulated = Emulated();
    std::vector<std::string> coreutils;
    std::string how = "natively";
    if (emulated) {
        std::string qemu = FindProgram("qemu-x86_64");
        if (!qemu.empty()) {
            coreutils.push_back(qemu);
            how = "under qemu-x86_64";
        } else {
            how = "natively (qemu-x86_64 not found)";
        }
    }
    std::string base64 = FindProgram("base64");
    if (base64.empty()) {
        std::fprintf(stderr, "coreutils base64 not found\n");
        unlink(path);
        return 1;
    }
    coreutils.insert(coreutils.end(), {base64, "-w", "76", path});
    // Warms the page cache (and the translation cache of the emulator).
    if (TimeCommand(coreutils) < 0) {
        std::fprintf(stderr, "coreutils base64 failed\n");
        unlink(path);
        return 1;
    }

    std::vector<double> ours, theirs;
    DWORD written = 0;
    for (int round = 0; round < kRounds; ++round) {
        Clock::time_point start = Clock::now();
        base64_encoder_state state;
        Base64BeginStream(&state, output.data(), outputLength + 1, nullptr, 0, 1);
        Base64EncodeBytes(&state, input.data(), kBytes);
        Base64EndStream(&state);
        ours.push_back(Seconds(start));
        written = state.written;
        theirs.push_back(TimeCommand(coreutils));
    }
    unlink(path);
    if (written != outputLength || *std::min_element(theirs.begin(), theirs.end()) < 0) {
        std::fprintf(stderr, "a round failed\n");
        return 1;
    }

    const double megabytes = kBytes / 1e6;
    const double oursRate = megabytes / Median(ours), theirsRate = megabytes / Median(theirs);
    std::printf("base64 encode, %u MB of random bytes, CR LF lines of 76, median of %d alternating rounds\n",
                kBytes >> 20, kRounds);
    std::printf("this program runs %s; coreutils base64 -w 76 runs %s\n", emulated ? "under qemu-i386" : "natively",
                how.c_str());
    std::printf("  encoder (i386, in memory):          %8.1f MB/s\n", oursRate);
    std::printf("  coreutils base64 (file, to null):   %8.1f MB/s\n", theirsRate);
    std::printf("  ratio %.2fx (target at least %.1fx): %s\n", oursRate / theirsRate, kTarget,
                AtLeast(oursRate / theirsRate, kTarget));
    return 0;
}
