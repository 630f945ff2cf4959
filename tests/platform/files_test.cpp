// DOS file services on the host: error codes, paths, the handle table,
// create/open/read/write/seek/delete, find-first and file time stamps.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/int21.h"
#include "platform/platform_fixture.h"
#include "platform/host/host.h"

namespace {

using namespace sfxtest;

// Pure pieces; they run in a fresh folder like every test.
using ErrnoTable = HostLayerTest;
using PathTranslation = HostLayerTest;

class FilesTest : public HostLayerTest {
protected:
    static uint16_t create(const char* name) {
        const dos::DosResult created = dos::createFile(name, dos::ATTRIBUTE_NORMAL);
        EXPECT_FALSE(created.carry) << name << ": error " << created.value;
        return created.value;
    }
    static uint16_t open(const char* name, uint8_t mode) {
        const dos::DosResult opened = dos::openFile(name, mode);
        EXPECT_FALSE(opened.carry) << name << ": error " << opened.value;
        return opened.value;
    }
    static dos::DosResult write(uint16_t handle, const std::string& text) {
        return dos::writeFile(handle, dos::FarPtr<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data())),
                              static_cast<uint16_t>(text.size()));
    }
    static mode_t modeOf(const char* name) {
        struct stat status {};
        EXPECT_EQ(::lstat(name, &status), 0) << name;
        return status.st_mode;
    }
};

TEST_F(ErrnoTable, MapsHostErrorsToDosCodes) {
    struct Case {
        int error;
        uint16_t code;
    };
    const Case cases[] = {
        {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},  {EMFILE, 4},  {ENFILE, 4},
        {EACCES, 5},  {EPERM, 5},   {EROFS, 5},        {EISDIR, 5}, {EBADF, 6},   {ENOMEM, 8},
        {ENOSPC, 29}, {EFBIG, 29},  {EIO, 31},         {EXDEV, 31}, {12345, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        EXPECT_EQ(host::dosErrorFromErrno(c.error), c.code);
    }
}

TEST_F(ErrnoTable, IoErrorsAreNeverCodesTheStubTakesForCouldNotOpen) {
    for (const int error : {EIO, ENOSPC, EDQUOT, EFBIG, ENXIO, EOVERFLOW}) {
        SCOPED_TRACE(std::strerror(error));
        const uint16_t code = host::dosErrorFromErrno(error);
        EXPECT_TRUE(code < 1 || code > 5) << code;
    }
}

TEST_F(PathTranslation, BackslashesDrivesAndColons) {
    struct Case {
        const char* dos;
        uint16_t error;
        const char* host;
    };
    const Case cases[] = {
        {"README.TXT", 0, "README.TXT"},
        {"OUT\\README.TXT", 0, "OUT/README.TXT"},
        {"\\TMP\\A\\B", 0, "/TMP/A/B"},
        {"out/mixed\\name", 0, "out/mixed/name"},
        {"..\\up", 0, "../up"},
        {"C:FILE", 15, nullptr},
        {"C:\\OUT\\FILE", 15, nullptr},
        {"a:", 15, nullptr},
        {"Z:x", 15, nullptr},
        {"OUT:FILE", 3, nullptr},
        {"OUT\\x:y", 3, nullptr},
        {"", 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        char host[256] = "untouched";
        EXPECT_EQ(host::translatePath(c.dos, host, sizeof host), c.error);
        if (c.error == 0) {
            EXPECT_STREQ(host, c.host);
        }
    }
}

TEST_F(PathTranslation, PathLongerThanTheBufferIsPathNotFound) {
    const std::string longPath(300, 'x');
    char host[256];
    EXPECT_EQ(host::translatePath(longPath.c_str(), host, sizeof host), 3);
    char exact[301];
    EXPECT_EQ(host::translatePath(longPath.c_str(), exact, sizeof exact), 0);
    EXPECT_EQ(std::strlen(exact), 300u);
}

TEST_F(FilesTest, DriveLetterIsInvalidDriveForEveryService) {
    EXPECT_EQ(dos::createFile("C:NEW.TXT", 0).value, 15);
    EXPECT_TRUE(dos::createFile("C:NEW.TXT", 0).carry);
    EXPECT_EQ(dos::openFile("A:\\X", dos::ACCESS_READ).value, 15);
    EXPECT_EQ(dos::findFirst("D:X", dos::ATTRIBUTES_FILES).value, 15);
    EXPECT_EQ(dos::deleteFile("E:X").value, 15);
    EXPECT_FALSE(fs::exists("C:NEW.TXT"));
}

TEST_F(FilesTest, CreateMakesANewFileWithTheUmaskApplied) {
    const mode_t previous = ::umask(027);
    const dos::DosResult created = dos::createFile("NEW.TXT", dos::ATTRIBUTE_NORMAL);
    ::umask(previous);
    ASSERT_FALSE(created.carry);
    EXPECT_GE(created.value, host::FIRST_FILE_HANDLE);
    EXPECT_EQ(modeOf("NEW.TXT") & 07777, 0640u);
    EXPECT_TRUE(S_ISREG(modeOf("NEW.TXT")));
    EXPECT_EQ(write(created.value, "hello").value, 5);
    EXPECT_FALSE(dos::closeFile(created.value).carry);
    EXPECT_EQ(readText("NEW.TXT"), "hello");
}

// A create over an existing file gives an empty read-write file, written
// beside the old one: the old file keeps its name and its data until the new
// one is closed and the next service (or termination) settles it.
TEST_F(FilesTest, CreateOverAnExistingFileWritesANewOneThatTakesTheNameOnceKept) {
    writeText("OLD.TXT", "old contents");
    ::chmod("OLD.TXT", 0640);
    const uint16_t handle = create("OLD.TXT");
    EXPECT_EQ(readText("OLD.TXT"), "old contents");
    EXPECT_EQ(write(handle, "new").value, 3);
    ASSERT_FALSE(dos::moveFilePointer(handle, dos::SEEK_FROM_START, 0).carry);
    uint8_t back[8] = {};
    const dos::DosResult read = dos::readFile(handle, dos::FarPtr<uint8_t>(back), sizeof back);
    EXPECT_FALSE(read.carry);
    EXPECT_EQ(read.value, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 3), "new");
    dos::closeFile(handle);
    EXPECT_EQ(readText("OLD.TXT"), "old contents");
    EXPECT_FALSE(dos::findFirst("OLD.TXT", dos::ATTRIBUTES_FILES).carry);  // any service settles it
    EXPECT_EQ(readText("OLD.TXT"), "new");
    EXPECT_EQ(modeOf("OLD.TXT") & 07777, 0640u);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

// The stub deletes a member that failed once it has closed it: the delete
// takes the new file, and the old one stays as it was. A hard link's other
// name keeps its data either way: the name is replaced, never written into.
TEST_F(FilesTest, DeleteAfterTheCloseKeepsTheOldFileAndHardLinksKeepTheirData) {
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept" : "deleted");
        writeText("OLD.TXT", "old contents");
        fs::remove("ELSEWHERE.TXT");
        fs::create_hard_link("OLD.TXT", "ELSEWHERE.TXT");
        const uint16_t handle = create("OLD.TXT");
        EXPECT_EQ(write(handle, "new").value, 3);
        dos::closeFile(handle);
        if (!kept) {
            EXPECT_FALSE(dos::deleteFile("OLD.TXT").carry);
        }
        host::settleReplacement();
        EXPECT_EQ(readText("OLD.TXT"), kept ? "new" : "old contents");
        EXPECT_EQ(readText("ELSEWHERE.TXT"), "old contents");
        EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2);
    }
}

