#!/usr/bin/env bash
# The preview's real-time factor on the 20-minute song of yp_make_demo_midi, with and without a
# channel filter in front of the chain (1-9,11-16: every message of the song passes it), for one
# window and for eleven chained ones. Prints one line per run: the play's real-time factor (the filter
# works before the play) and the whole program's wall time; the figures move with the machine's load.
#   benchmarks/preview_channels.sh [RUNS]                  the native preview
#   YP_PREVIEW=dist/win32/yolta-preview.exe YP_RUNNER=scripts/wine-run.sh benchmarks/preview_channels.sh
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
preview=$(realpath "${YP_PREVIEW:-dist/linux-x86_64/yolta-preview}")
runner=()
if [[ -n ${YP_RUNNER:-} ]]; then runner=(bash "$(realpath "$YP_RUNNER")"); fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
build/native/tools/midi/yp_make_demo_midi --minutes 20 "$folder/long.mid"
cd "$folder"  # the song by a relative name, which every build's program reads
for windows in "--octave 3" "--octaves 0-10"; do
  for filter in "" "--channels 1-9,11-16"; do
    for ((run = 1; run <= runs; ++run)); do
      # shellcheck disable=SC2086 # the options are words
      start=$(date +%s.%N)
      line=$("${runner[@]}" "$preview" long.mid $windows $filter | tr -d '\r' | grep '^real time: ')
      whole=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
      line=${line#real time: }
      printf '%-16s %-22s %s; the whole program %.2f s\n' "$windows" "${filter:-no filter}" "${line%%;*}" "$whole"
    done
  done
done
