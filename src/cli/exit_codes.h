#pragma once
// The exit statuses of every sfxkit command. When several things go wrong in
// one run, the highest status wins.

namespace cli {

constexpr int EXIT_OK = 0;         // everything as asked
constexpr int EXIT_DAMAGED = 1;    // a damaged or unsupported member, a bad header, or another warning
constexpr int EXIT_USAGE = 2;      // a wrong command line, or an input that cannot be used
constexpr int EXIT_IO_ERROR = 3;   // writing (or reading back) a file failed

}  // namespace cli
