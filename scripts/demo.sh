#!/usr/bin/env bash
# The demo: builds everything, packs the bundled samples/ into a
# self-extracting file, runs that file in a fresh temporary folder, shows
# what it prints, checks what it re-created and lists the file with sfxkit.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build
cmake --build build

sfxkit=$PWD/build/bin/sfxkit
work=$(mktemp -d "${TMPDIR:-/tmp}/sfxkit-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT

step() { printf '\n$ %s\n' "$*"; }

step sfxkit create --comment "..." "$work/SAMPLES.EXE" samples/*
"$sfxkit" create --comment "The sfxkit samples: text, source code, a table, a picture, records, gzip data" \
    "$work/SAMPLES.EXE" samples/*

mkdir "$work/run"
cp "$work/SAMPLES.EXE" "$work/run/"
step cd "$work/run" "&&" ./SAMPLES.EXE
level=0
(cd "$work/run" && ./SAMPLES.EXE) || level=$?
echo "(exit level $level)"

step cmp each re-created file with samples/
for file in samples/*; do
    cmp "$file" "$work/run/$(basename "$file")"
done
echo "all $(ls samples | wc -l) files re-created byte for byte"

step sfxkit list "$work/run/SAMPLES.EXE"
"$sfxkit" list "$work/run/SAMPLES.EXE"
