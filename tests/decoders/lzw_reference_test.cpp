// The LZW step against a reference: the decoder of methods 8 and 9 written
// out once more, step by numbered step and bit by bit, with no fast path and
// no shortcut. Both run side by side over the same streams, divided into
// input chunks and output space in many ways; after every call they must
// agree on the result, the consumed and written counts, the bytes written,
// and the whole state record (every scalar field, both tables, the carried
// group and the bytes still waiting on decodeStack).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "corpus.h"
#include "decoders/lzw.h"
#include "decoders/lzw_fast.h"
#include "decoders/run_length.h"
#include "pack/lzw_encoder.h"
#include "pack/run_length_encoder.h"
#include "support/test_support.h"

namespace {

using dos::FarPtr;
using sfxtest::Bytes;

constexpr size_t STATE_AREA_SIZE = 40214;
constexpr uint32_t IN_CARRY = 0x80000000u;  // as the step keeps groupCursor inside carryArea

void referenceInit(LzwState& s, uint16_t ceiling, uint16_t runLengthStage) {
    s.bitOffset = 0;
    s.escapePending = 0;
    s.stackDepth = 0;
    s.groupBytes = 0;
    s.resumeState = 0;
    s.tableLimit = static_cast<uint16_t>(1u << ceiling);
    s.codeWidth = 9;
    s.maxCode = 511;
    s.ceiling = ceiling;
    s.runLengthStage = static_cast<uint8_t>(runLengthStage);
    for (int e = 255; e >= 0; --e) {
        s.prefixTable[e] = 0;
        s.suffixTable[e] = static_cast<uint8_t>(e);
    }
    s.heldCode = 256;
    // The choices the step makes where the format leaves them open: a first
    // code of 256 or more is damage, and what damaged data can make the step
    // read first is set. The other fields init leaves as the area holds them.
    s.previousCode = 256;
    s.firstByte = 0;
    s.lastByte = 0;
}

// The step, as the format describes it. Input and output are plain memory;
// the two positions are kept as the step keeps them (offsets from the first
// unconsumed byte, or inside carryArea), so that the records compare equal.
StepResult referenceStep(const uint8_t* input, uint16_t& inputCount, uint8_t* output, uint16_t& outputCount,
                         LzwState& s, uint16_t finalInput) {
    uint16_t inputLeft = inputCount;
    uint16_t spaceLeft = outputCount;
    uint8_t* out = output;
    const uint8_t* groupCursor = nullptr;
    const uint8_t* nextGroupStart = nullptr;
    bool cursorInCarry = false;
    uint16_t groupSize = 0;

    // A stack from index 0 up: the last byte of a string at the bottom.
    auto push = [&](uint8_t b) {
        if (s.stackDepth == LZW_TABLE_ENTRIES) return false;
        s.decodeStack[s.stackDepth++] = b;
        return true;
    };
    auto pop = [&]() { return s.decodeStack[--s.stackDepth]; };
    auto write = [&](uint8_t b) {
        *out++ = b;
        --spaceLeft;
    };
    auto writeOwedCopies = [&]() {  // rule step 3
        while (s.repeatCount > 0 && spaceLeft > 0) {
            write(static_cast<uint8_t>(s.lastByte));
            --s.repeatCount;
        }
    };
    auto readBits = [&]() {  // step 4.4, one bit at a time
        uint16_t code = 0;
        const int firstByteOfCode = s.bitOffset / 8;
        for (int j = 0; j < s.codeWidth; ++j) {
            const int bit = s.bitOffset + j;
            const uint8_t byte = groupCursor[bit / 8 - firstByteOfCode];
            code = static_cast<uint16_t>(code | (((byte >> (bit % 8)) & 1) << j));
        }
        groupCursor += (s.bitOffset + s.codeWidth) / 8 - firstByteOfCode;
        s.bitOffset = static_cast<int16_t>(s.bitOffset + s.codeWidth);
        s.heldCode = code;
    };

    if (s.resumeState == 1 || s.resumeState == 2 || s.resumeState == 4) {
        cursorInCarry = (s.groupCursor & IN_CARRY) != 0;
        groupCursor = cursorInCarry ? s.carryArea + (s.groupCursor & 0xFF) : input + s.groupCursor;
        nextGroupStart = input + s.nextGroupStart;
    }
    switch (s.resumeState) {
    case 0:
        nextGroupStart = input;  // step 1
        goto step2;
    case 1:
        goto step3;
    case 2:
        goto step3_3;
    case 3:
        goto step5;
    default:
        goto step2;
    }

step2:
    if (spaceLeft == 0) goto step6;
    if (s.heldCode == CLEAR_CODE) {
        for (int e = 0; e < 256; ++e) s.prefixTable[e] = 0;
        s.nextFree = 256;
        s.groupLimit = 0;
        s.codeWidth = 9;
        s.maxCode = 511;
        goto step4;
    }
    {
        const uint16_t incoming = s.heldCode;
        uint16_t c = incoming;
        if (c >= s.nextFree) {
            push(static_cast<uint8_t>(s.firstByte));
            c = s.previousCode;
            if (c >= s.nextFree) goto damaged;
        }
        while (c >= 256) {
            if (c >= LZW_TABLE_ENTRIES || !push(s.suffixTable[c])) goto damaged;
            c = s.prefixTable[c];
        }
        s.firstByte = s.suffixTable[c];
        if (!push(static_cast<uint8_t>(s.firstByte))) goto damaged;
        if (s.nextFree < s.tableLimit) {
            s.prefixTable[s.nextFree] = s.previousCode;
            s.suffixTable[s.nextFree] = static_cast<uint8_t>(s.firstByte);
            ++s.nextFree;
            if (s.nextFree > s.maxCode) {
                s.groupLimit = 0;
                ++s.codeWidth;
                s.maxCode = s.codeWidth == s.ceiling ? s.tableLimit : static_cast<uint16_t>((1u << s.codeWidth) - 1);
            }
        }
        s.previousCode = incoming;
    }

step3:
    while (s.stackDepth > 0 && spaceLeft > 0) {
        {
            const uint8_t b = pop();
            if (s.runLengthStage == 0) {
                write(b);
                continue;
            }
            // Rule step 2.
            if (s.escapePending != 0) {
                s.escapePending = 0;
                if (b == 0) {
                    write(RUNLENGTH_ESCAPE);
                } else {
                    s.repeatCount = static_cast<uint16_t>(b - 1);
                    writeOwedCopies();
                    if (s.repeatCount > 0) {
                        s.resumeState = 2;
                        goto step7;
                    }
                }
            } else if (b == RUNLENGTH_ESCAPE) {
                s.escapePending = 1;
            } else {
                s.lastByte = b;
                write(b);
            }
            continue;
        }
    step3_3:
        writeOwedCopies();
        if (s.repeatCount > 0) {
            s.resumeState = 2;
            goto step7;
        }
    }
    if (s.stackDepth > 0) {
        s.resumeState = 1;
        goto step7;
    }

step4:
    if (s.bitOffset < s.groupLimit) {
        readBits();
        goto step2;
    }
    groupCursor = nextGroupStart;
    cursorInCarry = false;
    inputLeft = static_cast<uint16_t>(inputLeft - s.groupBytes);
    if (inputLeft >= s.codeWidth) {
        groupSize = s.codeWidth;
    } else if (finalInput != 0) {
        if (inputLeft < 2) {
            inputLeft = 0;
            goto step6;
        }
        groupSize = inputLeft;
    } else {
        std::memcpy(s.carryArea, groupCursor, inputLeft);
        s.carryCount = inputLeft;
        inputLeft = 0;
        s.resumeState = 3;
        goto step7;
    }
    nextGroupStart = groupCursor + groupSize;
    s.groupBytes = groupSize;
    s.bitOffset = 0;
    s.groupLimit = static_cast<int16_t>(8 * groupSize - s.codeWidth + 1);
    readBits();
    goto step2;

step5: {
    const uint16_t need = static_cast<uint16_t>(s.codeWidth - s.carryCount);
    if (need > inputLeft) {
        std::memcpy(s.carryArea + s.carryCount, input, inputLeft);
        s.carryCount = static_cast<uint16_t>(s.carryCount + inputLeft);
        s.groupBytes = inputLeft;
        if (finalInput == 0) {
            inputLeft = 0;
            goto step7;
        }
        // The early end: fewer than 2 carried bytes end the member, as step 4.2 does.
        if (s.carryCount < 2) {
            inputLeft = 0;
            goto step6;
        }
        groupSize = s.carryCount;
        nextGroupStart = input + inputLeft;
    } else {
        std::memcpy(s.carryArea + s.carryCount, input, need);
        s.groupBytes = need;
        nextGroupStart = input + need;
        groupSize = s.codeWidth;
    }
    groupCursor = s.carryArea;
    cursorInCarry = true;
    s.bitOffset = 0;
    s.groupLimit = static_cast<int16_t>(8 * groupSize - s.codeWidth + 1);
    readBits();
    goto step2;
}

damaged:
    inputLeft = 0;
    finalInput = 1;
step6:
    if (inputLeft == 0 && finalInput != 0) {
        outputCount = static_cast<uint16_t>(outputCount - spaceLeft);
        return STEP_DONE;
    }
    s.resumeState = 4;

step7: {
    const uint16_t consumed = static_cast<uint16_t>(inputCount - inputLeft);
    if (s.resumeState != 3) {
        s.groupCursor = cursorInCarry ? IN_CARRY | static_cast<uint32_t>(groupCursor - s.carryArea)
                                      : static_cast<uint32_t>(groupCursor - (input + consumed));
        s.nextGroupStart = static_cast<uint32_t>(nextGroupStart - (input + consumed));
    }
    inputCount = consumed;
    outputCount = static_cast<uint16_t>(outputCount - spaceLeft);
    return STEP_MORE;
}
}

// How a stream is handed out: the size of each chunk the loop reads and the
// output space of each call, fixed or drawn at random.
struct Division {
    size_t chunk;
    uint16_t space;
    uint32_t seed = 0;  // not 0: chunks of 1 to 2 * chunk and space of 1 to space, at random
};

// Everything the state record holds that the step defines: all of it but the
// bytes of decodeStack that are not waiting to be output.
::testing::AssertionResult sameState(const LzwState& real, const LzwState& reference) {
    const size_t scalars = offsetof(LzwState, prefixTable);
    if (std::memcmp(&real, &reference, scalars) != 0) {
        return ::testing::AssertionFailure()
               << "scalar fields differ: resumeState " << real.resumeState << " / " << reference.resumeState
               << ", stackDepth " << real.stackDepth << " / " << reference.stackDepth << ", heldCode " << real.heldCode
               << " / " << reference.heldCode << ", nextFree " << real.nextFree << " / " << reference.nextFree;
    }
    if (std::memcmp(real.prefixTable, reference.prefixTable, sizeof real.prefixTable) != 0 ||
        std::memcmp(real.suffixTable, reference.suffixTable, sizeof real.suffixTable) != 0) {
        return ::testing::AssertionFailure() << "the string tables differ";
    }
    const size_t waiting = std::min<size_t>(real.stackDepth, LZW_TABLE_ENTRIES);
    if (std::memcmp(real.decodeStack, reference.decodeStack, waiting) != 0) {
        return ::testing::AssertionFailure() << "the bytes waiting on decodeStack differ";
    }
    const size_t tail = sizeof(LzwState) - offsetof(LzwState, carryArea);
    if (std::memcmp(real.carryArea, reference.carryArea, tail) != 0) {
        return ::testing::AssertionFailure() << "carryArea, carryCount or ceiling differ";
    }
    return ::testing::AssertionSuccess();
}

struct Outcome {
    Bytes output;
    size_t calls = 0;
};

// What the step runs against: the reference above, or the shipped step
// itself with its fast path switched off, as the real-mode build has it.
enum class Against { Reference, StepAlone };

void initOther(Against against, LzwState& other, uint16_t ceiling, uint16_t runLengthStage) {
    if (against == Against::Reference) {
        referenceInit(other, ceiling, runLengthStage);
    } else {
        lzwInit(FarPtr<LzwState>(&other), ceiling, runLengthStage);
    }
}

StepResult stepOther(Against against, const uint8_t* input, uint16_t& inputCount, uint8_t* output,
                     uint16_t& outputCount, LzwState& other, uint16_t finalInput) {
    if (against == Against::Reference) return referenceStep(input, inputCount, output, outputCount, other, finalInput);
    lzwFastPathSwitch(false);
    const StepResult result = lzwStep(FarPtr<const uint8_t>(input), inputCount, FarPtr<uint8_t>(output), outputCount,
                                      FarPtr<LzwState>(&other), finalInput);
    lzwFastPathSwitch(true);
    return result;
}

constexpr uint8_t UNTOUCHED = 0x5C;  // what the output space holds before each call

// Runs the step and the reference (or the step alone) side by side as the
// member decode loop drives a step, and stops at the first call on which they
// part. The step stores nothing in the space past the bytes it reports.
Outcome runSideBySide(const Bytes& stream, uint16_t ceiling, uint16_t runLengthStage, const Division& division,
                      uint8_t areaFill, Against against = Against::Reference) {
    std::vector<uint8_t> realArea(STATE_AREA_SIZE, areaFill);
    std::vector<uint8_t> referenceArea(STATE_AREA_SIZE, areaFill);
    LzwState& real = *reinterpret_cast<LzwState*>(realArea.data());
    LzwState& reference = *reinterpret_cast<LzwState*>(referenceArea.data());
    lzwInit(FarPtr<LzwState>(&real), ceiling, runLengthStage);
    initOther(against, reference, ceiling, runLengthStage);
    EXPECT_TRUE(sameState(real, reference)) << "after init";

    std::mt19937 random(division.seed);
    auto draw = [&](size_t most) { return division.seed == 0 ? most : 1 + random() % most; };
    Outcome outcome;
    std::vector<uint8_t> realInput(65536 + 64);
    std::vector<uint8_t> referenceInput(65536);
    std::vector<uint8_t> realOutput(65536);
    std::vector<uint8_t> referenceOutput(65536);
    size_t position = 0;
    size_t placement = 0;
    for (;;) {
        const size_t chunkSize = std::min(draw(division.seed == 0 ? division.chunk : 2 * division.chunk),
                                          std::min<size_t>(stream.size() - position, 65535));
        const uint16_t finalInput = position + chunkSize == stream.size() ? 1 : 0;
        size_t chunkLeft = chunkSize;
        do {
            // The loop keeps unconsumed bytes in place; moving them between
            // calls shows that the step holds no address across calls.
            placement = (placement + 5) % 53;
            std::copy_n(stream.begin() + static_cast<ptrdiff_t>(position), chunkLeft, realInput.begin() + placement);
            std::copy_n(stream.begin() + static_cast<ptrdiff_t>(position), chunkLeft, referenceInput.begin());
            const uint16_t space = static_cast<uint16_t>(draw(division.space));
            uint16_t realIn = static_cast<uint16_t>(chunkLeft);
            uint16_t realOut = space;
            uint16_t referenceIn = realIn;
            uint16_t referenceOut = space;
            std::fill_n(realOutput.begin(), space, UNTOUCHED);
            const StepResult realResult =
                lzwStep(FarPtr<const uint8_t>(realInput.data() + placement), realIn, FarPtr<uint8_t>(realOutput.data()),
                        realOut, FarPtr<LzwState>(&real), finalInput);
            const StepResult referenceResult = stepOther(against, referenceInput.data(), referenceIn,
                                                         referenceOutput.data(), referenceOut, reference, finalInput);
            ++outcome.calls;
            const bool same = realResult == referenceResult && realIn == referenceIn && realOut == referenceOut &&
                              std::equal(realOutput.begin(), realOutput.begin() + realOut, referenceOutput.begin());
            const bool strayStore = std::any_of(realOutput.begin() + realOut, realOutput.begin() + space,
                                                [](uint8_t b) { return b != UNTOUCHED; });
            if (strayStore) {
                ADD_FAILURE() << "call " << outcome.calls << ": a byte of the space past the " << realOut
                              << " reported is stored";
                return outcome;
            }
            if (!same) {
                ADD_FAILURE() << "call " << outcome.calls << ": result " << int(realResult) << " / "
                              << int(referenceResult) << ", consumed " << realIn << " / " << referenceIn
                              << ", written " << realOut << " / " << referenceOut << " (at byte "
                              << outcome.output.size() << ")";
                return outcome;
            }
            if (realResult == STEP_MORE && !sameState(real, reference)) {
                ADD_FAILURE() << "call " << outcome.calls << ": " << sameState(real, reference).message();
                return outcome;
            }
            outcome.output.insert(outcome.output.end(), realOutput.begin(), realOutput.begin() + realOut);
            position += realIn;
            chunkLeft -= realIn;
            if (realResult == STEP_DONE) return outcome;
            if (outcome.calls > 50000000) {
                ADD_FAILURE() << "no end";
                return outcome;
            }
        } while (chunkLeft > 0);
    }
}

struct Stream {
    std::string name;
    Bytes bytes;  // the code stream
    uint16_t ceiling;
    uint16_t runLengthStage;
    Bytes expected;  // what it decodes to; empty: not checked (damaged streams)
    size_t leastOutput = 0;  // for a damaged stream: decoded at least, over a zeroed area
};

Bytes methodEightStream(const Bytes& input, unsigned ceiling) {
    const Bytes member = pack::lzwPackMethod8(input, ceiling);
    return Bytes(member.begin() + 1, member.end());
}

Bytes runsWithEscapes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes;
    while (bytes.size() < size) {
        const uint8_t value = random() % 3 == 0 ? RUNLENGTH_ESCAPE : static_cast<uint8_t>(random() % 8);
        bytes.insert(bytes.end(), 1 + random() % 700, value);
    }
    bytes.resize(size);
    return bytes;
}

