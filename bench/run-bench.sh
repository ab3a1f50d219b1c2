#!/usr/bin/env bash
# Builds and runs the decode benchmarks over ../shared/bench-corpus/*.png and
# the generated images (bench/make_bench_images.cpp), natively with clang and
# again with gcc -O3, then the 32-bit and the 64-bit DLL under Wine, and
# writes bench/results.md with the tables, bench/ratios.svg,
# bench/ratios-win32.svg, bench/ratios-win64.svg with the charts, and the time
# tables into README.md between its "bench tables" markers.
#
#   bench/run-bench.sh                native, then the 32-bit and the 64-bit DLL under Wine
#   bench/run-bench.sh --native-only  skip the Wine part
#   bench/run-bench.sh --quick        one untimed pass of each, to see the harness
#                                     work; writes nothing under bench/
#   bench/run-bench.sh --committed    measure the committed tree (HEAD, exported to
#                                     build/bench-src) instead of the working tree
# The options combine.
#
#   QW_BENCH_BUDGET   seconds of timed rounds per file and program (default 3)
#   QW_SHARED_DIR     folder holding bench-corpus/ (default ../shared)
#   QW_WINEPREFIX     Wine prefix (default build/bench-wineprefix)
#   QW_WINEPREFIX64   64-bit Wine prefix (default build/bench-wineprefix64)
#
# Builds in build/bench-native (clang -O2), build/bench-native-gcc (gcc -O3)
# and build/bench-win32 (Release, -O2, no sanitizers); the generated images go
# to build/bench-images and are made once (again only when the generator
# changes).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)

win32=1
quick=0
committed=0
for arg in "$@"; do
  case "$arg" in
    --native-only) win32=0 ;;
    --quick) quick=1 ;;
    --committed) committed=1 ;;
    *) echo "usage: bench/run-bench.sh [--native-only] [--quick] [--committed]" >&2; exit 2 ;;
  esac
done

