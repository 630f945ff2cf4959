/*
 * Draws the bar over one terminal line, rewriting it in place. advanceTo records progress and
 * decides by the clock whether to draw; barShowing, shared by all bars, tells clearProgress
 * whether there is a line to wipe.
 */
#include "cli/progress_bar.h"

#include <unistd.h>

#include <cstdio>

namespace cli {

namespace {

constexpr auto SHOW_AFTER = std::chrono::seconds(1);
constexpr auto REDRAW_EVERY = std::chrono::milliseconds(100);
constexpr int BAR_CELLS = 30;
constexpr size_t LABEL_WIDTH = 24;

bool barShowing = false;

}  // namespace

void clearProgress() {
    if (!barShowing) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    barShowing = false;
}

ProgressBar::ProgressBar(bool quiet, uint64_t total)
    : enabled_(!quiet && ::isatty(STDERR_FILENO) == 1), total_(total), start_(std::chrono::steady_clock::now()),
      lastDrawn_(start_) {}

ProgressBar::~ProgressBar() { clearProgress(); }

void ProgressBar::setLabel(const std::string& label) { label_ = label; }

void ProgressBar::advanceTo(uint64_t done) {
    // Capping at the total keeps draw within 100 percent and its cell counts from going negative.
    done_ = done > total_ ? total_ : done;
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < SHOW_AFTER || now - lastDrawn_ < REDRAW_EVERY) return;
    lastDrawn_ = now;
    draw();
}

void ProgressBar::draw() {
    // A total of 0 counts as complete, which avoids dividing by zero. For 45 of 90: 50 percent, 15
    // cells of 30.
    const unsigned percent = total_ == 0 ? 100u : static_cast<unsigned>(done_ * 100 / total_);
    const int cells = static_cast<int>(percent * BAR_CELLS / 100);
    std::string bar(static_cast<size_t>(cells), '#');
    bar.append(static_cast<size_t>(BAR_CELLS - cells), '.');
    std::fprintf(stderr, "\r\033[K[%s] %3u%%  %s", bar.c_str(), percent, label_.substr(0, LABEL_WIDTH).c_str());
    std::fflush(stderr);
    barShowing = true;
}

}  // namespace cli
