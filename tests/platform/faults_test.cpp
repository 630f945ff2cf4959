// The test setting of a fault (SFXSTUB_FAULT): its strict parse, and each
// service failing where the setting says and nowhere else; the member file
// that a signal would delete.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "dos/int21.h"
#include "platform/platform_fixture.h"
#include "platform/host/host.h"

namespace {

using namespace sfxtest;
using host::FaultKind;
using host::FaultSetting;

using FaultParse = HostLayerTest;

// Parses fault settings with host::parseFault, then arms them and calls the DOS services to see
// which request is refused. The armed fault is state of the host layer: a test arms first, and the
// service calls that follow are measured against it until another setting or an initialise takes
// its place. For read, write and short the place is a byte offset counted from 0; for the other
// kinds it is the number of a request, counted from 1. The closing tests arm nothing and follow
// which created file host::discardMemberInProgress deletes.
TEST_F(FaultParse, WellFormedSettings) {
    struct Case {
        const char* setting;
        FaultKind kind;
        uint32_t place;
        // Stays 0 for a short write, which reports no error and so has no code to give.
        uint16_t code;
    };
    const Case cases[] = {
        {"read:0:100", FaultKind::READ, 0, 100},
        {"read:4294967295:65535", FaultKind::READ, 4294967295u, 65535},
        {"write:70000:29", FaultKind::WRITE, 70000, 29},
        {"short:4096", FaultKind::SHORT_WRITE, 4096, 0},
        {"short:0", FaultKind::SHORT_WRITE, 0, 0},
        {"create:2:5", FaultKind::CREATE, 2, 5},
        {"open:1:15", FaultKind::OPEN, 1, 15},
        {"seek:3:25", FaultKind::SEEK, 3, 25},
        {"allocate:4:8", FaultKind::ALLOCATE, 4, 8},
        {"resize:1:7", FaultKind::RESIZE, 1, 7},
        {"stamp:1:5", FaultKind::STAMP, 1, 5},
        {"close:2:6", FaultKind::CLOSE, 2, 6},
        {"delete:1:5", FaultKind::DELETE, 1, 5},
        {"create:007:0001", FaultKind::CREATE, 7, 1},  // leading zeros are still decimal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        FaultSetting fault{FaultKind::NONE, 0, 0};
        // A refused setting ends the whole test here, so the fields below are compared only after
        // a successful parse.
        ASSERT_TRUE(host::parseFault(c.setting, fault));
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_EQ(fault.place, c.place);
        EXPECT_EQ(fault.code, c.code);
    }
}

TEST_F(FaultParse, MalformedSettingsAreRefusedAndLeaveTheFaultAlone) {
    const char* const settings[] = {
        "",                      // nothing
        "read",                  // no numbers
        "read:",                 // an empty number
        "read:10",               // the code is missing
        "read:10:",              // an empty code
        "read:10:0",             // code 0 is no error
        "read:10:65536",         // above 16 bits
        "read:4294967296:5",     // above 32 bits
        "read:-1:5",             // no sign
        "read:+1:5",
        "read: 1:5",             // no blanks
        "read:1:5 ",
        "read:1:5:9",            // one field too many
        "short:10:29",           // a short write takes no code
        "create:0:5",            // requests are counted from 1
        "seek:0:25",
        "allocate:0:8",
        "resize:1",
        "READ:1:5",              // names are lower case
        "reads:1:5",
        "erase:1:5",             // no such kind
        "0x10:1:5",
        "write:0x10:29",         // decimal only
    };
    for (const char* setting : settings) {
        SCOPED_TRACE(setting);
        // Starts from values that no row spells, so that a partial store shows. "read:10" has a
        // good kind and place before it fails; had the parser stored them at once, kind would be
        // READ and place 10 instead of OPEN and 9.
        FaultSetting fault{FaultKind::OPEN, 9, 9};
        EXPECT_FALSE(host::parseFault(setting, fault));
        EXPECT_EQ(fault.kind, FaultKind::OPEN);
        EXPECT_EQ(fault.place, 9u);
        EXPECT_EQ(fault.code, 9);
    }
    FaultSetting fault{FaultKind::NONE, 0, 0};
    EXPECT_FALSE(host::parseFault(nullptr, fault));
}

class FaultedFiles : public HostLayerTest {
protected:
    // The assertion leaves only this helper, not the calling test: after a refused setting nothing
    // is armed, and the test runs on without its fault.
    static void arm(const char* setting) {
        FaultSetting fault{FaultKind::NONE, 0, 0};
        ASSERT_TRUE(host::parseFault(setting, fault)) << setting;
        host::armFault(fault);
    }
    // Byte i is the letter 'a' + i % 26, so a byte read back tells its offset within a run of 26.
    static void makeFile(const char* name, size_t size) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
        writeText(name, bytes);
    }
    // Returns the handle, which shares its field with the error code: after a failed open the
    // caller gets that code in place of a handle, and the expectation has already reported it. The
    // access is read-write.
    static uint16_t openForReading(const char* name) {
        const dos::DosResult opened = dos::openFile(name, dos::ACCESS_READ_WRITE);
        EXPECT_FALSE(opened.carry) << name;
        return opened.value;
    }
    static dos::DosResult read(uint16_t handle, uint8_t* into, uint16_t count) {
        return dos::readFile(handle, dos::FarPtr<uint8_t>(into), count);
    }
    // The count is a 16-bit word, so the text must stay below 65536 bytes; one of exactly 65536
    // would be asked for as 0.
    static dos::DosResult write(uint16_t handle, const std::string& text) {
        return dos::writeFile(handle, dos::FarPtr<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data())),
                              static_cast<uint16_t>(text.size()));
    }
    // Asks by moving 0 bytes from the current position. Such a request is not counted by a seek
    // fault, so tests may call this between counted moves without shifting the number that fails.
    static uint32_t position(uint16_t handle) {
        return dos::moveFilePointer(handle, dos::SEEK_FROM_CURRENT, 0).position;
    }
};

