#include "cli/member_encoder.h"

#include <algorithm>
#include <cstring>

#include "archive/records.h"
#include "cli/member_decoder.h"
#include "cli/methods.h"
#include "extract/crc16.h"
#include "pack/adaptive_encoder.h"
#include "pack/lzw_encoder.h"
#include "pack/run_length_encoder.h"

namespace cli {

namespace {

struct Encoding {
    uint8_t method;
    unsigned ceiling;  // method 8 only
};

Bytes encode(const Bytes& input, const Encoding& encoding) {
    switch (encoding.method) {
    case METHOD_RUNLENGTH:
        return pack::runLengthEncode(input);
    case METHOD_LZW_RUNLENGTH:
        return pack::lzwPackMethod8(input, encoding.ceiling);
    case METHOD_LZW13:
        return pack::lzwPackMethod9(input);
    case METHOD_ADAPTIVE:
        return pack::adaptivePackMethod10(input);
    default:
        return input;
    }
}

// In the order that settles ties: the fastest to expand first.
std::vector<Encoding> encodingsFor(const PackRequest& request) {
    std::vector<Encoding> result;
    const auto wanted = [&](uint8_t method) { return !request.method || *request.method == method; };
    for (uint8_t method : {METHOD_STORED, METHOD_RUNLENGTH, METHOD_LZW13, METHOD_LZW_RUNLENGTH, METHOD_ADAPTIVE}) {
        if (!wanted(method) || !canPack(method)) continue;
        if (method != METHOD_LZW_RUNLENGTH) {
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
    const DecodeResult result = decodeMember(header, packed.data.data(), static_cast<uint32_t>(packed.data.size()),
                                             [&](const uint8_t* data, size_t count) {
                                                 if (!same) return;
                                                 same = compared + count <= input.size() &&
                                                        std::memcmp(input.data() + compared, data, count) == 0;
                                                 compared += count;
                                             });
    return result.status == DecodeStatus::OK && same && compared == input.size();
}

}  // namespace

bool canPack(uint8_t method) {
    return method == METHOD_STORED || method == METHOD_RUNLENGTH || method == METHOD_LZW_RUNLENGTH ||
           method == METHOD_LZW13 || method == METHOD_ADAPTIVE;
}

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
        if (best.method == METHOD_STORED || readsBack(input, crc, best)) return best;
        warnings.push_back(packedMethodLabel(best.method, best.data.data(), static_cast<uint32_t>(best.data.size())) +
                           " packing did not read back; passed over");
        encodings.erase(encodings.begin() + static_cast<std::ptrdiff_t>(bestIndex));
    }
    return {METHOD_STORED, input};
}

std::string packedMethodLabel(uint8_t method, const uint8_t* data, uint32_t available) {
    std::string label = methodName(method);
    if (method == METHOD_LZW_RUNLENGTH && available > 0) label += "/" + std::to_string(data[0]);
    return label;
}

}  // namespace cli
