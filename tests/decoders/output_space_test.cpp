// The LZW and adaptive steps change no byte of the output space past the
// bytes they report, however their records were left: with junk in every
// byte, with what an earlier member left, and with the space offered whole
// or in pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "corpus.h"
#include "decoders/adaptive.h"
#include "decoders/lzw.h"
#include "pack/adaptive_encoder.h"
#include "pack/lzw_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t SENTINEL = 0x5A;

// One member's decoder over a record of its own.
struct MemberDecoder {
    std::function<void(uint8_t* record)> init;
    std::function<StepResult(const uint8_t* in, uint16_t& inCount, uint8_t* out, uint16_t& outCount, uint8_t* record,
                             uint16_t finalInput)>
        step;
    size_t recordSize;
    Bytes stream;  // the code stream the step reads (method 8: without its ceiling byte)
};

MemberDecoder lzwMember(unsigned method, const Bytes& content) {
    const Bytes packed = method == 9 ? pack::lzwPackMethod9(content) : pack::lzwPackMethod8(content, 13);
    const uint16_t stage = method == 8 ? 1 : 0;
    return {[stage](uint8_t* record) {
                lzwInit(dos::FarPtr<LzwState>(reinterpret_cast<LzwState*>(record)), 13, stage);
            },
            [](const uint8_t* in, uint16_t& inCount, uint8_t* out, uint16_t& outCount, uint8_t* record,
               uint16_t finalInput) {
                return lzwStep(dos::FarPtr<const uint8_t>(in), inCount, dos::FarPtr<uint8_t>(out), outCount,
                               dos::FarPtr<LzwState>(reinterpret_cast<LzwState*>(record)), finalInput);
            },
            sizeof(LzwState), Bytes(packed.begin() + (method == 8 ? 1 : 0), packed.end())};
}

MemberDecoder adaptiveMember(const Bytes& content) {
    return {[](uint8_t* record) { adaptiveInit(dos::FarPtr<AdaptiveState>(reinterpret_cast<AdaptiveState*>(record))); },
            [](const uint8_t* in, uint16_t& inCount, uint8_t* out, uint16_t& outCount, uint8_t* record,
               uint16_t finalInput) {
                return adaptiveStep(dos::FarPtr<const uint8_t>(in), inCount, dos::FarPtr<uint8_t>(out), outCount,
                                    dos::FarPtr<AdaptiveState>(reinterpret_cast<AdaptiveState*>(record)),
                                    finalInput);
            },
            sizeof(AdaptiveState), pack::adaptivePackMethod10(content)};
}

// Decodes the member in calls of at most `chunk` input bytes and `space`
// output bytes, each space filled with the sentinel first; every byte past
// the count a call reports must still hold it. Returns what was produced.
Bytes decodeChecked(const MemberDecoder& member, uint8_t* record, size_t chunk, size_t space) {
    Bytes produced;
    Bytes out(space);
    size_t position = 0;
    for (int call = 0; call < 10000000; ++call) {
        const size_t offered = std::min(chunk, member.stream.size() - position);
        uint16_t inCount = static_cast<uint16_t>(offered);
        uint16_t outCount = static_cast<uint16_t>(space);
        std::memset(out.data(), SENTINEL, space);
        const bool finalInput = position + offered == member.stream.size();
        const StepResult result =
            member.step(member.stream.data() + position, inCount, out.data(), outCount, record, finalInput ? 1 : 0);
        for (size_t i = outCount; i < space; ++i) {
            if (out[i] != SENTINEL) {
                ADD_FAILURE() << "call " << call << " reported " << outCount << " bytes and changed byte " << i;
                return produced;
            }
        }
        produced.insert(produced.end(), out.begin(), out.begin() + outCount);
        position += inCount;
        if (result == STEP_DONE) return produced;
    }
    ADD_FAILURE() << "the step did not finish";
    return produced;
}

Bytes sampleText() {
    Bytes text = bench::realText(300000);
    // Runs, so that method 8's and method 10's run-length stages have escapes to write.
    for (size_t at = 1000; at + 400 < text.size(); at += 9000) std::memset(&text[at], ' ', 300);
    return text;
}

TEST(OutputSpace, NoByteChangesPastTheCountReported) {
    const Bytes content = sampleText();
    const Bytes earlier = bench::realBinary(200000);
    const struct {
        const char* name;
        MemberDecoder member;
        MemberDecoder earlierMember;
    } decoders[] = {
        {"method 9", lzwMember(9, content), lzwMember(9, earlier)},
        {"method 8", lzwMember(8, content), lzwMember(8, earlier)},
        {"method 10", adaptiveMember(content), adaptiveMember(earlier)},
    };
    const struct {
        const char* name;
        size_t chunk;
        size_t space;
    } divisions[] = {
        {"everything at once", 65535, 65535},
        {"the decode loop's pieces", 65024, 4096},
        {"small pieces", 7, 300},
    };
    for (const auto& decoder : decoders) {
        for (const auto& division : divisions) {
            for (const int fill : {0x00, 0xA5, 0xFF, -1}) {
                const std::string record =
                    fill < 0 ? std::string("after an earlier member") : "filled with " + std::to_string(fill);
                SCOPED_TRACE(std::string(decoder.name) + ", " + division.name + ", record " + record);
                std::unique_ptr<uint8_t[]> area(new uint8_t[decoder.member.recordSize]);
                std::memset(area.get(), fill < 0 ? 0 : fill, decoder.member.recordSize);
                if (fill < 0) {
                    decoder.earlierMember.init(area.get());
                    decodeChecked(decoder.earlierMember, area.get(), 65535, 65535);
                }
                decoder.member.init(area.get());
                const Bytes produced = decodeChecked(decoder.member, area.get(), division.chunk, division.space);
                EXPECT_TRUE(produced == content);
                if (testing::Test::HasFailure()) return;
            }
        }
    }
}

// Long strings that the run-length stage halves: once the table has
// filled, a long run of the escape byte is coded as pairs 90 00, and strings
// of up to some 600 such bytes are written as
// one byte in two. With small pieces of input the step returns after such a
// string, and nothing of it may be left past the count.
TEST(OutputSpace, LongStringsTheRunLengthStageShortensLeaveNothingPastTheCount) {
    Bytes content = bench::realText(200000);
    content.insert(content.end(), 300000, 0x90);
    const Bytes tail = bench::realText(20000);
    content.insert(content.end(), tail.begin(), tail.end());
    const struct {
        const char* name;
        MemberDecoder member;
    } decoders[] = {
        {"method 8", lzwMember(8, content)},
        {"method 10", adaptiveMember(content)},
    };
    for (const auto& decoder : decoders) {
        for (const size_t chunk : {size_t{5}, size_t{7}, size_t{64}}) {
            SCOPED_TRACE(std::string(decoder.name) + ", input in pieces of " + std::to_string(chunk));
            std::unique_ptr<uint8_t[]> area(new uint8_t[decoder.member.recordSize]);
            std::memset(area.get(), 0xA5, decoder.member.recordSize);
            decoder.member.init(area.get());
            const Bytes produced = decodeChecked(decoder.member, area.get(), chunk, 4096);
            EXPECT_TRUE(produced == content);
            if (testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
