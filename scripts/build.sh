#!/usr/bin/env bash
# The main job: builds the plug-in files, the native one and the 32-bit Windows one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native
cmake --preset win32 >/dev/null
cmake --build --preset win32
echo "plug-in: $(pwd)/dist/linux-x86_64/Yolta Pellora.so"
echo "plug-in: $(pwd)/dist/win32/Yolta Pellora.sem"
