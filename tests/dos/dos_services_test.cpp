// The bottom layer: decimal conversion, the DOS error table and its reports,
// the open-failure rule, the exit level and the buffer sizing rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dos/console.h"
#include "dos/context.h"
#include "dos/dos_error.h"
#include "dos/exit_level.h"
#include "dos/files.h"
#include "dos/int21.h"
#include "dos/memory.h"
#include "platform/host/host.h"
#include "support/console_capture.h"
#include "support/test_support.h"

namespace {

TEST(FormatDecimal, WritesDigitsWithoutLeadingZeros) {
    struct Case {
        uint32_t value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"}, {7, "7"}, {10, "10"}, {65535, "65535"}, {1000000, "1000000"}, {4294967295u, "4294967295"},
    };
    for (const Case& c : cases) {
        char buffer[DECIMAL_BUFFER_SIZE + 4];
        std::memset(buffer, 'x', sizeof buffer);
        formatDecimal(c.value, buffer);
        EXPECT_STREQ(buffer, c.text) << c.value;
        // Ten digits and the NUL fill the 11-byte buffer and nothing beyond it.
        EXPECT_EQ(buffer[DECIMAL_BUFFER_SIZE], 'x');
    }
}

TEST(DosErrorTable, LowByteOfTheCodeChoosesTheText) {
    struct Case {
        uint16_t code;
        const char* text;
    };
    const Case cases[] = {
        {3, "Disk Error"},
        {15, "Invalid drive"},
        {100, "Disk read error"},
        {101, "Disk full or write error"},
        {0x010F, "Invalid drive"},  // only the low byte counts
        {0, "Disk Error"},
        {255, "Disk Error"},
    };
    for (const Case& c : cases) EXPECT_STREQ(dosErrorText(c.code), c.text) << c.code;
}

using sfxtest::ConsoleCapture;

TEST(ReportDosError, PrintsTheTextOnItsOwnLineAndSetsSeven) {
    const uint8_t levelsBefore[] = {0, 1, 2, 7};
    for (const uint8_t before : levelsBefore) {
        SCOPED_TRACE(int{before});
        ConsoleCapture console;
        context.exitLevel = before;
        reportDosError(101);
        EXPECT_EQ(console.text(), "Disk full or write error\r\n");
        EXPECT_EQ(context.exitLevel, EXIT_DOS_ERROR);
    }
}

TEST(ReportNoMemory, RaisesToTwoAndNeverLowers) {
    struct Case {
        uint8_t before;
        uint8_t after;
    };
    const Case cases[] = {{0, 2}, {1, 2}, {2, 2}, {7, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.before});
        ConsoleCapture console;
        context.exitLevel = c.before;
        reportNoMemory();
        EXPECT_EQ(console.text(), "Insufficient Memory\r\n");
        EXPECT_EQ(context.exitLevel, c.after);
    }
}

TEST(RaiseExitLevel, OnlyEverGrows) {
    struct Case {
        uint8_t before;
        uint8_t raisedTo;
        uint8_t after;
    };
    const Case cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 1, 2}, {7, 1, 7}, {1, 2, 2}, {7, 2, 7}};
    for (const Case& c : cases) {
        context.exitLevel = c.before;
        raiseExitLevel(c.raisedTo);
        EXPECT_EQ(context.exitLevel, c.after) << int{c.before} << " raised to " << int{c.raisedTo};
    }
}

// Codes 1 to 5 are "Could not open " and the name as passed, the level
// unchanged; every other code goes through the table and sets 7.
TEST(CheckOpenResult, CodesOneToFiveAreCouldNotOpen) {
    struct Case {
        uint16_t code;
        std::string console;
        uint8_t exitLevel;
    };
    const Case cases[] = {
        {1, "Could not open OUT\\A.TXT\r\n", 1}, {2, "Could not open OUT\\A.TXT\r\n", 1},
        {3, "Could not open OUT\\A.TXT\r\n", 1}, {4, "Could not open OUT\\A.TXT\r\n", 1},
        {5, "Could not open OUT\\A.TXT\r\n", 1}, {6, "Disk Error\r\n", 7},
        {15, "Invalid drive\r\n", 7},              {0x0105, "Disk Error\r\n", 7},  // the whole code decides here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ConsoleCapture console;
        context.exitLevel = 1;
        EXPECT_EQ(checkOpenResult(true, c.code, "OUT\\A.TXT"), NO_HANDLE);
        EXPECT_EQ(console.text(), c.console);
        EXPECT_EQ(context.exitLevel, c.exitLevel);
    }
}

TEST(CheckOpenResult, SuccessReturnsTheHandleAndPrintsNothing) {
    ConsoleCapture console;
    context.exitLevel = 0;
    EXPECT_EQ(checkOpenResult(false, 5, "A.TXT"), 5);
    EXPECT_EQ(checkOpenResult(false, 19, "A.TXT"), 19);
    EXPECT_EQ(console.text(), "");
    EXPECT_EQ(context.exitLevel, 0);
}

