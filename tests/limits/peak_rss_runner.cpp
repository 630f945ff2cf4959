// Runs a program and writes its peak resident size, in KiB, to a report file:
// peak_rss_runner REPORT PROGRAM [ARGUMENT...]. Standard input, output and
// error pass through, and the runner ends with the program's exit status
// (128 + the signal when a signal ended it).
//
// The measurement needs a process of its own: a program started from a fork
// of a large process (a test holding a 30 MB archive) is charged at exec with
// the resident size the fork inherited; this runner is small. Two figures
// are taken and the larger is reported: the kernel's high-water mark of the
// program's memory (VmHWM), read while the program stands stopped at its
// exit under ptrace, and wait4's ru_maxrss, which on machines with many
// processors can lag behind by the pages that each processor's counter has
// not yet handed on.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// VmHWM of the process, in KiB; 0 when it cannot be read.
long highWaterMark(pid_t process) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(process));
    FILE* status = fopen(path, "r");
    if (status == nullptr) return 0;
    long kib = 0;
    char line[256];
    while (fgets(line, sizeof line, status) != nullptr)
        if (strncmp(line, "VmHWM:", 6) == 0) kib = strtol(line + 6, nullptr, 10);
    fclose(status);
    return kib;
}

bool isExitStop(int status) {
    return WIFSTOPPED(status) && (status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fputs("usage: peak_rss_runner REPORT PROGRAM [ARGUMENT...]\n", stderr);
        return 125;
    }
    const pid_t child = fork();
    if (child < 0) return 125;
    if (child == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);  // without it only ru_maxrss is taken
        execv(argv[2], argv + 2);
        _exit(127);
    }
    long peak = 0;
    int status = 0;
    struct rusage usage {};
    for (;;) {
        if (wait4(child, &status, 0, &usage) < 0) {
            if (errno == EINTR) continue;
            return 125;
        }
        if (!WIFSTOPPED(status)) break;
        int deliver = 0;
        if (isExitStop(status)) {
            peak = highWaterMark(child);
        } else if (WSTOPSIG(status) == SIGTRAP) {
            // The stop at exec: from here on the exit stops as well, and the
            // program ends with the runner if a timeout kills the runner.
            ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
        } else {
            deliver = WSTOPSIG(status);  // a signal meant for the program goes on to it
        }
        ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
    if (usage.ru_maxrss > peak) peak = usage.ru_maxrss;
    FILE* report = fopen(argv[1], "w");
    if (report == nullptr) return 125;
    fprintf(report, "%ld\n", peak);
    fclose(report);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}