TEST_F(FilesTest, CreateIsAccessDeniedForReadOnlyFilesAndDirectoriesEvenAsRoot) {
    writeText("RO.TXT", "keep me");
    ::chmod("RO.TXT", 0444);
    fs::create_directory("SUBDIR");
    for (const char* name : {"RO.TXT", "SUBDIR", "SUBDIR\\"}) {
        SCOPED_TRACE(name);
        const dos::DosResult created = dos::createFile(name, dos::ATTRIBUTE_NORMAL);
        EXPECT_TRUE(created.carry);
        EXPECT_EQ(created.value, dos::DOS_ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(readText("RO.TXT"), "keep me");
    EXPECT_TRUE(fs::is_directory("SUBDIR"));
}

TEST_F(FilesTest, CreateReplacesASymbolicLinkAndLeavesItsTargetAlone) {
    writeText("TARGET.TXT", "target contents");
    ::chmod("TARGET.TXT", 0644);
    fs::create_symlink("TARGET.TXT", "LINK.TXT");
    fs::create_symlink("NOWHERE", "DANGLING.TXT");
    fs::create_directory("REALDIR");
    fs::create_directory_symlink("REALDIR", "DIRLINK");
    for (const char* name : {"LINK.TXT", "DANGLING.TXT", "DIRLINK"}) {
        SCOPED_TRACE(name);
        const uint16_t handle = create(name);
        EXPECT_EQ(write(handle, "member").value, 6);
        dos::closeFile(handle);
        host::settleReplacement();
        EXPECT_TRUE(S_ISREG(modeOf(name)));
        EXPECT_EQ(readText(name), "member");
    }
    EXPECT_EQ(readText("TARGET.TXT"), "target contents");
    EXPECT_FALSE(fs::exists("NOWHERE"));
    EXPECT_TRUE(fs::is_empty("REALDIR"));
}

TEST_F(FilesTest, CreateInAMissingFolderIsPathNotFound) {
    const dos::DosResult created = dos::createFile("NOFOLDER\\FILE.TXT", dos::ATTRIBUTE_NORMAL);
    EXPECT_TRUE(created.carry);
    EXPECT_EQ(created.value, dos::DOS_ERROR_PATH_NOT_FOUND);
}

TEST_F(FilesTest, OpenChecksAccessAgainstTheReadOnlyAttribute) {
    writeText("RO.TXT", "read only");
    ::chmod("RO.TXT", 0444);
    writeText("RW.TXT", "read write");
    fs::create_directory("SUBDIR");
    struct Case {
        const char* name;
        uint8_t mode;
        uint16_t error;  // 0: opens
    };
    const Case cases[] = {
        {"RO.TXT", dos::ACCESS_READ, 0},
        {"RO.TXT", dos::ACCESS_WRITE, 5},
        {"RO.TXT", dos::ACCESS_READ_WRITE, 5},
        {"RW.TXT", dos::ACCESS_READ, 0},
        {"RW.TXT", dos::ACCESS_WRITE, 0},
        {"RW.TXT", dos::ACCESS_READ_WRITE, 0},
        {"SUBDIR", dos::ACCESS_READ, 5},
        {"SUBDIR", dos::ACCESS_READ_WRITE, 5},
        {"MISSING.TXT", dos::ACCESS_READ, 2},
        {"NOFOLDER\\MISSING.TXT", dos::ACCESS_READ, 3},
        {"RW.TXT\\INSIDE", dos::ACCESS_READ, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        const dos::DosResult opened = dos::openFile(c.name, c.mode);
        EXPECT_EQ(opened.carry, c.error != 0);
        if (c.error != 0) {
            EXPECT_EQ(opened.value, c.error);
        } else {
            EXPECT_GE(opened.value, host::FIRST_FILE_HANDLE);
            EXPECT_FALSE(dos::closeFile(opened.value).carry);
        }
    }
    EXPECT_EQ(readText("RO.TXT"), "read only");
}

TEST_F(FilesTest, HandlesAreUsedAsTheirAccessModeAllows) {
    writeText("FILE.TXT", "abc");
    const uint16_t reading = open("FILE.TXT", dos::ACCESS_READ);
    const dos::DosResult written = write(reading, "x");
    EXPECT_TRUE(written.carry);
    EXPECT_EQ(written.value, dos::DOS_ERROR_ACCESS_DENIED);
    const uint16_t writing = open("FILE.TXT", dos::ACCESS_WRITE);
    uint8_t byte = 0;
    const dos::DosResult read = dos::readFile(writing, dos::FarPtr<uint8_t>(&byte), 1);
    EXPECT_TRUE(read.carry);
    EXPECT_EQ(read.value, dos::DOS_ERROR_ACCESS_DENIED);
    EXPECT_EQ(readText("FILE.TXT"), "abc");
}

TEST_F(FilesTest, HandleTableHoldsFifteenFilesThenTooManyOpenFiles) {
    writeText("FILE.TXT", "x");
    std::vector<uint16_t> handles;
    for (;;) {
        const dos::DosResult opened = dos::openFile("FILE.TXT", dos::ACCESS_READ);
        if (opened.carry) {
            EXPECT_EQ(opened.value, dos::DOS_ERROR_TOO_MANY_OPEN_FILES);
            break;
        }
        handles.push_back(opened.value);
        ASSERT_LE(handles.size(), 100u);
    }
    ASSERT_EQ(handles.size(), 15u);
    for (size_t i = 0; i < handles.size(); ++i) EXPECT_EQ(handles[i], 5 + i);
    // The lowest free handle is given out again.
    ASSERT_FALSE(dos::closeFile(9).carry);
    EXPECT_EQ(open("FILE.TXT", dos::ACCESS_READ), 9);
}

TEST_F(FilesTest, ClosingAHandleThatIsNotOpenIsInvalidHandle) {
    writeText("FILE.TXT", "x");
    const uint16_t handle = open("FILE.TXT", dos::ACCESS_READ);
    EXPECT_FALSE(dos::closeFile(handle).carry);
    for (const uint16_t bad : {handle, uint16_t(19), uint16_t(20), uint16_t(0xFFFF)}) {
        SCOPED_TRACE(bad);
        const dos::DosResult closed = dos::closeFile(bad);
        EXPECT_TRUE(closed.carry);
        EXPECT_EQ(closed.value, dos::DOS_ERROR_INVALID_HANDLE);
        uint8_t byte;
        EXPECT_EQ(dos::readFile(bad, dos::FarPtr<uint8_t>(&byte), 1).value, dos::DOS_ERROR_INVALID_HANDLE);
        EXPECT_EQ(dos::moveFilePointer(bad, dos::SEEK_FROM_START, 0).error, dos::DOS_ERROR_INVALID_HANDLE);
    }
}

TEST_F(FilesTest, ReadAtTheEndIsAShortCountNotAnError) {
    writeText("TEN.BIN", "0123456789");
    const uint16_t handle = open("TEN.BIN", dos::ACCESS_READ);
    uint8_t buffer[100] = {};
    struct Step {
        uint16_t ask;
        uint16_t got;
        const char* bytes;
    };
    for (const Step s : {Step{4, 4, "0123"}, Step{100, 6, "456789"}, Step{100, 0, ""}, Step{0, 0, ""}}) {
        const dos::DosResult read = dos::readFile(handle, dos::FarPtr<uint8_t>(buffer), s.ask);
        EXPECT_FALSE(read.carry);
        EXPECT_EQ(read.value, s.got);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read.value), s.bytes);
    }
}

TEST_F(FilesTest, WriteOfZeroBytesWritesNothing) {
    writeText("FILE.TXT", "abcdef");
    const uint16_t handle = open("FILE.TXT", dos::ACCESS_READ_WRITE);
    ASSERT_FALSE(dos::moveFilePointer(handle, dos::SEEK_FROM_START, 2).carry);
    const dos::DosResult written = write(handle, "");
    EXPECT_FALSE(written.carry);
    EXPECT_EQ(written.value, 0);
    dos::closeFile(handle);
    EXPECT_EQ(readText("FILE.TXT"), "abcdef");
}

// A file-size limit in a child process: the layer ignores SIGXFSZ, so the
// write that crosses the limit comes up short instead of ending the process.
TEST_F(FilesTest, WriteBeyondTheFileSizeLimitIsAShortCount) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        const char* argv[] = {"sfxstub", nullptr};
        host::initialise(1, argv, nullptr);
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const dos::DosResult created = dos::createFile("BIG.BIN", dos::ATTRIBUTE_NORMAL);
        const std::string block(600, 'x');
        dos::DosResult results[3] = {};
        for (dos::DosResult& result : results)
            result = dos::writeFile(created.value, dos::FarPtr<const uint8_t>(reinterpret_cast<const uint8_t*>(block.data())),
                                    600);
        const ssize_t sent = ::write(report[1], results, sizeof results);
        _exit(created.carry || sent != sizeof results ? 1 : 0);
    }
    ::close(report[1]);
    dos::DosResult results[3] = {};
    const ssize_t got = ::read(report[0], results, sizeof results);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof results));
    struct Expected {
        bool carry;
        uint16_t value;
    };
    const Expected expected[3] = {{false, 600}, {false, 400}, {false, 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].carry, expected[i].carry);
        EXPECT_EQ(results[i].value, expected[i].value);
    }
    EXPECT_EQ(fs::file_size("BIG.BIN"), 1000u);
}