TEST(BufferParagraphs, FollowsTheSizingRule) {
    struct Case {
        uint16_t largestFree;
        uint16_t divisor;
        uint16_t paragraphs;
    };
    const Case cases[] = {
        {50000, 2, 4064},  // 24,625 rounds to 24,608, capped to 65,024 bytes
        {400, 1, 0},       // 25 rounds down to 0
        {374, 1, 0},       // below the reserve
        {439, 1, 64},      // exactly the smallest buffer
        {438, 1, 0},       // 63 rounds down to 32, too small
        {878, 2, 64},
        {877, 2, 0},
        {4439, 1, 4064},   // 4,064 exactly: no cap needed
        {4470, 1, 4064},   // 4,095 rounds to 4,064
        {4471, 1, 4064},   // 4,096 capped
        {65535, 1, 4064},
        {1000, 2, 96},     // 125 rounds down to 96
    };
    for (const Case& c : cases)
        EXPECT_EQ(bufferParagraphs(c.largestFree, c.divisor), c.paragraphs) << c.largestFree << "/" << c.divisor;
}

// The whole of allocateBuffer over the host's DOS memory: the refused request
// for 65,535 paragraphs tells the largest free block, the buffer is carved
// from it, and a failure is reported once.
TEST(AllocateBuffer, CarvesTheBufferFromTheLargestFreeBlock) {
    struct Case {
        uint16_t freeParagraphs;  // after the program's shrink to 1,024
        uint16_t divisor;
        uint16_t size;            // bytes; 0 when refused
    };
    const Case cases[] = {
        {50000, 2, 65024},  // 24,625 rounds to 24,608, capped
        {400, 1, 0},        // 25 rounds down to 0
        {878, 2, 1024},     // 439 - 375 = 64, the smallest buffer
        {877, 2, 0},
        {5000, 1, 65024},   // 4,625 rounds to 4,608, capped
        {2000, 1, 25600},   // 1,625 rounds to 1,600
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.freeParagraphs) + "/" + std::to_string(c.divisor));
        host::initialiseMemory(c.freeParagraphs);
        ASSERT_FALSE(dos::resizeMemory(dos::programSegmentPrefix(), 1024).carry);
        ConsoleCapture console;
        context.exitLevel = 1;
        const BufferBlock block = allocateBuffer(c.divisor);
        EXPECT_EQ(block.size, c.size);
        if (c.size == 0) {
            EXPECT_EQ(console.text(), "Insufficient Memory\r\n");
            EXPECT_EQ(context.exitLevel, EXIT_NO_MEMORY);
            continue;
        }
        EXPECT_EQ(console.text(), "");
        EXPECT_EQ(context.exitLevel, 1);
        // The free block begins one arena header behind the program's block.
        EXPECT_EQ(block.segment, dos::programSegmentPrefix() + 1024 + 1);
        const dos::MemoryResult probe = dos::allocateMemory(0xFFFF);
        EXPECT_TRUE(probe.carry);
        EXPECT_EQ(probe.largestFree, c.freeParagraphs - c.size / 16 - 1);
    }
}

// The stub's own file is the one the system says is running (here, this test
// program), not a file of its name in the current folder; when it cannot be
// opened, "Could not open " shows the name exactly as passed and the level
// is raised to 1. A DOS code outside 1 to 5 goes through the table.
TEST(OpenOwnFile, RunningFileIsOpenedForReadingAndFailuresShowTheName) {
    const sfxtest::fs::path previous = sfxtest::fs::current_path();
    sfxtest::fs::current_path(sfxtest::freshTempDir());
    host::resetHandles();
    sfxtest::writeText("Here.Exe", "a decoy of the same name");
    struct Case {
        const char* name;
        const char* fault;
        bool opens;
        std::string console;
        uint8_t exitLevel;
    };
    const Case cases[] = {
        {"Here.Exe", "", true, "", 0},
        {"Missing.Exe", "", true, "", 0},
        {"Missing.Exe", "open:1:2", false, "Could not open Missing.Exe\r\n", 1},
        {"SUB\\Here.Exe", "open:1:5", false, "Could not open SUB\\Here.Exe\r\n", 1},
        {"Here.Exe", "open:1:31", false, "Disk Error\r\n", 7},
    };
    const auto ownSize = sfxtest::fs::file_size("/proc/self/exe");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.fault);
        host::FaultSetting fault{host::FaultKind::NONE, 0, 0};
        if (c.fault[0] != '\0') {
            ASSERT_TRUE(host::parseFault(c.fault, fault));
        }
        host::armFault(fault);
        ConsoleCapture console;
        context.exitLevel = 0;
        const int32_t handle = openOwnFile(c.name);
        EXPECT_EQ(handle != NO_HANDLE, c.opens);
        if (c.opens) {
            EXPECT_GE(handle, 5);
            // The running program, not the decoy: its size, and no writes.
            EXPECT_EQ(dos::moveFilePointer(static_cast<uint16_t>(handle), dos::SEEK_FROM_END, 0).position, ownSize);
            uint8_t byte = 0;
            EXPECT_TRUE(dos::writeFile(static_cast<uint16_t>(handle), dos::FarPtr<const uint8_t>(&byte), 1).carry);
            dos::closeFile(static_cast<uint16_t>(handle));
        }
        EXPECT_EQ(console.text(), c.console);
        EXPECT_EQ(context.exitLevel, c.exitLevel);
    }
    host::armFault(host::FaultSetting{host::FaultKind::NONE, 0, 0});
    host::resetHandles();
    sfxtest::fs::current_path(previous);
}

}  // namespace
