#!/usr/bin/env bash
# Runs every test suite: the native build's, then the 32-bit Windows build's under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native
ctest --preset native

# The native suite again with the plug-in and the tests under AddressSanitizer and UndefinedBehaviorSanitizer
# (leaks checked at exit), and each fuzz target for a bounded time (docs/building.md: longer runs).
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan

# Instances on many threads at once, with the plug-in and the thread checks under ThreadSanitizer.
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan

cmake --preset win32 >/dev/null
cmake --build --preset win32
# One wine server for the whole run, in a 32-bit prefix inside build/ that is made on first use.
export WINEPREFIX="$PWD/build/wine-prefix" WINEARCH=win32 WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
wineserver -p || [ $? -eq 2 ]  # 2: one is running for this prefix already
trap 'wineserver -k 2>/dev/null || true' EXIT
started=$(date +%s%N)
bash scripts/wine-run.sh --start
echo "wine ready in $(( ($(date +%s%N) - started) / 1000000 )) ms ($WINEPREFIX)"
ctest --preset win32

# The Windows program writes the same keyboard pages, byte for byte, as the native one (both suites'
# page and graphic tests leave them),
for page in page-tests/{one-window,five-windows,eleven-windows,sound,colours} graphic-tests/{template,restyled,hand-drawn,faulty}; do
  native="build/native/tools/preview/$page.html" windows="build/win32/tools/preview/$page.html"
  if [ -e "$native" ] || [ -e "$windows" ]; then cmp "$native" "$windows"; fi
done
# and the same keyboard graphic template.
template=tools/preview/graphic-tests/template.svg
if [ -e "build/native/$template" ] || [ -e "build/win32/$template" ]; then cmp "build/native/$template" "build/win32/$template"; fi
