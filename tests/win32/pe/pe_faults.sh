#!/usr/bin/env bash
# Shows that pe_check.sh catches what it is there for: builds program files
# that each break one rule and expects the checker to reject each of them,
# naming that rule.
#   pe_faults.sh CC DLLTOOL OBJDUMP IMPORT_LIB DEF_FILE
set -euo pipefail
cc=$1 dlltool=$2 objdump=$3 import_lib=$4 def_file=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$here/bad_image.c"
static=(-static -static-libgcc)

# An import library that names the functions as the linker would by
# default, without the leading underscore.
printf 'LIBRARY qwPNG.dll\nEXPORTS\nqwLoadPNGA@12\nqwLoadPNGTransA@20\n' > "$work/undecorated.def"
"$dlltool" -d "$work/undecorated.def" -l "$work/libundecorated.a"

build() {  # name, compiler arguments...
  local name=$1
  shift
  "$cc" -O1 -o "$work/$name" "$src" "$@" 2>"$work/$name.log" || { cat "$work/$name.log"; exit 1; }
}
build libgcc.dll -DBAD_DLL -shared -shared-libgcc "$def_file"
build undecorated-exports.dll -DBAD_DLL -DDLLEXPORT_NAMES -shared "${static[@]}"
build console.exe -mconsole "${static[@]}" "$import_lib"
build subsystem-6.exe -mwindows -Wl,--subsystem,windows:6.0 "${static[@]}" "$import_lib"
build undecorated-imports.exe -mwindows "${static[@]}" "$work/libundecorated.a"
build registry.exe -mwindows -DUSE_REGISTRY "${static[@]}" "$import_lib" -ladvapi32
build newer-api.exe -mwindows -DUSE_NEWER_API "${static[@]}" "$import_lib"
build dll-as-exe.dll -DBAD_DLL -shared "${static[@]}" "$def_file"
# Built the old way: the C runtime's start-up and msvcrt.dll, i686 code.
build crt-i686.exe -mwindows -march=i686 "${static[@]}" "$import_lib" -luser32 -lgdi32
build i686.dll -DBAD_DLL -DI686_CODE -march=i686 -shared "${static[@]}" "$def_file"
build sse-outside.dll -DBAD_DLL -DSSE_OUTSIDE_DISPATCH -shared "${static[@]}" "$def_file"
build cpuid-dispatch.dll -DBAD_DLL -DCPUID_DISPATCH -shared "${static[@]}" "$def_file"
build constructor.dll -DBAD_DLL -DSTATIC_CONSTRUCTOR -shared "${static[@]}" "$def_file"

# file, kind checked as, what the checker must say[, the unstripped twin given]
cases=(
  "libgcc.dll|dll|imports from libgcc_s_dw2-1.dll"
  "undecorated-exports.dll|dll|exports by name: [qwLoadPNGA@12 qwLoadPNGTransA@20]"
  "console.exe|exe|subsystem is 00000003"
  "subsystem-6.exe|exe|subsystem version is 6.0"
  "undecorated-imports.exe|exe|imports from qwPNG.dll: [qwLoadPNGA@12 qwLoadPNGTransA@20]"
  "undecorated-imports.exe|user|imports from qwPNG.dll: [qwLoadPNGA@12 qwLoadPNGTransA@20]"
  "registry.exe|exe|imports from advapi32.dll"
  "newer-api.exe|exe|imports IsDebuggerPresent"
  "dll-as-exe.dll|exe|is a DLL, not a program"
  "dll-as-exe.dll|dll|imports from msvcrt.dll"
  "crt-i686.exe|exe|imports from msvcrt.dll"
  "crt-i686.exe|exe|imports nothing from comdlg32.dll"
  "crt-i686.exe|exe|instruction beyond the i486 in __tmainCRTStartup: cmov"
  "i686.dll|dll|instruction beyond the i486 in Larger: cmov"
  "sse-outside.dll|dll|instruction beyond the i486 in PlainSum: "
  "cpuid-dispatch.dll|dll|: cpuid"
  "constructor.dll|dll|has static constructors"
  "constructor.dll|dll|its code differs from that of|i686.dll"
)
failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r file kind want twin <<<"$row"
  set +e
  out=$(bash "$here/pe_check.sh" "$objdump" "$kind" "$work/$file" ${twin:+"$work/$twin"} 2>&1)
  rc=$?
  set -e
  if [ "$rc" -eq 0 ]; then
    echo "FAIL $file: the checker accepted it"
    failed=$((failed + 1))
  elif ! grep -qF -- "$want" <<<"$out"; then
    echo "FAIL $file: the checker did not say \"$want\"; it said:"
    echo "$out"
    failed=$((failed + 1))
  else
    echo "ok   $file: rejected ($want)"
  fi
done
echo "$(( ${#cases[@]} - failed )) passed, $failed failed"
[ "$failed" -eq 0 ]
