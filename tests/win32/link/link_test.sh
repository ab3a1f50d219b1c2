#!/usr/bin/env bash
# Links link_test.c the way a program outside this tree links qwPNG.dll,
# checks what the program imports from it, and runs it under Wine next to
# the DLL:
#   link_test.sh gnu  MACHINE WORK DLL SUITE_WIN OBJDUMP CC INCLUDE_DIR LIB_DIR
#   link_test.sh msvc MACHINE WORK DLL SUITE_WIN OBJDUMP CLANG LLD_LINK LLVM_DLLTOOL QWPNG_LIB
# MACHINE: x86 (the 32-bit DLL, decorated stdcall names, 32-bit Wine) or x64
#          (the 64-bit DLL, plain names, 64-bit Wine), as lld-link names it.
# gnu:  GNU ld, the documented line: gcc prog.c -I... -L... -lqwPNG -lgdi32
# msvc: clang compiling for the MSVC target, lld-link against qwPNG.lib,
#       kernel32 and gdi32 from import libraries made here (no C runtime).
set -euo pipefail
mode=$1 machine=$2 work=$3 dll=$4 suite=$5 objdump=$6
shift 6
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)

# What differs between the two machines. x86-64 has one calling convention
# and no decoration: imports and exports go by the plain names.
case $machine in
  x86)
    pe_format=pei-i386 msvc_target=i686-pc-windows-msvc dlltool_machine=i386 wine_run=()
    want_imports="_qwLoadPNGA@12 _qwLoadPNGTransA@20 "
    kernel32_exports='GetLastError@0\nExitProcess@4' gdi32_exports='DeleteObject@4'
    ;;
  x64)
    pe_format=pei-x86-64 msvc_target=x86_64-pc-windows-msvc dlltool_machine=i386:x86-64 wine_run=(--win64)
    want_imports="qwLoadPNGA qwLoadPNGTransA "
    kernel32_exports='GetLastError\nExitProcess' gdi32_exports='DeleteObject'
    ;;
  *) echo "link_test.sh: MACHINE must be x86 or x64, not [$machine]" >&2; exit 2 ;;
esac

rm -rf "$work"
mkdir -p "$work"
cp "$dll" "$work/"
exe="$work/link_test_$mode.exe"
src="$here/link_test.c"
suite_define="-DQW_SUITE_DIR=\"${suite//\\/\\\\}\""

case $mode in
  gnu)
    cc=$1 include=$2 libdir=$3
    "$cc" -O2 -Wall -Wextra -Werror "$suite_define" -I"$include" "$src" -o "$exe" -L"$libdir" -lqwPNG -lgdi32
    ;;
  msvc)
    clang=$1 lld_link=$2 llvm_dlltool=$3 qwpng_lib=$4
    "$clang" --target="$msvc_target" -ffreestanding -O2 -Wall -Wextra -Werror -DQW_OWN_DECLARATIONS \
      "$suite_define" -c "$src" -o "$work/link_test.obj"
    # What the program needs of the system, named as Windows exports them.
    printf "LIBRARY kernel32.dll\nEXPORTS\n$kernel32_exports\n" > "$work/kernel32.def"
    printf "LIBRARY gdi32.dll\nEXPORTS\n$gdi32_exports\n" > "$work/gdi32.def"
    "$llvm_dlltool" -m "$dlltool_machine" -k -d "$work/kernel32.def" -l "$work/kernel32.lib"
    "$llvm_dlltool" -m "$dlltool_machine" -k -d "$work/gdi32.def" -l "$work/gdi32.lib"
    "$lld_link" /nologo /machine:"$machine" /entry:LinkTestEntry /subsystem:console /nodefaultlib /out:"$exe" \
      "$work/link_test.obj" "$qwpng_lib" "$work/kernel32.lib" "$work/gdi32.lib"
    ;;
  *) echo "usage: link_test.sh gnu|msvc ..." >&2; exit 2 ;;
esac

if ! "$objdump" -f "$exe" | grep -q "file format $pe_format\$"; then
  echo "FAILED: $mode program is not a $pe_format file: $("$objdump" -f "$exe" | grep 'file format')" >&2
  exit 1
fi

# The program must import exactly the names the DLL exports (decorated on x86).
imports=$("$objdump" -p "$exe" | awk '
  /^[ \t]*DLL Name:/ { dll = $3; next }
  dll == "qwPNG.dll" && /^[ \t]*vma:/ { on = 1; next }
  on && NF == 0 { on = 0; dll = "" }
  on { print $NF }' | LC_ALL=C sort | tr '\n' ' ')
if [ "$imports" != "$want_imports" ]; then
  echo "FAILED: $mode program imports from qwPNG.dll: [$imports], want [$want_imports]" >&2
  exit 1
fi

set +e
"$root/tools/wine-run.sh" "${wine_run[@]}" "$exe"
rc=$?
set -e
if [ "$rc" -ne 0 ]; then
  echo "FAILED: $mode program exited with $rc (the number of the check in link_test.c)" >&2
  exit 1
fi
echo "$mode $machine: linked against $(basename "${qwpng_lib:-$libdir/libqwPNG.dll.a}"), imports [$imports], ran"
