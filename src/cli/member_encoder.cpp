#include "cli/member_encoder.h"

#include <algorithm>
#include <cstring>

#if !defined(__wasi__)
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>

#include <sys/resource.h>
#include <unistd.h>
#endif

#include "archive/records.h"
#include "cli/member_decoder.h"
#include "cli/methods.h"
#include "extract/crc16.h"
#include "extract/method_table.h"
#include "pack/adaptive_encoder.h"
#include "pack/cores.h"
#include "pack/lzw_encoder.h"
#include "pack/run_length_encoder.h"
#include "pack/stream_out.h"

namespace cli {

namespace {

struct Encoding {
    uint8_t method;
    unsigned ceiling;  // method 8 only
};

#if !defined(__wasi__)
// The stub's decoders keep their fast paths' caches for the whole process, so
// one member is expanded at a time, whichever encoding's check asks.
std::mutex expanding;
#endif

// Whether the packed data of a member of that method, read through packed
// to its end, expands to input again.
bool readsBack(const Bytes& input, uint16_t crc, uint8_t method, uint32_t available, const PackedReader& packed) {
#if !defined(__wasi__)
    const std::lock_guard<std::mutex> oneAtATime(expanding);
#endif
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

// The check the packers run over their streams while they write them:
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
    // The packed data is the member's own bytes (method 2), which are not
    // copied: they go to the archive as they are, should they be kept.
    bool isInput = false;
};

// A member's bytes, and the same run-length coded, from which methods 3, 8
// and 10 start: made once, by whichever encoding asks first.
class MemberBytes {
public:
    explicit MemberBytes(const Bytes& bytes) : input(bytes) {}

    const Bytes& runLengthCoded() const {
#if !defined(__wasi__)
        const std::lock_guard<std::mutex> lock(mutex_);
#endif
        if (!coded_) coded_ = pack::runLengthEncode(input);
        return *coded_;
    }

