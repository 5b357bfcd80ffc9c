#!/usr/bin/env bash
# The main job: the native and the 32-bit Windows builds (the plug-in files and their programs), a
# preview of the demo song, then the release archive.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native
cmake --preset win32 >/dev/null
cmake --build --preset win32
echo "plug-in: $(pwd)/dist/linux-x86_64/Yolta Pellora.so"
echo "plug-in: $(pwd)/dist/win32/Yolta Pellora.sem"

# The demo song, previewed by the Windows program through the Windows plug-in file under wine, over
# the Octave windows that its notes use: the ones its advice names (--advice-only prints them as A-B).
mkdir -p out
build/native/tools/midi/yp_make_demo_midi out/demo.mid
bash scripts/wine-run.sh --start
advised=$(cd out && bash ../scripts/wine-run.sh ../dist/win32/yolta-preview.exe demo.mid --advice-only | tr -d '\r')
windows=()
if [[ $advised =~ ^[0-9]+-[0-9]+$ ]]; then windows=(--octaves "$advised"); fi
(cd out && bash ../scripts/wine-run.sh ../dist/win32/yolta-preview.exe demo.mid "${windows[@]}" \
  --png demo.png --csv demo.csv --html demo.html)
echo "demo picture: $(pwd)/out/demo.png"
echo "demo gate changes: $(pwd)/out/demo.csv"
echo "demo keyboard page: $(pwd)/out/demo.html"

# The release archive, made by CPack from the win32 build (cmake/YpPackage.cmake), named and placed as
# the build's CPack configuration says.
cpack --preset win32 >/dev/null
cpack_setting() { sed -n "s/^set($1 \"\(.*\)\")\$/\1/p" build/win32/CPackConfig.cmake; }
echo "release archive: $(cpack_setting CPACK_OUTPUT_FILE_PREFIX)/$(cpack_setting CPACK_PACKAGE_FILE_NAME).zip"