TEST_F(FaultedFiles, ReadFailsOnlyWhenItWouldDeliverTheFaultyByte) {
    makeFile("OWN.EXE", 10000);
    // Offset 5000 is the 5001st byte, so 5000 bytes can be read before the fault is met.
    arm("read:5000:100");
    const uint16_t handle = openForReading("OWN.EXE");
    uint8_t buffer[8192];
    // Before the byte, up to it, and one byte at a time from the read-ahead.
    dos::DosResult result = read(handle, buffer, 4999);
    ASSERT_FALSE(result.carry);
    EXPECT_EQ(result.value, 4999);
    result = read(handle, buffer, 1);
    ASSERT_FALSE(result.carry);
    // 4999 = 192 * 26 + 7, so this is 'h', the last byte before the faulty one.
    EXPECT_EQ(buffer[0], 'a' + 4999 % 26);
    result = read(handle, buffer, 1);
    ASSERT_TRUE(result.carry);
    EXPECT_EQ(result.value, 100);
    EXPECT_EQ(position(handle), 5000u) << "a failed read delivers nothing and moves nothing";
    // A request that covers it from before fails as well; the byte after it reads.
    ASSERT_FALSE(dos::moveFilePointer(handle, dos::SEEK_FROM_START, 4000).carry);
    // The request spans 4000 to the end and is refused whole, not cut to the 1000 good bytes
    // before the fault. It is the second refusal: a read fault stays armed after it has fired.
    EXPECT_TRUE(read(handle, buffer, 8192).carry);
    ASSERT_FALSE(dos::moveFilePointer(handle, dos::SEEK_FROM_START, 5001).carry);
    result = read(handle, buffer, 8192);
    ASSERT_FALSE(result.carry);
    // 4999 bytes are left after offset 5001, so the request for 8192 comes back short, without an
    // error.
    EXPECT_EQ(result.value, 10000 - 5001);
}

TEST_F(FaultedFiles, ReadFaultBeyondTheEndNeverFiresAndCreatedFilesHaveNone) {
    makeFile("OWN.EXE", 100);
    // The last byte of a 100-byte file is at offset 99, so no read can deliver offset 100. The
    // request for 200 bytes passes over that place, but what counts is the bytes delivered, not
    // the bytes asked for.
    arm("read:100:100");
    const uint16_t own = openForReading("OWN.EXE");
    uint8_t buffer[200];
    const dos::DosResult all = read(own, buffer, 200);
    ASSERT_FALSE(all.carry);
    EXPECT_EQ(all.value, 100);

    // Offset 0 would stop the first read of an opened file; the same read through a handle from
    // createFile must succeed.
    arm("read:0:100");
    const dos::DosResult created = dos::createFile("MEMBER.TXT", dos::ATTRIBUTE_NORMAL);
    ASSERT_FALSE(created.carry);
    ASSERT_FALSE(write(created.value, "member").carry);
    ASSERT_FALSE(dos::moveFilePointer(created.value, dos::SEEK_FROM_START, 0).carry);
    const dos::DosResult back = read(created.value, buffer, 6);
    ASSERT_FALSE(back.carry);
    EXPECT_EQ(back.value, 6);
}

