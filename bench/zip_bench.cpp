// Writing a zip archive in memory against minizip writing the same entries
// to a file with its own file functions, in the same run. Entries are
// stored (method 0), so the figures measure the file functions rather than
// deflate. Also 4 MB against 32 MB in memory: growth must stay linear.
// (minizip is included here for its own file functions only.)
#include <minizip/zip.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/session.h"
#include "mime/zip_storage.h"

namespace {

constexpr size_t kEntrySize = 1 << 20;
constexpr int kRounds = 5;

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
    rmdir(directory);
    const double memory = Median(memory32), file = Median(file32), small = Median(memory4);
    std::printf("32 MB stored, in memory: %.3f s; minizip to a file: %.3f s\n", memory, file);
    std::printf("memory / file: %.2f (target <= 1.0)\n", memory / file);
    std::printf("4 MB in memory: %.3f s; 32 MB / 4 MB: %.2f (target <= 10 for 8x the data)\n", small,
                memory / small);
    return 0;
}
