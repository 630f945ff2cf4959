#!/usr/bin/env bash
# Runs one fuzz target for a bounded time: a minute in CI (CI=true), ten
# seconds otherwise; SFX_FUZZ_SECONDS sets another time.
#   run_fuzz.sh TARGET WORK_CORPUS SEED_CORPUS
# New inputs are kept in WORK_CORPUS; a crash, a leak, a hang of one input
# past 30 seconds or a broken contract fails the run, and the input that did
# it is left beside WORK_CORPUS in artifacts/, named after the target.
set -euo pipefail
target=$1
work=$2
seeds=$3
if [ -n "${SFX_FUZZ_SECONDS:-}" ]; then
  seconds=$SFX_FUZZ_SECONDS
elif [ "${CI:-}" = "true" ]; then
  seconds=60
else
  seconds=10
fi
artifacts="$(dirname "$work")/../artifacts"
mkdir -p "$work" "$artifacts"
exec "$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -max_len=8192 -close_fd_mask=3 \
  -print_final_stats=1 -artifact_prefix="$artifacts/$(basename "$work")-" "$work" "$seeds"