// The descriptor behind the open file named name, found among the
// process's own.
int descriptorOf(const char* name) {
    for (int fd = 3; fd < 256; ++fd) {
        char target[PATH_MAX] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        const std::string path(target, static_cast<size_t>(length));
        if (path.size() >= std::strlen(name) && path.compare(path.size() - std::strlen(name), std::string::npos, name) == 0)
            return fd;
    }
    return -1;
}

// Whether the file system of the test folder sets room aside (fallocate).
bool fileSystemReservesRoom() {
    const int probe = ::open("PROBE.BIN", O_RDWR | O_CREAT, 0600);
    if (probe < 0) return false;
    const bool reserves = ::fallocate(probe, FALLOC_FL_KEEP_SIZE, 0, 1) == 0;
    ::close(probe);
    return reserves;
}

// The open file named name becomes /dev/full behind the layer's back, so
// that a write-out to it finds no room.
void makeFull(const char* name) {
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const int fd = descriptorOf(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(full, fd), fd);
    ::close(full);
}

// A host failure that no reservation foresaw: once two writes are gathered,
// the member file's descriptor is made /dev/full behind the layer's back, so
// that the write-out finds no room. The failed write-out answers the next
// write (a count of 0), or else the close (write fault); its bytes are
// dropped.
TEST_F(FilesTest, AFailedWriteOutAnswersTheNextWriteOrTheClose) {
    enum Step { WRITE, MOVE, CLOSE };
    struct Expected {
        bool carry;
        uint16_t value;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Expected> results;
    };
    const Case cases[] = {
        {"then the close", {WRITE, WRITE, CLOSE}, {{false, 600}, {false, 600}, {true, dos::DOS_ERROR_WRITE_FAULT}}},
        {"a move, a write, the close", {WRITE, WRITE, MOVE, WRITE, CLOSE},
         {{false, 600}, {false, 600}, {false, 0}, {false, 0}, {false, 0}}},  // /dev/full stands at 0
    };
    // Writes are gathered only where the file system reserves room.
    if (!fileSystemReservesRoom()) GTEST_SKIP() << "this file system reserves no room: every write goes out at once";
    const std::string block(600, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t handle = create("GONE.BIN");
        std::vector<dos::DosResult> results;
        for (const Step step : c.steps) {
            if (results.size() == 2) {
                ASSERT_NO_FATAL_FAILURE(makeFull("/GONE.BIN"));
            }
            if (step == WRITE) results.push_back(write(handle, block));
            if (step == MOVE) {
                const dos::SeekResult moved = dos::moveFilePointer(handle, dos::SEEK_FROM_CURRENT, 0);
                results.push_back(dos::DosResult{moved.carry, static_cast<uint16_t>(moved.position)});
            }
            if (step == CLOSE) results.push_back(dos::closeFile(handle));
        }
        for (size_t i = 0; i < results.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(results[i].carry, c.results[i].carry);
            EXPECT_EQ(results[i].value, c.results[i].value);
        }
        EXPECT_EQ(fs::file_size("GONE.BIN"), 0u);
        fs::remove("GONE.BIN");
    }
}

