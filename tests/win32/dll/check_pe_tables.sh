#!/usr/bin/env bash
# Checks qwPNG.dll's PE tables: exactly the two decorated exports, imports
# from KERNEL32, GDI32, USER32 and msvcrt only, GUI subsystem; and that a
# program linked with the import library imports both names from qwPNG.dll.
#   check_pe_tables.sh OBJDUMP DLL PROGRAM
set -euo pipefail
objdump=$1 dll=$2 program=$3
fail=0
complain() { echo "FAILED: $*" >&2; fail=1; }

dump=$("$objdump" -p "$dll")
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | awk '/\[/ && NR > 1 {print $NF}' | sort | tr '\n' ' ')
[ "$exports" = "_qwLoadPNGA@12 _qwLoadPNGTransA@20 " ] || complain "exports are: $exports"

imports=$(awk '/DLL Name:/ {print toupper($3)}' <<<"$dump" | sort -u | tr '\n' ' ')
for name in $imports; do
  case $name in
    KERNEL32.DLL|GDI32.DLL|USER32.DLL|MSVCRT.DLL) ;;
    *) complain "imports from $name" ;;
  esac
done
grep -q 'Subsystem.*Windows GUI' <<<"$dump" || complain "subsystem is not Windows GUI"

from_dll=$("$objdump" -p "$program" | awk '/DLL Name:/ {dll = $3; next} dll == "qwPNG.dll" && NF >= 3 && $1 ~ /^[0-9a-f]+$/ && $NF !~ /^[0-9a-f]+$/ {print $NF}' | sort | tr '\n' ' ')
[ "$from_dll" = "_qwLoadPNGA@12 _qwLoadPNGTransA@20 " ] || complain "program imports from qwPNG.dll: $from_dll"

[ $fail = 0 ] && echo "qwPNG.dll exports and imports as expected: $imports"
exit $fail