TEST_F(FaultedFiles, WriteFailsAtTheOffsetOfEachMemberFile) {
    arm("write:10:29");
    // The offset is counted within each file and the fault is not used up by the first: ten bytes
    // fill offsets 0 to 9 and pass, and the next byte, at 10, is refused in both files.
    for (const char* name : {"ONE.TXT", "TWO.TXT"}) {
        SCOPED_TRACE(name);
        const dos::DosResult created = dos::createFile(name, dos::ATTRIBUTE_NORMAL);
        ASSERT_FALSE(created.carry);
        dos::DosResult result = write(created.value, "0123456789");
        ASSERT_FALSE(result.carry);
        EXPECT_EQ(result.value, 10);
        result = write(created.value, "X");
        ASSERT_TRUE(result.carry);
        EXPECT_EQ(result.value, 29);
        // The bytes written before are in the file once it is closed.
        ASSERT_FALSE(dos::closeFile(created.value).carry);
        EXPECT_EQ(readText(name), "0123456789") << "a failed write writes nothing";
    }
}

TEST_F(FaultedFiles, ShortWriteStoresTheBytesBeforeTheOffsetWithoutAnError) {
    // Six bytes fit in all. "abcd" takes offsets 0 to 3, "efgh" gets only 'e' and 'f' in at 4 and
    // 5 and answers 2, and "ijkl" begins at 6 and answers 0. Carry stays clear throughout, so a
    // caller learns of the loss only by comparing the count with what it asked for.
    arm("short:6");
    const dos::DosResult created = dos::createFile("MEMBER.TXT", dos::ATTRIBUTE_NORMAL);
    ASSERT_FALSE(created.carry);
    dos::DosResult result = write(created.value, "abcd");
    ASSERT_FALSE(result.carry);
    EXPECT_EQ(result.value, 4);
    result = write(created.value, "efgh");
    ASSERT_FALSE(result.carry);
    EXPECT_EQ(result.value, 2);
    result = write(created.value, "ijkl");
    ASSERT_FALSE(result.carry);
    EXPECT_EQ(result.value, 0);
    // The handle is still open here, so the accepted bytes must have reached the file without
    // waiting for a close.
    EXPECT_EQ(readText("MEMBER.TXT"), "abcdef");
}

TEST_F(FaultedFiles, CountedRequestsFailOnlyAtTheirNumber) {
    arm("create:2:3");
    EXPECT_FALSE(dos::createFile("A.TXT", dos::ATTRIBUTE_NORMAL).carry);
    const dos::DosResult second = dos::createFile("B.TXT", dos::ATTRIBUTE_NORMAL);
    ASSERT_TRUE(second.carry);
    EXPECT_EQ(second.value, 3);
    EXPECT_FALSE(fs::exists(dir() / "B.TXT")) << "a failed create makes nothing";
    // The third request succeeds: a counted fault fires at its number and not from there on.
    EXPECT_FALSE(dos::createFile("C.TXT", dos::ATTRIBUTE_NORMAL).carry);
    host::resetHandles();

    makeFile("OWN.EXE", 10);
    arm("open:1:15");
    const dos::DosResult opened = dos::openFile("OWN.EXE", dos::ACCESS_READ_WRITE);
    ASSERT_TRUE(opened.carry);
    EXPECT_EQ(opened.value, 15);
    // The same name opens at the second request, so the first refusal came from the count and not
    // from the file.
    EXPECT_FALSE(dos::openFile("OWN.EXE", dos::ACCESS_READ_WRITE).carry);
}

