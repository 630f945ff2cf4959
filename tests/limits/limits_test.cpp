// The stub at the format's limits: a member of 30,081,023 expanded bytes, the
// largest a header allows; 10,000 members in one archive; and 256 MiB of
// damaged bytes that the forward scan reads one byte per request. Each run
// must give the right files and console bytes with bounded memory: the
// stub's peak resident size stays under 2 MiB, however large the archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "faults/stub_runs.h"
#include "limits/measured_run.h"
#include "pack/adaptive_encoder.h"
#include "pack/lzw_encoder.h"

namespace {

using namespace sfxtest;

constexpr char SFX_NAME[] = "SELF.EXE";
constexpr uint32_t LARGEST_EXPANDED_SIZE = 30081023;  // 1CAFFFFh

// Runs dir/SELF.EXE in dir, measured.
LimitRun runStubMeasured(const fs::path& dir) { return runMeasured({(dir / SFX_NAME).string()}, dir); }

void expectBoundedMemory(const LimitRun& limitRun) {
    constexpr long PEAK_LIMIT_KIB = 2048;
    expectPeakBelow(limitRun, PEAK_LIMIT_KIB);
}

// Text lines, so that the packers have something to find.
Bytes lines(size_t size) {
    Bytes bytes;
    bytes.reserve(size + 32);
    for (size_t line = 0; bytes.size() < size; ++line) {
        const std::string piece = "line " + std::to_string(line) + " of the largest member\r\n";
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    bytes.resize(size);
    return bytes;
}

TEST(Limits, MemberAtTheLargestExpandedSize) {
    const Bytes content = lines(LARGEST_EXPANDED_SIZE);
    struct Case {
        const char* what;
        Bytes record;
    };
    // The LZW methods come nearest the bound: their fast path's history and
    // tables stay resident beside the gathered writes' buffer.
    const Case cases[] = {
        {"stored", storedMember("LARGEST.DAT", content)},
        {"method 8", memberRecord(8, "LARGEST.DAT", pack::lzwPackMethod8(content), content)},
        {"method 9", memberRecord(9, "LARGEST.DAT", pack::lzwPackMethod9(content), content)},
        {"method 10", memberRecord(10, "LARGEST.DAT", pack::adaptivePackMethod10(content), content)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = freshTempDir();
        makeSelfExtracting(dir, SFX_NAME, concat({c.record, END_RECORD}));
        const LimitRun limitRun = runStubMeasured(dir);
        // 30,081,023 is shifted down to 16 bits with the bytes produced: the
        // bar fills in full and no more.
        EXPECT_EQ(limitRun.run.out, finishedLine("LARGEST.DAT"));
        EXPECT_EQ(limitRun.run.err, "");
        EXPECT_EQ(limitRun.run.exitCode, 0);
        ASSERT_EQ(fs::file_size(dir / "LARGEST.DAT"), LARGEST_EXPANDED_SIZE);
        EXPECT_TRUE(readBytes(dir / "LARGEST.DAT") == content);
        expectBoundedMemory(limitRun);
    }
}

TEST(Limits, TenThousandMembersInOneArchive) {
    constexpr int MEMBERS = 10000;
    Bytes archive;
    std::string console;
    std::vector<std::string> expectedFiles{SFX_NAME};
    for (int index = 0; index < MEMBERS; ++index) {
        char name[16];
        std::snprintf(name, sizeof name, "M%04d.%s", index, index % 2 == 0 ? "STO" : "RLE");
        const Bytes content = bytesOf("member " + std::to_string(index) + "\r\n" + std::string(index % 50, 'z'));
        const Bytes record = index % 2 == 0 ? storedMember(name, content) : runLengthMember(name, content);
        archive.insert(archive.end(), record.begin(), record.end());
        console += finishedLine(name);
        expectedFiles.push_back(name);
    }
    archive.insert(archive.end(), END_RECORD.begin(), END_RECORD.end());
    std::sort(expectedFiles.begin(), expectedFiles.end());

    const fs::path dir = freshTempDir();
    makeSelfExtracting(dir, SFX_NAME, archive);
    const LimitRun limitRun = runStubMeasured(dir);
    EXPECT_TRUE(limitRun.run.out == console) << "the console differs (" << limitRun.run.out.size() << " bytes of "
                                             << console.size() << ")";
    EXPECT_EQ(limitRun.run.err, "");
    EXPECT_EQ(limitRun.run.exitCode, 0);
    EXPECT_EQ(filesIn(dir), expectedFiles);
    for (const int index : {0, 1, 4999, 9998, 9999}) {
        char name[16];
        std::snprintf(name, sizeof name, "M%04d.%s", index, index % 2 == 0 ? "STO" : "RLE");
        EXPECT_EQ(readText(dir / name), "member " + std::to_string(index) + "\r\n" + std::string(index % 50, 'z'));
    }
    expectBoundedMemory(limitRun);
}

TEST(Limits, ForwardScanOverTwoHundredFiftySixMebibytesOfDamage) {
    constexpr uint64_t DAMAGE = 256ull << 20;
    const fs::path dir = freshTempDir();
    // A bad record byte, then the damage as a hole of zero bytes (no 1Ah
    // among them), then a member and the end record.
    const fs::path sfx = makeSelfExtracting(dir, SFX_NAME, bytesOf("X"));
    fs::resize_file(sfx, fs::file_size(sfx) + DAMAGE);
    const Bytes tail = concat({storedMember("FOUND.TXT", bytesOf("found\r\n")), END_RECORD});
    {
        std::ofstream out(sfx, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
        ASSERT_TRUE(out.good());
    }
    const LimitRun limitRun = runStubMeasured(dir);
    // From the bad byte up to and including the 1Ah of the header found.
    const std::string skipped = std::to_string(1 + DAMAGE + 1);
    EXPECT_EQ(limitRun.run.out, "Warning!  Encountered bad archive header!\r\nSkipped " + skipped + " bytes.\r\n" +
                                    finishedLine("FOUND.TXT"));
    EXPECT_EQ(limitRun.run.err, "");
    EXPECT_EQ(limitRun.run.exitCode, 1);  // the bad header
    EXPECT_EQ(readText(dir / "FOUND.TXT"), "found\r\n");
    expectBoundedMemory(limitRun);
}

}  // namespace