// Room is set aside for gathered bytes as far ahead as the file already
// reaches (4 MiB at most), so that a file of a few hundred bytes, the most
// common member, is not given megabytes that the file system must find and
// take back at the close; a growing file has at most about twice its bytes.
TEST_F(FilesTest, TheRoomSetAsideGrowsWithTheFile) {
    if (!fileSystemReservesRoom()) GTEST_SKIP() << "this file system reserves no room: every write goes out at once";
    const auto allocatedBytes = [] {
        struct stat status {};
        EXPECT_EQ(::fstat(descriptorOf("/GROWS.BIN"), &status), 0);
        return static_cast<uint64_t>(status.st_blocks) * 512;
    };
    const uint16_t handle = create("GROWS.BIN");
    ASSERT_EQ(write(handle, std::string(600, 's')).value, 600);
    EXPECT_LT(allocatedBytes(), 64u * 1024);
    constexpr uint16_t PIECE = 60000;
    uint64_t written = 600;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(write(handle, std::string(PIECE, 'g')).value, PIECE);
        written += PIECE;
        EXPECT_LE(allocatedBytes(), 2 * written + 64u * 1024) << written;
    }
    EXPECT_FALSE(dos::closeFile(handle).carry);
    EXPECT_EQ(fs::file_size("GROWS.BIN"), written);
}

// Pieces over several gatherings, each written out while the next fills:
// the DOS position counts every byte at any moment, a read back after a
// move finds them all in order, and the file holds them once closed.
TEST_F(FilesTest, GatheredPiecesComeOutInOrderOverManyGatherings) {
    constexpr int PIECES = 30;  // 1.8 MB: more than three gatherings
    constexpr uint16_t PIECE = 60000;
    std::string expected;
    const uint16_t handle = create("MANY.BIN");
    for (int i = 0; i < PIECES; ++i) {
        const std::string piece(PIECE, static_cast<char>('A' + i));
        ASSERT_EQ(write(handle, piece).value, PIECE);
        expected += piece;
        if (i % 11 == 10) {
            const dos::SeekResult here = dos::moveFilePointer(handle, dos::SEEK_FROM_CURRENT, 0);
            ASSERT_FALSE(here.carry);
            EXPECT_EQ(here.position, expected.size());
        }
    }
    ASSERT_FALSE(dos::moveFilePointer(handle, dos::SEEK_FROM_START, 0).carry);
    std::string readBack(expected.size(), '\0');
    for (size_t done = 0; done < readBack.size(); done += PIECE) {
        const dos::DosResult got =
            dos::readFile(handle, dos::FarPtr<uint8_t>(reinterpret_cast<uint8_t*>(&readBack[done])), PIECE);
        ASSERT_FALSE(got.carry);
        ASSERT_EQ(got.value, PIECE);
    }
    EXPECT_TRUE(readBack == expected);
    EXPECT_FALSE(dos::closeFile(handle).carry);
    EXPECT_TRUE(readText("MANY.BIN") == expected);
}