TEST_F(FaultedFiles, MoveFromTheStartFailsAndLeavesThePointerPositionRequestsUncounted) {
    makeFile("OWN.EXE", 100);
    // Only the two moves from the start before the failure are counted: the one to 40 is the first
    // and the one to 70 the second. Were the two position requests between them counted, the
    // second of the test would already fail.
    arm("seek:2:25");
    const uint16_t handle = openForReading("OWN.EXE");
    ASSERT_FALSE(dos::moveFilePointer(handle, dos::SEEK_FROM_START, 40).carry);
    EXPECT_EQ(position(handle), 40u);
    EXPECT_EQ(position(handle), 40u);
    const dos::SeekResult failed = dos::moveFilePointer(handle, dos::SEEK_FROM_START, 70);
    ASSERT_TRUE(failed.carry);
    EXPECT_EQ(failed.error, 25);
    EXPECT_EQ(position(handle), 40u);
    uint8_t byte = 0;
    ASSERT_FALSE(read(handle, &byte, 1).carry);
    // 40 % 26 is 14, so the byte is 'o'. Reading it checks the real read position, not just the
    // one reported.
    EXPECT_EQ(byte, 'a' + 40 % 26) << "the next read comes from where the pointer stood";
    ASSERT_FALSE(dos::moveFilePointer(handle, dos::SEEK_FROM_START, 70).carry);
    EXPECT_EQ(position(handle), 70u);
}

TEST_F(FaultedFiles, MemoryRequestsFailAtTheirNumberTellingOfNoFreeBlock) {
    arm("resize:1:7");
    const dos::MemoryResult refused = dos::resizeMemory(dos::programSegmentPrefix(), host::RESIDENT_SHRINK_PARAGRAPHS);
    ASSERT_TRUE(refused.carry);
    EXPECT_EQ(refused.value, 7);
    // The block kept all of memory: nothing is free.
    const dos::MemoryResult none = dos::allocateMemory(1);
    ASSERT_TRUE(none.carry);
    EXPECT_EQ(none.largestFree, 0);
    // The repeated request is the second and goes through. It has to, because the allocations
    // below need the memory it frees.
    ASSERT_FALSE(dos::resizeMemory(dos::programSegmentPrefix(), host::RESIDENT_SHRINK_PARAGRAPHS).carry);

    // Counting starts at the arming: the allocation of 1 paragraph above does not count, or else
    // the first request for 100 would be number 2 and fail.
    arm("allocate:2:8");
    EXPECT_FALSE(dos::allocateMemory(100).carry);
    const dos::MemoryResult second = dos::allocateMemory(100);
    ASSERT_TRUE(second.carry);
    EXPECT_EQ(second.value, 8);
    // The refusal reports no free block even though memory remains, as the third request shows by
    // succeeding.
    EXPECT_EQ(second.largestFree, 0);
    EXPECT_FALSE(dos::allocateMemory(100).carry);
}

TEST_F(FaultedFiles, RefusedCloseStillClosesAndRefusedDeleteAndStampChangeNothing) {
    arm("close:1:6");
    const dos::DosResult created = dos::createFile("A.TXT", dos::ATTRIBUTE_NORMAL);
    ASSERT_FALSE(created.carry);
    const dos::DosResult closed = dos::closeFile(created.value);
    ASSERT_TRUE(closed.carry);
    EXPECT_EQ(closed.value, 6);
    // This is the second close request, past the fault's number, so the error comes from the
    // handle itself: the refused close had already released it.
    EXPECT_EQ(dos::closeFile(created.value).value, dos::DOS_ERROR_INVALID_HANDLE) << "the handle is free";
    // A refused close must also end the file's time as the member in progress, or this call would
    // delete A.TXT.
    host::discardMemberInProgress();
    EXPECT_TRUE(fs::exists(dir() / "A.TXT")) << "a closed file is no member in progress";

    arm("delete:1:5");
    const dos::DosResult refused = dos::deleteFile("A.TXT");
    ASSERT_TRUE(refused.carry);
    EXPECT_EQ(refused.value, 5);
    EXPECT_TRUE(fs::exists(dir() / "A.TXT"));
    EXPECT_FALSE(dos::deleteFile("A.TXT").carry);
    EXPECT_FALSE(fs::exists(dir() / "A.TXT"));

    arm("stamp:1:31");
    const dos::DosResult again = dos::createFile("B.TXT", dos::ATTRIBUTE_NORMAL);
    ASSERT_FALSE(again.carry);
    const auto before = fs::last_write_time(dir() / "B.TXT");
    // The words are a packed DOS date and time: 0x52CF is year 41 after 1980, month 6, day 15, and
    // 0x6DAF is 13:45 and 15 two-second units, so 2021-06-15 13:45:30. That lies well away from
    // the creation time, so the accepted request below must visibly change the stamp.
    const dos::DosResult stamp = dos::setFileDateTime(again.value, 0x52CF, 0x6DAF);
    ASSERT_TRUE(stamp.carry);
    EXPECT_EQ(stamp.value, 31);
    EXPECT_EQ(fs::last_write_time(dir() / "B.TXT"), before);
    EXPECT_FALSE(dos::setFileDateTime(again.value, 0x52CF, 0x6DAF).carry);
    EXPECT_NE(fs::last_write_time(dir() / "B.TXT"), before);
}

