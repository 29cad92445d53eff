/*
 * Converts and checks text by writing it to a file in a scratch directory and running an outside
 * program on that file. The two uconv functions judge the result by exit status, while
 * LmbcsDecodesTo judges by what the script prints. Failures come back as strings, so callers
 * compare results and need no separate error path.
 */
#include "tests/support/uconv_text.h"

#include <cstdio>

#include "tests/support/run_command.h"
#include "tests/support/scratch_dir.h"

const char kUconvHint[] = "python3 and uconv (icu-devtools) are needed: scripts/install-deps";

namespace {

bool WriteFile(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the test so that the file is closed even after a short write; it also
    // reports errors from flushing buffered bytes.
    return std::fclose(file) == 0 && written;
}

}  // namespace

std::string UconvFromUtf8(const std::string& utf8, const std::string& charset) {
    ScratchDataDir dir;
    const std::string path = dir.File("in.txt");
    if (!WriteFile(path, utf8)) return std::string();
    int status = 0;
    std::string out = RunCommand("uconv -f UTF-8 -t " + charset + " --callback stop " + path, &status);
    // An empty result can also mean empty input, so callers can't tell that from a failure.
    return status == 0 ? out : std::string();
}

std::string UconvToUtf8(const std::string& bytes, const std::string& charset) {
    ScratchDataDir dir;
    const std::string path = dir.File("in.bin");
    if (!WriteFile(path, bytes)) return "<uconv failed>";
    int status = 0;
    std::string out = RunCommand("uconv -f " + charset + " -t UTF-8 --callback stop " + path, &status);
    return status == 0 ? out : "<uconv failed>";
}

std::string LmbcsDecodesTo(const std::string& lmbcs, const std::string& utf8) {
    ScratchDataDir dir;
    const std::string lmbcsPath = dir.File("out.lmbcs");
    const std::string utf8Path = dir.File("want.txt");
    if (!WriteFile(lmbcsPath, lmbcs) || !WriteFile(utf8Path, utf8)) return "cannot write the texts";
    int status = 0;
    const std::string out = RunCommand(
        "python3 " DOVRA_SOURCE_DIR "/tests/htmlimport/lmbcs_text_check.py check " + lmbcsPath + " " + utf8Path,
        &status);
    // The exit status isn't consulted: no output means the check didn't run, a line starting with
    // "ok " means a match, and other output is handed back as the explanation.
    if (out.empty()) return std::string("no output: ") + kUconvHint;
    if (out.compare(0, 3, "ok ") == 0) return "ok";
    return out;
}