// The same failure met by a whole gathering's write-out, which goes on while
// the next gathering fills: what it met answers the write that finds the
// next gathering full (or a move, or the close), and the bytes gathered
// behind the failed ones are dropped with them. The host makes the
// write-out on a thread of its own or at once; the answers are the same,
// counted in gatherings.
TEST_F(FilesTest, AFailedWriteOutOfAFullGatheringAnswersAWriteOneGatheringLater) {
    // Writes are gathered only where the file system reserves room.
    if (!fileSystemReservesRoom()) GTEST_SKIP() << "this file system reserves no room: every write goes out at once";
    // Eight pieces of 60,000 bytes in a gathering of 512 KiB (seventeen in
    // one of 1 MiB), the next going into the next gathering.
    constexpr uint16_t PIECE = 60000;
    const int PIECES_A_GATHERING = static_cast<int>(host::gatheringSize() / PIECE);
    const std::string block(PIECE, 'x');
    // Room is set aside as far ahead as the file already reaches: a file
    // that holds two gatherings and two pieces has room set aside, at its
    // next write, for every write below. Behind the layer's back the file
    // then fails every write-out, room or not.
    const int writtenBefore = 2 * PIECES_A_GATHERING + 2;
    const uint64_t bytesBefore = static_cast<uint64_t>(writtenBefore) * PIECE;
    struct Case {
        const char* name;
        int writes;  // before the last step
        bool thenClose;
        dos::DosResult last;  // the answer of the last step
    };
    const Case cases[] = {
        {"the write that finds the next gathering full", 2 * PIECES_A_GATHERING, false, {false, 0}},
        {"the close", PIECES_A_GATHERING + 3, true, {true, dos::DOS_ERROR_WRITE_FAULT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t handle = create("GONE.BIN");
        for (int i = 0; i < writtenBefore; ++i) ASSERT_EQ(write(handle, block).value, PIECE);
        // Out, before the file fails.
        ASSERT_EQ(dos::moveFilePointer(handle, dos::SEEK_FROM_CURRENT, 0).position, bytesBefore);
        ASSERT_EQ(write(handle, block).value, PIECE);
        ASSERT_NO_FATAL_FAILURE(makeFull("/GONE.BIN"));
        for (int i = 1; i < c.writes; ++i) {
            SCOPED_TRACE(i);
            const dos::DosResult written = write(handle, block);
            EXPECT_FALSE(written.carry);
            EXPECT_EQ(written.value, PIECE);
        }
        const dos::DosResult last = c.thenClose ? dos::closeFile(handle) : write(handle, block);
        EXPECT_EQ(last.carry, c.last.carry);
        EXPECT_EQ(last.value, c.last.value);
        if (!c.thenClose) {
            // Taken by that write: the close has nothing to answer.
            const dos::DosResult closed = dos::closeFile(handle);
            EXPECT_FALSE(closed.carry);
            EXPECT_EQ(closed.value, 0);
        }
        EXPECT_EQ(fs::file_size("GONE.BIN"), bytesBefore);
        fs::remove("GONE.BIN");
    }
}

TEST_F(FilesTest, MoveFilePointerWithEachMethod) {
    writeText("TEN.BIN", "0123456789");
    struct Case {
        uint8_t method;
        int32_t distance;
        bool carry;
        uint32_t position;  // afterwards, as method 1 with 0 tells it
    };
    // Every case starts with the pointer at 4.
    const Case cases[] = {
        {dos::SEEK_FROM_START, 0, false, 0},
        {dos::SEEK_FROM_START, 7, false, 7},
        {dos::SEEK_FROM_START, 100, false, 100},                   // beyond the end is fine
        {dos::SEEK_FROM_START, -1, false, 0xFFFFFFFFu},            // CX:DX is unsigned from the start
        {dos::SEEK_FROM_CURRENT, 0, false, 4},
        {dos::SEEK_FROM_CURRENT, -4, false, 0},
        {dos::SEEK_FROM_CURRENT, 3, false, 7},
        {dos::SEEK_FROM_CURRENT, -5, true, 4},                     // before the start: refused, unmoved
        {dos::SEEK_FROM_END, 0, false, 10},
        {dos::SEEK_FROM_END, -3, false, 7},
        {dos::SEEK_FROM_END, 5, false, 15},
        {dos::SEEK_FROM_END, -11, true, 4},
        {3, 0, true, 4},                                           // no such method
    };
    const uint16_t handle = open("TEN.BIN", dos::ACCESS_READ);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.method) + " " + std::to_string(c.distance));
        ASSERT_EQ(dos::moveFilePointer(handle, dos::SEEK_FROM_START, 4).position, 4u);
        const dos::SeekResult moved = dos::moveFilePointer(handle, c.method, c.distance);
        EXPECT_EQ(moved.carry, c.carry);
        if (moved.carry) {
            EXPECT_NE(moved.error, 0);
        } else {
            EXPECT_EQ(moved.position, c.position);
        }
        const dos::SeekResult told = dos::moveFilePointer(handle, dos::SEEK_FROM_CURRENT, 0);
        EXPECT_FALSE(told.carry);
        EXPECT_EQ(told.position, c.position);
    }
    // A read beyond the end finds nothing.
    ASSERT_FALSE(dos::moveFilePointer(handle, dos::SEEK_FROM_START, 50).carry);
    uint8_t byte;
    const dos::DosResult read = dos::readFile(handle, dos::FarPtr<uint8_t>(&byte), 1);
    EXPECT_FALSE(read.carry);
    EXPECT_EQ(read.value, 0);
}

TEST_F(FilesTest, DeleteRemovesFilesAndLinksButNotDirectoriesOrReadOnlyFiles) {
    writeText("FILE.TXT", "x");
    writeText("RO.TXT", "x");
    ::chmod("RO.TXT", 0444);
    writeText("TARGET.TXT", "target");
    fs::create_symlink("TARGET.TXT", "LINK.TXT");
    fs::create_directory("SUBDIR");
    struct Case {
        const char* name;
        uint16_t error;
        bool remains;
    };
    const Case cases[] = {
        {"FILE.TXT", 0, false},     {"LINK.TXT", 0, false},          {"RO.TXT", 5, true},
        {"SUBDIR", 5, true},        {"MISSING.TXT", 2, false},       {"NOFOLDER\\X", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const dos::DosResult deleted = dos::deleteFile(c.name);
        EXPECT_EQ(deleted.carry, c.error != 0);
        if (c.error != 0) {
            EXPECT_EQ(deleted.value, c.error);
        }
        EXPECT_EQ(fs::exists(fs::symlink_status(c.name)), c.remains);
    }
    EXPECT_EQ(readText("TARGET.TXT"), "target");
}

// Sets the time zone for the life of the object and puts the old one back.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        set(zone);
    }
    ~TimeZone() {
        if (hadOld_) {
            set(old_.c_str());
        } else {
            unsetenv("TZ");
            tzset();
        }
    }
    static void set(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

class FindFirstTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        std::memset(area_, 0xCC, sizeof area_);
        dos::setDiskTransferArea(dos::FarPtr<uint8_t>(area_));
    }
    uint8_t area_[dos::DISK_TRANSFER_AREA_SIZE];
};

TEST_F(FindFirstTest, FindsFilesOfEveryKindButNeverDirectoriesWithMaskSeven) {
    writeText("PLAIN.TXT", "plain");
    writeText(".hidden", "h");
    writeText("RO.TXT", "r");
    ::chmod("RO.TXT", 0444);
    fs::create_directory("SUBDIR");
    fs::create_directory(".hiddendir");
    fs::create_symlink("NOWHERE", "DANGLING");
    fs::create_directory_symlink("SUBDIR", "DIRLINK");
    struct Case {
        const char* name;
        uint16_t mask;
        uint16_t error;      // 0: found
        uint8_t attribute;   // when found
    };
    const Case cases[] = {
        {"PLAIN.TXT", 7, 0, 0x20},
        {".hidden", 7, 0, 0x22},
        {"RO.TXT", 7, 0, 0x21},
        {"DANGLING", 7, 0, 0x20},
        {"DIRLINK", 7, 0, 0x20},          // a link is a name of its own
        {"SUBDIR", 7, 2, 0},
        {".hiddendir", 7, 2, 0},
        {"MISSING.TXT", 7, 2, 0},
        {"NOFOLDER\\X.TXT", 7, 3, 0},
        {"PLAIN.TXT", 0, 0, 0x20},        // plain files are found with any mask
        {".hidden", 0, 2, 0},             // hidden ones only when asked for
        {"SUBDIR", 0x10, 0, 0x10},
        {"P*.TXT", 7, 2, 0},              // patterns are taken literally
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mask " + std::to_string(c.mask));
        const dos::DosResult found = dos::findFirst(c.name, c.mask);
        EXPECT_EQ(found.carry, c.error != 0);
        if (c.error != 0) {
            EXPECT_EQ(found.value, c.error);
        } else {
            EXPECT_EQ(area_[0x15], c.attribute);
        }
    }
}

