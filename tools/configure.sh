# Sourced by run.sh, test.sh and bench/run-bench.sh: configures a build folder.
#   qw_configure SOURCE-DIR BUILD-DIR cmake-args...
# CMake reads a toolchain file's flags only when it makes the cache, so a
# folder whose cache was made from another source tree or with other
# toolchain files is made afresh; otherwise a change of target flags (say
# the processor baseline) would never reach an existing build.
qw_configure() {
  local src=$1 dir=$2
  shift 2
  local toolchains
  toolchains=$(cat "$src"/cmake/*.cmake | sha256sum | cut -d' ' -f1)
  if [ -f "$dir/CMakeCache.txt" ] && { ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$src" "$dir/CMakeCache.txt" ||
       [ "$(cat "$dir/toolchains.sha256" 2>/dev/null)" != "$toolchains" ]; }; then
    rm -rf "$dir"
  fi
  cmake -S "$src" -B "$dir" "$@" >/dev/null
  echo "$toolchains" > "$dir/toolchains.sha256"
}
