#!/usr/bin/env bash
# Links link_test.c the way a program outside this tree links qwPNG.dll,
# checks what the program imports from it, and runs it under Wine next to
# the DLL:
#   link_test.sh gnu  WORK DLL SUITE_WIN OBJDUMP CC INCLUDE_DIR LIB_DIR
#   link_test.sh msvc WORK DLL SUITE_WIN OBJDUMP CLANG LLD_LINK LLVM_DLLTOOL QWPNG_LIB
# gnu:  GNU ld, the documented line: gcc prog.c -I... -L... -lqwPNG -lgdi32
# msvc: clang compiling for the MSVC target, lld-link against qwPNG.lib,
#       kernel32 and gdi32 from import libraries made here (no C runtime).
set -euo pipefail
mode=$1 work=$2 dll=$3 suite=$4 objdump=$5
shift 5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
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
    "$clang" --target=i686-pc-windows-msvc -ffreestanding -O2 -Wall -Wextra -Werror -DQW_OWN_DECLARATIONS \
      "$suite_define" -c "$src" -o "$work/link_test.obj"
    # What the program needs of the system, named as Windows exports them.
    printf 'LIBRARY kernel32.dll\nEXPORTS\nGetLastError@0\nExitProcess@4\n' > "$work/kernel32.def"
    printf 'LIBRARY gdi32.dll\nEXPORTS\nDeleteObject@4\n' > "$work/gdi32.def"
    "$llvm_dlltool" -m i386 -k -d "$work/kernel32.def" -l "$work/kernel32.lib"
    "$llvm_dlltool" -m i386 -k -d "$work/gdi32.def" -l "$work/gdi32.lib"
    "$lld_link" /nologo /entry:LinkTestEntry /subsystem:console /nodefaultlib /out:"$exe" \
      "$work/link_test.obj" "$qwpng_lib" "$work/kernel32.lib" "$work/gdi32.lib"
    ;;
  *) echo "usage: link_test.sh gnu|msvc ..." >&2; exit 2 ;;
esac

# The program must import the names the DLL exports, decorated.
imports=$("$objdump" -p "$exe" | awk '
  /^[ \t]*DLL Name:/ { dll = $3; next }
  dll == "qwPNG.dll" && /^[ \t]*vma:/ { on = 1; next }
  on && NF == 0 { on = 0; dll = "" }
  on { print $NF }' | sort | tr '\n' ' ')
if [ "$imports" != "_qwLoadPNGA@12 _qwLoadPNGTransA@20 " ]; then
  echo "FAILED: $mode program imports from qwPNG.dll: [$imports]" >&2
  exit 1
fi

set +e
"$root/tools/wine-run.sh" "$exe"
rc=$?
set -e
if [ "$rc" -ne 0 ]; then
  echo "FAILED: $mode program exited with $rc (the number of the check in link_test.c)" >&2
  exit 1
fi
echo "$mode: linked against $(basename "${qwpng_lib:-$libdir/libqwPNG.dll.a}"), imports [$imports], ran"