TEST_F(FindFirstTest, FillsTheDiskTransferAreaAtTheDosOffsets) {
    const TimeZone utc("UTC0");
    fs::create_directory("OUT");
    writeText("OUT/MEMBER.DAT", std::string(70000, 'z'));
    // 2024-02-29 13:45:58 UTC
    const timespec times[2] = {{1709214358, 0}, {1709214358, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "OUT/MEMBER.DAT", times, 0), 0);
    const dos::DosResult found = dos::findFirst("OUT\\MEMBER.DAT", dos::ATTRIBUTES_FILES);
    ASSERT_FALSE(found.carry);
    auto word = [&](size_t at) { return static_cast<unsigned>(area_[at] | (area_[at + 1] << 8)); };
    EXPECT_EQ(area_[0x15], 0x20);
    EXPECT_EQ(word(0x16), (13u << 11) | (45u << 5) | 29u);
    EXPECT_EQ(word(0x18), (44u << 9) | (2u << 5) | 29u);
    EXPECT_EQ(word(0x1A) | (word(0x1C) << 16), 70000u);
    EXPECT_STREQ(reinterpret_cast<const char*>(area_ + 0x1E), "MEMBER.DAT");
}

TEST_F(FilesTest, DiskTransferAreaStartsAtPspOffset80h) {
    EXPECT_EQ(dos::getDiskTransferArea(), dos::farPointer(dos::programSegmentPrefix(), 0x80));
    uint8_t area[dos::DISK_TRANSFER_AREA_SIZE];
    dos::setDiskTransferArea(dos::FarPtr<uint8_t>(area));
    EXPECT_EQ(dos::getDiskTransferArea(), dos::FarPtr<uint8_t>(area));
}

// DOS date and time words, the way an archive stores them.
constexpr uint16_t dosDate(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr uint16_t dosTime(int hour, int minute, int second) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

class FileTimeTest : public FilesTest {
protected:
    void useTimeZone(const char* zone) { TimeZone::set(zone); }
    TimeZone restore_{"UTC0"};
    static struct stat statusOf(const char* name) {
        struct stat status {};
        EXPECT_EQ(::stat(name, &status), 0);
        return status;
    }
};

TEST_F(FileTimeTest, ValidDateAndTimeBecomeTheModificationAndAccessTimeInLocalTime) {
    struct Case {
        const char* zone;
        uint16_t date, time;
        time_t expected;
    };
    const Case cases[] = {
        {"UTC0", dosDate(2024, 2, 29), dosTime(13, 45, 58), 1709214358},
        {"UTC0", dosDate(1980, 1, 1), dosTime(0, 0, 0), 315532800},
        {"UTC0", dosDate(2107, 12, 31), dosTime(23, 59, 58), 4354819198},
        {"CET-1CEST,M3.5.0,M10.5.0/3", dosDate(2023, 1, 15), dosTime(8, 30, 0), 1673767800},   // winter, UTC+1
        {"CET-1CEST,M3.5.0,M10.5.0/3", dosDate(2023, 7, 1), dosTime(12, 0, 0), 1688205600},    // summer, UTC+2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.expected));
        useTimeZone(c.zone);
        const uint16_t handle = create("STAMPED.TXT");
        EXPECT_EQ(write(handle, "data").value, 4);
        const dos::DosResult stamped = dos::setFileDateTime(handle, c.date, c.time);
        EXPECT_FALSE(stamped.carry);
        EXPECT_FALSE(dos::closeFile(handle).carry);
        host::settleReplacement();  // from the second case on, STAMPED.TXT is replaced
        const struct stat status = statusOf("STAMPED.TXT");
        EXPECT_EQ(status.st_mtim.tv_sec, c.expected);
        EXPECT_EQ(status.st_mtim.tv_nsec, 0);
        EXPECT_EQ(status.st_atim.tv_sec, c.expected);
    }
}

TEST_F(FileTimeTest, InvalidDateOrTimeLeavesTheFileTimeAloneAndAnswersInvalidData) {
    struct Case {
        const char* what;
        uint16_t date, time;
    };
    const Case cases[] = {
        {"month 0", dosDate(2020, 0, 10), dosTime(12, 0, 0)},
        {"month 13", dosDate(2020, 13, 10), dosTime(12, 0, 0)},
        {"month 15", dosDate(2020, 15, 10), dosTime(12, 0, 0)},
        {"day 0", dosDate(2020, 5, 0), dosTime(12, 0, 0)},
        {"31 April", dosDate(2020, 4, 31), dosTime(12, 0, 0)},
        {"30 February", dosDate(2020, 2, 30), dosTime(12, 0, 0)},
        {"29 February 2023", dosDate(2023, 2, 29), dosTime(12, 0, 0)},
        {"29 February 2100", dosDate(2100, 2, 29), dosTime(12, 0, 0)},
        {"hour 24", dosDate(2020, 5, 10), dosTime(24, 0, 0)},
        {"hour 31", dosDate(2020, 5, 10), dosTime(31, 0, 0)},
        {"minute 60", dosDate(2020, 5, 10), dosTime(12, 60, 0)},
        {"seconds 60", dosDate(2020, 5, 10), static_cast<uint16_t>(dosTime(12, 0, 0) | 30)},
        {"all ones", 0xFFFF, 0xFFFF},
    };
    useTimeZone("UTC0");
    const uint16_t handle = create("STAMPED.TXT");
    const timespec before[2] = {{1000000000, 0}, {1100000000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::utimensat(AT_FDCWD, "STAMPED.TXT", before, 0), 0);
        const dos::DosResult stamped = dos::setFileDateTime(handle, c.date, c.time);
        EXPECT_TRUE(stamped.carry);
        EXPECT_EQ(stamped.value, 13);
        const struct stat status = statusOf("STAMPED.TXT");
        EXPECT_EQ(status.st_atim.tv_sec, 1000000000);
        EXPECT_EQ(status.st_mtim.tv_sec, 1100000000);
    }
    // 29 February of a leap year is fine.
    EXPECT_FALSE(dos::setFileDateTime(handle, dosDate(2000, 2, 29), dosTime(0, 0, 0)).carry);
    EXPECT_EQ(statusOf("STAMPED.TXT").st_mtim.tv_sec, 951782400);
}

TEST_F(FilesTest, NamesOpenFileComparesTheFileNotTheSpelling) {
    writeText("SELF.EXE", "archive");
    writeText("OTHER.EXE", "other");
    fs::create_directory("SUB");
    fs::create_hard_link("SELF.EXE", "HARD.EXE");
    fs::create_symlink("SELF.EXE", "SOFT.EXE");
    const uint16_t handle = open("SELF.EXE", dos::ACCESS_READ_WRITE);
    struct Case {
        const char* path;
        bool same;
    };
    const Case cases[] = {
        {"SELF.EXE", true},       {".\\SELF.EXE", true}, {"SUB\\..\\SELF.EXE", true}, {"HARD.EXE", true},
        {"OTHER.EXE", false},     {"MISSING.EXE", false}, {"SUB", false},
        {"SOFT.EXE", false},      // creating it replaces the link, not the file
        {"C:SELF.EXE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(dos::namesOpenFile(c.path, handle), c.same);
    }
    const std::string absolute = (dir() / "SELF.EXE").string();
    EXPECT_TRUE(dos::namesOpenFile(absolute.c_str(), handle));
    EXPECT_FALSE(dos::namesOpenFile("SELF.EXE", 17));
}

}  // namespace

namespace {

using namespace sfxtest;

// Reads of every size give the file's bytes in order, wherever the reads
// begin and end, and the DOS position follows what has been delivered.
class ReadAheadTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        for (int i = 0; i < 20000; ++i) content_ += static_cast<char>((i * 131 + i / 256) & 0xFF);
        writeText("DATA.BIN", content_);
    }
    static std::string read(uint16_t handle, uint16_t count) {
        std::string bytes(count, '\0');
        const dos::DosResult got =
            dos::readFile(handle, dos::FarPtr<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data())), count);
        EXPECT_FALSE(got.carry);
        bytes.resize(got.carry ? 0 : got.value);
        return bytes;
    }
    static uint32_t tell(uint16_t handle) { return dos::moveFilePointer(handle, dos::SEEK_FROM_CURRENT, 0).position; }
    std::string content_;
};

