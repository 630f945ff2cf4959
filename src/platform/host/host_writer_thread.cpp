// A thread beside the stub's that makes the host writes of gathered bytes,
// so that the kernel's copy of them into the file overlaps the decoding of
// the next ones where the machine has a second core.
//
// The stub is a static program without the C library's threads, so the
// thread is made with clone itself and lives on a small stack of its own.
// It shares the process's memory, descriptors and signal handlers but none
// of the C library's per-thread state: it touches nothing but its order and
// the write and futex system calls, made directly so that errno, which
// belongs to the stub's thread, stays untouched. Every signal is blocked in
// it, so that an interruption reaches the stub's thread and its handlers.
// The process's end (exit_group) ends the thread with it.
//
// The thread is made at the first write-out that may go to it, so that a
// process that writes only small files has none.
//
// One write at a time: the stub's thread posts an order and later waits
// for its outcome before posting another or touching that descriptor's
// position. Where no such thread can run (a process held to one processor,
// another kind of processor, a build under a sanitizer, which would not know
// the thread, or clone refused),
// the stub's thread writes at once and keeps the outcome until it is
// asked for, so that a failure is answered at the same DOS call either way.
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/host/host_handles.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define SFX_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SFX_SANITIZED_BUILD 1
#endif

#if defined(__x86_64__) && defined(__linux__) && !defined(SFX_SANITIZED_BUILD)
#define SFX_WRITER_THREAD 1
#include <sched.h>
#endif

namespace host {

namespace {

// The write started last, when no thread took it: its outcome, already known.
bool startedBeside = false;
WriteOutcome writtenAtOnce = {0, 0};

}  // namespace

#if SFX_WRITER_THREAD

namespace {

// A system call of up to four arguments, errno untouched: the result, or
// the error negated.
inline long systemCall(long number, long first, long second, long third, long fourth = 0) {
    long result;
    register long fourthArgument asm("r10") = fourth;
    asm volatile("syscall"
                 : "=a"(result)
                 : "0"(number), "D"(first), "S"(second), "d"(third), "r"(fourthArgument)
                 : "rcx", "r11", "memory");
    return result;
}

// The futex operations, private to the process (the kernel's values).
constexpr long FUTEX_WAIT_PRIVATE = 128;
constexpr long FUTEX_WAKE_PRIVATE = 129;

// The futex word: what the order stands at.
enum : uint32_t { IDLE, POSTED, DONE };

// A wait first looks this many times (about 150 microseconds here) before
// it sleeps: a sleeping thread on an idle core takes longer to wake than a
// write-out of a gathering takes.
constexpr int SPIN_ROUNDS = 4096;

struct Order {
    int fd;
    const uint8_t* data;
    uint32_t count;
    WriteOutcome outcome;
};

Order order;
uint32_t orderState = IDLE;
// The process these stand for (a forked child has no thread of its
// parent's): whether it may have the thread, and whether it was tried and
// made there.
pid_t writerProcess = 0;
bool writerAllowed = false;
bool writerTried = false;
bool writerMade = false;
alignas(16) uint8_t writerStack[4096];

uint32_t loadState() { return __atomic_load_n(&orderState, __ATOMIC_ACQUIRE); }

void storeState(uint32_t value) { __atomic_store_n(&orderState, value, __ATOMIC_RELEASE); }

// Sleeps while the word still holds seen (a wake, or a change first, ends it).
void waitWhile(uint32_t seen) {
    for (int spin = 0; spin < SPIN_ROUNDS; ++spin) {
        if (loadState() != seen) return;
        __builtin_ia32_pause();
    }
    systemCall(SYS_futex, reinterpret_cast<long>(&orderState), FUTEX_WAIT_PRIVATE, seen);
}

void wakeOther() { systemCall(SYS_futex, reinterpret_cast<long>(&orderState), FUTEX_WAKE_PRIVATE, 1); }

[[noreturn]] void writerLoop() {
    for (;;) {
        uint32_t seen;
        while ((seen = loadState()) != POSTED) waitWhile(seen);
        order.outcome = writeFully(order.fd, order.data, order.count);
        storeState(DONE);
        wakeOther();
    }
}

// clone with the new stack; the child calls writerLoop on it and never
// comes back. The thread's id in the parent, or a negative error.
long cloneWriter(uint8_t* stackTop) {
    constexpr long FLAGS = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM;
    void (*entry)() = writerLoop;
    long result;
    register long childTid asm("r10") = 0;
    register long tls asm("r8") = 0;
    asm volatile(
        "syscall\n\t"
        "testq %%rax, %%rax\n\t"
        "jnz 1f\n\t"
        "xorl %%ebp, %%ebp\n\t"
        "call *%%rbx\n\t"
        "1:"
        : "=a"(result)
        : "0"(static_cast<long>(SYS_clone)), "D"(FLAGS), "S"(stackTop), "d"(0L), "r"(childTid), "r"(tls), "b"(entry)
        : "rcx", "r11", "memory");
    return result;
}

// Whether the process may run on more than one processor.
bool secondProcessor() {
    uint64_t mask[16];  // the kernel fills the first size bytes, a whole number of words
    const long size = systemCall(SYS_sched_getaffinity, 0, sizeof mask, reinterpret_cast<long>(mask));
    bool one = false;
    for (long word = 0; word < size / 8; ++word) {
        const uint64_t bits = mask[word];
        if (bits == 0) continue;
        if ((bits & (bits - 1)) != 0 || one) return true;
        one = true;
    }
    return false;
}

// Whether this process may have the thread: a processor of its own.
bool writerMayRun() {
    const pid_t process = getpid();
    if (writerProcess != process) {
        writerProcess = process;
        writerAllowed = secondProcessor();
        writerTried = false;
        writerMade = false;
    }
    return writerAllowed;
}

// Whether this process has the thread, made at the first write that may go
// to it: a process that writes no large file (most archives hold small
// members) never has one, nor pays for its start or for the system calls
// of a process with two threads.
bool writerRunning() {
    if (!writerMayRun()) return false;
    if (writerTried) return writerMade;
    writerTried = true;
    storeState(IDLE);
    // The thread starts with the mask of its maker: every signal blocked.
    constexpr long KERNEL_SIGSET_SIZE = 8;
    const uint64_t all = ~uint64_t{0};
    uint64_t previous = 0;
    systemCall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&all), reinterpret_cast<long>(&previous),
               KERNEL_SIGSET_SIZE);
    writerMade = cloneWriter(writerStack + sizeof writerStack) > 0;
    systemCall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&previous), 0, KERNEL_SIGSET_SIZE);
    return writerMade;
}

