// The decode loop: when the OutputBuffer is written out before a step call,
// how much space the call is offered, and how much packed input the chunk
// reads take. Runs against the host DOS layer with real files.
#include <gtest/gtest.h>

#include <algorithm>

#include "dos/context.h"
#include "dos/files.h"
#include "dos/int21.h"
#include "extract/decode_member.h"
#include "extract/decoder_step.h"
#include "pack/adaptive_encoder.h"
#include "pack/lzw_encoder.h"
#include "pack/run_length_encoder.h"
#include "platform/host/host.h"
#include "support/console_capture.h"
#include "support/test_support.h"

namespace {

using namespace sfxtest;

// Drives the output side of extraction through the globals context and pendingOutput, against the
// host DOS layer. Each test starts that layer, then sets the handles, sizes and pending block
// which the called function takes from those globals. The first three pin when pending bytes are
// flushed and what a failed write leaves behind; the last runs whole members through decodeMember
// and checks archive pointer, console and file. A member file is read back only after its handle
// is closed.
TEST(MakeOutputSpace, FlushMarginAndStepLimit) {
    struct Case {
        const char* what;
        uint16_t bufferSize;
        uint16_t fill;
        uint16_t offered;
        uint16_t writtenBefore;  // bytes written to the member file before the call
    };
    // The flush margin is 20 bytes: fill 1,004 of 1,024 leaves 20 free and is written out, fill
    // 1,003 leaves 21 and is kept. After a flush the whole buffer is free again, and the offer is
    // then capped at STEP_OUTPUT_LIMIT.
    const Case cases[] = {
        {"20 free: written out first, whole buffer offered", 1024, 1004, 1024, 1004},
        {"21 free: nothing written, 21 offered", 1024, 1003, 21, 0},
        {"full: written out", 1024, 1024, 1024, 1024},
        {"empty small buffer", 1024, 0, 1024, 0},
        {"empty large buffer: at most the step limit", 65024, 0, STEP_OUTPUT_LIMIT, 0},
        {"large buffer, 1,024 free", 65024, 64000, 1024, 0},
        {"large buffer, 20 free: written, then the step limit", 65024, 65004, STEP_OUTPUT_LIMIT, 65004},
    };
    const char* argv[] = {"decode_loop_test", nullptr};
    host::initialise(1, argv, nullptr);
    const fs::path dir = freshTempDir();
    Bytes buffer(65024);
    // i * 7 alone repeats every 256 bytes. The i / 251 term breaks that: byte 0 is 0 but byte 256
    // is 1, so data taken from the wrong offset shows up in the comparison.
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 7 + i / 251);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "MEMBER.OUT";
        const dos::DosResult created = dos::createFile(file.c_str(), dos::ATTRIBUTE_NORMAL);
        ASSERT_FALSE(created.carry);
        context.outputHandle = created.value;
        context.outputSize = c.bufferSize;
        pendingOutput.block = dos::FarPtr<const uint8_t>(buffer.data());
        pendingOutput.outputFill = c.fill;

        uint16_t offered = 0;
        EXPECT_EQ(makeOutputSpace(offered), FLUSH_OK);
        EXPECT_EQ(offered, c.offered);
        // writtenBefore also tells whether a flush took place: 0 means none, so the fill must be
        // untouched; otherwise it must be back at 0.
        EXPECT_EQ(pendingOutput.outputFill, c.writtenBefore == 0 ? c.fill : 0);
        dos::closeFile(context.outputHandle);
        host::settleReplacement();  // the member file of the last case is replaced
        EXPECT_EQ(readBytes(file), Bytes(buffer.begin(), buffer.begin() + c.writtenBefore));
    }
}

TEST(FlushOutput, NothingPendingWritesNothing) {
    const char* argv[] = {"decode_loop_test", nullptr};
    host::initialise(1, argv, nullptr);
    const fs::path file = freshTempDir() / "EMPTY.OUT";
    const dos::DosResult created = dos::createFile(file.c_str(), dos::ATTRIBUTE_NORMAL);
    ASSERT_FALSE(created.carry);
    context.outputHandle = created.value;
    const Bytes buffer = bytesOf("never written");
    pendingOutput.block = dos::FarPtr<const uint8_t>(buffer.data());
    pendingOutput.outputFill = 0;
    EXPECT_EQ(flushOutput(), FLUSH_OK);
    // The same block now has 5 bytes pending, so only "never" may reach the file. Because the file
    // is read after both calls, a stray byte from the first one would show too.
    pendingOutput.outputFill = 5;
    EXPECT_EQ(flushOutput(), FLUSH_OK);
    EXPECT_EQ(pendingOutput.outputFill, 0);
    dos::closeFile(context.outputHandle);
    EXPECT_EQ(readText(file), "never");
}

TEST(FlushOutput, DosErrorIsReturnedAndDropsThePendingBytes) {
    const char* argv[] = {"decode_loop_test", nullptr};
    host::initialise(1, argv, nullptr);
    const Bytes buffer = bytesOf("bytes");
    context.outputHandle = 19;  // never opened: invalid handle
    pendingOutput.block = dos::FarPtr<const uint8_t>(buffer.data());
    pendingOutput.outputFill = 5;
    EXPECT_EQ(flushOutput(), dos::DOS_ERROR_INVALID_HANDLE);
    // The fill is cleared even though nothing was written, so a later flush does not try these
    // bytes again.
    EXPECT_EQ(pendingOutput.outputFill, 0);
}

