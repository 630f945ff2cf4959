#include "cli/member_encoder.h"

#include <algorithm>
#include <cstring>

#include "archive/records.h"
#include "cli/member_decoder.h"
#include "cli/methods.h"
#include "extract/crc16.h"
#include "extract/method_table.h"
#include "pack/adaptive_encoder.h"
#include "pack/lzw_encoder.h"
#include "pack/run_length_encoder.h"

namespace cli {

namespace {

struct Encoding {
    uint8_t method;
    unsigned ceiling;  // method 8 only
};

// Whether the packed data of a member of that method, read through packed
// to its end, expands to input again.
bool readsBack(const Bytes& input, uint16_t crc, uint8_t method, uint32_t available, const PackedReader& packed) {
    MemberHeader header{};
    header.method = method;
    header.packedSize = available;
    header.crc = crc;
    size_t compared = 0;
    bool same = true;
    const DecodeResult result = expandMember(header, available, packed, [&](const uint8_t* data, size_t count) {
        if (!same) return;
        same = compared + count <= input.size() && std::memcmp(input.data() + compared, data, count) == 0;
        compared += count;
    });
    return result.status == DecodeStatus::OK && same && compared == input.size();
}

bool readsBack(const Bytes& input, uint16_t crc, const PackedData& packed) {
    uint32_t next = 0;
    const uint32_t available = static_cast<uint32_t>(packed.data.size());
    return readsBack(input, crc, packed.method, available, [&](uint8_t* target, uint32_t count) {
        const uint32_t piece = std::min(count, available - next);
        std::memcpy(target, packed.data.data() + next, piece);
        next += piece;
        return piece;
    });
}

// The check the LZW packers run over their streams while they write them:
// the stream's length is not known until it ends, so it is read up to the
// reader's end.
pack::StreamCheck checkOf(const Bytes& input, uint16_t crc, uint8_t method) {
    return [&input, crc, method](const pack::StreamReader& read) {
        return readsBack(input, crc, method, UINT32_MAX, read);
    };
}

// An encoding, and, for the packers that check what they write, whether it
// reads back.
struct Encoded {
    Bytes data;
    std::optional<bool> readsBack;
};

Encoded packStored(const Bytes& input, unsigned, uint16_t) { return {input, {}}; }
Encoded packRunLength(const Bytes& input, unsigned, uint16_t) { return {pack::runLengthEncode(input), {}}; }
Encoded packLzwWithCeiling(const Bytes& input, unsigned ceiling, uint16_t crc) {
    pack::CheckedPack packed = pack::lzwPackMethod8Checked(input, ceiling, checkOf(input, crc, METHOD_LZW_RUNLENGTH));
    return {std::move(packed.data), packed.readsBack};
}
Encoded packLzw13(const Bytes& input, unsigned, uint16_t crc) {
    pack::CheckedPack packed = pack::lzwPackMethod9Checked(input, checkOf(input, crc, METHOD_LZW13));
    return {std::move(packed.data), packed.readsBack};
}
Encoded packAdaptive(const Bytes& input, unsigned, uint16_t) { return {pack::adaptivePackMethod10(input), {}}; }

// A packer for every method of the method table, in the order that settles
// ties between equal sizes: the fastest to expand first.
struct Packer {
    uint8_t method;
    Encoded (*pack)(const Bytes& input, unsigned ceiling, uint16_t crc);
};
constexpr Packer PACKERS[] = {
    {METHOD_STORED, packStored},           {METHOD_RUNLENGTH, packRunLength}, {METHOD_LZW13, packLzw13},
    {METHOD_LZW_RUNLENGTH, packLzwWithCeiling}, {METHOD_ADAPTIVE, packAdaptive},
};
static_assert(sizeof PACKERS / sizeof PACKERS[0] == METHOD_COUNT, "a packer for every method of the table");

const Packer* packerFor(uint8_t method) {
    for (const Packer& packer : PACKERS)
        if (packer.method == method) return &packer;
    return nullptr;
}

Encoded encode(const Bytes& input, const Encoding& encoding, uint16_t crc) {
    return packerFor(encoding.method)->pack(input, encoding.ceiling, crc);
}

// In the order that settles ties: the fastest to expand first.
std::vector<Encoding> encodingsFor(const PackRequest& request) {
    std::vector<Encoding> result;
    const auto wanted = [&](uint8_t method) { return !request.method || *request.method == method; };
    for (const Packer& packer : PACKERS) {
        const uint8_t method = packer.method;
        if (!wanted(method)) continue;
        if (!findMethod(method)->leadingCeiling) {
            result.push_back({method, 0});
            continue;
        }
        for (unsigned ceiling = pack::LZW_LOWEST_CEILING; ceiling <= pack::LZW_HIGHEST_CEILING; ++ceiling)
            if (!request.ceiling || *request.ceiling == ceiling) result.push_back({method, ceiling});
    }
    return result;
}

}  // namespace

bool canPack(uint8_t method) { return findMethod(method) != nullptr && packerFor(method) != nullptr; }

size_t encodingCount(const PackRequest& request) { return encodingsFor(request).size(); }

PackedData packMember(const Bytes& input, const PackRequest& request, std::vector<std::string>& warnings,
                      const std::function<void()>& tick) {
    const uint16_t crc = pack::crc16Of(input);
    // Only the smallest encoding so far is kept, so that a large member costs
    // two copies of itself at most; one that fails to read back is dropped
    // and the choice made again without it.
    std::vector<Encoding> encodings = encodingsFor(request);
    while (!encodings.empty()) {
        PackedData best;
        std::optional<bool> bestReadsBack;
        size_t bestIndex = 0;
        for (size_t i = 0; i < encodings.size(); ++i) {
            Encoded encoded = encode(input, encodings[i], crc);
            if (tick) tick();
            if (i == 0 || encoded.data.size() < best.data.size()) {
                best = {encodings[i].method, std::move(encoded.data)};
                bestReadsBack = encoded.readsBack;
                bestIndex = i;
            }
        }
        best.crc = crc;
        if (best.method == METHOD_STORED) return best;
        if (bestReadsBack ? *bestReadsBack : readsBack(input, crc, best)) return best;
        warnings.push_back(packedMethodLabel(best.method, best.data.data(), static_cast<uint32_t>(best.data.size())) +
                           " packing did not read back; passed over");
        encodings.erase(encodings.begin() + static_cast<std::ptrdiff_t>(bestIndex));
    }
    return {METHOD_STORED, input, crc};
}

std::string packedMethodLabel(uint8_t method, const uint8_t* data, uint32_t available) {
    std::string label = methodName(method);
    if (method == METHOD_LZW_RUNLENGTH && available > 0) label += "/" + std::to_string(data[0]);
    return label;
}

}  // namespace cli
