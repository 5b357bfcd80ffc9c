#!/usr/bin/env bash
# Runs the benchmarks of the renderer and the decoder against their bounds: natively with Google
# Benchmark, then the shipped 32-bit Windows plug-in file under wine with the portable timing program;
# then the preview's play against the plug-in's own time (play_bench) and its largest picture
# (roll_bench), natively and under wine. Arguments go to the native Google Benchmark program (e.g.
# --benchmark_repetitions=40).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
echo "processor: $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"

cmake --preset bench >/dev/null
cmake --build --preset bench
echo "== native, Google Benchmark"
build/bench/benchmarks/gate_bench "$@"

# The shipped file comes from the win32 build; the timing program from a build of its own.
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target yp_plugin
cmake --preset bench-win32 >/dev/null
cmake --build --preset bench-win32 --target gate_timing play_bench roll_bench
echo "== win32 under wine, timing loop"
bash scripts/wine-run.sh build/bench-win32/benchmarks/gate_timing.exe "Z:$PWD/dist/win32/Yolta Pellora.sem"

echo "== the play and the picture, native"
build/bench/benchmarks/play_bench
build/bench/benchmarks/roll_bench
echo "== the play and the picture, win32 under wine"
bash scripts/wine-run.sh build/bench-win32/benchmarks/play_bench.exe "Z:$PWD/dist/win32/Yolta Pellora.sem"
bash scripts/wine-run.sh build/bench-win32/benchmarks/roll_bench.exe "Z:$PWD/dist/win32/Yolta Pellora.sem"
