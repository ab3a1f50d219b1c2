#!/usr/bin/env bash
# The 64-bit qwPNG.dll's PE tables: an x86-64 DLL exporting exactly the six
# calls under their plain names, importing from KERNEL32 and GDI32 only (no
# C runtime, as the 32-bit one); and a program linked through its import
# library imports by those names.
#   check_win64_tables.sh OBJDUMP DLL PROGRAM
set -uo pipefail
objdump=$1 dll=$2 program=$3
fail=0
complain() { echo "FAILED: $*" >&2; fail=1; }

"$objdump" -f "$dll" | grep -q 'file format pei-x86-64' || complain "$dll is not an x86-64 PE file"
dump=$("$objdump" -p "$dll")
grep -q '^	DLL$' <<<"$dump" || complain "$dll is not a DLL"
exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && NF == 0 { on = 0 }
  on && /^[ \t]*\[ *[0-9]+\]/ { print $NF }' <<<"$dump" | LC_ALL=C sort | tr '\n' ' ')
want="qwLoadPNGA qwLoadPNGMemory qwLoadPNGTransA qwLoadPNGTransMemory qwLoadPNGTransW qwLoadPNGW "
[ "$exports" = "$want" ] || complain "exports [$exports], want [$want]"
imports=$(awk '/DLL Name:/ { print toupper($3) }' <<<"$dump" | sort -u | tr '\n' ' ')
[ "$imports" = "GDI32.DLL KERNEL32.DLL " ] || complain "imports from [$imports], want [GDI32.DLL KERNEL32.DLL ]"

from_dll=$("$objdump" -p "$program" | awk '/^[ \t]*DLL Name:/ { dll = $3; next }
  dll == "qwPNG.dll" && /^[ \t]*vma:/ { on = 1; next } on && NF == 0 { on = 0; dll = "" }
  on { print $NF }' | LC_ALL=C sort | tr '\n' ' ')
[ "$from_dll" = "qwLoadPNGA qwLoadPNGTransA " ] || complain "$program imports from qwPNG.dll: [$from_dll]"

[ $fail = 0 ] && echo "64-bit qwPNG.dll: exports [$exports], imports [$imports]"
exit $fail
