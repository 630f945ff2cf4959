#pragma once
// Runs a program through the peak-size runner and reads back its peak
// resident size, for the limit tests of the stub and of sfxkit.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace sfxtest {

struct LimitRun {
    RunResult run;
    long peakKib = 0;  // 0 when not measured
};

// Runs argv in dir through the peak-size runner, whose report goes beside
// dir. A sanitized build runs the program directly and measures nothing.
inline LimitRun runMeasured(const std::vector<std::string>& argv, const fs::path& dir) {
    RunOptions options;
    options.workingDirectory = dir;
    options.timeoutSeconds = 300;
    LimitRun limitRun;
#if defined(SFX_STUB_SANITIZED)
    limitRun.run = runProgram(argv, options);
#else
    const fs::path report = dir.parent_path() / (dir.filename().string() + ".peak");
    std::vector<std::string> measured{PEAK_RSS_RUNNER, report.string()};
    measured.insert(measured.end(), argv.begin(), argv.end());
    limitRun.run = runProgram(measured, options);
    std::ifstream in(report);
    in >> limitRun.peakKib;
    EXPECT_GT(limitRun.peakKib, 0) << "no peak size reported";
    std::cout << "[ peak    ] " << testing::UnitTest::GetInstance()->current_test_info()->name() << ": "
              << limitRun.peakKib << " KiB\n";
#endif
    return limitRun;
}

inline void expectPeakBelow(const LimitRun& limitRun, long limitKib) {
#if !defined(SFX_STUB_SANITIZED)
    EXPECT_LT(limitRun.peakKib, limitKib);
#else
    (void)limitRun;
    (void)limitKib;
#endif
}

}  // namespace sfxtest
