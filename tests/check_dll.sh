#!/usr/bin/env bash
# Checks the built VLPTV.auf from the file itself: a PE32 i386 DLL whose only export is
# GetFilterTable at ordinal 1, importing system DLLs only.
set -euo pipefail
dll=$1
dump=$(i686-w64-mingw32-objdump -p "$dll")
fail() { echo "FAIL: $*"; exit 1; }

grep -q 'file format pei-i386' <<<"$dump" || fail "not a PE32 i386 image"
grep -Eq '^Characteristics .*' <<<"$dump" && grep -q 'DLL' <<<"$dump" || fail "not a DLL"

exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | tail -n +2 | sed '/^$/d')
echo "exports:"; echo "$exports"
[ "$(wc -l <<<"$exports")" -eq 1 ] || fail "expected exactly one export"
grep -Eq '^\s*\[\s*0\] GetFilterTable$' <<<"$exports" || fail "the export is not GetFilterTable"
ordinal=$(sed -n '/^Export Address Table/,/^$/p' <<<"$dump" | grep -cE '^\s*\[\s*0\] \+base\[\s*1\]' || true)
[ "$ordinal" -eq 1 ] || fail "GetFilterTable is not ordinal 1"
grep -q 'Ordinal Base 1' <<<"$dump" || fail "ordinal base is not 1"

imports=$(grep -E '^\s*DLL Name:' <<<"$dump" | awk '{print tolower($3)}' | sort -u)
echo "imports:"; echo "$imports"
while read -r name; do
  case "$name" in
    kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|api-ms-win-crt-*) ;;
    *) fail "imports a non-system DLL: $name" ;;
  esac
done <<<"$imports"
echo "1 passed, 0 failed"
