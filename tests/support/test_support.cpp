/*
 * Gives tests their folders, their files and a way to run the built programs and look at what came
 * out. A typical path runs from a fresh folder through an archive's bytes, which are joined to a
 * stub and written as one file, to a child process whose output and exit status come back in a
 * result structure. Programs run either on three pipes served by one poll loop or on a
 * pseudo-terminal. Broken set-up mostly throws, while a program that overruns its time is recorded
 * as a test failure.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include "pack/sfx_builder.h"

extern char** environ;

namespace sfxtest {

// The folder is named after the running test, so a second call within the same test empties and
// returns the same folder.
fs::path freshTempDir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
    // Parameterised tests have slashes in their names, which would otherwise make nested folders.
    for (char& c : name)
        if (c == '/') c = '_';
    const fs::path dir = fs::path(SFX_TEST_TMP) / name;
    // An earlier run may have left the folder without owner rights, and its entries could then not
    // be removed. On a first run there is no folder yet, so errors are ignored here;
    // create_directories still throws if the folder cannot be made.
    std::error_code ignored;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir, ignored);
    fs::create_directories(dir);
    return dir;
}

bool runningInCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

void requireUnderCi(bool present, const std::string& what) {
    if (!present && runningInCi()) ADD_FAILURE() << what << " is needed in CI";
}

std::string findOutsideProgram(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const fs::path candidate = fs::path(dir) / name;
        if (fs::exists(candidate)) return candidate.string();
    }
    requireUnderCi(false, name);
    return "";
}

std::string expandingBanner(const std::string& name) {
    return "Expanding " + name + " " + std::string(10, '\xB0') + std::string(10, '\b');
}

// Drawing three cells, for example, adds three DBh bytes and three backspaces, so the cursor is
// back on the first cell. "Finished. " is ten characters long and so covers the whole bar, however
// many cells were drawn.
std::string finishedLine(const std::string& name, int cells) {
    const size_t count = static_cast<size_t>(cells);
    return expandingBanner(name) + std::string(count, '\xDB') + std::string(count, '\b') + "Finished. \r\n";
}

std::string stubPath() { return SFXSTUB_PATH; }
std::string testStubPath() { return SFXSTUB_TEST_PATH; }
std::string sfxkitPath() { return SFXKIT_PATH; }

namespace {

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// An inherited entry is dropped when extra has the same name, so the program does not see both
// values.
std::vector<std::string> mergedEnvironment(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        // An entry without an equals sign counts as a name in full, since substr then takes the
        // whole text.
        const std::string key = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [name, value] : extra) replaced = replaced || name == key;
        if (!replaced) result.push_back(text);
    }
    for (const auto& [name, value] : extra) result.push_back(name + "=" + value);
    return result;
}

}  // namespace

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    // A program may end before it has read all its input: the test then
    // gets EPIPE on the write, not a SIGPIPE that kills the test itself.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
    // env and argvCopy own the characters that envp and args point to, so they must stay unchanged
    // until execve. All of it is built before the fork, which leaves the child little to do but
    // system calls.
    std::vector<std::string> env = mergedEnvironment(options.environment);
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy(argv);
    for (auto& a : argvCopy) args.push_back(a.data());
    args.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // The child must not keep in[1]: while it held a write end of its own input, it would
        // never read end of file there.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        // Status 126 means that the set-up in the child failed, 127 below that the program could
        // not be started.
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) _exit(126);
        ::signal(SIGPIPE, SIG_DFL);
        // Limits set here pass through execve to the program and leave the test process alone.
        if (options.fileSizeLimit != 0) {
            const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
            ::signal(SIGXFSZ, SIG_IGN);  // ignored dispositions survive execve
        }
        if (options.addressSpaceLimit != 0) {
            const rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        ::execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // Without this a large write to the program could block while the program itself blocks on a
    // full output pipe, and neither would go on.
    setNonBlocking(in[1]);
    setNonBlocking(out[0]);
    setNonBlocking(err[0]);

    RunResult result;
    size_t fed = 0;
    int inFd = in[1];
    // With nothing to feed, the program sees end of file at its first read.
    if (options.standardInput.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    bool outOpen = true, errOpen = true, timedOut = false;
    // Runs until both outputs reach end of file, which is when every holder of their write ends
    // has closed them.
    while (outOpen || errOpen) {
        pollfd fds[3];
        int count = 0;
        if (outOpen) fds[count++] = {out[0], POLLIN, 0};
        if (errOpen) fds[count++] = {err[0], POLLIN, 0};
        if (inFd >= 0) fds[count++] = {inFd, POLLOUT, 0};
        // The poll below waits 200 ms at most, so a silent program is still noticed soon after its
        // deadline.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            timedOut = true;
            break;
        }
        if (::poll(fds, static_cast<nfds_t>(count), 200) < 0 && errno != EINTR) break;
        for (int i = 0; i < count; ++i) {
            // A hang-up also sets revents, so a closed pipe gets as far as the read, which returns
            // 0.
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                // A pipe may take only part of the input; fed remembers where the next write goes
                // on.
                const ssize_t n = ::write(inFd, options.standardInput.data() + fed, options.standardInput.size() - fed);
                if (n > 0) fed += static_cast<size_t>(n);
                // After an error such as EPIPE the rest counts as fed, so that the input is closed
                // below and no longer polled.
                if (n < 0 && errno != EAGAIN) fed = options.standardInput.size();
                if (fed == options.standardInput.size()) {
                    ::close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            std::string& sink = fds[i].fd == out[0] ? result.out : result.err;
            if (n > 0) {
                sink.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EAGAIN) {
                (fds[i].fd == out[0] ? outOpen : errOpen) = false;
            }
        }
    }
    // Still open if the outputs ended before all the input was taken.
    if (inFd >= 0) ::close(inFd);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    // exitCode keeps its -1 in this case.
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    // Reported only after the child has been collected, and the result still holds the output read
    // up to then.
    if (timedOut) ADD_FAILURE() << argv[0] << " ran past " << options.timeoutSeconds << " s and was killed";
    return result;
}

Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const fs::path& path) {
    const Bytes bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeText(const fs::path& path, std::string_view text) { writeBytes(path, bytesOf(text)); }

// Digits pair up across whatever lies between them, since other characters are skipped rather than
// refused: "1A 0" gives 1Ah and then throws for the digit left over.
Bytes hex(std::string_view text) {
    Bytes result;
    int pending = -1;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else continue;
        // pending holds the first digit of a pair, or -1 between pairs; for "1A" it is 1, and 1 *
        // 16 + 10 gives 26.
        if (pending < 0) {
            pending = digit;
        } else {
            result.push_back(static_cast<uint8_t>(pending * 16 + digit));
            pending = -1;
        }
    }
    if (pending >= 0) throw std::invalid_argument("odd number of hex digits");
    return result;
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

namespace {

// The pack functions report failure by an empty result and a text in error; here that becomes an
// exception, which ends the test with the reason.
fs::path writeSelfExtracting(const std::string& stubFile, const fs::path& dir, const std::string& name,
                             const Bytes& archive) {
    std::string error;
    const auto stub = pack::readWholeFile(stubFile, error);
    if (!stub) throw std::runtime_error(error);
    const auto sfx = pack::buildSelfExtracting(*stub, archive, name, error);
    if (!sfx) throw std::runtime_error(error);
    const fs::path path = dir / name;
    if (!pack::writeFileAtomically(path.string(), *sfx, true, error)) throw std::runtime_error(error);
    return path;
}

}  // namespace

fs::path makeSelfExtracting(const fs::path& dir, const std::string& name, const Bytes& archive) {
    return writeSelfExtracting(stubPath(), dir, name, archive);
}

fs::path makeTestSelfExtracting(const fs::path& dir, const std::string& name, const Bytes& archive) {
    return writeSelfExtracting(testStubPath(), dir, name, archive);
}

// The file is started by its path under dir while dir is also the working directory, so relative
// names in args and files it creates belong there.
RunResult runSelfExtracting(const fs::path& dir, const std::string& name, const std::vector<std::string>& args,
                            const std::string& standardInput,
                            const std::vector<std::pair<std::string, std::string>>& environment) {
    std::vector<std::string> argv{(dir / name).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.workingDirectory = dir;
    options.standardInput = standardInput;
    options.environment = environment;
    return runProgram(argv, options);
}

TerminalRun runOnTerminal(const fs::path& dir, const std::vector<std::string>& argv, const char* lcAll) {
    TerminalRun run;
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    if (master < 0) return run;
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    // Copied at once, because ptsname returns a pointer to storage that a later call may
    // overwrite.
    const std::string slaveName = ::ptsname(master);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0) _exit(120);
        // Raw mode is set before the program starts, so even its first bytes pass untranslated.
        termios mode{};
        ::tcgetattr(slave, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(slave, TCSANOW, &mode);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        // The statuses 120, 121 and 122 tell apart a failure to open the terminal, to change
        // folder and to start the program.
        if (::chdir(dir.c_str()) != 0) _exit(121);
        ::setenv("LC_ALL", lcAll, 1);
        ::execv(args[0], args.data());
        _exit(122);
    }
    EXPECT_GT(child, 0);
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        // The 30 seconds apply to each wait for output, not to the whole run.
        if (::poll(&ready, 1, 30000) <= 0) break;
        char buffer[4096];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO once the child has closed the terminal
        run.shown.append(buffer, static_cast<size_t>(got));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

}  // namespace sfxtest