// Bytes whose run-length coding is mostly escapes: runs of every length up
// to past 255, single and doubled 0x90 bytes, runs of 0x90 and of zeros.
Bytes escapeHeavyBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    const uint8_t values[] = {RUNLENGTH_ESCAPE, 0x00, 0x41, 0x20, 0x01};
    Bytes bytes;
    while (bytes.size() < size) {
        const uint8_t value = values[random() % sizeof values];
        const unsigned pick = random() % 4;
        const size_t length = pick == 0 ? 1 : pick == 1 ? 2 + random() % 3 : 1 + random() % 300;
        bytes.insert(bytes.end(), length, value);
    }
    bytes.resize(size);
    return bytes;
}

// Codes in the group layout that no packer writes but the format allows:
// mostly entries and literals, now and then the code equal to nextFree, one
// above it (whose string the next entry then builds on: chains into entries
// not yet defined, or left from before) and CLEAR_CODE; never the damage of a
// code above nextFree whose previous code is above it too.
Bytes oddCodeStream(uint32_t seed, uint16_t ceiling, size_t codes) {
    std::mt19937 random(seed);
    Bytes out;
    uint64_t bits = 0;
    unsigned bitCount = 0;
    unsigned inGroup = 0;
    unsigned width = 9;
    unsigned maxCode = 511;
    unsigned nextFree = 256;
    const unsigned tableLimit = 1u << ceiling;
    unsigned previous = CLEAR_CODE;  // as lzwInit leaves it
    auto flush = [&] {
        while (bitCount >= 8) {
            out.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    auto endGroup = [&] {
        if (inGroup == 0) return;
        const size_t groupStart = out.size() - (inGroup * width - bitCount) / 8;
        if (bitCount > 0) out.push_back(static_cast<uint8_t>(bits));
        bits = 0;
        bitCount = 0;
        out.resize(groupStart + width, 0);
        inGroup = 0;
    };
    for (size_t i = 0; i < codes; ++i) {
        const unsigned pick = random() % 100;
        unsigned code = random() % 256;
        if (pick < 2) {
            code = CLEAR_CODE;
        } else if (pick < 7) {
            code = std::min<unsigned>((1u << width) - 1, nextFree + (pick < 5 ? 0 : 1 + random() % 40));
        } else if (pick >= 45 && nextFree > 257) {
            code = 257 + random() % (nextFree - 257);
        }
        // Damage would end the stream: a code above nextFree after another.
        if (code != CLEAR_CODE && code >= nextFree && previous >= nextFree) code = random() % 256;
        bits |= static_cast<uint64_t>(code) << bitCount;
        bitCount += width;
        flush();
        inGroup = (inGroup + 1) % 8;
        if (code == CLEAR_CODE) {
            endGroup();
            width = 9;
            maxCode = 511;
            nextFree = 256;
            continue;
        }
        previous = code;
        if (nextFree < tableLimit && ++nextFree > maxCode) {
            endGroup();
            ++width;
            maxCode = width == ceiling ? tableLimit : (1u << width) - 1;
        }
    }
    if (bitCount > 0) out.push_back(static_cast<uint8_t>(bits));
    return out;
}

const std::vector<Stream>& streams() {
    static const std::vector<Stream> all = [] {
        std::vector<Stream> list;
        const Bytes text = bench::realText(400000);
        const Bytes binary = bench::realBinary(400000);
        const Bytes noise = bench::randomBytes(200000, 5);
        const Bytes runs = runsWithEscapes(300000, 9);
        list.push_back({"text, method 9", pack::lzwPackMethod9(text), 13, 0, text});
        list.push_back({"binaries, method 9", pack::lzwPackMethod9(binary), 13, 0, binary});
        list.push_back({"random bytes, method 9", pack::lzwPackMethod9(noise), 13, 0, noise});
        list.push_back({"runs, method 9", pack::lzwPackMethod9(runs), 13, 0, runs});
        for (unsigned ceiling = 9; ceiling <= 13; ++ceiling) {
            const std::string suffix = ", method 8, ceiling " + std::to_string(ceiling);
            list.push_back({"text" + suffix, methodEightStream(text, ceiling), static_cast<uint16_t>(ceiling), 1, text});
            list.push_back({"runs" + suffix, methodEightStream(runs, ceiling), static_cast<uint16_t>(ceiling), 1, runs});
        }
        list.push_back({"binaries, method 8, ceiling 13", methodEightStream(binary, 13), 13, 1, binary});
        // A small vocabulary: the table stays full for long stretches, over
        // which strings' bytes leave the fast path's history (512 KiB) and
        // are walked back into it.
        const Bytes repetitive = bench::repetitiveText(1500000, 4);
        list.push_back({"repetitive text, method 9", pack::lzwPackMethod9(repetitive), 13, 0, repetitive});
        list.push_back({"repetitive text, method 8, ceiling 13", methodEightStream(repetitive, 13), 13, 1, repetitive});
        // Method 8 where most strings hold the escape byte (runs, and 0x90
        // written as 0x90 0x00), small enough to be offered a byte at a time
        // with little space: the rule's strings are cut by the space at every
        // place, inside runs too.
        const Bytes escapes = escapeHeavyBytes(12000, 21);
        list.push_back({"escapes and runs, method 8, ceiling 12", methodEightStream(escapes, 12), 12, 1, escapes});
        Bytes damagedEight = methodEightStream(escapeHeavyBytes(60000, 22), 13);
        for (size_t at = 300; at < damagedEight.size(); at += 1201) damagedEight[at] ^= 0x21;
        list.push_back({"method 8 with flipped bits", damagedEight, 13, 1, {}});
        // Streams no packer writes: codes above nextFree, damaged stops,
        // chains through whatever the area held, every ceiling.
        for (uint16_t ceiling = 0; ceiling <= 13; ++ceiling) {
            for (uint16_t stage = 0; stage <= 1; ++stage) {
                list.push_back({"odd codes, ceiling " + std::to_string(ceiling) + (stage ? ", method 8" : ", method 9"),
                                oddCodeStream(100 + ceiling, ceiling, 12000), ceiling, stage, {}, 400});
            }
        }
        list.push_back({"random bytes as codes", bench::randomBytes(3000, 3), 13, 0, {}});
        // Valid codes with a few bits flipped: they decode a long way first.
        Bytes flipped = pack::lzwPackMethod9(text);
        for (size_t at = 1000; at < flipped.size(); at += 7919) flipped[at] ^= 0x10;
        list.push_back({"method 9 with flipped bits", flipped, 13, 0, {}});
        return list;
    }();
    return all;
}

void agreeOverManyDivisions(const Stream& stream, Against against) {
    SCOPED_TRACE(stream.name);
    const bool large = stream.bytes.size() > 20000;
    std::vector<Division> divisions = {{65535, 4096}, {13, 21}, {1000, 37, 7}, {300, 4096, 11}, {65024, 4096, 13}};
    if (!large) {
        divisions.push_back({1, 21});
        divisions.push_back({7, 1});
        divisions.push_back({64, 22, 17});
    }
    for (const Division& division : divisions) {
        for (const uint8_t fill : {0x00, 0xA7}) {
            const Outcome outcome =
                runSideBySide(stream.bytes, stream.ceiling, stream.runLengthStage, division, fill, against);
            if (stream.expected.empty()) {
                if (fill == 0) {
                    EXPECT_GE(outcome.output.size(), stream.leastOutput) << "the stream ends too soon";
                }
            } else {
                EXPECT_TRUE(outcome.output == stream.expected)
                    << "chunk " << division.chunk << ", space " << division.space << ", seed " << division.seed;
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
}

class LzwAgainstReference : public ::testing::TestWithParam<size_t> {};

TEST_P(LzwAgainstReference, AgreesOnEveryCallOverManyDivisions) {
    agreeOverManyDivisions(streams()[GetParam()], Against::Reference);
}

// The shipped step with its fast path against the same step alone (the one
// the real-mode build ships): the same bytes, counts, results and records.
class LzwFastPathAgainstStepAlone : public ::testing::TestWithParam<size_t> {};

TEST_P(LzwFastPathAgainstStepAlone, AgreesOnEveryCallOverManyDivisions) {
    agreeOverManyDivisions(streams()[GetParam()], Against::StepAlone);
}

std::string streamName(const ::testing::TestParamInfo<size_t>& p) {
    std::string name = streams()[p.param].name;
    for (char& ch : name) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Streams, LzwAgainstReference, ::testing::Range(size_t{0}, streams().size()), streamName);
INSTANTIATE_TEST_SUITE_P(Streams, LzwFastPathAgainstStepAlone, ::testing::Range(size_t{0}, streams().size()),
                         streamName);

// After a first member, the area holds its tables: a second member whose
// codes lead into them must be read through them alike by both. The step's
// area stays where it is, so that the fast path meets the second member's
// record where the first one's was.
void secondMemberOverTheFirstOnesTables(Against against) {
    const Bytes first = pack::lzwPackMethod9(bench::realText(100000));
    std::vector<uint8_t> realArea(STATE_AREA_SIZE, 0);
    std::vector<uint8_t> referenceArea(STATE_AREA_SIZE, 0);
    LzwState& real = *reinterpret_cast<LzwState*>(realArea.data());
    LzwState& reference = *reinterpret_cast<LzwState*>(referenceArea.data());
    std::vector<uint8_t> space(65535);
    Bytes second = pack::lzwPackMethod9(bench::realBinary(60000));
    for (size_t at = 500; at < second.size(); at += 997) second[at] ^= 0x04;
    for (const Bytes& stream : {first, second}) {
        lzwInit(FarPtr<LzwState>(&real), 13, 0);
        initOther(against, reference, 13, 0);
        size_t position = 0;
        for (int guard = 0; guard < 1000000; ++guard) {
            const uint16_t chunk = static_cast<uint16_t>(std::min<size_t>(stream.size() - position, 4000));
            const uint16_t finalInput = position + chunk == stream.size() ? 1 : 0;
            uint16_t realIn = chunk;
            uint16_t realOut = 4096;
            uint16_t referenceIn = chunk;
            uint16_t referenceOut = 4096;
            std::vector<uint8_t> referenceSpace(4096);
            std::vector<uint8_t> input(stream.begin() + static_cast<ptrdiff_t>(position),
                                       stream.begin() + static_cast<ptrdiff_t>(position + chunk));
            const StepResult realResult = lzwStep(FarPtr<const uint8_t>(stream.data() + position), realIn,
                                                  FarPtr<uint8_t>(space.data()), realOut, FarPtr<LzwState>(&real),
                                                  finalInput);
            const StepResult referenceResult = stepOther(against, input.data(), referenceIn, referenceSpace.data(),
                                                         referenceOut, reference, finalInput);
            ASSERT_EQ(realResult, referenceResult);
            ASSERT_EQ(realIn, referenceIn);
            ASSERT_EQ(realOut, referenceOut);
            ASSERT_TRUE(std::equal(referenceSpace.begin(), referenceSpace.begin() + realOut, space.begin()));
            if (realResult == STEP_DONE) break;
            ASSERT_TRUE(sameState(real, reference));
            position += realIn;
        }
        // The tables of the two are alike, so that the next member starts
        // over the same leftovers.
        ASSERT_TRUE(std::memcmp(real.prefixTable, reference.prefixTable, sizeof real.prefixTable) == 0);
        ASSERT_TRUE(std::memcmp(real.suffixTable, reference.suffixTable, sizeof real.suffixTable) == 0);
    }
}

TEST(LzwAgainstReferenceOverOldTables, SecondMemberOverTheFirstOnesTables) {
    secondMemberOverTheFirstOnesTables(Against::Reference);
}

TEST(LzwFastPathOverOldTables, SecondMemberOverTheFirstOnesTables) {
    secondMemberOverTheFirstOnesTables(Against::StepAlone);
}

// A record the fast path did not leave, in the area it last served: the
// record of another stream, taken mid-way from the step alone and put in
// place between two calls, is carried on from exactly as the step alone
// carries it on. Both records have full tables (the same nextFree), so only
// the entries themselves tell them apart.
TEST(LzwFastPathOverOldTables, ARecordPutInPlaceBetweenCallsIsCarriedOnAlike) {
    const Bytes served = pack::lzwPackMethod9(bench::realText(600000));
    const Bytes other = pack::lzwPackMethod9(bench::realBinary(600000));
    std::vector<uint8_t> area(STATE_AREA_SIZE, 0);
    std::vector<uint8_t> aloneArea(STATE_AREA_SIZE, 0);
    LzwState& record = *reinterpret_cast<LzwState*>(area.data());
    LzwState& alone = *reinterpret_cast<LzwState*>(aloneArea.data());
    std::vector<uint8_t> space(4096);
    std::vector<uint8_t> aloneSpace(4096);
    for (const int callsWithFullTables : {1, 2, 3}) {
        lzwInit(FarPtr<LzwState>(&record), 13, 0);
        lzwInit(FarPtr<LzwState>(&alone), 13, 0);
        // The fast path serves the first stream in its area, the step alone
        // the other stream in another, each until its table has been full
        // for a number of calls.
        size_t servedAt = 0;
        for (int full = 0; full < callsWithFullTables || record.nextFree != record.tableLimit;) {
            ASSERT_LT(servedAt, served.size());
            uint16_t in = static_cast<uint16_t>(std::min<size_t>(4000, served.size() - servedAt));
            uint16_t out = 4096;
            ASSERT_EQ(lzwStep(FarPtr<const uint8_t>(served.data() + servedAt), in, FarPtr<uint8_t>(space.data()), out,
                              FarPtr<LzwState>(&record), 0),
                      STEP_MORE);
            servedAt += in;
            if (record.nextFree == record.tableLimit) ++full;
        }
        size_t otherAt = 0;
        for (int full = 0; full < callsWithFullTables || alone.nextFree != alone.tableLimit;) {
            ASSERT_LT(otherAt, other.size());
            uint16_t in = static_cast<uint16_t>(std::min<size_t>(4000, other.size() - otherAt));
            uint16_t out = 4096;
            ASSERT_EQ(stepOther(Against::StepAlone, other.data() + otherAt, in, aloneSpace.data(), out, alone, 0),
                      STEP_MORE);
            otherAt += in;
            if (alone.nextFree == alone.tableLimit) ++full;
        }
        const uint16_t nextFree = record.nextFree;  // a copy: the record's fields are packed
        const uint16_t aloneNextFree = alone.nextFree;
        ASSERT_EQ(nextFree, aloneNextFree);
        // The other stream's record now lies where the first one's was; both
        // carry on with the other stream.
        std::memcpy(&record, &alone, sizeof record);
        for (int guard = 0; guard < 100000 && otherAt < other.size(); ++guard) {
            const uint16_t chunk = static_cast<uint16_t>(std::min<size_t>(4000, other.size() - otherAt));
            const uint16_t finalInput = otherAt + chunk == other.size() ? 1 : 0;
            uint16_t in = chunk;
            uint16_t out = 4096;
            uint16_t aloneIn = chunk;
            uint16_t aloneOut = 4096;
            const StepResult result = lzwStep(FarPtr<const uint8_t>(other.data() + otherAt), in,
                                              FarPtr<uint8_t>(space.data()), out, FarPtr<LzwState>(&record), finalInput);
            const StepResult aloneResult =
                stepOther(Against::StepAlone, other.data() + otherAt, aloneIn, aloneSpace.data(), aloneOut, alone,
                          finalInput);
            ASSERT_EQ(result, aloneResult);
            ASSERT_EQ(in, aloneIn);
            ASSERT_EQ(out, aloneOut);
            ASSERT_TRUE(std::equal(space.begin(), space.begin() + out, aloneSpace.begin()));
            if (result == STEP_DONE) break;
            ASSERT_TRUE(sameState(record, alone));
            otherAt += in;
        }
    }
}

}  // namespace
