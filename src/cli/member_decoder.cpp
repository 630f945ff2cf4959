/*
 * Looks up the member's method in the method table, then either copies the packed bytes straight
 * through or feeds them to the method's step function until it reports the end. Both paths update
 * the CRC and the produced count in the result as they hand each piece to the sink. The CRC is
 * compared with the header's only at the end, so the sink has already received the bytes of a
 * damaged member, and a caller must not rely on them until the status is OK.
 */
#include "cli/member_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dos/far_ptr.h"
#include "dos/messages.h"
#include "extract/crc16.h"
#include "extract/decoder_step.h"
#include "extract/method_table.h"

namespace cli {

namespace {

// As large as the stub's largest InputBuffer.
constexpr uint32_t CHUNK_SIZE = 65024;
// Calls in a row that neither consume nor produce before a stream counts as
// damaged; the contract allows none, this only keeps a broken stream from
// holding the tool forever.
constexpr int STALLED_CALL_LIMIT = 16;

// Holds the decoder state and both buffers for one stream. The method's init must have filled
// state() before run is called. The reader is kept by reference, so it has to outlive the loop.
class StepLoop {
public:
    StepLoop(MethodStep step, const PackedReader& packed, uint32_t available)
        : step_(step), packed_(packed), available_(available), state_(methodStateSize()), chunk_(CHUNK_SIZE),
          output_(STEP_OUTPUT_LIMIT) {}

    dos::FarPtr<uint8_t> state() { return dos::FarPtr<uint8_t>(state_.data()); }

    enum class End { DONE, STALLED, OVER_LIMIT };

