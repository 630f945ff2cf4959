// DOS memory on the host: the arena chain, first fit, the largest-free
// answer of a refused request, resizing in place, and the free-memory setting.
#include <algorithm>
#include <cstdint>

#include <gtest/gtest.h>

#include "dos/int21.h"
#include "platform/platform_fixture.h"
#include "platform/host/host.h"

namespace {

using sfxtest::HostLayerTest;

constexpr uint16_t PSP = host::PROGRAM_SEGMENT;
constexpr uint16_t RESIDENT = 1024;

class MemoryTest : public HostLayerTest {
protected:
    // The stub's first step: its own block down to 1,024 paragraphs.
    static void shrinkProgram() {
        const dos::MemoryResult shrunk = dos::resizeMemory(dos::programSegmentPrefix(), RESIDENT);
        ASSERT_FALSE(shrunk.carry);
    }

    static uint16_t largestFree() {
        const dos::MemoryResult probe = dos::allocateMemory(0xFFFF);
        EXPECT_TRUE(probe.carry);
        EXPECT_EQ(probe.value, dos::DOS_ERROR_INSUFFICIENT_MEMORY);
        return probe.largestFree;
    }

    static uint16_t allocate(uint16_t paragraphs) {
        const dos::MemoryResult block = dos::allocateMemory(paragraphs);
        EXPECT_FALSE(block.carry) << "allocating " << paragraphs << " paragraphs";
        return block.value;
    }
};

TEST_F(MemoryTest, DefaultIsA640KMachineWith37375ParagraphsFreeAfterTheShrink) {
    EXPECT_EQ(dos::programSegmentPrefix(), 0x0A00);
    // Before the shrink the program owns everything up to A000h.
    EXPECT_EQ(largestFree(), 0);
    shrinkProgram();
    EXPECT_EQ(largestFree(), 37375);
    // The free block starts one arena header behind the program's 1,024 paragraphs.
    EXPECT_EQ(allocate(100), PSP + RESIDENT + 1);
}

TEST_F(MemoryTest, FreeParagraphsSettingGivesExactlyThatMuchAfterTheShrink) {
    struct Case {
        const char* setting;
        uint16_t expected;
    };
    const Case cases[] = {
        {"0", 0},          {"1", 1},          {"2513", 2513},       {"2514", 2514},
        {"00100", 100},    {"37375", 37375},  {nullptr, 37375},     {"", 37375},
        {"abc", 37375},    {"-5", 37375},     {"+5", 37375},        {"12x", 37375},
        {" 100", 37375},   {"100 ", 37375},   {"37376", 37375},     {"99999999999999999999", 37375},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting == nullptr ? "(not set)" : c.setting);
        initialiseWith(c.setting);
        shrinkProgram();
        EXPECT_EQ(largestFree(), c.expected);
    }
}

TEST_F(MemoryTest, DecoderStateAreaFitsOnlyWhen2514ParagraphsAreFree) {
    struct Case {
        const char* setting;
        bool fits;
    };
    for (const Case c : {Case{"2513", false}, Case{"2514", true}, Case{"2515", true}}) {
        SCOPED_TRACE(c.setting);
        initialiseWith(c.setting);
        shrinkProgram();
        const dos::MemoryResult state = dos::allocateMemory(2514);
        EXPECT_EQ(state.carry, !c.fits);
        if (!c.fits) {
            EXPECT_EQ(state.value, dos::DOS_ERROR_INSUFFICIENT_MEMORY);
            EXPECT_EQ(state.largestFree, 2513);
        }
    }
}

TEST_F(MemoryTest, EveryBlockCostsOneParagraphOfArenaHeader) {
    initialiseWith("1000");
    shrinkProgram();
    const uint16_t first = allocate(100);
    const uint16_t second = allocate(200);
    EXPECT_EQ(first, PSP + RESIDENT + 1);
    EXPECT_EQ(second, first + 100 + 1);
    EXPECT_EQ(largestFree(), 1000 - 100 - 1 - 200 - 1);
    // The last paragraph goes with the last header: taking all that is left
    // leaves nothing, not even a header's worth.
    allocate(698);
    EXPECT_EQ(largestFree(), 0);
    EXPECT_TRUE(dos::allocateMemory(1).carry);
    // Not even an empty block: no free arena is left.
    EXPECT_TRUE(dos::allocateMemory(0).carry);
}

TEST_F(MemoryTest, RefusedRequestChangesNothing) {
    initialiseWith("3000");
    shrinkProgram();
    const dos::MemoryResult refused = dos::allocateMemory(3001);
    ASSERT_TRUE(refused.carry);
    EXPECT_EQ(refused.value, dos::DOS_ERROR_INSUFFICIENT_MEMORY);
    EXPECT_EQ(refused.largestFree, 3000);
    // The answer is usable as it stands.
    EXPECT_EQ(allocate(refused.largestFree), PSP + RESIDENT + 1);
    EXPECT_EQ(largestFree(), 0);
}

