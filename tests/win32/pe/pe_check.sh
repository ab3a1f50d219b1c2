#!/usr/bin/env bash
# Checks that a program file of ours will load and run on Windows 95 and
# NT 4.0, on their processors, and links as the README promises:
#   pe_check.sh OBJDUMP exe|dll|user FILE [UNSTRIPPED]
# Prints one line per problem and exits 1 if there is any. UNSTRIPPED is
# the same file linked with its symbols, for a FILE shipped without.
#   exe, dll  machine i386, subsystem version 4.0, Windows GUI subsystem;
#          no C runtime: imports from exactly KERNEL32, USER32, GDI32,
#          COMDLG32 and qwPNG.dll (exe) or KERNEL32 and GDI32 (dll), and
#          none of the functions that Windows 95 or NT 4.0 lacks; no
#          instruction beyond the i486 outside the dispatched functions
#   exe    imports qwPNG.dll by the decorated names _qwLoadPNGA@12 and
#          _qwLoadPNGTransA@20 and nothing else from it
#   dll    a DLL exporting exactly _qwLoadPNGA@12, _qwLoadPNGTransA@20 and
#          their W and Memory siblings (_qwLoadPNGW@12 and so on)
#   user   any program linked through the import library (a test program
#          may use the C runtime and newer calls): what exe says of its
#          imports from qwPNG.dll, and nothing else
#
# The dispatched functions are those named for the instruction set they are
# built for (the name ends in Sse2, Ssse3, Sse41, Avx2 or Clmul, and not in
# WithoutSsse3 and the like, the plain fallbacks), which the
# decoder calls only once the processor has it and the system said it saves
# the XMM registers. Telling them apart takes the file's symbols.
#   pe_check.sh OBJDUMP dispatched FILE
# prints "RVA NAME" for each of them (for the run-time check, sse_off_check.sh).
set -uo pipefail
objdump=$1 kind=$2 file=$3 unstripped=${4:-$3}

# Function start lines of objdump -d -C: "713c22e0 <qwpng::(anonymous
# namespace)::UpSse2(unsigned char*, ...)>:". The awk function gives the
# bare name (UpSse2); dispatched() says whether it is one of them.
name_awk='
function bare_name(label,   s) {
  s = label
  sub(/^[0-9a-f]+ </, "", s); sub(/>:$/, "", s)
  gsub(/\(anonymous namespace\)/, "anon", s)
  sub(/\(.*/, "", s)           # the parameters
  sub(/<.*/, "", s)             # template arguments
  sub(/.*::/, "", s); sub(/.* /, "", s)
  return s
}
function dispatched(name) {
  return name ~ /(Sse2|Ssse3|Sse41|Avx2|Clmul)$/ && name !~ /Without(Sse2|Ssse3|Sse41|Avx2|Clmul)$/
}
'

if [ "$kind" = dispatched ]; then
  base=$("$objdump" -p "$file" | awk '$1 == "ImageBase" { print $2; exit }')
  "$objdump" -d -C "$file" | awk "$name_awk"'
    /^[0-9a-f]+ <.*>:$/ { name = bare_name($0); if (dispatched(name)) print $1, name }' |
    while read -r vma name; do printf '%x %s\n' $((0x$vma - 0x$base)) "$name"; done
  exit 0
fi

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
  exe|user) [ "$dll_flag" = no ] || problem "is a DLL, not a program" ;;
  dll) [ "$dll_flag" = yes ] || problem "is not a DLL" ;;
  *) echo "usage: pe_check.sh OBJDUMP exe|dll|user|dispatched FILE" >&2; exit 2 ;;
esac
# A DLL for GUI programs implies no console either.
if [ "$kind" != user ]; then
  subsystem=$(field Subsystem)
  [ "$subsystem" = 00000002 ] || problem "subsystem is $subsystem, not 00000002 (Windows GUI)"
fi

# "DLL member" pairs from the import tables, the DLL name in lower case.
imports=$(awk '
  /^[ \t]*DLL Name:/ { dll = tolower($3); members = 0; next }
  dll != "" && /^[ \t]*vma:/ { members = 1; next }
  members && NF == 0 { members = 0; dll = ""; next }
  members { print dll, $NF }
' <<<"$dump")

# Exactly these DLLs, which every Windows 95 and NT 4.0 has; msvcrt.dll was
# not one of them.
case $kind in
  exe) wanted="comdlg32.dll gdi32.dll kernel32.dll qwpng.dll user32.dll" ;;
  dll) wanted="gdi32.dll kernel32.dll" ;;
  user) wanted="" ;;
esac
if [ "$kind" != user ]; then
  present=$(awk '{ print $1 }' <<<"$imports" | sort -u)
  for dll in $present; do
    case " $wanted " in
      *" $dll "*) ;;
      *) problem "imports from $dll, which is not one of: $wanted" ;;
    esac
  done
  for dll in $wanted; do
    grep -qx "$dll" <<<"$present" || problem "imports nothing from $dll, which it should: [$wanted] exactly"
  done
