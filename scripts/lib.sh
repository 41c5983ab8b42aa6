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

# The wlr portal backend the Wayland tests run: Debian 12's 0.7.0 insists
# on a GPU buffer format the headless compositor's software renderer never
# offers, so its screen casts fail to start. Rebuilt once from Debian's
# source package with tests/wayland/xdpw-shm-only.patch into a cache outside
# the tree; the tests find it at $BRUMKEY_XDPW or there.
XDPW_CACHE="${BRUMKEY_TEST_CACHE:-/var/cache/brumkey-tests}/xdpw-0.7.0-shm"
ensure_patched_portal_backend() {
  local bin="$XDPW_CACHE/xdg-desktop-portal-wlr"
  [ -x "$bin" ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # Source packages come from the same mirrors as the binary ones.
  if ! apt-get indextargets --format '$(IDENTIFIER)' 2>/dev/null | grep -qx Sources; then
    local list=/etc/apt/sources.list.d/brumkey-deb-src.sources
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$list" >/dev/null
    else
      grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo tee "${list%.sources}.list" >/dev/null
    fi
    $sudo apt-get update -qq
  fi
  local work
  work="$(mktemp -d)"
  echo "Rebuilding xdg-desktop-portal-wlr for the Wayland tests in $work"
  (
    cd "$work"
    apt-get source -qq xdg-desktop-portal-wlr >/dev/null 2>&1
    cd xdg-desktop-portal-wlr-0.7.0
    patch -p1 -s < "$ROOT/tests/wayland/xdpw-shm-only.patch"
    meson setup build -Dsd-bus-provider=libsystemd -Dman-pages=disabled >/dev/null
    ninja -C build >/dev/null
  )
  $sudo mkdir -p "$XDPW_CACHE"
  $sudo install -m 0755 "$work/xdg-desktop-portal-wlr-0.7.0/build/xdg-desktop-portal-wlr" "$bin"
  rm -rf "$work"
}