TEST_F(MemoryTest, FirstFitTakesTheFirstHoleThatIsLargeEnough) {
    initialiseWith("5000");
    shrinkProgram();
    // A hole of 249 paragraphs behind a block shrunk from 300 to 50, then the
    // rest of memory behind a second block.
    const uint16_t shrunk = allocate(300);
    const uint16_t behind = allocate(100);
    ASSERT_FALSE(dos::resizeMemory(shrunk, 50).carry);
    const uint16_t hole = shrunk + 50 + 1;
    const uint16_t rest = behind + 100 + 1;
    EXPECT_EQ(largestFree(), 5000 - 300 - 1 - 100 - 1);

    struct Case {
        uint16_t paragraphs;
        uint16_t expected;
    };
    const Case cases[] = {
        {249, hole},        // exact fit in the hole
        {250, rest},        // one more than the hole holds
        {10, hole},         // small: the hole comes first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paragraphs);
        initialiseWith("5000");
        shrinkProgram();
        ASSERT_EQ(allocate(300), shrunk);
        ASSERT_EQ(allocate(100), behind);
        ASSERT_FALSE(dos::resizeMemory(shrunk, 50).carry);
        EXPECT_EQ(allocate(c.paragraphs), c.expected);
    }
}

TEST_F(MemoryTest, ProgramBlockGrowsAndShrinksInPlace) {
    initialiseWith("2000");
    shrinkProgram();
    // Back to everything: 1,024 + the header + 2,000.
    const dos::MemoryResult tooMuch = dos::resizeMemory(PSP, 3026);
    ASSERT_TRUE(tooMuch.carry);
    EXPECT_EQ(tooMuch.value, dos::DOS_ERROR_INSUFFICIENT_MEMORY);
    EXPECT_EQ(tooMuch.largestFree, 3025);
    EXPECT_EQ(largestFree(), 2000) << "a refused grow leaves the free block as it was";

    const dos::MemoryResult all = dos::resizeMemory(PSP, 3025);
    ASSERT_FALSE(all.carry);
    EXPECT_EQ(all.value, PSP);
    EXPECT_EQ(largestFree(), 0);

    shrinkProgram();
    const uint16_t block = allocate(500);
    // Now the block behind the program is in use: it can no longer grow.
    const dos::MemoryResult blocked = dos::resizeMemory(PSP, RESIDENT + 1);
    ASSERT_TRUE(blocked.carry);
    EXPECT_EQ(blocked.value, dos::DOS_ERROR_INSUFFICIENT_MEMORY);
    EXPECT_EQ(blocked.largestFree, RESIDENT);
    // A shrink frees the tail, which joins the free space behind it.
    ASSERT_FALSE(dos::resizeMemory(block, 100).carry);
    EXPECT_EQ(largestFree(), 2000 - 100 - 1);
    // ... and the block can grow into it again.
    ASSERT_FALSE(dos::resizeMemory(block, 2000).carry);
    EXPECT_EQ(largestFree(), 0);
}

TEST_F(MemoryTest, ResizeOfSomethingThatIsNoBlockIsInvalidBlock) {
    shrinkProgram();
    const uint16_t block = allocate(10);
    for (const uint16_t segment : {uint16_t(block + 1), uint16_t(PSP - 1), uint16_t(0x0100), uint16_t(0xB800)}) {
        SCOPED_TRACE(segment);
        const dos::MemoryResult result = dos::resizeMemory(segment, 5);
        EXPECT_TRUE(result.carry);
        EXPECT_EQ(result.value, dos::DOS_ERROR_INVALID_BLOCK);
    }
}

TEST_F(MemoryTest, FilledBlocksLeaveTheChainIntact) {
    initialiseWith("4000");
    shrinkProgram();
    const uint16_t first = allocate(1000);
    uint8_t* bytes = dos::hostPointer(dos::farPointer(first, 0));
    std::fill(bytes, bytes + 1000 * 16, uint8_t{0xFF});
    const uint16_t second = allocate(1000);
    EXPECT_EQ(second, first + 1001);
    std::fill(dos::hostPointer(dos::farPointer(second, 0)), dos::hostPointer(dos::farPointer(second, 0)) + 16000,
              uint8_t{0xEE});
    EXPECT_EQ(largestFree(), 4000 - 2002);
    EXPECT_EQ(bytes[1000 * 16 - 1], 0xFF);
}

TEST_F(MemoryTest, FarPointersAddressSegmentTimesSixteenPlusOffset) {
    struct Case {
        uint16_t segment, offset;
        uint16_t sameSegment, sameOffset;
    };
    const Case cases[] = {
        {0x1234, 0x0010, 0x1235, 0x0000},
        {0x0000, 0xFFFF, 0x0FFF, 0x000F},
        {0xFFFF, 0x0010, 0x0000, 0x0000},  // no wrap at 1 MiB: the slack above it
    };
    for (const Case& c : cases) {
        const auto a = dos::farPointer(c.segment, c.offset);
        const auto b = dos::farPointer(c.sameSegment, c.sameOffset);
        const ptrdiff_t expected = (static_cast<ptrdiff_t>(c.segment) * 16 + c.offset) -
                                   (static_cast<ptrdiff_t>(c.sameSegment) * 16 + c.sameOffset);
        EXPECT_EQ(a - b, expected);
    }
    EXPECT_EQ(dos::farPointer(0x1234, 0x0010), dos::farPointer(0x1235, 0));
    // The highest address there is can be written.
    dos::farPointer(0xFFFF, 0xFFFF)[0] = 0x5A;
    EXPECT_EQ(dos::hostPointer(dos::farPointer(0xFFFF, 0xFFFF))[0], 0x5A);
}

}  // namespace
