// ExportToMIME of a memo whose Body holds 1 MB of rich text (paragraphs in
// several fonts and colours) and 20 images (GIF and JPEG made with
// ImageMagick, 10 to 20 KB each), with the gateway's option string, to a
// file in the temporary directory; beside it, in alternating rounds of the
// same run, Python's email serialising that message (parsed with
// policy.default outside its timing) with BytesGenerator into memory. The
// median of each, the message's size and the ratio (ours / Python's)
// beside the target. Where this program runs under qemu, python3 runs
// under qemu-x86_64 as well, so both pay the translation. Printed without a
// target: ConvertToMIME of the same memo (item mode, note not saved).
//
// Under qemu with the insncount plugin (DOVRA_INSNCOUNT naming its output
// file, as bench/insn_count.h says, and DOVRA_INSNCOUNT_PLUGIN naming
// libinsncount.so) the two sides are compared by guest instructions
// instead: one export, and one flatten by python3 under qemu-x86_64 with
// the same plugin, each between two marks. Wall times under qemu move two
// to four times between runs; instruction counts do not.
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/cd_records.h"
#include "bench/noise_picture.h"
#include "bench/scratch_database.h"
#include "bench/host_programs.h"
#include "bench/insn_count.h"
#include "bench/verdict.h"
#include "core/item.h"
#include "core/session.h"
#include "platform/database.h"
#include "tests/support/stored_picture.h"

namespace {

constexpr int kRounds = 5;
constexpr double kTarget = 1.0;
constexpr size_t kTextBytes = 1024 * 1024;
constexpr int kImages = 20;
constexpr size_t kValueLimit = 40000;  // bytes of records per Body value
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

const char kGatewayOptions[] = "Ostrel='Yes' charset='iso-8859-1' Overwrite='Yes' ForceSave='No'  ProcName='bench' ";
const char kGatewayHeader[] = "Content-Type: text/html; charset=\"iso-8859-1\"";

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string Run(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    *status = pclose(pipe);
    return out;
}

using cd_records::Dword;
using cd_records::Pad;
using cd_records::PabDefinition;
using cd_records::Paragraph;
using cd_records::Text;
using cd_records::Word;

void Picture(Bytes& out, const std::string& bytes, uint16_t type) {
    Word(out, 153);  // GRAPHIC
    Dword(out, 30);
    Word(out, 64);
    Word(out, 64);
    out.insert(out.end(), 12, 0);
    Word(out, 0);
    out.push_back(2);
    out.push_back(0);
    out.insert(out.end(), 4, 0);
    stored_picture::ImageRecords(out, bytes, type, 64, 64);
}

// The memo's Body values: paragraphs in several fonts and colours, an image
// after every twentieth of the text.
std::vector<Bytes> MemoValues(const std::vector<std::string>& images) {
    std::vector<Bytes> values(1);
    PabDefinition(values.back());
    size_t text = 0;
    uint32_t seed = 7;
    size_t nextImage = 0;
    for (int paragraph = 0; text < kTextBytes; ++paragraph) {
        if (values.back().size() > kValueLimit) values.emplace_back();
        Paragraph(values.back());
        for (int run = 0; run < 3; ++run) {
            const std::string words = cd_records::MemoWords(&seed);
            const uint32_t face = (paragraph + run) % 5;
            const uint32_t attributes = (run == 1 ? 0x01 : 0) | (paragraph % 7 == 0 ? 0x02 : 0);
            const uint32_t colour = (paragraph * 3 + run) % 16;
            const uint32_t size = 9 + (paragraph % 4) * 2;
            Text(values.back(), words, face | (attributes << 8) | (colour << 16) | (size << 24));
            text += words.size();
        }
        if (nextImage < images.size() && text >= (nextImage + 1) * (kTextBytes / (images.size() + 1))) {
            values.emplace_back();
            Paragraph(values.back());
            Picture(values.back(), images[nextImage], nextImage % 2 ? 2 : 1);
            ++nextImage;
            values.emplace_back();
        }
    }
    return values;
}

}  // namespace

