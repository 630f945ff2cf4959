// The output side of the decode loop: when the OutputBuffer is written out
// before a step call, and how much space the call is offered. Runs against
// the host DOS layer with a real member file.
#include <gtest/gtest.h>

#include "dos/context.h"
#include "dos/int21.h"
#include "extract/decode_member.h"
#include "extract/decoder_step.h"
#include "platform/host/host.h"
#include "support/test_support.h"

namespace {

using namespace sfxtest;

TEST(MakeOutputSpace, FlushMarginAndStepLimit) {
    struct Case {
        const char* what;
        uint16_t bufferSize;
        uint16_t fill;
        uint16_t offered;
        uint16_t writtenBefore;  // bytes written to the member file before the call
    };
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
        EXPECT_EQ(pendingOutput.outputFill, c.writtenBefore == 0 ? c.fill : 0);
        dos::closeFile(context.outputHandle);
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
    EXPECT_EQ(pendingOutput.outputFill, 0);
}

}  // namespace
