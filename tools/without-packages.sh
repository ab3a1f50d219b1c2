#!/usr/bin/env bash
# Runs a command as if some installed Debian packages were not there:
#   tools/without-packages.sh PACKAGE... -- COMMAND [ARGS...]
# The command runs in a private mount namespace where every file and
# folder the packages installed (those they share with no other package)
# is gone, hidden by overlays with whiteouts: names disappear as if
# removed, symbolic links included, and nothing outside the namespace
# changes. Needs root (or sudo).
# Documentation, manual pages and the package database are left as they
# are; dpkg still lists the packages as installed.
set -euo pipefail
packages=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do packages+=("$1"); shift; done
[ "${1:-}" = "--" ] && [ $# -ge 2 ] && [ ${#packages[@]} -gt 0 ] ||
  { echo "usage: tools/without-packages.sh PACKAGE... -- COMMAND [ARGS...]" >&2; exit 2; }
shift

if [ "$(id -u)" -ne 0 ]; then
  exec sudo -n -- "$0" "${packages[@]}" -- "$@"
fi

# The names to remove: paths the packages own and no other package owns
# (folders are shared by many), whose parent folder stays. Read from dpkg's
# file lists: a path's owners are the lists it appears in.
hidden=$(
  { dpkg-query -L "${packages[@]}" | grep '^/' | sed 's/^/mine\t/'
    cat /var/lib/dpkg/info/*.list | sed 's/^/all\t/'; } |
  awk -F'\t' '
    $1 == "mine" { mine[$2]++; if (mine[$2] == 1) order[n++] = $2; next }
    { all[$2]++ }
    END {
      for (i = 0; i < n; i++) {
        p = order[i]
        if (all[p] != mine[p] || p ~ "^/usr/share/(doc|man|lintian|bug)(/|$)") continue
        parent = p; sub(/\/[^\/]*$/, "", parent)
        if (!(parent in mine) || all[parent] != mine[parent]) print p
      }
    }'
)
if [ -z "$hidden" ]; then
  echo "without-packages: the packages ${packages[*]} own no files here" >&2
  exit 1
fi

export QW_HIDDEN_PATHS=$hidden
# The layers live on a tmpfs inside the namespace, mounted on a folder made
# outside it, which is removed once the command has ended.
scratch=$(mktemp -d)
set +e
unshare --mount --propagation private -- bash -c '
  set -euo pipefail
  scratch=$1
  shift
  mount -t tmpfs qw-hidden "$scratch"
  # One overlay for each top folder (/usr, /etc, ...), its upper layer
  # holding a whiteout at each hidden path: overlays over folders inside
  # other overlays would not show through them.
  tops=()
  while IFS= read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    parent=$(realpath -e "${path%/*}")
    top=${parent#/}; top=/${top%%/*}
    mkdir -p "$scratch/upper$parent"
    mknod "$scratch/upper$parent/${path##*/}" c 0 0
    case " ${tops[*]} " in *" $top "*) ;; *) tops+=("$top") ;; esac
  done <<< "$QW_HIDDEN_PATHS"
  for top in "${tops[@]}"; do
    mkdir -p "$scratch/work$top"
    mount -t overlay qw-hidden -o "lowerdir=$top,upperdir=$scratch/upper$top,workdir=$scratch/work$top" "$top"
  done
  unset QW_HIDDEN_PATHS
  exec "$@"
' without-packages "$scratch" "$@"
rc=$?
rmdir "$scratch"
exit "$rc"