    const Bytes& input;

private:
#if !defined(__wasi__)
    mutable std::mutex mutex_;
#endif
    mutable std::optional<Bytes> coded_;
};

// The LZW and adaptive packers check their streams while they write them
// where asked (checkAsMade), else the encoding that wins is checked once
// chosen.
Encoded checkedIf(bool checkAsMade, pack::CheckedPack&& packed) {
    return {std::move(packed.data), checkAsMade ? std::optional<bool>(packed.readsBack) : std::nullopt};
}
Encoded packStored(const MemberBytes&, unsigned, uint16_t, bool) { return {{}, {}, true}; }
Encoded packRunLength(const MemberBytes& member, unsigned, uint16_t, bool) { return {member.runLengthCoded(), {}}; }
Encoded packLzwWithCeiling(const MemberBytes& member, unsigned ceiling, uint16_t crc, bool checkAsMade) {
    const pack::StreamCheck check = checkAsMade ? checkOf(member.input, crc, METHOD_LZW_RUNLENGTH) : nullptr;
    return checkedIf(checkAsMade, pack::lzwPackMethod8FromCoded(member.runLengthCoded(), ceiling, check));
}
Encoded packLzw13(const MemberBytes& member, unsigned, uint16_t crc, bool checkAsMade) {
    const pack::StreamCheck check = checkAsMade ? checkOf(member.input, crc, METHOD_LZW13) : nullptr;
    return checkedIf(checkAsMade, pack::lzwPackMethod9Checked(member.input, check));
}
Encoded packAdaptive(const MemberBytes& member, unsigned, uint16_t crc, bool checkAsMade) {
    const pack::StreamCheck check = checkAsMade ? checkOf(member.input, crc, METHOD_ADAPTIVE) : nullptr;
    return checkedIf(checkAsMade, pack::adaptivePackMethod10FromCoded(member.runLengthCoded(), check));
}

// A packer for every method of the method table, in the order that settles
// ties between equal sizes: the fastest to expand first.
struct Packer {
    uint8_t method;
    Encoded (*pack)(const MemberBytes& member, unsigned ceiling, uint16_t crc, bool checkAsMade);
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

Encoded encode(const MemberBytes& member, const Encoding& encoding, uint16_t crc, bool checkAsMade) {
    return packerFor(encoding.method)->pack(member, encoding.ceiling, crc, checkAsMade);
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

// One encoding of the list, made.
struct Candidate {
    size_t index;  // in the list: of equal sizes the first wins
    Encoded encoded;
};

size_t packedSize(const Encoded& encoded, const MemberBytes& member) {
    return encoded.isInput ? member.input.size() : encoded.data.size();
}

// Keeps the smaller of best and candidate.
void keepSmaller(std::optional<Candidate>& best, Candidate&& candidate, const MemberBytes& member) {
    const size_t size = packedSize(candidate.encoded, member);
    const size_t bestSize = best ? packedSize(best->encoded, member) : 0;
    if (!best || size < bestSize || (size == bestSize && candidate.index < best->index)) best = std::move(candidate);
}

#if !defined(__wasi__)
// The memory set aside for the encodings made at once: 1 GiB, and no more
// than an eighth of the machine's memory or of the process's address-space
// limit (each thread also takes room for its stack and its allocations).
size_t memoryForEncodings() {
    size_t memory = size_t{1} << 30;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) memory = std::min(memory, static_cast<size_t>(pages) * static_cast<size_t>(pageSize) / 8);
    struct rlimit addressSpace {};
    if (getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY)
        memory = std::min(memory, static_cast<size_t>(addressSpace.rlim_cur / 8));
    return memory;
}

// How many encodings of input are made at a time: one a core, while that
// many of them (each up to about one and a half times the input, the LZW
// methods' two streams more) stay within the memory set aside for them; one
// for an input too small to be worth a thread.
size_t encodingsAtOnce(const Bytes& input, size_t count) {
    if (input.size() < pack::WORTH_A_THREAD_FROM) return 1;
    const size_t byMemory = memoryForEncodings() / std::max<size_t>(3 * input.size(), 1);
    return std::max<size_t>(1, std::min({count, static_cast<size_t>(pack::usableCores()), byMemory}));
}

// The encodings' places in the list, the slowest to make first: method 10,
// then the LZW methods (two encoders each), then the rest.
std::vector<size_t> slowestFirst(const std::vector<Encoding>& encodings) {
    const auto cost = [&](size_t i) {
        const uint8_t method = encodings[i].method;
        return method == METHOD_ADAPTIVE ? 2 : method == METHOD_LZW13 || method == METHOD_LZW_RUNLENGTH ? 1 : 0;
    };
    std::vector<size_t> order(encodings.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cost(a) > cost(b); });
    return order;
}

// The smallest of the encodings made by as many as workers threads at once,
// tick called as each is made. What an encoding throws is thrown again here
// once no worker is left running; so is a thread the system refuses, where
// it refuses the first.
Candidate smallestAtOnce(const MemberBytes& member, const std::vector<Encoding>& encodings, uint16_t crc,
                         const std::function<void()>& tick, size_t workers,
                         const std::function<bool(size_t)>& checkAsMade) {
    // Each worker makes the next encoding not yet taken, the slowest to make
    // first, so that the last to finish does not start last; this thread
    // keeps the smaller as they come, and ticks.
    const std::vector<size_t> order = slowestFirst(encodings);
    std::mutex mutex;
    std::condition_variable made;
    std::vector<Candidate> arrived;
    std::exception_ptr failure;
    size_t next = 0;
    size_t finished = 0;
    const auto work = [&] {
        for (;;) {
            size_t index;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (next == encodings.size() || failure) return;
                index = order[next++];
            }
            Candidate candidate{index, {}};
            std::exception_ptr thrown;
            try {
                candidate.encoded = encode(member, encodings[index], crc, checkAsMade(index));
            } catch (...) {
                thrown = std::current_exception();
            }
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (thrown && !failure) failure = thrown;
                if (!thrown) arrived.push_back(std::move(candidate));
                ++finished;
            }
            made.notify_one();
        }
    };
    // Joined on leaving, whatever happens here.
    std::deque<pack::BesideThread> pool;
    try {
        for (size_t i = 0; i < workers; ++i) pool.emplace_back(work);
    } catch (const std::system_error&) {
        if (pool.empty()) throw;  // those started make them all
    }
    std::optional<Candidate> best;
    for (size_t received = 0; received < encodings.size();) {
        std::vector<Candidate> taken;
        {
            std::unique_lock<std::mutex> lock(mutex);
            made.wait(lock, [&] { return !arrived.empty() || (failure && finished == next); });
            if (arrived.empty()) break;  // an encoding failed, and no other is being made
            taken.swap(arrived);
        }
        for (Candidate& candidate : taken) {
            if (tick) tick();
            keepSmaller(best, std::move(candidate), member);
            ++received;
        }
    }
    if (failure) std::rethrow_exception(failure);
    return std::move(*best);
}
#endif

