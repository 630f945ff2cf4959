// SFXSTUB.EXE as a file, and the processor check of its start-up code. DOSBox
// emulates nothing older than a 386, so the check's decision is tested here
// on the FLAGS values each processor gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/records.h"
#include "dos16/archive_building.h"
#include "dos16/dosbox_session.h"
#include "platform/dos16/cpu_check.h"
#include "support/test_support.h"

namespace {

using namespace sfxtest;
using dos16::ProcessorClass;

// The stub keeps 1,024 paragraphs; the program segment prefix takes 256 bytes.
constexpr uint32_t RESIDENT_BYTES = 16128;
constexpr uint32_t MZ_HEADER_BYTES = 32;

uint16_t word(const Bytes& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

size_t occurrences(const Bytes& bytes, const Bytes& pattern) {
    size_t count = 0;
    for (auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end()); at != bytes.end();
         at = std::search(at + 1, bytes.end(), pattern.begin(), pattern.end()))
        ++count;
    return count;
}

bool loadImage(Bytes& image) {
    if (dosStubPath().empty()) {
        requireUnderCi(false, "SFXSTUB.EXE (SFX_DOS_STUB)");
        return false;
    }
    image = readBytes(dosStubPath());
    return true;
}

struct FlagsCase {
    const char* processor;
    uint16_t afterClearing;  // FLAGS read back after POPF with bits 12 to 15 clear
    uint16_t afterSetting;   // FLAGS read back after POPF with bits 12 to 14 set
    ProcessorClass expected;
};

TEST(ProcessorCheck, FlagsBitsTellTheProcessorsApart) {
    const FlagsCase cases[] = {
        // 8086, 8088, 80186: bits 12 to 15 cannot be cleared.
        {"8086", 0xF002, 0xF002, ProcessorClass::I8086},
        {"8086 with IF and ZF set", 0xF246, 0xF246, ProcessorClass::I8086},
        // 80286 in real mode: bits 12 to 15 cannot be set.
        {"80286", 0x0002, 0x0002, ProcessorClass::I286},
        {"80286 with IF set", 0x0202, 0x0202, ProcessorClass::I286},
        // 80386 and later: IOPL and NT follow what was loaded.
        {"80386", 0x0002, 0x7002, ProcessorClass::I386_OR_LATER},
        {"80386, only NT kept", 0x0202, 0x4202, ProcessorClass::I386_OR_LATER},
        {"80386, only IOPL kept", 0x0046, 0x3046, ProcessorClass::I386_OR_LATER},
        // Bit 15 alone does not make an 8086: all four bits must stay set.
        {"bit 15 only", 0x8002, 0x7002, ProcessorClass::I386_OR_LATER},
    };
    for (const FlagsCase& c : cases) {
        SCOPED_TRACE(c.processor);
        EXPECT_EQ(dos16::classifyProcessor(c.afterClearing, c.afterSetting), c.expected);
    }
}

TEST(ProcessorCheck, OnlyA386OrLaterIsEnough) {
    EXPECT_FALSE(dos16::processorIsEnough(ProcessorClass::I8086));
    EXPECT_FALSE(dos16::processorIsEnough(ProcessorClass::I286));
    EXPECT_TRUE(dos16::processorIsEnough(ProcessorClass::I386_OR_LATER));
}

// The level is not one the stub gives otherwise (0, 1, 2, 3, 7).
TEST(ProcessorCheck, ExitLevelAndMessage) {
    EXPECT_EQ(dos16::EXIT_NEEDS_386, 4);
    EXPECT_STREQ(CPU_CHECK_MESSAGE, "This program needs an 80386 or later processor.");
}

// The start-up code shows the message with its line end and ends with 4Ch
// and the level (mov ax, 4C04h: B8 04 4C).
TEST(DosImage, HoldsTheProcessorMessageAndItsExit) {
    Bytes image;
    if (!loadImage(image)) GTEST_SKIP() << "SFXSTUB.EXE is not built";
    EXPECT_EQ(occurrences(image, concat({bytesOf(CPU_CHECK_MESSAGE), hex("0D 0A 00")})), 1u);
    EXPECT_EQ(occurrences(image, hex("B8 04 4C")), 1u);
}

TEST(DosImage, HeaderDescribesTheStubAloneAndItFitsItsBlock) {
    Bytes image;
    if (!loadImage(image)) GTEST_SKIP() << "SFXSTUB.EXE is not built";
    ASSERT_GT(image.size(), MZ_HEADER_BYTES);
    EXPECT_EQ(word(image, 0), 0x5A4D);  // "MZ"
    const uint32_t lastPage = word(image, 2);
    const uint32_t pages = word(image, 4);
    EXPECT_EQ((pages - 1) * 512 + (lastPage == 0 ? 512 : lastPage), image.size());
    EXPECT_EQ(word(image, 6), 0);                       // no relocations: a tiny-model image
    EXPECT_EQ(word(image, 8) * 16u, MZ_HEADER_BYTES);   // header paragraphs
    EXPECT_EQ(word(image, 14), 0);                      // SS: the load segment
    EXPECT_EQ(word(image, 16), RESIDENT_BYTES);         // SP: the top of the block it keeps
    EXPECT_EQ(word(image, 22), 0);                      // CS: the load segment
    const uint32_t loaded = static_cast<uint32_t>(image.size()) - MZ_HEADER_BYTES;
    // DOS must give at least what BSS and stack need beyond the image.
    EXPECT_GE(loaded + word(image, 10) * 16u, RESIDENT_BYTES);
    EXPECT_LE(loaded, RESIDENT_BYTES);
}

// The stub's own objects linked again by the project's linker script, once as
// they are and once with 2,000 bytes of initialised data more than the
// 16,128 bytes leave room for: the second link must fail, and say why.
TEST(DosImage, LinkFailsWhenTheImageOutgrowsItsBlock) {
    Bytes image;
    if (!loadImage(image)) GTEST_SKIP() << "SFXSTUB.EXE is not built";
    const fs::path dir = freshTempDir();
    std::vector<std::string> objects;
    for (const auto& entry : fs::directory_iterator(SFX_DOS_OBJECT_DIR))
        if (entry.path().extension() == ".o") objects.push_back(entry.path().string());
    ASSERT_FALSE(objects.empty());
    writeBytes(dir / "padding.bin", Bytes(2000, 0x55));
    RunOptions inDir;
    inDir.workingDirectory = dir;
    ASSERT_EQ(runProgram({SFX_DOS_OBJCOPY, "-I", "binary", "-O", "elf32-i386", "-B", "i386", "padding.bin",
                          "padding.o"},
                         inDir)
                  .exitCode,
              0);
    const auto link = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> argv{SFX_DOS_LD, "-m", "elf_i386", "--gc-sections", "--no-warn-rwx-segments",
                                      "-T", SFX_DOS_LINKER_SCRIPT, "-o", "linked.elf"};
        argv.insert(argv.end(), objects.begin(), objects.end());
        argv.insert(argv.end(), extra.begin(), extra.end());
        return runProgram(argv, inDir);
    };
    const RunResult fits = link({});
    EXPECT_EQ(fits.exitCode, 0) << fits.err;
    // -u keeps the padding, which nothing refers to, from being collected.
    const RunResult outgrown = link({"padding.o", "-u", "_binary_padding_bin_start"});
    EXPECT_NE(outgrown.exitCode, 0);
    EXPECT_NE(outgrown.err.find("image, BSS and stack do not fit in the 16,128 bytes the program keeps"),
              std::string::npos)
        << outgrown.err;
}

TEST(DosImage, LocatorTagOccursOnce) {
    Bytes image;
    if (!loadImage(image)) GTEST_SKIP() << "SFXSTUB.EXE is not built";
    EXPECT_EQ(occurrences(image, bytesOf(std::string_view(LOCATOR_TAG, LOCATOR_TAG_SIZE))), 1u);
}

}  // namespace