fi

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
if [ "$kind" != dll ]; then
  from_lib=$(awk '$1 == "qwpng.dll" { print $2 }' <<<"$imports" | sort)
  [ "$from_lib" = "$decorated" ] ||
    problem "imports from qwPNG.dll: [$(echo $from_lib)], want exactly [$(echo $decorated)]"
else
  names=$(awk '
    /^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
    on && NF == 0 { on = 0 }
    on && /^[ \t]*\[ *[0-9]+\]/ { print $NF }
  ' <<<"$dump" | LC_ALL=C sort)
  exported=$(LC_ALL=C sort <<<"$decorated"$'\n_qwLoadPNGW@12\n_qwLoadPNGTransW@20\n_qwLoadPNGMemory@12\n_qwLoadPNGTransMemory@20')
  [ "$names" = "$exported" ] || problem "exports by name: [$(echo $names)], want exactly [$(echo $exported)]"
  count=$(awk '/Export Address Table[ \t]+[0-9a-f]+$/ { print $NF; exit }' <<<"$dump")
  [ "$count" = 00000006 ] || problem "export address table has ${count:-no} entries, want 00000006"
fi

# The symbols come from the unstripped twin, whose code must be this file's.
if [ "$unstripped" != "$file" ]; then
  code() { "$objdump" -s -j .text "$1" | sed -n '/^Contents of section/,$p'; }
  cmp -s <(code "$file") <(code "$unstripped") ||
    problem "its code differs from that of $unstripped, which gives the symbols"
fi

# With no C runtime nothing runs static constructors: the list between the
# linker's markers must be empty (its -1 head and 0 tail, 8 bytes apart).
if [ "$kind" != user ]; then
  markers=$("$objdump" -t "$unstripped" | awk '$NF == "___CTOR_LIST__" { c = $(NF - 1) } $NF == "___DTOR_LIST__" { d = $(NF - 1) }
    END { if (c != "" && d != "") print c, d }')
  if [ -n "$markers" ]; then
    read -r ctor dtor <<<"$markers"
    [ $((dtor - ctor)) -le 8 ] || problem "has static constructors, which nothing runs without a C runtime"
  fi
fi

# Instructions: i486 ones only (no cmov, fcomi, multi-byte nop, MMX, SSE
# and so on), but in the dispatched functions; cpuid only in
# DetectCpuFeatures, which first tests that the processor has it.
dispatched_seen=""
if [ "$kind" != user ]; then
  findings=$("$objdump" -d -C --no-show-raw-insn "$unstripped" | awk "$name_awk"'
    /^[0-9a-f]+ <.*>:$/ { name = bare_name($0); labels++; if (dispatched(name)) seen[name] = 1; next }
    /^ *[0-9a-f]+:\t/ {
      split($0, part, "\t"); insn = part[2]
      mnemonic = insn
      while (mnemonic ~ /^(lock|rep|repz|repe|repnz|repne|data16|data32|addr16|addr32|cs|ds|es|fs|gs|ss|notrack|bnd) /)
        sub(/^[a-z0-9]+ /, "", mnemonic)
      sub(/ .*/, "", mnemonic)
      newer = mnemonic ~ /^(cmov|fcmov|fcomi|fucomi|fisttp|cmpxchg8b|cmpxchg16b|rdtsc|rdpmc|rdmsr|wrmsr|sysenter|sysexit|syscall|sysret|prefetch|lfence|mfence|sfence|clflush|clwb|fxsave|fxrstor|xsave|xrstor|xgetbv|ldmxcsr|stmxcsr|emms|femms|movnti|popcnt|lzcnt|tzcnt|movbe|crc32|andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx|adcx|adox|rdrand|rdseed|endbr|ud1|monitor|mwait)/ ||
              (mnemonic ~ /^nop./ && insn ~ /nop[a-z]* +[^ ]/) || insn ~ /%(x|y|z)?mm[0-9]|%k[0-7]/
      if (mnemonic == "cpuid") newer = name != "DetectCpuFeatures"
      if (newer && !dispatched(name)) {
        bad++
        if (bad <= 8) printf "instruction beyond the i486 in %s: %s\n", (labels ? name : "(no symbols)"), insn
      }
    }
    END {
      if (bad > 8) printf "instruction beyond the i486: %d more\n", bad - 8
      for (n in seen) printf "dispatched %s\n", n
    }')
  while IFS= read -r line; do
    case $line in
      "dispatched "*) dispatched_seen="$dispatched_seen ${line#dispatched }" ;;
      ?*) problem "$line" ;;
    esac
  done <<<"$findings"
fi

if [ "$problems" -gt 0 ]; then exit 1; fi
echo "$file: ok ($kind)${dispatched_seen:+; dispatched functions:$(tr ' ' '\n' <<<"$dispatched_seen" | sort | tr '\n' ' ')}"
