#pragma once
// Catches what the host DOS layer writes to the console (02h) in a temporary
// file for as long as it lives, for tests that call the stub's code directly.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/host/host.h"

namespace sfxtest {

class ConsoleCapture {
public:
    ConsoleCapture() : file_(std::tmpfile()) { host::initialiseConsole(0, fileno(file_), display::Screen::BYTES); }
    ~ConsoleCapture() {
        host::flushConsole();
        host::initialiseConsole(0, 1, display::Screen::BYTES);
        std::fclose(file_);
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Everything written so far.
    std::string text() {
        host::flushConsole();
        std::string all;
        char buffer[256];
        ::lseek(fileno(file_), 0, SEEK_SET);
        ssize_t n;
        while ((n = ::read(fileno(file_), buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<size_t>(n));
        return all;
    }

private:
    std::FILE* file_;
};

}  // namespace sfxtest
