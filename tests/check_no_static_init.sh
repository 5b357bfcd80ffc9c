#!/usr/bin/env bash
# Fails if any code of ours would run when the plug-in file is loaded: no object file that goes into it
# may carry a static initialiser or finaliser (a constructor list section of any priority), and where
# the linked file keeps its symbols, it may hold no initialiser function of a source file of ours.
# The runtime's own start-up code is not looked at.
#   check_no_static_init.sh OBJDUMP NM PLUGIN_FILE OBJECT...
set -euo pipefail
objdump="$1"
nm="$2"
plugin="$3"
shift 3

failures=0
[ "$#" -gt 0 ] || { echo "FAIL: no object files given"; exit 1; }
for object in "$@"; do
  [ -f "$object" ] || { echo "FAIL: no object file $object"; failures=$((failures + 1)); continue; }
  # ELF: .init_array / .preinit_array / .fini_array (and .ctors/.dtors); PE: .ctors / .dtors, with priorities.
  found="$("$objdump" -h "$object" | awk '{print $2}' |
    grep -E '^\.(init_array|preinit_array|fini_array|ctors|dtors)([.$].*)?$' | sort -u | tr '\n' ' ' || true)"
  if [ -n "$found" ]; then
    echo "FAIL: $(basename "$object") has a static initialiser or finaliser: $found"
    failures=$((failures + 1))
  else
    echo "ok: $(basename "$object")"
  fi
done

# A file that keeps its symbols names the initialiser of each source file: _GLOBAL__sub_I_<file>.
if "$nm" "$plugin" >/dev/null 2>&1; then
  initialisers="$("$nm" "$plugin" | awk '$3 ~ /^_GLOBAL__sub_[ID]_/ {print $3}' | tr '\n' ' ')"
  if [ -n "$initialisers" ]; then
    echo "FAIL: $(basename "$plugin") holds $initialisers"
    failures=$((failures + 1))
  else
    echo "ok: $(basename "$plugin") holds no source file initialiser"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "no static initialiser of ours in $(basename "$plugin")"
