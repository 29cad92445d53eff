#include "bench/insn_count.h"

#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Unknown to the kernel: the plugin notes it, the call fails with ENOSYS.
constexpr long kMarkSyscall = 0x7f00;

}  // namespace

CostMeter::CostMeter() {
    const char* path = getenv("DOVRA_INSNCOUNT");
    if (!path || !*path) return;
    pid_ = static_cast<int>(getpid());
    file_ = fopen(path, "r");
    if (!file_) {
        // The plugin makes the file at its first line.
        syscall(kMarkSyscall, 0);
        file_ = fopen(path, "r");
        if (!file_) return;
    }
    // Lines of earlier runs are passed over.
    fseek(file_, 0, SEEK_END);
    id_ = 1000;
    if (Mark() == 0) {
        fclose(file_);
        file_ = nullptr;
    }
}

CostMeter::~CostMeter() {
    if (file_) fclose(file_);
}

unsigned long long CostMeter::Mark() {
    if (!file_) return 0;
    const unsigned long id = ++id_;
    syscall(kMarkSyscall, id);
    // The plugin has written its line before the call returns.
    clearerr(file_);
    char line[256];
    while (fgets(line, sizeof line, file_)) {
        unsigned long seen = 0;
        unsigned long long count = 0;
        int pid = 0;
        if (sscanf(line, "MARK %lu %llu pid=%d", &seen, &count, &pid) == 3 && seen == id && pid == pid_)
            return count;
    }
    return 0;
}

const char* CostMeter::Unit() const { return CountsInstructions() ? "instructions" : "seconds"; }

void CostMeter::PrintMode() const {
    if (CountsInstructions())
        printf("costs in guest instructions (insncount plugin), one run each\n");
    else
        printf("costs in wall time, the median of 3 runs (for guest instructions run under qemu-i386 -plugin "
               "libinsncount.so,out=FILE with DOVRA_INSNCOUNT=FILE)\n");
}

std::string CostMeter::Format(double cost) const {
    char text[64];
    if (CountsInstructions() && cost < 1e6)
        snprintf(text, sizeof text, "%.1f K instructions", cost / 1e3);
    else if (CountsInstructions())
        snprintf(text, sizeof text, "%.1f M instructions", cost / 1e6);
    else
        snprintf(text, sizeof text, "%.1f ms", cost * 1000);
    return text;
}
