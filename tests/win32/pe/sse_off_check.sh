#!/usr/bin/env bash
# Shows under Wine that qwPNG.dll runs none of its vector code when the
# system says it does not save the XMM registers, as Windows 95 and NT 4.0
# say, and some of it when the system allows it; and that the watch catches
# a DLL that chooses its vector code by CPUID alone.
#   sse_off_check.sh OBJDUMP CC WINE_RUN SIMD_WATCH_EXE DLL UNSTRIPPED_DLL SUITE_DIR
# UNSTRIPPED_DLL is the shipped DLL linked with its symbols (pe_checks makes
# sure the code is the same): it gives the addresses of the functions.
set -euo pipefail
objdump=$1 cc=$2 wine_run=$3 watch=$4 dll=$5 unstripped=$6 suite=$7
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The standard test images that must decode (names starting with x are
# corrupt), as Windows paths through Wine's Z: drive.
files=()
for f in "$suite"/[!x]*.png; do files+=("Z:$f"); done
[ "${#files[@]}" -gt 100 ] || { echo "FAIL: too few test images in $suite"; exit 1; }

failed=0
watch_case() {  # expectation (pass|fail), what the output must say, mode, dll[, its symbols]
  local expect=$1 want=$2 mode=$3 file=$4 symbols=${5:-$4}
  local entries
  entries=$(bash "$here/pe_check.sh" "$objdump" dispatched "$symbols")
  set +e
  # shellcheck disable=SC2086
  out=$("$wine_run" "$watch" "$mode" "Z:$file" $entries -- "${files[@]}" 2>&1)
  rc=$?
  set -e
  if { [ "$expect" = pass ] && [ "$rc" -ne 0 ]; } || { [ "$expect" = fail ] && [ "$rc" -eq 0 ]; } ||
     ! grep -qF -- "$want" <<<"$out"; then
    echo "FAIL $(basename "$file") as $mode: expected the watch to $expect saying \"$want\"; it said:"
    echo "$out"
    failed=$((failed + 1))
  else
    echo "ok   $(basename "$file") as $mode: $(grep -F -- "$want" <<<"$out" | tail -n 1)"
  fi
}

watch_case pass "dispatched functions that ran: none" windows95 "$dll" "$unstripped"
watch_case pass "dispatched functions that ran: none" nt4 "$dll" "$unstripped"
# Every x86-64 host has SSE2, and Wine says so: some vector code must run.
watch_case pass "system: as-is; dispatched functions that ran:" as-is "$dll" "$unstripped"

# Built the old way: CPUID alone decides.
"$cc" -O1 -shared -static -DBAD_DLL -DDLLEXPORT_NAMES -DCPUID_DISPATCH -o "$work/cpuid-dispatch.dll" \
  "$here/bad_image.c"
watch_case fail "vector code ran although the system said no" windows95 "$work/cpuid-dispatch.dll"

[ "$failed" -eq 0 ]
