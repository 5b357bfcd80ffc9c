#!/usr/bin/env bash
# Builds the plug-in file a second time, from a copy of the sources in another folder into another
# build folder, and compares it byte for byte with the one given: the same sources must give the same
# file wherever and whenever they are built.
#   check_reproducible.sh CMAKE SOURCE_DIR BUILT_FILE TOOLCHAIN_FILE BUILD_TYPE [CODE_FLAGS]
set -euo pipefail
cmake="$1"
source_dir="$(cd "$2" && pwd)"
built="$3"
toolchain="$4"
build_type="$5"
code_flags="${6:-}"

[ -f "$built" ] || { echo "FAIL: no file $built"; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/yp-reproducible.XXXXXX")"
trap 'rm -rf "$work"' EXIT
copy="$work/another-source-folder"
mkdir -p "$copy"
# The sources only: no build trees, shipped files or history.
tar -C "$source_dir" --exclude=./build --exclude=./dist --exclude=./out --exclude=./.git -cf - . | tar -C "$copy" -xf -

case "$toolchain" in
  "$source_dir"/*) toolchain="$copy/${toolchain#"$source_dir"/}" ;;  # the copy's own toolchain file
esac
args=(-S "$copy" -B "$work/b" -G Ninja "-DCMAKE_TOOLCHAIN_FILE=$toolchain" "-DCMAKE_BUILD_TYPE=$build_type"
      -DYP_BUILD_TESTS=OFF "-DYP_DIST_DIR=$work/another-dist")
[ -z "$code_flags" ] || args+=("-DYP_WIN32_CODE_FLAGS=$code_flags")
"$cmake" "${args[@]}" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; echo "FAIL: configure"; exit 1; }
"$cmake" --build "$work/b" --target yp_plugin >"$work/build.log" 2>&1 || { cat "$work/build.log"; echo "FAIL: build"; exit 1; }

again="$work/another-dist/$(basename "$built")"
echo "first:  $built ($(stat -c %s "$built") bytes)"
echo "second: $again ($(stat -c %s "$again") bytes)"
if cmp "$built" "$again"; then
  echo "ok: the same bytes from $source_dir and from $copy"
else
  cmp -l "$built" "$again" | head -n 20
  echo "FAIL: the two builds differ"
  exit 1
fi
