#!/usr/bin/env bash
# Runs a Windows program under wine in the project's own 32-bit prefix, which is made quietly on first
# use. The win32 build's tests run through this (CMAKE_CROSSCOMPILING_EMULATOR).
#   scripts/wine-run.sh PROGRAM [ARGS...]    runs PROGRAM
#   scripts/wine-run.sh --start              makes the prefix if needed and starts wine's background
#                                            services, detached from the caller's output
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$root/build/wine-prefix}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"

if [ ! -e "$WINEPREFIX/.yp-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # One maker at a time; no Mono or Gecko installer, no dialogs.
  (
    flock 9
    if [ ! -e "$WINEPREFIX/.yp-ready" ]; then
      WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= wineboot --init >/dev/null 2>&1 </dev/null
      touch "$WINEPREFIX/.yp-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

if [ "${1:-}" = "--start" ]; then
  # The first program of a wine server starts its services, which keep that program's output open:
  # under ctest that would be a test's pipe, and ctest would wait for them.
  wine cmd.exe /c exit >/dev/null 2>&1 </dev/null
  exit 0
fi
exec wine "$@"
