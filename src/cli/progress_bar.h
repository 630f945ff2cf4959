#pragma once
// A progress bar on standard error for work that takes longer than about a
// second, drawn only when standard error is a terminal and --quiet is not
// given. It shows up after the first second and is redrawn at most ten times
// a second; it is wiped before anything else is printed and when it ends.

#include <chrono>
#include <cstdint>
#include <string>

namespace cli {

class ProgressBar {
public:
    ProgressBar(bool quiet, uint64_t total);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void setLabel(const std::string& label);
    void advanceTo(uint64_t done);
    void advanceBy(uint64_t amount) { advanceTo(done_ + amount); }
    uint64_t done() const { return done_; }

private:
    void draw();

    bool enabled_;
    uint64_t total_;
    uint64_t done_ = 0;
    std::string label_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDrawn_;
};

// Wipes the bar that is showing, if any; call before writing to the terminal.
void clearProgress();

}  // namespace cli
