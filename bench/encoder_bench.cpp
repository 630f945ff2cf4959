// The LZW encoder alone, in memory, on one core: each of its two rules for
// clearing (the clear policy's lzwEncode and compress's rule) over 25 MB of
// real text, real binaries and repetitive text, medians of 7 runs. Pin it
// (taskset) and alternate it with another build to compare string tables.
#include <cstdio>
#include <string>
#include <vector>

#include "corpus.h"
#include "pack/lzw_encoder.h"
#include "timing.h"

int main() {
    constexpr size_t CORPUS_SIZE = 25u << 20;
    constexpr int RUNS = 7;
    const std::vector<bench::NamedInput> bodies = bench::speedInputs(CORPUS_SIZE);
    std::printf("LZW encoder alone, 13 bits, median of %d runs\n", RUNS);
    std::printf("data        policy     size        compress's rule  size\n");
    for (const bench::NamedInput& body : bodies) {
        size_t policySize = 0;
        size_t ruleSize = 0;
        std::vector<double> policy;
        std::vector<double> rule;
        for (int run = 0; run < RUNS; ++run) {
            policy.push_back(bench::secondsOf([&] { policySize = pack::lzwEncode(body.content).size(); }));
            rule.push_back(bench::secondsOf([&] { ruleSize = pack::lzwEncodeByCompressRule(body.content).size(); }));
        }
        std::printf("%-10s  %6.3f s  %10zu  %6.3f s  %10zu\n", body.name.c_str(), bench::median(policy), policySize,
                    bench::median(rule), ruleSize);
    }
    return 0;
}
