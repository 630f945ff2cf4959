// Members of every method expanded by SFXSTUB.EXE in DOSBox, compared with
// what the host stub makes of the same self-extracting file.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "archive/records.h"
#include "dos16/archive_building.h"
#include "dos16/host_comparison.h"
#include "pack/lzw_encoder.h"

namespace {

using namespace sfxtest;

constexpr uint8_t METHODS[] = {METHOD_STORED, METHOD_RUNLENGTH, METHOD_LZW_RUNLENGTH, METHOD_LZW13, METHOD_ADAPTIVE};

struct Content {
    const char* base;
    Bytes bytes;
};

std::vector<Content> contents() {
    Bytes escapes;
    for (int i = 0; i < 3000; ++i) escapes.insert(escapes.end(), {0x90, 0x90, 0x41, 0x90, 0x00});
    return {
        {"TEXT", textBytes(20000)},
        {"BINARY", randomBytes(3000, 7)},
        {"EMPTY", {}},
        {"ONE", {0x5A}},
        {"ESCAPES", escapes},
        {"RUNS", concat({Bytes(30000, 'A'), Bytes(300, 0x90), Bytes(20000, 0x00)})},
    };
}

// TEXT.M2, TEXT.M3, ... : every content in every method, one archive.
Bytes everyMethodArchive(int crcDelta) {
    Bytes archive;
    for (const Content& c : contents())
        for (const uint8_t method : METHODS)
            archive = concat({archive, packedMember(method, std::string(c.base) + ".M" + std::to_string(method),
                                                    c.bytes, crcDelta)});
    return concat({archive, endRecord()});
}

TEST(DosBoxMethods, EveryMethodExpandsAsOnTheHost) {
    std::string dosbox;
    if (!dosRunsPossible(dosbox)) GTEST_SKIP() << "dosbox or SFXSTUB.EXE is missing";
    Scenario intact;
    intact.what = "every method, intact";
    intact.archive = everyMethodArchive(0);
    Scenario damaged;
    damaged.what = "every method, every CRC wrong";
    damaged.archive = everyMethodArchive(1);
    expectSameAsHost(dosbox, {intact, damaged});
}

// Method-8 streams up to each ceiling, and the two ceiling bytes the decoder
// refuses: none at all, and one above 13.
TEST(DosBoxMethods, MethodEightCeilings) {
    std::string dosbox;
    if (!dosRunsPossible(dosbox)) GTEST_SKIP() << "dosbox or SFXSTUB.EXE is missing";
    const Bytes text = textBytes(40000);
    Bytes archive;
    for (unsigned ceiling = 9; ceiling <= 13; ++ceiling) {
        const Bytes packed = pack::lzwPackMethod8(text, ceiling);
        Bytes record;
        pack::appendMember(record, pack::makeHeader(METHOD_LZW_RUNLENGTH, "CEIL" + std::to_string(ceiling) + ".TXT",
                                                    static_cast<uint32_t>(packed.size()), MEMBER_DATE, MEMBER_TIME,
                                                    pack::crc16Of(text), static_cast<uint32_t>(text.size())),
                           packed);
        archive = concat({archive, record});
    }
    Scenario ceilings;
    ceilings.what = "ceilings 9 to 13";
    ceilings.archive = concat({archive, endRecord()});

    Bytes refused;
    pack::appendMember(refused, pack::makeHeader(METHOD_LZW_RUNLENGTH, "NONE.DAT", 0, MEMBER_DATE, MEMBER_TIME, 0, 0), {});
    pack::appendMember(refused, pack::makeHeader(METHOD_LZW_RUNLENGTH, "HIGH.DAT", 3, MEMBER_DATE, MEMBER_TIME, 0, 0),
                       {0x0E, 0x00, 0x00});
    Scenario badCeilings;
    badCeilings.what = "no ceiling byte, ceiling 14";
    badCeilings.archive = concat({refused, packedMember(METHOD_STORED, "NEXT.TXT", textBytes(10)), endRecord()});
    expectSameAsHost(dosbox, {ceilings, badCeilings});
}

// Packed data that no encoder made: random bytes, and real streams with
// bytes flipped or cut short. Whatever the decoders make of them, the DOS
// build must make the same (the bar, the CRC verdict, the files left).
TEST(DosBoxMethods, DamagedStreamsEndAsOnTheHost) {
    std::string dosbox;
    if (!dosRunsPossible(dosbox)) GTEST_SKIP() << "dosbox or SFXSTUB.EXE is missing";
    const Bytes text = textBytes(30000);
    Bytes archive;
    unsigned seed = 100;
    for (const uint8_t method : {METHOD_LZW_RUNLENGTH, METHOD_LZW13, METHOD_ADAPTIVE}) {
        const std::string suffix = ".M" + std::to_string(method);
        Bytes random = randomBytes(5000, ++seed);
        if (method == METHOD_LZW_RUNLENGTH) random[0] = 13;  // a valid ceiling
        Bytes flipped = packedMember(method, "FLIP" + suffix, text);
        for (size_t at = MEMBER_HEADER_SIZE + 40; at < flipped.size(); at += 997) flipped[at] ^= 0x5A;
        Bytes cut = packedMember(method, "CUT" + suffix, text);
        const uint32_t half = (static_cast<uint32_t>(cut.size()) - MEMBER_HEADER_SIZE) / 2;
        cut.resize(MEMBER_HEADER_SIZE + half);
        std::memcpy(cut.data() + offsetof(MemberHeader, packedSize), &half, sizeof half);
        Bytes record;
        pack::appendMember(record, pack::makeHeader(method, "RANDOM" + suffix, static_cast<uint32_t>(random.size()),
                                                    MEMBER_DATE, MEMBER_TIME, 0, 100000),
                           random);
        archive = concat({archive, record, flipped, cut});
    }
    Scenario damaged;
    damaged.what = "random, flipped and cut streams of methods 8, 9 and 10";
    damaged.archive = concat({archive, packedMember(METHOD_STORED, "LAST.TXT", textBytes(10)), endRecord()});
    expectSameAsHost(dosbox, {damaged});
}

// 200 KB and more per member: several InputBuffer and OutputBuffer fills with
// all memory free, and hundreds of chunks with the smallest buffers.
TEST(DosBoxMethods, LargeMembersSpanManyBuffers) {
    std::string dosbox;
    if (!dosRunsPossible(dosbox)) GTEST_SKIP() << "dosbox or SFXSTUB.EXE is missing";
    const Bytes text = textBytes(200000);
    const Bytes binary = randomBytes(150000, 11);
    Bytes archive;
    for (const uint8_t method : METHODS) {
        archive = concat({archive, packedMember(method, "TEXT.M" + std::to_string(method), text),
                          packedMember(method, "BINARY.M" + std::to_string(method), binary)});
    }
    archive = concat({archive, endRecord()});
    Scenario allMemory;
    allMemory.what = "all memory free: 65,024-byte buffers";
    allMemory.archive = archive;
    Scenario littleMemory;
    littleMemory.what = "little memory: small buffers";
    littleMemory.archive = archive;
    littleMemory.reserveKilobytes = 550;
    littleMemory.hostFreeParagraphs = "3400";
    expectSameAsHost(dosbox, {allMemory, littleMemory});
}

}  // namespace
