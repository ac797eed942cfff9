#!/usr/bin/env bash
# Builds everything and runs every test: native tests under ASan/UBSan, the
# fuzz budget, and the Windows tests under Wine and Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

echo "== native build and tests"
cmake --preset native >/dev/null
cmake --build --preset native
ctest --preset native

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzzing (fixed budget)"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
  ctest --preset fuzz
fi

if grep -q '"name": "windows"' CMakePresets.json; then
  echo "== Windows build and tests under Wine"
  cmake --preset windows >/dev/null
  cmake --build --preset windows
  # One X server for all Windows tests: Xvfb when there is no display.
  if [ -n "${DISPLAY:-}" ]; then
    ctest --preset windows
  else
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset windows
  fi
fi