int main() {
    ScratchDatabase database("mime_bench");
    if (!database.Open()) {
        std::fprintf(stderr, "cannot make the scratch database\n");
        return 1;
    }
    const std::string dir = database.Directory();
    std::snprintf(temp_directory, sizeof temp_directory, "%s/", dir.c_str());
    temp_directory_len = static_cast<int>(std::strlen(temp_directory));

    // Images of 10 to 20 KB.
    std::vector<std::string> images;
    for (int i = 0; i < kImages; ++i) {
        const bool jpeg = i % 2 == 1;
        const std::string path = dir + "/image" + std::to_string(i) + (jpeg ? ".jpg" : ".gif");
        const int side = jpeg ? 70 + i : 100 + i * 2;
        // Seeded, so that every run exports the same message.
        images.push_back(NoisePicture(path, side, side, jpeg ? "-quality 90" : "-colors 16", i + 1));
        if (images.back().empty()) return 1;
    }

    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteCreate(database.Handle(), &note) != NOERROR) return 1;
    for (const Bytes& value : MemoValues(images)) {
        if (value.empty()) continue;
        if (NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())) !=
            NOERROR) {
            std::fprintf(stderr, "cannot append the Body\n");
            return 1;
        }
    }
    NSFItemSetText(note, "Subject", "Benchmark memo", 14);

    LSXLsiSession* session = new LSXLsiSession();
    TarvoRTItem* item = new TarvoRTItem(session);
    if (item->ConnectBackend(note, "Body", 0) != NOERROR || !item->IsConnected) {
        std::fprintf(stderr, "cannot connect the Body\n");
        return 1;
    }
    const std::string message = dir + "/memo.eml";
    auto exportOnce = [&]() {
        std::string options = kGatewayOptions, header = kGatewayHeader, target = message;
        char flavour[] = "HTML";
        const Clock::time_point start = Clock::now();
        const STATUS status = item->ExportToMIME(&target[0], &header[0], nullptr, flavour, &options[0], 0,
                                                 &options[0], 0, nullptr);
        const double seconds = Seconds(start);
        return status == NOERROR ? seconds : -1.0;
    };

    // The message once, checked, before anything is timed.
    if (exportOnce() < 0) {
        std::fprintf(stderr, "ExportToMIME failed (%u)\n", item->last_status);
        return 1;
    }
    int status = 0;
    const std::string source = DOVRA_SOURCE_DIR "/";
    const std::string checked =
        Run("python3 '" + source + "tests/support/mime_check.py' check '" + message + "' 2>&1", &status);
    if (status != 0) {
        std::fprintf(stderr, "the message does not pass the checker:\n%s", checked.c_str());
        return 1;
    }
    // A copy for comparing renderings between builds, when asked for.
    if (const char* keep = std::getenv("MIME_BENCH_KEEP")) {
        const std::string text = ReadWholeFile(message);
        FILE* copy = std::fopen(keep, "wb");
        if (copy) {
            std::fwrite(text.data(), 1, text.size(), copy);
            std::fclose(copy);
        }
    }
    struct stat info;
    const long size = stat(message.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : 0;

    const bool emulated = Emulated();
    std::string python = "python3";
    std::string how = "natively";
    if (emulated) {
        const std::string qemu = FindProgram("qemu-x86_64");
        // The interpreter itself (python3 on PATH may be a shell shim).
        int found = 0;
        std::string python3 = Run("python3 -c 'import sys; print(sys.executable)'", &found);
        while (!python3.empty() && (python3.back() == '\n' || python3.back() == '\r')) python3.pop_back();
        if (found != 0) python3.clear();
        if (!qemu.empty() && !python3.empty()) {
            python = qemu + " " + python3;
            how = "under qemu-x86_64";
        } else {
            how = "natively (qemu-x86_64 not found)";
        }
    }
    // Python parses outside its timing and prints the serialisation's seconds.
    const std::string script = dir + "/flatten.py";
    FILE* file = std::fopen(script.c_str(), "w");
    if (!file) return 1;
    std::fputs(
        "import email, email.policy, email.generator, io, sys, time\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
        "out = io.BytesIO()\n"
        "start = time.perf_counter()\n"
        "email.generator.BytesGenerator(out, policy=email.policy.default).flatten(m)\n"
        "print(time.perf_counter() - start)\n",
        file);
    std::fclose(file);

    CostMeter meter;
    const char* plugin = std::getenv("DOVRA_INSNCOUNT_PLUGIN");
    const char* counts = std::getenv("DOVRA_INSNCOUNT");
    const std::string qemu64 = FindProgram("qemu-x86_64");
    if (meter.CountsInstructions() && plugin && *plugin && !qemu64.empty() && python != "python3") {
        // The flatten between two marks, read back from the plugin's file
        // as the meter reads its own.
        const std::string counted = dir + "/flatten_counted.py";
        FILE* marked = std::fopen(counted.c_str(), "w");
        if (!marked) return 1;
        std::fputs(
            "import ctypes, email, email.policy, email.generator, io, os, sys\n"
            "libc = ctypes.CDLL(None)\n"
            "def mark(n):\n"
            "    libc.syscall(0x7f00, n)\n"
            "    for line in open(sys.argv[2]):\n"
            "        w = line.split()\n"
            "        if w[:2] == ['MARK', str(n)] and w[3] == 'pid=%d' % os.getpid():\n"
            "            return int(w[2])\n"
            "    raise SystemExit('no mark %d' % n)\n"
            "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
            "out = io.BytesIO()\n"
            "generator = email.generator.BytesGenerator(out, policy=email.policy.default)\n"
            "before = mark(90001)\n"
            "generator.flatten(m)\n"
            "after = mark(90002)\n"
            "print(after - before)\n",
            marked);
        std::fclose(marked);
        const double mine = meter.Measure([&] { exportOnce(); });
        std::string python3 = python.substr(python.find(' ') + 1);
        // A fixed hash seed: the same dictionaries' work every run.
        const std::string said = Run("PYTHONHASHSEED=0 " + qemu64 + " -plugin '" + plugin + ",out=" + counts + "' " +
                                         python3 + " '" +
                                         counted + "' '" + message + "' '" + counts + "'",
                                     &status);
        const double theirs = std::atof(said.c_str());
        if (status != 0 || theirs <= 0) {
            std::fprintf(stderr, "the counted flatten failed\n%s", said.c_str());
            return 1;
        }
        std::printf("MIME export of a memo: %zu KB of rich text and %d images, the gateway's options; guest "
                    "instructions of one run each (insncount plugin)\n",
                    kTextBytes / 1024, kImages);
        std::printf("  message size:                               %8ld bytes\n", size);
        std::printf("  ExportToMIME (i386, to a file):             %8.1f M instructions\n", mine / 1e6);
        std::printf("  Python email BytesGenerator.flatten:        %8.1f M instructions (x86-64)\n", theirs / 1e6);
        std::printf("  ratio ours / Python %.2f (target at most %.1f): %s\n", mine / theirs, kTarget,
                    AtMost(mine / theirs, kTarget));
        delete item;
        delete session;
        NSFNoteClose(note);
        return 0;
    }

    std::vector<double> ours, theirs;
    for (int round = 0; round < kRounds; ++round) {
        const double mine = exportOnce();
        const std::string said = Run(python + " '" + script + "' '" + message + "'", &status);
        if (mine < 0 || status != 0) {
            std::fprintf(stderr, "a round failed\n%s", said.c_str());
            return 1;
        }
        ours.push_back(mine);
        theirs.push_back(std::atof(said.c_str()));
    }

    // Item mode beside it, without a target: the note is not saved.
    std::vector<double> items;
    for (int round = 0; round < 3; ++round) {
        std::string options = kGatewayOptions, header = kGatewayHeader;
        char flavour[] = "HTML";
        char target[] = "MimeBody";
        const Clock::time_point start = Clock::now();
        const STATUS converted = item->ConvertToMIME(target, &header[0], nullptr, flavour, &options[0], 0,
                                                     &options[0], 0, nullptr);
        if (converted != NOERROR) {
            std::fprintf(stderr, "ConvertToMIME failed (%u)\n", converted);
            return 1;
        }
        items.push_back(Seconds(start));
    }

    const double mine = Median(ours), python3 = Median(theirs);
    std::printf("MIME export of a memo: %zu KB of rich text and %d images, the gateway's options; median of %d "
                "alternating rounds\n",
                kTextBytes / 1024, kImages, kRounds);
    std::printf("this program runs %s; python3 runs %s\n", emulated ? "under qemu-i386" : "natively", how.c_str());
    std::printf("  message size:                               %8ld bytes\n", size);
    std::printf("  ExportToMIME (i386, to a file):             %8.1f ms\n", mine * 1000);
    std::printf("  Python email BytesGenerator.flatten:        %8.1f ms\n", python3 * 1000);
    std::printf("  ratio ours / Python %.2f (target at most %.1f): %s\n", mine / python3, kTarget,
                AtMost(mine / python3, kTarget));
    std::printf("  ConvertToMIME (item mode, not saved):       %8.1f ms (no target)\n", Median(items) * 1000);

    delete item;
    delete session;
    NSFNoteClose(note);
    return 0;
}