// decodeMember over a real archive file with 1,024-byte buffers: the chunk
// reads ask for packedSize bytes in all and never more, so the archive's
// pointer ends exactly behind the member's data, whatever follows it; data
// that ends early leaves the chunks after its end unread; method 8 leaves its
// packedSize one lower, counting the code stream alone.
TEST(DecodeMember, ReadsThePackedBytesAndNoMore) {
    // 40 runs of 300 make 12,000 bytes, far more than the 1,024-byte OutputBuffer, so decoding has
    // to flush repeatedly within the member.
    Bytes runs;
    for (int i = 0; i < 40; ++i) runs.insert(runs.end(), 300, static_cast<uint8_t>('a' + i % 26));
    Bytes text;
    for (int i = 0; text.size() < 5000; ++i) text.push_back(static_cast<uint8_t>("early end, "[i % 11]));
    const Bytes shortText = bytesOf("early end, early end, early end");
    Bytes pastTheEnd = pack::adaptivePackMethod10(shortText);
    pastTheEnd.resize(pastTheEnd.size() + 3000, 0x5A);  // bytes behind the end code
    constexpr uint32_t ALL = 0xFFFFFFFF;
    struct Case {
        const char* what;
        uint8_t method;
        Bytes packed;
        Bytes expanded;
        uint32_t readLimit;  // the member ends within this many packed bytes
    };
    const Case cases[] = {
        {"stored, three chunks, the last shorter", 2, text, text, ALL},
        {"stored, empty", 2, {}, {}, ALL},
        {"run-length, chunks consumed in pieces", 3, pack::runLengthEncode(runs), runs, ALL},
        {"method 8", 8, pack::lzwPackMethod8(text), text, ALL},
        {"method 8, the ceiling byte alone", 8, hex("0D"), {}, ALL},
        {"method 9", 9, pack::lzwPackMethod9(text), text, ALL},
        {"method 10 with bytes past its end code: one chunk read", 10, pastTheEnd, shortText, 1024},
    };
    const char* argv[] = {"decode_loop_test", nullptr};
    const Bytes next = bytesOf("next record");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::initialise(1, argv, "4000");
        // Shrinks the program's own block to free memory for the three allocations below. Sizes
        // are in paragraphs of 16 bytes, so the 64 asked for each buffer are exactly the 1,024
        // bytes set as inputSize and outputSize.
        ASSERT_FALSE(dos::resizeMemory(dos::programSegmentPrefix(), 1024).carry);
        const dos::MemoryResult state = dos::allocateMemory(2514);
        const dos::MemoryResult input = dos::allocateMemory(64);
        const dos::MemoryResult output = dos::allocateMemory(64);
        ASSERT_FALSE(state.carry || input.carry || output.carry);
        // Clears what the previous case left, such as its header and exit level, before the new
        // segments are filled in.
        context = ExtractionContext{};
        context.stateSegment = state.value;
        context.inputSegment = input.value;
        context.inputSize = 1024;
        context.outputSegment = output.value;
        context.outputSize = 1024;

        const uint32_t packedSize = static_cast<uint32_t>(c.packed.size());
        Bytes archive;
        context.header = pack::makeHeader(c.method, "M.BIN", packedSize, 0x52CF, 0x6DAF, pack::crc16Of(c.expanded),
                                          static_cast<uint32_t>(c.expanded.size()));
        pack::appendMember(archive, context.header, c.packed);
        // With bytes behind the member, a read that asks for too much succeeds and moves the
        // pointer too far, which the position check below catches.
        archive.insert(archive.end(), next.begin(), next.end());
        const fs::path dir = freshTempDir();
        writeBytes(dir / "ARCHIVE", archive);
        const dos::DosResult opened = dos::openFile((dir / "ARCHIVE").c_str(), dos::ACCESS_READ);
        const dos::DosResult created = dos::createFile((dir / "M.BIN").c_str(), dos::ATTRIBUTE_NORMAL);
        ASSERT_FALSE(opened.carry || created.carry);
        context.archiveHandle = opened.value;
        context.outputHandle = created.value;
        // decodeMember takes the header from context and reads from the current position, so the
        // pointer must already stand on the first packed byte.
        ASSERT_FALSE(dos::moveFilePointer(context.archiveHandle, dos::SEEK_FROM_START, MEMBER_HEADER_SIZE).carry);

        ConsoleCapture console;
        EXPECT_EQ(decodeMember(), 1);
        EXPECT_EQ(console.text(), finishedLine("M.BIN"));
        EXPECT_EQ(context.exitLevel, 0);
        // For the method 10 case packedSize exceeds 3,000, so the limit applies and the pointer
        // stops 1,024 bytes after the header. With ALL the minimum is packedSize itself.
        EXPECT_EQ(tellPosition(context.archiveHandle), MEMBER_HEADER_SIZE + std::min(packedSize, c.readLimit));
        // For the lone ceiling byte, packedSize goes from 1 to 0.
        EXPECT_EQ(uint32_t{context.header.packedSize}, c.method == 8 ? packedSize - 1 : packedSize);  // a copy of the packed field
        dos::closeFile(context.outputHandle);
        dos::closeFile(context.archiveHandle);
        // Compared inside EXPECT_TRUE, so a mismatch does not print thousands of bytes.
        EXPECT_TRUE(readBytes(dir / "M.BIN") == c.expanded);
    }
}

}  // namespace