void postOrder(int fd, const uint8_t* data, uint32_t count) {
    order.fd = fd;
    order.data = data;
    order.count = count;
    storeState(POSTED);
    wakeOther();
}

WriteOutcome awaitOrder() {
    // A forked child has no writer thread: the parent's write is not its.
    if (writerProcess != getpid()) return WriteOutcome{0, 0};
    uint32_t seen;
    while ((seen = loadState()) != DONE) waitWhile(seen);
    storeState(IDLE);
    return order.outcome;
}

// One write request: the count taken, or the error negated.
long writeOnce(int fd, const uint8_t* data, uint32_t count) {
    return systemCall(SYS_write, fd, reinterpret_cast<long>(data), count);
}

}  // namespace

#else

namespace {

bool writerMayRun() { return false; }
bool writerRunning() { return false; }
void postOrder(int, const uint8_t*, uint32_t) {}
WriteOutcome awaitOrder() { return WriteOutcome{0, 0}; }

long writeOnce(int fd, const uint8_t* data, uint32_t count) {
    const ssize_t put = write(fd, data, count);
    return put < 0 ? -errno : put;
}

}  // namespace

#endif

WriteOutcome writeFully(int fd, const uint8_t* data, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        const long put = writeOnce(fd, data + done, count - done);
        if (put == -EINTR) continue;
        if (put < 0) return WriteOutcome{done, static_cast<int>(-put)};
        if (put == 0) break;
        done += static_cast<uint32_t>(put);
    }
    return WriteOutcome{done, 0};
}

bool writesBeside() { return writerMayRun(); }

void startWrite(int fd, const uint8_t* data, uint32_t count) {
    startedBeside = writerRunning();
    if (startedBeside)
        postOrder(fd, data, count);
    else
        writtenAtOnce = writeFully(fd, data, count);
}

WriteOutcome finishWrite() { return startedBeside ? awaitOrder() : writtenAtOnce; }

}  // namespace host
