# Shared by scripts/run and scripts/test: install what is missing, configure
# and build incrementally.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-2}"
# Objects compiled in one checkout serve any other, wherever it is cloned.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}" CCACHE_NOHASHDIR=1

# True when an installed package provides $1 in its stead (a Node.js build
# that carries its own npm, say).
provided() {
  dpkg-query -W -f='${db:Status-Abbrev} ${Provides}\n' 2>/dev/null |
    awk -v p="$1" '$1 == "ii" { for (i = 2; i <= NF; i++) { t = $i; gsub(/[(,].*/, "", t); if (t == p) f = 1 } }
                   END { exit !f }'
}

ensure_deps() {
  local missing=()
  while read -r pkg; do
    pkg="${pkg%%#*}"; pkg="${pkg//[[:space:]]/}"
    [ -n "$pkg" ] || continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" && continue
    provided "$pkg" || missing+=("$pkg")
  done < "$ROOT/scripts/deps.txt"
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build_preset() {
  local preset="$1"; shift
  local dir="$ROOT/build"
  [ "$preset" = default ] || dir="$ROOT/build-$preset"
  if [ ! -f "$dir/build.ninja" ]; then
    cmake --preset "$preset" -S "$ROOT" "$@" >/dev/null
  fi
  cmake --build "$dir" -j "$JOBS"
}

# The npm packages the tests run (an outside client of the SDK server), from
# the committed lock file into the git-ignored node_modules beside it;
# reinstalled when the lock file changes.
ensure_npm_packages() {
  local dir="$ROOT/tests/sdk/client"
  local stamp="$dir/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$dir/package-lock.json" -nt "$stamp" ]; then
    echo "Installing the test clients' npm packages"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}
