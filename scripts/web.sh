#!/usr/bin/env bash
# Serves the browser page (build/web, made by `cmake --build build`) on
# http://127.0.0.1:PORT/ (default 8019) for trying it in a browser.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8019}
if [ ! -f build/web/sfxkit.wasm ]; then
  echo "build/web/sfxkit.wasm is missing: build first (cmake -S . -B build && cmake --build build)" >&2
  exit 2
fi
exec node web/serve.mjs build/web "$port"
