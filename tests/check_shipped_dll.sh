#!/usr/bin/env bash
# Checks the shipped 32-bit plug-in file itself: a PE32 i386 DLL that exports exactly the two entry
# names, imports KERNEL32 and msvcrt alone, is at most 32 KiB, carries no symbols or debug sections,
# and has the version resource that Windows shows in its properties.
#   check_shipped_dll.sh FILE [OBJDUMP] [OBJCOPY] [WINDRES]
set -euo pipefail
file="$1"
objdump="${2:-i686-w64-mingw32-objdump}"
objcopy="${3:-i686-w64-mingw32-objcopy}"
windres="${4:-i686-w64-mingw32-windres}"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

[ -f "$file" ] || { echo "FAIL: no file $file"; exit 1; }
headers="$("$objdump" -p "$file")"

# Machine and format.
grep -q 'file format pei-i386' <<<"$headers" && pass "pei-i386" || fail "not a pei-i386 file"
grep -Eq '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' <<<"$headers" && pass "PE32 optional header" || fail "not PE32"
sed -n '/^Characteristics/,/^$/p' <<<"$headers" | grep -qx $'\tDLL' && pass "DLL" || fail "not marked as a DLL"
sed -n '/^Characteristics/,/^$/p' <<<"$headers" | grep -q 'symbols stripped' && pass "symbols stripped" ||
  fail "symbol table present"
if "$objdump" -h "$file" | grep -Eq '[[:space:]]\.debug_'; then fail "debug sections present"; else pass "no debug sections"; fi

# Exports: exactly the two names, by name, undecorated, nothing forwarded.
exports="$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)"
expected="$(printf '%s\n' getModuleProperties makeModule)"
if [ "$exports" = "$expected" ]; then pass "exports: $(tr '\n' ' ' <<<"$exports")"; else
  fail "exports are [$(tr '\n' ' ' <<<"$exports")], want [getModuleProperties makeModule]"; fi
address_count="$(sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*\([0-9a-fA-F]*\)$/\1/p' <<<"$headers" | head -n1)"
[ "$((16#${address_count:-0}))" -eq 2 ] && pass "two export addresses" || fail "export address table holds ${address_count:-none}"
grep -q 'Forwarder RVA' <<<"$headers" && fail "an export is forwarded" || pass "no forwarded exports"

# Imports: exactly KERNEL32 and msvcrt, which every Windows has: no C++ or GCC runtime DLL, nothing else.
imports="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr '[:upper:]' '[:lower:]' | sort -u | tr '\n' ' ')"
if [ "$imports" = "kernel32.dll msvcrt.dll " ]; then pass "imports: $imports"; else
  fail "imports are [$imports], want [kernel32.dll msvcrt.dll]"; fi

# Size: the module and the C runtime's start-up code, and nothing of the C++ runtime.
size="$(stat -c %s "$file")"
[ "$size" -le 32768 ] && pass "size $size bytes (at most 32768)" || fail "size $size bytes, more than 32768"

# Version resource, read back as the resource compiler sees it ...
rc="$("$windres" -i "$file" -O rc 2>&1)" || fail "resources cannot be read: $rc"
want_rc=(
  'FILEVERSION 1, 4, 0, 0'
  'PRODUCTVERSION 1, 4, 0, 0'
  'VALUE "ProductName", "Yolta Pellora"'
  'VALUE "FileDescription", "Yolta Pellora"'
  'VALUE "FileVersion", "1.4.0.0"'
  'VALUE "ProductVersion", "1.4"'
  'VALUE "LegalCopyright", "Copyright (c) 2026 the Yolta Pellora developers"'
  'VALUE "Comments", "Copyright (c) 2026 the Yolta Pellora developers"'
  'VALUE "OriginalFilename", "Yolta Pellora.sem"'
)
for line in "${want_rc[@]}"; do
  grep -qF "$line" <<<"$rc" && pass "resource: $line" || fail "resource lacks: $line"
done

# ... and as raw UTF-16LE strings in the .rsrc section, where Windows reads them.
rsrc="$(mktemp)"
trap 'rm -f "$rsrc"' EXIT
"$objcopy" -O binary --only-section=.rsrc "$file" "$rsrc"
utf16() {  # a PCRE pattern for the text as UTF-16LE
  local text="$1" i c out=""
  for ((i = 0; i < ${#text}; i++)); do
    c="${text:i:1}"
    [[ "$c" =~ [][\\.*^\$()+?{}|] ]] && c="\\$c"
    out+="$c\\x00"
  done
  printf '%s' "$out"
}
for text in "ProductName" "Yolta Pellora" "LegalCopyright" "Copyright (c) 2026 the Yolta Pellora developers" \
  "1.4.0.0"; do
  pattern="$(utf16 "$text")"
  LC_ALL=C grep -qaP "$pattern" "$rsrc" && pass ".rsrc holds UTF-16 \"$text\"" || fail ".rsrc lacks UTF-16 \"$text\""
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed for $file"
  exit 1
fi
echo "all checks passed for $file ($(stat -c %s "$file") bytes)"