TEST_F(FaultedFiles, InitialiseDisarms) {
    arm("create:1:5");
    // Without the disarming, the create below would be request 1 and fail with code 5.
    initialiseWith(nullptr);
    EXPECT_FALSE(dos::createFile("A.TXT", dos::ATTRIBUTE_NORMAL).carry);
}

using MemberInProgress = HostLayerTest;

TEST_F(MemberInProgress, DiscardDeletesTheCreatedFileUntilItIsClosed) {
    const dos::DosResult first = dos::createFile("DONE.TXT", dos::ATTRIBUTE_NORMAL);
    ASSERT_FALSE(first.carry);
    ASSERT_FALSE(dos::closeFile(first.value).carry);
    const dos::DosResult second = dos::createFile("PARTIAL.TXT", dos::ATTRIBUTE_NORMAL);
    ASSERT_FALSE(second.carry);
    // Makes sure the file is there first; otherwise its absence after the discard would prove
    // nothing.
    ASSERT_TRUE(fs::exists(dir() / "PARTIAL.TXT"));

    host::discardMemberInProgress();
    EXPECT_FALSE(fs::exists(dir() / "PARTIAL.TXT"));
    EXPECT_TRUE(fs::exists(dir() / "DONE.TXT")) << "a closed member is complete and stays";
    // Once discarded, nothing more is deleted.
    writeText(dir() / "PARTIAL.TXT", "made again by someone else");
    // The new file has the same name as the discarded one, so it survives only if the first
    // discard also forgot the name.
    host::discardMemberInProgress();
    EXPECT_TRUE(fs::exists(dir() / "PARTIAL.TXT"));
}

TEST_F(MemberInProgress, NothingToDiscardAfterAFailedCreateOrWhenOnlyOpened) {
    ::mkdir("FOLDER", 0755);
    // The create fails on an existing folder, and the name must not be remembered as a member in
    // progress: the discard below has to leave the folder standing.
    EXPECT_TRUE(dos::createFile("FOLDER", dos::ATTRIBUTE_NORMAL).carry);
    writeText(dir() / "OWN.EXE", "own");
    EXPECT_FALSE(dos::openFile("OWN.EXE", dos::ACCESS_READ_WRITE).carry);
    host::discardMemberInProgress();
    EXPECT_TRUE(fs::is_directory(dir() / "FOLDER"));
    EXPECT_TRUE(fs::exists(dir() / "OWN.EXE"));
}

TEST_F(MemberInProgress, FullHandleTableRefusesTheCreateBeforeMakingAFile) {
    writeText(dir() / "OWN.EXE", "own");
    // Each open takes a handle of its own, even for the same file, so one file is enough to fill
    // the table.
    for (uint16_t handle = host::FIRST_FILE_HANDLE; handle < host::HANDLE_TABLE_SIZE; ++handle)
        ASSERT_FALSE(dos::openFile("OWN.EXE", dos::ACCESS_READ).carry);
    const dos::DosResult created = dos::createFile("NEW.TXT", dos::ATTRIBUTE_NORMAL);
    ASSERT_TRUE(created.carry);
    EXPECT_EQ(created.value, dos::DOS_ERROR_TOO_MANY_OPEN_FILES);
    // A table checked only after the file was made would leave an empty NEW.TXT behind with no
    // handle to it.
    EXPECT_FALSE(fs::exists(dir() / "NEW.TXT"));
}

}  // namespace
