// The progress bar: the cells earned, and the bytes that drawing them writes.
#include <gtest/gtest.h>

#include <string>

#include "extract/progress.h"
#include "support/console_capture.h"

namespace {

using sfxtest::ConsoleCapture;

// Checks the bar in two stages: progressCells turns bytes done and total into a cell count, and
// updateProgress writes just the cells missing since the last call. The caller owns the drawn
// count, which updateProgress raises.
TEST(ProgressCells, ProportionOfTotalCappedAtWidth) {
    struct Case {
        const char* what;
        uint32_t total;
        uint32_t done;
        uint16_t cells;
    };
    // Cells are done * width / total, rounded down: 199 * 10 / 1000 gives 1. At total 1, 6,553 *
    // 10 still fits 16 bits, while 6,554 * 10 = 65,540 does not, yet must give 10.
    const Case cases[] = {
        {"halfway, both scaled down once", 100000, 50000, 5},
        {"nothing yet", 100000, 0, 0},
        {"rounds down", 1000, 199, 1},
        {"complete", 1000, 1000, 10},
        {"total 0 fills the bar at once", 0, 0, 10},
        {"total 0 with bytes produced", 0, 12345, 10},
        {"more than 6,553 times total", 1, 6554, 10},
        {"6,554 times total, past 16 bits before scaling", 10, 65540, 10},
        {"far more than total, scaled", 3, 4000000000u, 10},
        {"more than total", 100, 250, 10},
        {"one short of the largest size: equal once scaled", 30081023, 30081022, 10},
        {"small total", 3, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(progressCells(PROGRESS_WIDTH, c.total, c.done), c.cells);
    }
}

TEST(UpdateProgress, DrawsOnlyTheNewCells) {
    struct Step {
        uint32_t done;
        uint16_t drawnAfter;
        std::string written;
    };
    // total 1,000: cells at 100, 200, ... bytes produced.
    const Step steps[] = {
        {50, 0, ""},
        {100, 1, "\xDB"},
        {399, 3, "\xDB\xDB"},
        {399, 3, ""},
        {5000, 10, std::string(7, '\xDB')},
        {6000, 10, ""},
    };
    // Carried from step to step, so the order of the steps matters: 5,000 writes 7 cells only
    // because 3 are already drawn.
    uint16_t drawnCells = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.done);
        ConsoleCapture console;
        updateProgress(drawnCells, PROGRESS_WIDTH, 1000, s.done);
        EXPECT_EQ(drawnCells, s.drawnAfter);
        EXPECT_EQ(console.text(), s.written);
    }
}

}  // namespace
