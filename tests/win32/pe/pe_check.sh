#!/usr/bin/env bash
# Checks that a program file of ours will load on Windows 95 and NT 4.0 and
# links as the README promises:
#   pe_check.sh OBJDUMP exe|dll FILE
# Prints one line per problem and exits 1 if there is any.
#   both   machine i386, subsystem version 4.0, imports only from KERNEL32,
#          USER32, GDI32, COMDLG32 and msvcrt, and none of the functions that
#          Windows 95 or NT 4.0 lacks
#   exe    Windows GUI subsystem; imports qwPNG.dll by the decorated names
#          _qwLoadPNGA@12 and _qwLoadPNGTransA@20 and nothing else from it
#   dll    a DLL exporting exactly _qwLoadPNGA@12 and _qwLoadPNGTransA@20
set -uo pipefail
objdump=$1 kind=$2 file=$3

problems=0
problem() { echo "$file: $*"; problems=$((problems + 1)); }

header=$("$objdump" -f "$file" 2>&1) || { echo "$file: objdump -f failed: $header"; exit 1; }
dump=$("$objdump" -p "$file" 2>&1) || { echo "$file: objdump -p failed"; exit 1; }

field() { awk -v k="$1" '$1 == k { print $2; exit }' <<<"$dump"; }

grep -q 'file format pei-i386' <<<"$header" || problem "not a 32-bit PE image: $(grep -o 'file format .*' <<<"$header")"
grep -q '^architecture: i386' <<<"$header" || problem "machine is not i386: $(grep '^architecture' <<<"$header")"

subsystem_version="$(field MajorSubsystemVersion).$(field MinorSubsystemVersion)"
[ "$subsystem_version" = "4.0" ] || problem "subsystem version is $subsystem_version, not 4.0 (Windows 95 and NT 4.0 refuse newer)"

dll_flag=no
grep -q '^	DLL$' <<<"$dump" && dll_flag=yes
case $kind in
  exe)
    [ "$dll_flag" = no ] || problem "is a DLL, not a program"
    subsystem=$(field Subsystem)
    [ "$subsystem" = 00000002 ] || problem "subsystem is $subsystem, not 00000002 (Windows GUI)"
    ;;
  dll)
    [ "$dll_flag" = yes ] || problem "is not a DLL"
    ;;
  *) echo "usage: pe_check.sh OBJDUMP exe|dll FILE" >&2; exit 2 ;;
esac

# "DLL member" pairs from the import tables, the DLL name in lower case.
imports=$(awk '
  /^[ \t]*DLL Name:/ { dll = tolower($3); members = 0; next }
  dll != "" && /^[ \t]*vma:/ { members = 1; next }
  members && NF == 0 { members = 0; dll = ""; next }
  members { print dll, $NF }
' <<<"$dump")

allowed="kernel32.dll user32.dll gdi32.dll comdlg32.dll msvcrt.dll"
[ "$kind" = exe ] && allowed="$allowed qwpng.dll"
for dll in $(awk '{ print $1 }' <<<"$imports" | sort -u); do
  case " $allowed " in
    *" $dll "*) ;;
    *) problem "imports from $dll, which is not one of: $allowed" ;;
  esac
done

# Functions of these DLLs that Windows 95 or NT 4.0 (without service
# packs) does not have, among them those a C++ runtime tends to pull in.
newer="IsDebuggerPresent InterlockedCompareExchange InterlockedExchangeAdd
TryEnterCriticalSection InitializeCriticalSectionAndSpinCount SetCriticalSectionSpinCount
GetFileSizeEx SetFilePointerEx GetFileAttributesExA GetFileAttributesExW
GetModuleHandleExA GetModuleHandleExW GetTickCount64 GetSystemTimePreciseAsFileTime
AddVectoredExceptionHandler RemoveVectoredExceptionHandler SetThreadStackGuarantee
FlsAlloc FlsFree FlsGetValue FlsSetValue InitOnceExecuteOnce InitializeSRWLock
AcquireSRWLockExclusive AcquireSRWLockShared InitializeConditionVariable
SleepConditionVariableCS WakeConditionVariable WakeAllConditionVariable
CreateEventExA CreateEventExW GetNativeSystemInfo IsProcessorFeaturePresent
SwitchToThread SignalObjectAndWait CreateWaitableTimerA GetProcessId GetThreadId
RtlCaptureContext RtlVirtualUnwind RtlLookupFunctionEntry RtlUnwindEx
GetGUIThreadInfo SendInput GetAncestor TrackMouseEvent GetMonitorInfoA MonitorFromWindow
EnumDisplayMonitors AnimateWindow SetLayeredWindowAttributes GetWindowInfo
GetComboBoxInfo GetLastInputInfo PrintWindow LockSetForegroundWindow AllowSetForegroundWindow
GetDCBrushColor SetDCBrushColor GetDCPenColor SetDCPenColor GetGlyphIndicesA
GetFontUnicodeRanges AddFontMemResourceEx GradientFill AlphaBlend TransparentBlt"
for name in $newer; do
  hit=$(awk -v n="$name" '$2 == n { print $1; exit }' <<<"$imports")
  [ -z "$hit" ] || problem "imports $name from $hit, which Windows 95 or NT 4.0 does not have"
done

decorated=$'_qwLoadPNGA@12\n_qwLoadPNGTransA@20'
if [ "$kind" = exe ]; then
  from_lib=$(awk '$1 == "qwpng.dll" { print $2 }' <<<"$imports" | sort)
  [ "$from_lib" = "$decorated" ] ||
    problem "imports from qwPNG.dll: [$(echo $from_lib)], want exactly [$(echo $decorated)]"
else
  names=$(awk '
    /^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
    on && NF == 0 { on = 0 }
    on && /^[ \t]*\[ *[0-9]+\]/ { print $NF }
  ' <<<"$dump" | sort)
  [ "$names" = "$decorated" ] || problem "exports by name: [$(echo $names)], want exactly [$(echo $decorated)]"
  count=$(awk '/Export Address Table[ \t]+[0-9a-f]+$/ { print $NF; exit }' <<<"$dump")
  [ "$count" = 00000002 ] || problem "export address table has ${count:-no} entries, want 00000002"
fi

if [ "$problems" -gt 0 ]; then exit 1; fi
echo "$file: ok ($kind)"
