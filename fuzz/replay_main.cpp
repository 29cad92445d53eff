// Runs a libFuzzer target's entry over every file of its seed corpus, so the
// corpus is replayed by builds without libFuzzer too. Unlike libFuzzer's own
// reader it lists folders correctly under qemu on any file system (the
// build's 64-bit file offsets), and a folder it cannot list fully fails the
// run instead of replaying part of it.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The regular files of a folder in name order, or false with the reason.
static bool ListFolder(const std::string& folder, std::vector<std::string>& paths) {
    DIR* d = opendir(folder.c_str());
    if (!d) return false;
    for (;;) {
        errno = 0;
        dirent* e = readdir(d);
        if (!e) break;
        if (e->d_name[0] == '.') continue;
        std::string path = folder + "/" + e->d_name;
        struct stat info;
        if (stat(path.c_str(), &info) != 0) {
            int error = errno;
            closedir(d);
            errno = error;
            return false;
        }
        if (S_ISREG(info.st_mode)) paths.push_back(path);
    }
    int error = errno;
    closedir(d);
    errno = error;
    std::sort(paths.begin(), paths.end());
    return error == 0;
}

int main(int argc, char** argv) {
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::string> paths;
        struct stat info;
        if (stat(argv[i], &info) != 0) {
            std::fprintf(stderr, "cannot find %s: %s\n", argv[i], std::strerror(errno));
            return 1;
        }
        if (!S_ISDIR(info.st_mode)) {
            paths.push_back(argv[i]);
        } else if (!ListFolder(argv[i], paths)) {
            std::fprintf(stderr, "cannot list %s: %s\n", argv[i], std::strerror(errno));
            return 1;
        }
        for (const std::string& p : paths) {
            std::vector<uint8_t> data;
            if (!ReadFile(p, data)) {
                std::fprintf(stderr, "cannot read %s\n", p.c_str());
                return 1;
            }
            LLVMFuzzerTestOneInput(data.data(), data.size());
            ++files;
        }
    }
    std::printf("replayed %d inputs\n", files);
    return files > 0 ? 0 : 1;
}
