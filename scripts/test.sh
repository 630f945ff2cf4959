#!/usr/bin/env bash
# Builds everything and runs every test, twice:
#   build/           the normal Release build (the system compiler, g++);
#   build-sanitize/  a clang build of the same tests under AddressSanitizer
#                    and UndefinedBehaviorSanitizer, with the fuzz targets,
#                    each of which CTest runs for a bounded time (label fuzz:
#                    a minute each when CI=true, ten seconds otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

CC=clang CXX=clang++ cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_SANITIZE=ON \
  -DSFX_BUILD_BENCH=OFF
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
