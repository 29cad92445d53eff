// Writing a zip archive in memory against minizip writing the same entries
// to a file with its own file functions, in the same run. Entries are
// stored (method 0), so the figures measure the file functions rather than
// deflate. Also 4 MB against 32 MB in memory: growth must stay linear. And
// extracting every entry of an archive of 2,000 entries against one of 200:
// linear, about 10x.
// (minizip is included here for its own file functions only.)
#include <dirent.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/scratch_database.h"
#include "bench/verdict.h"
#include "core/session.h"
#include "mime/zip_storage.h"

namespace {

constexpr size_t kEntrySize = 1 << 20;
constexpr int kRounds = 5;
constexpr int kManyEntries = 2000;
constexpr int kFewEntries = 200;
constexpr int kExtractRounds = 5;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Zip(zipstorage* storage, const std::vector<BYTE>& entry, int entries) {
    auto start = std::chrono::steady_clock::now();
    if (TarvoStartZip(storage, 0) != 0) std::abort();
    for (int i = 0; i < entries; ++i) {
        std::string name = "entry" + std::to_string(i) + ".bin";
        if (TarvoAddToZipFile(storage, name.c_str(), entry.data(), static_cast<DWORD>(entry.size()), 1, 1, 1) != 0)
            std::abort();
    }
    if (TarvoStopZip(storage) != 0) std::abort();
    return Seconds(start);
}

// Each run in a session of its own, so that no run reuses the pool blocks
// an earlier one left.
double InMemory(const std::vector<BYTE>& entry, int entries) {
    LSXLsiSession* session = new LSXLsiSession();
    zipstorage* storage = new zipstorage(session);
    double seconds = Zip(storage, entry, entries);
    delete storage;
    delete session;
    return seconds;
}

double ToFile(const std::string& path, const std::vector<BYTE>& entry, int entries) {
    auto start = std::chrono::steady_clock::now();
    zipFile file = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!file) std::abort();
    for (int i = 0; i < entries; ++i) {
        std::string name = "entry" + std::to_string(i) + ".bin";
        zip_fileinfo info = {};
        if (zipOpenNewFileInZip(file, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0,
                                Z_DEFAULT_COMPRESSION) != ZIP_OK ||
            zipWriteInFileInZip(file, entry.data(), static_cast<unsigned>(entry.size())) != ZIP_OK ||
            zipCloseFileInZip(file) != ZIP_OK)
            std::abort();
    }
    if (zipClose(file, nullptr) != ZIP_OK) std::abort();
    return Seconds(start);
}

// An archive of small entries, deflated, built in memory.
std::vector<BYTE> SmallEntriesArchive(int entries) {
    LSXLsiSession session;
    zipstorage storage(&session);
    if (TarvoStartZip(&storage, 0) != 0) std::abort();
    for (int i = 0; i < entries; ++i) {
        std::string name = "entry" + std::to_string(i) + ".txt";
        std::string text = "the text of " + name + " " + std::string(static_cast<size_t>(i % 97), 'x');
        if (TarvoAddToZipFile(&storage, name.c_str(), reinterpret_cast<const BYTE*>(text.data()),
                              static_cast<DWORD>(text.size()), 1, 1, 0) != 0)
            std::abort();
    }
    if (TarvoStopZip(&storage) != 0) std::abort();
    return std::vector<BYTE>(storage.archive.base, storage.archive.base + storage.archive.used);
}

void EmptyDirectory(const std::string& directory) {
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') std::remove((directory + "/" + entry->d_name).c_str());
        closedir(dir);
    }
}

// Seconds to list and extract every entry of the archive into directory.
double ExtractAll(const std::vector<BYTE>& archive, const std::string& directory) {
    EmptyDirectory(directory);
    LSXLsiSession* session = new LSXLsiSession();
    zipstorage* storage = new zipstorage(session);
    auto start = std::chrono::steady_clock::now();
    if (ReadZipFileFromBuffer(storage, archive.data(), static_cast<DWORD>(archive.size())) != 0 ||
        TarvoStartUnzip(storage) != 0)
        std::abort();
    storage->items = TarvoCreateZipItemStorage(storage);
    if (TarvoUnzipAllFiles(storage, 0, 0, 0, (directory + "/").c_str()) != 0) std::abort();
    TarvoStopUnzip(storage);
    double seconds = Seconds(start);
    delete storage;
    delete session;
    return seconds;
}

// Seconds to write one byte in each page of size fresh bytes: what a
// machine charges for memory first touched, which the archive in memory
// pays and a file written through the kernel does not.
double FirstTouch(size_t size) {
    auto start = std::chrono::steady_clock::now();
    char* bytes = static_cast<char*>(std::malloc(size));
    if (!bytes) std::abort();
    for (size_t at = 0; at < size; at += 4096) static_cast<volatile char*>(bytes)[at] = 1;
    double seconds = Seconds(start);
    std::free(bytes);
    return seconds;
}

}  // namespace

int main() {
    std::vector<BYTE> entry(kEntrySize);
    for (size_t i = 0; i < entry.size(); ++i) entry[i] = static_cast<BYTE>((i * 2654435761u) >> 13);
    char directory[] = "/tmp/zip_bench_XXXXXX";
    if (!mkdtemp(directory)) return 1;
    const std::string path = std::string(directory) + "/bench.zip";

    std::vector<double> memory32, file32, memory4;
    for (int round = 0; round < kRounds; ++round) {
        memory32.push_back(InMemory(entry, 32));
        file32.push_back(ToFile(path, entry, 32));
        memory4.push_back(InMemory(entry, 4));
    }
    std::remove(path.c_str());
    const double memory = Median(memory32), file = Median(file32), small = Median(memory4);
    std::printf("32 MB stored, in memory: %.3f s; minizip to a file: %.3f s\n", memory, file);
    std::printf("memory / file: %.2f  (target: at most 1.0)  %s\n", memory / file, AtMost(memory / file, 1.0));
    std::printf("32 MB of fresh memory first touched: %.3f s  (reference)\n", FirstTouch(32u << 20));
    std::printf("4 MB in memory: %.3f s; 32 MB / 4 MB: %.2f  (target: at most 10 for 8x the data)  %s\n", small,
                memory / small, AtMost(memory / small, 10.0));

    const std::vector<BYTE> many = SmallEntriesArchive(kManyEntries), few = SmallEntriesArchive(kFewEntries);
    const std::string out = std::string(directory) + "/out";
    if (mkdir(out.c_str(), 0700) != 0) {
        RemoveTree(directory);
        return 1;
    }
    // Sizes alternate within a round; the ratio is the median of the rounds'.
    std::vector<double> manyTimes, fewTimes, growth;
    for (int round = 0; round < kExtractRounds; ++round) {
        double m = ExtractAll(many, out), f = ExtractAll(few, out);
        manyTimes.push_back(m);
        fewTimes.push_back(f);
        growth.push_back(m / f);
    }
    RemoveTree(directory);
    const double extracted = Median(growth);
    std::printf("extract all, %d entries: %.3f s; %d entries: %.3f s\n", kManyEntries, Median(manyTimes),
                kFewEntries, Median(fewTimes));
    std::printf("%d entries against %d: %.2fx  (target: at most 12x)  %s\n", kManyEntries, kFewEntries, extracted,
                AtMost(extracted, 12.0));
    return 0;
}