TEST_F(ReadAheadTest, ByteByByteReadsGiveTheWholeFileAndThePositionFollows) {
    const uint16_t handle = open("DATA.BIN", dos::ACCESS_READ);
    std::string seen;
    for (size_t i = 0; i < content_.size(); ++i) {
        seen += read(handle, 1);
        if (i % 4099 == 0) {
            EXPECT_EQ(tell(handle), i + 1);
        }
    }
    EXPECT_EQ(seen, content_);
    EXPECT_EQ(read(handle, 1), "");
    EXPECT_EQ(tell(handle), content_.size());
}

TEST_F(ReadAheadTest, MixedReadSizesAndMovesDeliverTheRightBytes) {
    const uint16_t handle = open("DATA.BIN", dos::ACCESS_READ);
    struct Step {
        int seekTo;  // -1: no move before the read
        uint16_t count;
    };
    const Step steps[] = {
        {-1, 1},    {-1, 29},  {-1, 5000}, {-1, 3},    {-1, 4095}, {-1, 4096}, {-1, 100},
        {10, 1},    {-1, 2},   {19990, 50}, {-1, 1},   {4000, 200}, {-1, 8000}, {0, 20000},
    };
    size_t position = 0;
    for (const Step& step : steps) {
        if (step.seekTo >= 0) {
            ASSERT_EQ(dos::moveFilePointer(handle, dos::SEEK_FROM_START, step.seekTo).position,
                      static_cast<uint32_t>(step.seekTo));
            position = static_cast<size_t>(step.seekTo);
        }
        SCOPED_TRACE(std::to_string(position) + " + " + std::to_string(step.count));
        const std::string expected = content_.substr(std::min(position, content_.size()), step.count);
        EXPECT_EQ(read(handle, step.count), expected);
        position += expected.size();
        EXPECT_EQ(tell(handle), position);
    }
}

// The forward scan's pattern: one byte at a time, and at every candidate a
// position request, a 28-byte read and a move back behind the candidate,
// which lands inside the bytes the read-ahead holds (or just past them).
TEST_F(ReadAheadTest, ScanPatternOfPositionRequestsAndMovesBackDeliversEveryByte) {
    const uint16_t handle = open("DATA.BIN", dos::ACCESS_READ);
    std::string seen;
    size_t candidates = 0;
    for (;;) {
        const std::string byte = read(handle, 1);
        if (byte.empty()) break;
        seen += byte;
        if (static_cast<uint8_t>(byte[0]) % 7 != 0) continue;
        ++candidates;
        const uint32_t candidate = tell(handle);
        ASSERT_EQ(candidate, seen.size());
        EXPECT_EQ(read(handle, 28), content_.substr(candidate, 28));
        const dos::SeekResult back = dos::moveFilePointer(handle, dos::SEEK_FROM_START, static_cast<int32_t>(candidate));
        ASSERT_FALSE(back.carry);
        EXPECT_EQ(back.position, candidate);
    }
    EXPECT_EQ(seen, content_);
    EXPECT_GT(candidates, 1000u);
    EXPECT_EQ(tell(handle), content_.size());
    // Relative moves inside and outside what is held, and from the end.
    ASSERT_FALSE(dos::moveFilePointer(handle, dos::SEEK_FROM_START, 100).carry);
    EXPECT_EQ(read(handle, 1), content_.substr(100, 1));
    EXPECT_EQ(dos::moveFilePointer(handle, dos::SEEK_FROM_CURRENT, 50).position, 151u);
    EXPECT_EQ(read(handle, 2), content_.substr(151, 2));
    EXPECT_EQ(dos::moveFilePointer(handle, dos::SEEK_FROM_CURRENT, -153).position, 0u);
    EXPECT_EQ(read(handle, 3), content_.substr(0, 3));
    EXPECT_TRUE(dos::moveFilePointer(handle, dos::SEEK_FROM_CURRENT, -4).carry) << "before the start";
    EXPECT_EQ(read(handle, 1), content_.substr(3, 1));
    EXPECT_EQ(dos::moveFilePointer(handle, dos::SEEK_FROM_CURRENT, 9000).position, 9004u);
    EXPECT_EQ(read(handle, 1), content_.substr(9004, 1));
    EXPECT_EQ(dos::moveFilePointer(handle, dos::SEEK_FROM_END, -10).position, content_.size() - 10);
    EXPECT_EQ(read(handle, 20), content_.substr(content_.size() - 10));
}