    // Runs the whole stream, or up to the first byte past outputLimit.
    End run(DecodeResult& result, const OutputSink& sink, const DecodeProgress& progress, uint64_t outputLimit) {
        uint32_t read = 0;
        int stalled = 0;
        for (;;) {
            // At most 65024, so a chunk's length and positions fit the 16-bit counts the step
            // function takes. With 70000 bytes available, the first round asks for 65024 and the
            // second for 4976.
            const uint32_t asked = std::min(CHUNK_SIZE, available_ - read);
            const uint32_t chunk = asked == 0 ? 0 : packed_(chunk_.data(), asked);
            // Fewer bytes than the file promised: they end here.
            if (chunk < asked) available_ = read + chunk;
            read += chunk;
            // Tells the decoder that no input follows this chunk. A short read has just lowered
            // available_ to what was read, so it sets the flag too; a reader must therefore fill
            // the whole request unless it is at its end.
            const uint16_t finalInput = (chunk == 0 || read == available_) ? 1 : 0;
            uint16_t chunkLeft = static_cast<uint16_t>(chunk);
            uint16_t position = 0;
            StepResult done = STEP_MORE;
            // Runs at least once even for an empty chunk, so that a decoder can still give out
            // what it holds after the input has ended.
            do {
                // Both counts go in as the room offered and come back as the amounts used.
                uint16_t consumed = chunkLeft;
                uint16_t produced = STEP_OUTPUT_LIMIT;
                const dos::FarPtr<const uint8_t> input(chunk_.data() + position);
                const dos::FarPtr<uint8_t> output(output_.data());
                done = step_(input, consumed, output, produced, state(), finalInput);
                if (produced != 0) {
                    // Compared by subtraction because adding could wrap when the limit is
                    // UINT64_MAX; produced stays within the limit, so the difference cannot go
                    // below zero. With a limit of 100 and 90 produced, a step giving 11 stops here
                    // and the sink keeps its 90.
                    if (produced > outputLimit - result.produced) return End::OVER_LIMIT;
                    result.crc = crc16Update(result.crc, produced, output_.data());
                    result.produced += produced;
                    sink(output_.data(), produced);
                    if (progress) progress(result.produced);
                }
                // Any progress clears the count, and it carries over from chunk to chunk. The 17th
                // idle call in a row ends the run.
                stalled = (consumed == 0 && produced == 0) ? stalled + 1 : 0;
                if (stalled > STALLED_CALL_LIMIT) return End::STALLED;
                position = static_cast<uint16_t>(position + consumed);
                chunkLeft = static_cast<uint16_t>(chunkLeft - consumed);
            } while (chunkLeft != 0 && done != STEP_DONE);
            // Input left in the chunk after the decoder's end is ignored. Without that end the
            // loop goes on, with empty final chunks once the input is used up, until the decoder
            // finishes, stalls or passes the limit.
            if (done == STEP_DONE) return End::DONE;
        }
    }

private:
    MethodStep step_;
    const PackedReader& packed_;
    uint32_t available_;
    std::vector<uint8_t> state_;
    std::vector<uint8_t> chunk_;
    std::vector<uint8_t> output_;
};

DecodeResult expandStored(const PackedReader& packed, uint32_t available, const OutputSink& sink,
                          const DecodeProgress& progress, uint64_t outputLimit) {
    DecodeResult result;
    std::vector<uint8_t> chunk(std::min(CHUNK_SIZE, available));
    for (uint32_t done = 0; done < available;) {
        const uint32_t asked = std::min(CHUNK_SIZE, available - done);
        // Tests the size asked for before reading, so a piece that might cross the limit is
        // refused whole. With 100000 bytes and a limit of 70000, the sink gets 65024 and then
        // 34976 > 4976 stops the copy.
        if (asked > outputLimit - done) {
            result.status = DecodeStatus::OVER_LIMIT;
            return result;
        }
        const uint32_t piece = packed(chunk.data(), asked);
        // Packed data that ends early is not reported here; the caller's CRC comparison decides.
        if (piece == 0) break;
        result.crc = crc16Update(result.crc, static_cast<uint16_t>(piece), chunk.data());
        sink(chunk.data(), piece);
        done += piece;
        result.produced = done;
        if (progress) progress(done);
    }
    return result;
}

}  // namespace

bool isSupportedMethod(uint8_t method) { return findMethod(method) != nullptr; }

DecodeResult expandMember(const MemberHeader& header, uint32_t available, const PackedReader& packed,
                          const OutputSink& sink, const DecodeProgress& progress, uint64_t outputLimit) {
    DecodeResult result;
    const MethodEntry* method = findMethod(header.method);
    if (method == nullptr) {
        result.status = DecodeStatus::UNSUPPORTED;
        return result;
    }
    if (method->step == nullptr) {
        result = expandStored(packed, available, sink, progress, outputLimit);
        // Returned at once, since the CRC of a partial output would turn the status into
        // CRC_MISMATCH below.
        if (result.status == DecodeStatus::OVER_LIMIT) return result;
    } else {
        uint32_t streamLength = available;
        if (method->leadingCeiling) {
            // The ceiling byte comes first and is counted in packedSize.
            if (available == 0 || packed(&result.ceiling, 1) != 1) {
                result.status = DecodeStatus::CRC_MISMATCH;
                return result;
            }
            // Checked before init, which is handed this value.
            if (!ceilingIsAccepted(result.ceiling)) {
                result.status = DecodeStatus::TOO_MANY_BITS;
                return result;
            }
            // The reader has already moved past the ceiling byte, so the loop must count one byte
            // less.
            --streamLength;
        }
        StepLoop loop(method->step, packed, streamLength);
        method->init(loop.state(), result.ceiling);
        switch (loop.run(result, sink, progress, outputLimit)) {
        case StepLoop::End::DONE:
            break;
        case StepLoop::End::STALLED:
            result.status = DecodeStatus::CRC_MISMATCH;
            return result;
        case StepLoop::End::OVER_LIMIT:
            result.status = DecodeStatus::OVER_LIMIT;
            return result;
        }
    }
    // Also judges streams cut short whose decoder still ended normally.
    if (result.crc != header.crc) result.status = DecodeStatus::CRC_MISMATCH;
    return result;
}

DecodeResult expandMember(const MemberHeader& header, const uint8_t* packed, uint32_t available,
                          const OutputSink& sink, const DecodeProgress& progress, uint64_t outputLimit) {
    // Shared by all calls of the reader through the reference capture, so a ceiling byte read
    // first is not delivered again to the loop. At the end the difference is 0, which signals the
    // end of the data.
    uint32_t next = 0;
    const PackedReader reader = [&](uint8_t* target, uint32_t count) {
        const uint32_t piece = std::min(count, available - next);
        std::memcpy(target, packed + next, piece);
        next += piece;
        return piece;
    };
    return expandMember(header, available, reader, sink, progress, outputLimit);
}

std::string decodeMessage(const MemberHeader& header, const DecodeResult& result) {
    switch (result.status) {
    case DecodeStatus::OK:
    case DecodeStatus::OVER_LIMIT:
        return "";
    case DecodeStatus::CRC_MISMATCH:
        return MSG_CRC_MISMATCH;
    case DecodeStatus::TOO_MANY_BITS:
        return std::string(MSG_TOO_MANY_BITS) + std::to_string(result.ceiling) + ")";
    case DecodeStatus::UNSUPPORTED:
        return std::string(MSG_COMPRESSION_TYPE) + std::to_string(header.method) + MSG_NOT_SUPPORTED;
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new status lacks a case.
    return "";
}

}  // namespace cli