shared=$(cd "${QW_SHARED_DIR:-$root/../shared}" && pwd)
budget=${QW_BENCH_BUDGET:-3}
jobs=$(nproc)
native_dir=build/bench-native
gcc_dir=build/bench-native-gcc
win32_dir=build/bench-win32
win64_dir=build/bench-win64  # the same program and DLL for x86-64
images=$root/build/bench-images
common_flags=(-DCMAKE_BUILD_TYPE=Release -DQW_WERROR="${QW_WERROR:-ON}" -DQW_SHARED_DIR="$shared" -DQW_BUILD_TESTS=ON)
opt_flags=("${common_flags[@]}" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG")
# The DLL is built by gcc: the same decoders built by it at its highest level.
gcc_flags=("${common_flags[@]}" "-DCMAKE_C_FLAGS_RELEASE=-O3 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O3 -DNDEBUG")

# The source tree to build; a build folder made from another tree starts afresh.
# The commit measured is taken now: HEAD may move while the benchmark runs.
src=$root
commit=$(git rev-parse --short HEAD)
if [ "$committed" = 0 ] && [ -n "$(git status --porcelain -- lib src bench CMakeLists.txt cmake ':!bench/results.md' ':!bench/*.svg')" ]; then
  commit="$commit plus uncommitted changes in the working tree"
fi
if [ "$committed" = 1 ]; then
  src=$root/build/bench-src
  rm -rf "$src"
  mkdir -p "$src"
  git archive "$commit" | tar -x -C "$src"
fi
. "$root/tools/configure.sh"
configure() {  # build-dir cmake-args...
  qw_configure "$src" "$@"
}

if [ "$quick" = 1 ]; then
  run_flags=(--quick)
  out_dir=$native_dir
else
  run_flags=(--budget "$budget")
  out_dir=bench
fi

echo "== building $native_dir" >&2
configure "$native_dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${opt_flags[@]}"
cmake --build "$native_dir" -j "$jobs" --target png_bench make_bench_images >/dev/null
echo "== building $gcc_dir" >&2
configure "$gcc_dir" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ "${gcc_flags[@]}"
cmake --build "$gcc_dir" -j "$jobs" --target png_bench >/dev/null

# The images are made again only when their generator's source changes; the
# list of what it wrote is kept, in its order.
mkdir -p "$images"
generator_sum=$(sha256sum < "$src/bench/make_bench_images.cpp" | cut -d' ' -f1)
if [ ! -f "$images/list.txt" ] || [ "$(cat "$images/generator.sha256" 2>/dev/null)" != "$generator_sum" ]; then
  echo "== generating the images in $images (under a minute)" >&2
  rm -f "$images"/*.png "$images/list.txt"
  "$native_dir/bench/make_bench_images" "$images" > "$images/list.txt.part"
  mv "$images/list.txt.part" "$images/list.txt"
  echo "$generator_sum" > "$images/generator.sha256"
fi

files=("$shared"/bench-corpus/*.png)
mapfile -t -O "${#files[@]}" files < "$images/list.txt"

echo "== native run (clang)" >&2
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
"$native_dir/bench/png_bench" "${run_flags[@]}" --markdown "$native_dir/results-native.md" \
  --svg "$out_dir/ratios.svg" "${files[@]}"
echo "== native run (gcc -O3)" >&2
"$gcc_dir/bench/png_bench" "${run_flags[@]}" --markdown "$gcc_dir/results-native.md" "${files[@]}"

if [ "$win32" = 1 ]; then
  echo "== building $win32_dir" >&2
  configure "$win32_dir" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" "${opt_flags[@]}"
  cmake --build "$win32_dir" -j "$jobs" --target png_bench_win32 >/dev/null
  echo "== building $win64_dir" >&2
  configure "$win64_dir" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-x86_64.cmake" "${opt_flags[@]}"
  cmake --build "$win64_dir" -j "$jobs" --target png_bench_win32 >/dev/null

  . tools/wine-session.sh
  qw_session_start "${QW_WINEPREFIX:-$root/build/bench-wineprefix}" --use-display
  qw_session_add_win64 "${QW_WINEPREFIX64:-$root/build/bench-wineprefix64}"
  echo "== Win32 run under Wine" >&2
  # Wine and its server on one CPU: every file open, read and GDI call is a
  # round trip to the server, and on an idle virtual machine waking it on
  # another CPU often takes milliseconds, which swamps a small file's decode
  # (it does the same to both sides, but makes the medians wander: on two
  # or three CPUs every decoder took two to five times as long on the
  # small files). On one CPU qwPNG.dll decodes every image on one thread,
  # so its second thread for large images is not measured here.
  wineserver -k >/dev/null 2>&1 || true
  cpus=$((jobs - 1))
  # The program and qwPNG.dll sit side by side in the build folder.
  taskset -c "$cpus" tools/wine-run.sh "$win32_dir/png_bench_win32.exe" "${run_flags[@]}" \
    --markdown "$root/$win32_dir/results-win32.md" --svg "$root/$out_dir/ratios-win32.svg" "${files[@]}"
  wineserver -k >/dev/null 2>&1 || true
  # The files of 1 MiB or more again, with Wine on three CPUs, where
  # qwPNG.dll decodes the large images on two threads. Their decodes take
  # tens of milliseconds or more, so the server's wake-ups that made the
  # small files wander do not show: in trial runs these ratios moved by up
  # to 0.05 from run to run on three CPUs and by up to 0.11 on two (where the
  # two threads and the server share two CPUs), so three it is.
  rm -f "$root/$win32_dir/results-win32-3cpu.md"
  large=()
  for f in "${files[@]}"; do
    if [ "$(stat -c %s "$f")" -ge $((1 << 20)) ]; then large+=("$f"); fi
  done
  if [ "$jobs" -ge 3 ] && [ "${#large[@]}" -gt 0 ]; then
    echo "== Win32 run under Wine on three CPUs, files of 1 MiB or more" >&2
    taskset -c "$((jobs - 3))-$((jobs - 1))" tools/wine-run.sh "$win32_dir/png_bench_win32.exe" "${run_flags[@]}" \
      --markdown "$root/$win32_dir/results-win32-3cpu.md" "${large[@]}"
    wineserver -k >/dev/null 2>&1 || true
  fi
  echo "== Win64 run under Wine" >&2
  WINEPREFIX=$QW_WINEPREFIX64 wineserver -k >/dev/null 2>&1 || true
  taskset -c "$cpus" tools/wine-run.sh --win64 "$win64_dir/png_bench_win32.exe" "${run_flags[@]}" \
    --markdown "$root/$win64_dir/results-win64.md" --svg "$root/$out_dir/ratios-win64.svg" "${files[@]}"
fi

[ "$quick" = 1 ] && exit 0

# ---- bench/results.md ----
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
clang_version=$(clang --version | head -n 1)
gcc_version=$(gcc --version | head -n 1)
{
  echo "# Decode benchmark"
  echo
  echo "Written by \`bench/run-bench.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'), at commit $commit."
  echo "Machine: $cpu, $(nproc) logical CPUs, Linux $(uname -r); load average when the run began: $load_before."
  echo "Times are medians of side-by-side runs in one process, so only the ratios carry over to other machines."
  echo
  echo "Goals: natively ours / wuffs at most 0.7 as a geometric mean and at most 0.85 on every file, and"
  echo "ours / floor at most 1.25 on every file above 100 KiB; under Wine \`qwLoadPNGA\` / stb_image + DIB"
  echo "and \`qwLoadPNGA\` / wuffs + DIB at most 0.5 on every file above 100 KiB; our working memory is at"
  echo "most the raw scanline data plus 1 MiB."
  echo
  echo "## Native (x86-64), clang"
  echo
  echo "Built with $clang_version at -O2: our core, wuffs and stb_image are compiled into the benchmark;"
  echo "libpng, libspng, lodepng and libdeflate are Debian's shared libraries. Our core decodes large"
  echo "photographs on two threads (inflate beside unfiltering, with std::thread); the others use one."
  echo
  echo "![ours / fastest other, per file](ratios.svg)"
  echo
  cat "$native_dir/results-native.md"
  echo
  echo "## Native (x86-64), gcc -O3"
  echo
  echo "The same benchmark built with $gcc_version at -O3 (our core, wuffs and stb_image)."
  echo
  cat "$gcc_dir/results-native.md"
  echo
  echo "## 32-bit DLL under Wine"
  echo
  if [ "$win32" = 1 ]; then
    echo "Built with $(i686-w64-mingw32-g++-win32 --version | head -n 1) at -O2, qwPNG.dll with -march=i486 and the other decoders with -march=i686; $(wine --version)."
    echo
    echo "![qwLoadPNGA / stb_image, per file](ratios-win32.svg)"
    echo
    cat "$win32_dir/results-win32.md"
  else
    echo "Not measured in this run (\`--native-only\`)."
  fi
  echo
  echo "## 32-bit DLL under Wine, three CPUs"
  echo
  if [ -f "$win32_dir/results-win32-3cpu.md" ]; then
    echo "The same program and DLL on the files of 1 MiB or more, with Wine on three CPUs: there qwPNG.dll"
    echo "decodes the large images on two threads (the others on one), as on a machine with more than one"
    echo "processor."
    echo
    cat "$win32_dir/results-win32-3cpu.md"
  else
    echo "Not measured in this run."
  fi
  echo
  echo "## 64-bit DLL under Wine"
  echo
  if [ "$win32" = 1 ]; then
    echo "Built with $(x86_64-w64-mingw32-g++-win32 --version | head -n 1) at -O2; the same program and files as above."
    echo
    echo "![qwLoadPNGA / stb_image, per file](ratios-win64.svg)"
    echo
    cat "$win64_dir/results-win64.md"
  else
    echo "Not measured in this run (\`--native-only\`)."
  fi
  echo
  cat <<'EOF'
## How it is measured

- Every decoder gets the whole file from memory (the Win32 figure starts from the path instead, as
  `qwLoadPNGA` does) and produces 8-bit RGBA: libpng with `png_set_expand`, `png_set_strip_16`,
  `png_set_gray_to_rgb`, `png_set_add_alpha` and `png_read_end`; libspng `SPNG_FMT_RGBA8` with
  `SPNG_DECODE_TRNS`; `stbi_load_from_memory` with 4 components; `lodepng_decode32`; wuffs'
  `wuffs_png__decoder` into an `RGBA_NONPREMUL` pixel buffer.
- Output buffers are allocated and touched before the clock starts where the API takes one (ours,
  libpng, libspng). stb_image and lodepng allocate their own image inside the decode; that is part
  of their cost, and freeing it happens after the clock stops.
- Per file: one checking decode each (output compared byte for byte with libspng's; "wrong output"
  would be marked), one warm-up decode each, then interleaved rounds (every decoder once per round)
  until the time budget is spent, at least 7 and at most 41 rounds (Win32: 5 to 31). Small files are
  decoded in batches of at least 4 ms per sample. The table shows the median.
- The ratio is ours / the fastest of the others; the geometric mean is over the files our decoder
  decoded correctly.
- The floor is libdeflate's `libdeflate_zlib_decompress` over the file's IDAT data, concatenated
  beforehand, in one call into a buffer (it checks the Adler-32, as every decoder here does), plus
  a `memset` of the RGBA output, timed in the same interleaved rounds: the least any decoder must
  do. It is not a decoder and takes no part in the comparison. The Win32 benchmark has no floor:
  Debian has no libdeflate for mingw-w64.
- wuffs (`../shared/peers/wuffs-v0.4.c`, with its PNG, zlib, deflate, CRC-32 and Adler-32 modules)
  is compiled into both benchmarks by the same compiler with the same flags; it verifies CRC-32 and
  Adler-32 by default, and takes a work buffer of the whole image's filtered rows, which it
  allocates inside the timed decode here.
- Peak memory is counted by replacing `malloc`, `calloc`, `realloc`, `free` and the aligned
  allocation functions in the benchmark binary (they forward to glibc's `__libc_*` entry points).
  Every caller in the process resolves to them, so `operator new` and `std::vector` in our core are
  counted as well as the C libraries. Counting is on only for the checking decode: the figure is
  the highest sum of `malloc_usable_size` of the blocks allocated and not yet freed since the decode
  began. It excludes the caller's output buffer; for stb_image and lodepng the returned image is
  subtracted.
- The Win32 figure compares `qwLoadPNGA(module, path, PNGLOAD_FROMFILE)` with reading the file,
  stb_image, `CreateDIBSection` (32-bit top-down) and a copy to B,G,R,0 blended over the bKGD colour
  or white, i.e. the same bitmap; the last column counts pixels where the two bitmaps differ by
  more than 1 in a channel. The wuffs figure reads the file, makes the DIB section and has wuffs
  decode into it as `BGRA_NONPREMUL`, then blends in place. `DeleteObject` happens after the clock
  stops for all. Wine and
  its server run on one CPU (`taskset`): each file and GDI call is a round trip to the server,
  and waking it on another CPU of an idle virtual machine can take milliseconds. So qwPNG.dll
  decodes on one thread here: its second thread for large images is not measured in this table.
  The files of 1 MiB or more are then timed again with Wine on three CPUs, in a table of their
  own, where qwPNG.dll decodes the large images on two threads (the calling thread inflates, the
  second unfilters and converts) and the other decoders still use one. Decodes that long do not
  wander as the small files' do: in trial runs those ratios moved by up to 0.05 from run to run
  (by up to 0.11 on two CPUs, where both threads share them with the server).
EOF
} > bench/results.md
# ---- README.md: the two time tables, between its bench markers ----
nth_table() {  # N FILE: the Nth run of table lines in a file
  awk -v n="$1" '/^\|/ { if (!inside) count++; inside = 1; if (count == n) print; next } { inside = 0 }' "$2"
}
tables=$(mktemp)
{
  echo "Measured by \`bench/run-bench.sh\` on $(date -u '+%Y-%m-%d'), at commit $commit (details in"
  echo "[bench/results.md](bench/results.md)). Native, decode time in milliseconds from memory to RGBA:"
  echo
  nth_table 1 "$native_dir/results-native.md"
  echo
  echo "The same decode against the floor: libdeflate inflating the file's image data alone (no CRCs,"
  echo "unfiltering or pixel conversion) plus a memset of the RGBA output:"
  echo
  nth_table 2 "$native_dir/results-native.md"
  echo
  echo "Built with gcc -O3 instead of clang -O2:"
  echo
  nth_table 1 "$gcc_dir/results-native.md"
  echo
  if [ "$win32" = 1 ]; then
    echo "32-bit under Wine, milliseconds from the file's path to the bitmap:"
    echo
    nth_table 1 "$win32_dir/results-win32.md"
    echo
    echo "64-bit under Wine, the same:"
    echo
    nth_table 1 "$win64_dir/results-win64.md"
  else
    echo "32-bit and 64-bit under Wine: not measured in this run."
  fi
} > "$tables"
awk -v tables="$tables" '
  /^<!-- bench tables: start -->$/ { print; while ((getline line < tables) > 0) print line; skipping = 1; next }
  /^<!-- bench tables: end -->$/ { skipping = 0 }
  !skipping { print }' README.md > README.md.new
mv README.md.new README.md
rm -f "$tables"
echo "== wrote bench/results.md, bench/ratios.svg$([ "$win32" = 1 ] && echo ", bench/ratios-win32.svg, bench/ratios-win64.svg"), the tables in README.md" >&2