// The smallest of the encodings, tick called as each is made. Only the
// smallest so far is kept, beside those being made. A lone encoding is
// checked while it is made (by a thread of its own where a core is free),
// and so is method 10's among several: it is the smallest on most inputs and
// the slowest to make, so that its check would otherwise come after all the
// rest. Any other is checked only once chosen, by the caller; so one check
// runs at a time (one member is expanded at a time).
Candidate smallestEncoding(const MemberBytes& member, const std::vector<Encoding>& encodings, uint16_t crc,
                           const std::function<void()>& tick) {
    const std::function<bool(size_t)> checkAsMade = [&](size_t i) {
        return encodings.size() == 1 || encodings[i].method == METHOD_ADAPTIVE;
    };
    size_t ticked = 0;
    const std::function<void()> tickOnce = [&] {
        ++ticked;
        if (tick) tick();
    };
#if !defined(__wasi__)
    const size_t workers = encodingsAtOnce(member.input, encodings.size());
    if (workers > 1) {
        try {
            return smallestAtOnce(member, encodings, crc, tickOnce, workers, checkAsMade);
        } catch (const std::bad_alloc&) {
        } catch (const std::system_error&) {
        }
        // Several at once took more memory or threads than the system
        // gives: one at a time needs the least.
    }
#endif
    const size_t tickedBefore = ticked;
    std::optional<Candidate> best;
    for (size_t i = 0; i < encodings.size(); ++i) {
        keepSmaller(best, {i, encode(member, encodings[i], crc, checkAsMade(i))}, member);
        if (i >= tickedBefore) tickOnce();
    }
    return std::move(*best);
}

}  // namespace

bool canPack(uint8_t method) { return findMethod(method) != nullptr && packerFor(method) != nullptr; }

size_t encodingCount(const PackRequest& request) { return encodingsFor(request).size(); }

PackedData packMember(Bytes input, const PackRequest& request, std::vector<std::string>& warnings,
                      const std::function<void()>& tick) {
    const uint16_t crc = pack::crc16Of(input);
    const MemberBytes member(input);
    // One that fails to read back is dropped and the choice made again
    // without it.
    std::vector<Encoding> encodings = encodingsFor(request);
    while (!encodings.empty()) {
        Candidate smallest = smallestEncoding(member, encodings, crc, tick);
        if (smallest.encoded.isInput) return {METHOD_STORED, std::move(input), crc};
        PackedData best{encodings[smallest.index].method, std::move(smallest.encoded.data), crc};
        const std::optional<bool> checked = smallest.encoded.readsBack;
        if (checked ? *checked : readsBack(input, crc, best)) return best;
        warnings.push_back(packedMethodLabel(best.method, best.data.data(), static_cast<uint32_t>(best.data.size())) +
                           " packing did not read back; passed over");
        encodings.erase(encodings.begin() + static_cast<std::ptrdiff_t>(smallest.index));
    }
    return {METHOD_STORED, std::move(input), crc};
}

std::string packedMethodLabel(uint8_t method, const uint8_t* data, uint32_t available) {
    std::string label = methodName(method);
    if (method == METHOD_LZW_RUNLENGTH && available > 0) label += "/" + std::to_string(data[0]);
    return label;
}

}  // namespace cli
