// readWholeFile reads into a result sized by the file: every size around its
// first guess and its growth steps gives the file's bytes, and so does a
// pipe, whose size is not known beforehand.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "pack/sfx_builder.h"
#include "support/test_support.h"

namespace {

using namespace sfxtest;

Bytes randomBytes(size_t size) {
    std::mt19937 generator(static_cast<uint32_t>(size));
    Bytes bytes(size);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
    return bytes;
}

TEST(ReadWholeFile, GivesTheFileBytesAtEverySize) {
    const fs::path dir = freshTempDir();
    for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{300001}}) {
        const Bytes content = randomBytes(size);
        writeBytes(dir / "file", content);
        std::string error;
        const auto read = pack::readWholeFile((dir / "file").string(), error);
        ASSERT_TRUE(read.has_value()) << error;
        EXPECT_TRUE(*read == content) << size;
        EXPECT_TRUE(error.empty());
    }
}

TEST(ReadWholeFile, ReadsAPipeOfUnknownSize) {
    const fs::path dir = freshTempDir();
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Bytes content = randomBytes(200000);
    std::thread writer([&] { writeBytes(fifo, content); });
    std::string error;
    const auto read = pack::readWholeFile(fifo.string(), error);
    writer.join();
    ASSERT_TRUE(read.has_value()) << error;
    EXPECT_TRUE(*read == content);
}

TEST(ReadWholeFile, AMissingFileGivesItsReason) {
    std::string error;
    EXPECT_FALSE(pack::readWholeFile((freshTempDir() / "none").string(), error).has_value());
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

}  // namespace