TEST_F(ReadAheadTest, WritesLandWhereTheReadsStoppedAndAreSeenByLaterReads) {
    const uint16_t both = open("DATA.BIN", dos::ACCESS_READ_WRITE);
    const uint16_t other = open("DATA.BIN", dos::ACCESS_READ_WRITE);
    EXPECT_EQ(read(both, 10), content_.substr(0, 10));
    EXPECT_EQ(write(both, "XYZ").value, 3);
    EXPECT_EQ(read(both, 2), content_.substr(13, 2));
    // Another handle changes bytes that the first one has not yet reached.
    ASSERT_FALSE(dos::moveFilePointer(other, dos::SEEK_FROM_START, 15).carry);
    EXPECT_EQ(write(other, "new").value, 3);
    EXPECT_EQ(read(both, 4), "new" + content_.substr(18, 1));
    dos::closeFile(both);
    dos::closeFile(other);
    std::string expected = content_;
    expected.replace(10, 3, "XYZ");
    expected.replace(15, 3, "new");
    EXPECT_EQ(readText("DATA.BIN"), expected);
}

// Gathered bytes are all in the file before 5701h sets its time, so that the
// time stays the one set; a move of the pointer and a read of the file see
// every byte written.
TEST_F(FilesTest, GatheredWritesAreOutBeforeTheTimeTheMoveAndTheRead) {
    const TimeZone zone("UTC0");
    const uint16_t handle = create("GATHER.BIN");
    const std::string piece(65000, 'g');
    for (int i = 0; i < 5; ++i) ASSERT_EQ(write(handle, piece).value, piece.size());
    const dos::SeekResult where = dos::moveFilePointer(handle, dos::SEEK_FROM_CURRENT, 0);
    EXPECT_FALSE(where.carry);
    EXPECT_EQ(where.position, 5 * piece.size());
    EXPECT_EQ(fs::file_size("GATHER.BIN"), 5 * piece.size());
    ASSERT_EQ(write(handle, "tail").value, 4);
    ASSERT_FALSE(dos::setFileDateTime(handle, dosDate(2021, 6, 15), dosTime(13, 45, 30)).carry);
    EXPECT_EQ(fs::file_size("GATHER.BIN"), 5 * piece.size() + 4);
    ASSERT_FALSE(dos::moveFilePointer(handle, dos::SEEK_FROM_START, 0).carry);
    uint8_t first[2] = {};
    const dos::DosResult read = dos::readFile(handle, dos::FarPtr<uint8_t>(first), 2);
    EXPECT_FALSE(read.carry);
    EXPECT_EQ(read.value, 2);
    EXPECT_EQ(first[0], 'g');
    EXPECT_FALSE(dos::closeFile(handle).carry);
    struct stat status {};
    ASSERT_EQ(::stat("GATHER.BIN", &status), 0);
    EXPECT_EQ(status.st_mtime, 1623764730);  // 2021-06-15 13:45:30 UTC
    EXPECT_EQ(status.st_size, static_cast<off_t>(5 * piece.size() + 4));
}

// Room is set aside a gathering ahead of the writes; what a file did not fill
// is given back once its bytes are out, whether its time is set, another
// member file takes over the gathering, or it is just closed.
TEST_F(FilesTest, RoomSetAsideAheadIsGivenBack) {
    enum Order { CLOSE_EACH, TIME_THEN_CLOSE, IN_TURN };
    const struct {
        const char* name;
        Order order;
    } cases[] = {{"closed", CLOSE_EACH}, {"time set, then closed", TIME_THEN_CLOSE}, {"two written in turn", IN_TURN}};
    const std::string piece(600, 'r');
    const auto allocated = [](const char* name) {
        struct stat status {};
        EXPECT_EQ(::stat(name, &status), 0);
        return static_cast<uint64_t>(status.st_blocks) * 512;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t first = create("ROOM1.BIN");
        ASSERT_EQ(write(first, piece).value, piece.size());
        if (c.order == TIME_THEN_CLOSE) {
            ASSERT_FALSE(dos::setFileDateTime(first, dosDate(2021, 6, 15), dosTime(13, 45, 30)).carry);
        }
        const uint16_t second = create("ROOM2.BIN");
        if (c.order == IN_TURN) {
            ASSERT_EQ(write(second, piece).value, piece.size());
            ASSERT_EQ(write(first, piece).value, piece.size());
            // Still open: the gathering has moved on from the second file.
            EXPECT_LE(allocated("ROOM2.BIN"), piece.size() + 65536);
            EXPECT_FALSE(dos::closeFile(first).carry);
        } else {
            EXPECT_FALSE(dos::closeFile(first).carry);
            ASSERT_EQ(write(second, piece).value, piece.size());
        }
        EXPECT_FALSE(dos::closeFile(second).carry);
        const uint64_t firstSize = c.order == IN_TURN ? 2 * piece.size() : piece.size();
        EXPECT_EQ(fs::file_size("ROOM1.BIN"), firstSize);
        EXPECT_EQ(fs::file_size("ROOM2.BIN"), piece.size());
        EXPECT_LE(allocated("ROOM1.BIN"), firstSize + 65536);
        EXPECT_LE(allocated("ROOM2.BIN"), piece.size() + 65536);
        fs::remove("ROOM1.BIN");
        fs::remove("ROOM2.BIN");
    }
}

}  // namespace
