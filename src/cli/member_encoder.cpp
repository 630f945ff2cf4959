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

Bytes packStored(const Bytes& input, unsigned) { return input; }
Bytes packRunLength(const Bytes& input, unsigned) { return pack::runLengthEncode(input); }
Bytes packLzwWithCeiling(const Bytes& input, unsigned ceiling) { return pack::lzwPackMethod8(input, ceiling); }
Bytes packLzw13(const Bytes& input, unsigned) { return pack::lzwPackMethod9(input); }
Bytes packAdaptive(const Bytes& input, unsigned) { return pack::adaptivePackMethod10(input); }

// A packer for every method of the method table, in the order that settles
// ties between equal sizes: the fastest to expand first.
struct Packer {
    uint8_t method;
    Bytes (*pack)(const Bytes& input, unsigned ceiling);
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

Bytes encode(const Bytes& input, const Encoding& encoding) {
    return packerFor(encoding.method)->pack(input, encoding.ceiling);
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

namespace {

// Whether the packed data expands to input again.
bool readsBack(const Bytes& input, uint16_t crc, const PackedData& packed) {
    MemberHeader header{};
    header.method = packed.method;
    header.packedSize = static_cast<uint32_t>(packed.data.size());
    header.crc = crc;
    size_t compared = 0;
    bool same = true;
    const DecodeResult result = expandMember(header, packed.data.data(), static_cast<uint32_t>(packed.data.size()),
                                             [&](const uint8_t* data, size_t count) {
                                                 if (!same) return;
                                                 same = compared + count <= input.size() &&
                                                        std::memcmp(input.data() + compared, data, count) == 0;
                                                 compared += count;
                                             });
    return result.status == DecodeStatus::OK && same && compared == input.size();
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
        size_t bestIndex = 0;
        for (size_t i = 0; i < encodings.size(); ++i) {
            Bytes data = encode(input, encodings[i]);
            if (tick) tick();
            if (i == 0 || data.size() < best.data.size()) {
                best = {encodings[i].method, std::move(data)};
                bestIndex = i;
            }
        }
        best.crc = crc;
        if (best.method == METHOD_STORED || readsBack(input, crc, best)) return best;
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
