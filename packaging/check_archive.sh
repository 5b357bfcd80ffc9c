#!/usr/bin/env bash
# Makes the release archive twice from a build tree and checks what a user gets: the same bytes both
# times, one folder holding exactly the release files, the plug-in file as built, valid checksums, Windows
# line ends, entry times from the last commit, a stripped preview, the demo song read by the unpacked
# preview; and, when the self-test is packaged, that the unpacked self-test passes on the unpacked
# plug-in file under wine.
#   check_archive.sh BUILD_DIR PLUGIN_FILE WITH_SELFTEST(0|1) ARCHIVE_NAME (the file name CPack gives it)
set -euo pipefail
build_dir=$1 plugin_file=$2 with_selftest=$3 name=$4
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work=$(mktemp -d "${TMPDIR:-/tmp}/yp-archive.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for run in 1 2; do
  cpack --config "$build_dir/CPackConfig.cmake" -B "$work/cpack$run" -D "CPACK_OUTPUT_FILE_PREFIX=$work/out$run" >"$work/cpack$run.log" 2>&1 ||
    { cat "$work/cpack$run.log"; echo "FAIL: cpack run $run"; exit 1; }
  [ -f "$work/out$run/$name" ] || { echo "FAIL: cpack run $run wrote no $name"; exit 1; }
done
archive="$work/out1/$name"
echo "archive: $(stat -c %s "$archive") bytes, sha256 $(sha256sum "$archive" | cut -d' ' -f1)"
cmp -s "$archive" "$work/out2/$name" || fail "two runs made different archives"

folder="Yolta Pellora"
expected=("$folder/" "$folder/CHANGELOG.txt" "$folder/LICENSE.txt" "$folder/README.txt" "$folder/SHA256SUMS.txt"
          "$folder/Yolta Pellora.sem" "$folder/demo.mid" "$folder/yolta-preview.exe")
[ "$with_selftest" = 1 ] && expected+=("$folder/yolta-selftest.exe")
actual=$(zipinfo -1 "$archive")
[ "$actual" = "$(printf '%s\n' "${expected[@]}")" ] ||
  fail "entries differ from the release list (in name order):"$'\n'"$actual"

# Every entry carries SOURCE_DATE_EPOCH or else the last commit's time (the UT field, in UTC).
epoch=${SOURCE_DATE_EPOCH:-}
[ -n "$epoch" ] || epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null) || epoch=""
if [ -n "$epoch" ]; then
  want=$(TZ=UTC date -d "@$epoch" '+%Y %b %-d %H:%M:%S')  # zipinfo writes the day unpadded
  times=$(zipinfo -v "$archive" | sed -n 's/.*UT extra field modtime): *\(.*\) UTC$/\1/p' | sort -u)
  [ "$times" = "$want" ] || fail "entry times '$times', the last commit is at '$want'"
fi

unpacked="$work/unpacked"
mkdir "$unpacked"
unzip -q "$archive" -d "$unpacked"
dir="$unpacked/$folder"
cmp -s "$dir/Yolta Pellora.sem" "$plugin_file" || fail "the packaged plug-in file differs from $plugin_file"

sums=$(tr -d '\r' <"$dir/SHA256SUMS.txt" | sed 's/^[0-9a-f]\{64\}  //')
others=$(cd "$dir" && ls | grep -vx SHA256SUMS.txt | LC_ALL=C sort)
[ "$sums" = "$others" ] || fail "SHA256SUMS.txt lists"$'\n'"$sums"$'\n'"instead of"$'\n'"$others"
(cd "$dir" && sha256sum --quiet -c SHA256SUMS.txt) || fail "SHA256SUMS.txt does not match the files"

for text in README.txt LICENSE.txt CHANGELOG.txt SHA256SUMS.txt; do
  [ -s "$dir/$text" ] || { fail "$text is empty"; continue; }
  if grep -q $'[^\r]$\|^$' "$dir/$text"; then fail "$text has a line not ended by CR LF"; fi
done

preview_size=$(stat -c %s "$dir/yolta-preview.exe")
echo "yolta-preview.exe: $preview_size bytes"
[ "$preview_size" -le $((4 * 1024 * 1024)) ] || fail "yolta-preview.exe is larger than 4 MiB"
for program in "$dir"/*.exe; do
  if "${OBJDUMP:-i686-w64-mingw32-objdump}" -h "$program" | grep -q '\.debug_'; then
    fail "$(basename "$program") keeps debug sections"
  fi
done

# The demo song that README.txt names first plays through the unpacked preview and plug-in file.
grep -q 'demo.mid' "$dir/README.txt" || fail "README.txt does not name demo.mid"
if advice=$(cd "$dir" && bash "$root/scripts/wine-run.sh" yolta-preview.exe demo.mid --advice-only 2>"$work/demo.err" | tr -d '\r'); then
  echo "demo.mid: advice $advice"
  [ "$advice" = "2-6" ] || fail "the unpacked demo song's advice is '$advice', not 2-6"
else
  cat "$work/demo.err"
  fail "the unpacked preview did not read the unpacked demo song"
fi

if [ "$with_selftest" = 1 ]; then
  # As a user runs it: from its folder, on the plug-in file beside it.
  if (cd "$dir" && bash "$root/scripts/wine-run.sh" yolta-selftest.exe) >"$work/selftest.log" 2>&1; then
    tail -n 1 "$work/selftest.log"
  else
    cat "$work/selftest.log"
    fail "the unpacked yolta-selftest.exe failed on the unpacked plug-in file"
  fi
fi

[ "$failures" -eq 0 ] || exit 1
echo "release archive: all checks passed"
