#!/usr/bin/env bash
# The files that ship carry no symbol table and no debug information:
#   check_stripped.sh OBJDUMP FILE...
set -uo pipefail
objdump=$1
shift
fail=0
for file in "$@"; do
  debug=$("$objdump" -h "$file" | awk '$2 ~ /^\.debug/ { print $2 }' | tr '\n' ' ')
  [ -z "$debug" ] || { echo "FAILED: $file has debug sections: $debug" >&2; fail=1; }
  "$objdump" -t "$file" | grep -qx 'no symbols' || { echo "FAILED: $file has a symbol table" >&2; fail=1; }
done
[ $fail = 0 ] && echo "stripped: $*"
exit $fail
