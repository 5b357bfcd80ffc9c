#!/usr/bin/env bash
# The main job: builds the plug-in file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native
echo "plug-in: $(pwd)/dist/linux-x86_64/Yolta Pellora.so"
