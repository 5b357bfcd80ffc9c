#!/usr/bin/env bash
# The preview program against what happens around it while it plays: its output folder swapped for a
# link to the input's folder, Ctrl-C, and natively a closed terminal and a request to end. Each must
# leave the input and the earlier outputs as they were and no temporary file. The Windows program runs
# under wine (--runner), which turns Ctrl-C into the console's Ctrl-C event; a closed terminal and a
# request to end stop wine itself, so those two are checked natively only.
#   check_faults.sh --preview PROGRAM --make-demo PROGRAM --module PLUGIN --folder SCRATCH [--runner RUNNER]
set -euo pipefail
set -m  # each program in a process group of its own, where Ctrl-C is not ignored as in a background job

runner=()
while [ $# -gt 0 ]; do
  case "$1" in
    --preview) preview="$2"; shift 2 ;;
    --make-demo) make_demo="$2"; shift 2 ;;
    --module) module="$2"; shift 2 ;;
    --folder) scratch="$2"; shift 2 ;;
    --runner) runner=("$2"); shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
run() { "${runner[@]}" "$@"; }
# In the background: through env, which runs the program in its own place (so that $! is the program)
# with the signals at their defaults, as a terminal's program gets them, even where this script was
# started with them ignored.
background=(env --default-signal=INT,TERM,HUP "${runner[@]}")
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

# Every file under the scratch folder with its bytes' checksum, links as links.
snapshot() { find . -path ./logs -prune -o \( -type f -o -type l \) -print | LC_ALL=C sort | while read -r f; do
  if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"; else echo "$f $(cksum < "$f")"; fi
done; }

# Waits at most `seconds` for the process, and sets `code` to its exit code, or to "running".
wait_for() {
  local pid=$1 seconds=$2 started
  started=$(now_ms)
  while kill -0 "$pid" 2>/dev/null && [ $(( $(now_ms) - started )) -lt $(( seconds * 1000 )) ]; do sleep 0.05; done
  code=0
  if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    code=running
  else
    wait "$pid" || code=$?
  fi
}

mkdir -p logs songs
for minutes in 1 2 120; do run "$make_demo" --minutes "$minutes" "songs/$minutes.mid"; done

# A play that lasts at least two seconds here (the first of these that does), so that what the checks
# do at half its time happens while it plays, whatever the build's speed.
settings=()
took=0
for setting in "1.mid --block 4" "1.mid --block 2" "1.mid --block 1" "2.mid --block 1"; do
  read -r song block size <<< "$setting"
  settings=("$block" "$size")
  mkdir -p calibrate
  started=$(now_ms)
  run "$preview" "songs/$song" --module "$module" --octaves 0-10 "${settings[@]}" --csv calibrate/gates.csv > logs/calibrate.out
  took=$(( $(now_ms) - started ))
  [ "$took" -lt 2000 ] || break
done
rm -rf calibrate
half=$(awk "BEGIN { print $took / 2000 }")
echo "a play of $took ms ($song ${settings[*]}); the checks act after $half s"

# The output's folder becomes a link to the input's folder while the song plays. The input is named
# like the output, so that a write through the link would land on it.
mkdir -p race/in race/out
cp "songs/$song" race/in/gates.csv
echo "an earlier output" > race/out/gates.csv
before=$(snapshot)
"${background[@]}" "$preview" race/in/gates.csv --module "$module" --octaves 0-10 "${settings[@]}" --csv race/out/gates.csv \
  > logs/race.out 2> logs/race.err &
pid=$!
sleep "$half"
mv race/out race/moved
ln -s in race/out
wait_for "$pid" 60
rm race/out
mv race/moved race/out
after=$(snapshot)
[ "$code" = 1 ] || fail "swapped folder: exit code $code, not 1"
[ "$before" = "$after" ] || fail "swapped folder: files changed:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
[ "$(wc -l < logs/race.err)" = 1 ] || fail "swapped folder: not one line on stderr: $(cat logs/race.err)"
grep -q "^yolta-preview: race/out/gates.csv: .*changed" logs/race.err || fail "swapped folder: $(cat logs/race.err)"

# Stopped while it plays: exit code 130, one line "stopped", the earlier outputs as they were.
stop_checks=(INT)
[ ${#runner[@]} -gt 0 ] || stop_checks+=(TERM HUP)
mkdir -p stop
for name in gates.csv roll.png page.html; do echo "an earlier $name" > "stop/$name"; done
for signal in "${stop_checks[@]}"; do
  before=$(snapshot)
  "${background[@]}" "$preview" songs/120.mid --module "$module" --octaves 0-10 --block 1 --csv stop/gates.csv \
    --png stop/roll.png --html stop/page.html > "logs/$signal.out" 2> "logs/$signal.err" &
  pid=$!
  sleep "$half"
  kill "-$signal" "$pid"
  wait_for "$pid" 20
  after=$(snapshot)
  [ "$code" = 130 ] || fail "SIG$signal: exit code $code, not 130"
  [ "$(tr -d '\r' < "logs/$signal.err")" = "yolta-preview: stopped" ] || fail "SIG$signal: stderr: $(cat "logs/$signal.err")"
  [ ! -s "logs/$signal.out" ] || fail "SIG$signal: a report: $(cat "logs/$signal.out")"
  [ "$before" = "$after" ] || fail "SIG$signal: files changed:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
done

if [ "$failures" -gt 0 ]; then exit 1; fi
cd /
rm -rf "$scratch"
echo "passed"
