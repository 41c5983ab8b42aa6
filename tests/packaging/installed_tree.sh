#!/usr/bin/env bash
# Checks an installed Brumkey tree with nothing of the build tree in reach.
#   installed_tree.sh install BUILD ROOT      cmake --install BUILD --prefix ROOT
#   installed_tree.sh STEP ROOT WORK SOURCE   one check of the tree under ROOT
#   installed_tree.sh deb BUILD WORK SOURCE   package, lintian, then every check
#                                             on the extracted package
# STEP: files, library, metadata, cli, window, consumer.
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

# A scratch home, so nothing reads or writes the caller's files.
private_env() {
  local work="$1"
  mkdir -p "$work/home" "$work/config" "$work/data" "$work/runtime"
  chmod 700 "$work/runtime"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
  export XDG_RUNTIME_DIR="$work/runtime"
  unset LD_LIBRARY_PATH DBUS_SESSION_BUS_ADDRESS BRUMKEY_BIN_DIR KELVO_PLATFORM
}

step_files() {
  local root="$1" missing=()
  local want=(
    bin/brumkey bin/brumkeyctl
    lib/libKelvoUI.so.1 lib/libKelvoUI.so
    include/kelvo/winapi.h include/kelvo/control.h include/kelvo/controls
    lib/pkgconfig/kelvoui.pc
    lib/cmake/KelvoUI/KelvoUIConfig.cmake lib/cmake/KelvoUI/KelvoUIConfigVersion.cmake
    lib/cmake/KelvoUI/KelvoUITargets.cmake
    share/brumkey/config.xml share/brumkey/layouts share/brumkey/language/1033.lan
    share/brumkey/skins/theme1
    share/applications/org.brumkey.Brumkey.desktop
    share/metainfo/org.brumkey.Brumkey.metainfo.xml
    share/icons/hicolor/16x16/apps/brumkey.png share/icons/hicolor/48x48/apps/brumkey.png
    share/icons/hicolor/256x256/apps/brumkey.png share/icons/hicolor/512x512/apps/brumkey.png
    lib/udev/rules.d/70-brumkey.rules libexec/brumkey/brumkey-udev-setup
    share/man/man1/brumkey.1 share/man/man1/brumkeyctl.1
    share/bash-completion/completions/brumkeyctl
    lib/systemd/user/brumkey-apply.service
    share/gnome-shell/extensions/brumkey-focus@brumkey.org/metadata.json
    share/gnome-shell/extensions/brumkey-focus@brumkey.org/extension.js
    share/kwin/scripts/brumkey-focus/metadata.json share/kwin/scripts/brumkey-focus/contents/code/main.js
  )
  for f in "${want[@]}"; do
    [ -e "$root/$f" ] || [ -e "$root/$f.gz" ] || missing+=("$f")
  done
  [ ${#missing[@]} -eq 0 ] || fail "missing from $root: ${missing[*]}"
  [ ! -e "$root/bin/Brumkey" ] || fail "the window program is installed under its build name"
  # Every public header is installed, and only those.
  local src="$4"
  diff <(cd "$src/ui/include" && find kelvo -name '*.h' | sort) \
       <(cd "$root/include" && find kelvo -type f | sort) || fail "installed headers differ from ui/include"
  grep -q 'TAG+="uaccess"' "$root/lib/udev/rules.d/70-brumkey.rules" || fail "udev rule without uaccess"
  ! grep -q 'MODE="0666"' "$root/lib/udev/rules.d/70-brumkey.rules" || fail "udev rule opens the device to everyone"
  echo "files: ${#want[@]} present"
}

step_library() {
  local root="$1" lib="$1/lib/libKelvoUI.so.1"
  local soname
  soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [ "$soname" = libKelvoUI.so.1 ] || fail "SONAME is '$soname'"
  local exported versioned std_exported
  exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /[TtDdBbRrVWui]/' | wc -l)
  versioned=$(objdump -T "$lib" | grep -c ' KELVO_1 ' || true)
  std_exported=$(nm -D --defined-only -C "$lib" | cut -d' ' -f3- | grep -c '^std::' || true)
  [ "$versioned" -gt 100 ] || fail "only $versioned symbols carry KELVO_1"
  [ "$std_exported" -eq 0 ] || fail "$std_exported standard-library symbols exported"
  # Nothing but the toolkit's own names leaves it: not the helpers compiled
  # into it that the program has too (the text conversions of util/).
  local foreign
  foreign=$(nm -D --defined-only -C "$lib" | awk '$2 != "A"' | cut -d' ' -f3- | grep -vc 'kelvo::' || true)
  [ "$foreign" -eq 0 ] || fail "$foreign symbols outside kelvo:: exported"
  # The programs find the library beside them in the tree, not elsewhere.
  local loaded
  loaded=$(ldd "$root/bin/brumkey" | sed -n 's/.*libKelvoUI.so.1 => \(.*\) (0x.*/\1/p')
  [ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "$lib")" ] ||
    fail "brumkey does not load KelvoUI from $root/lib but from '$loaded'"
  # Counted, not grep -q: an early exit would fail the pipe.
  local bound
  bound=$(objdump -T "$root/bin/brumkey" | grep -c 'KELVO_1' || true)
  [ "$bound" -gt 0 ] || fail "brumkey binds no versioned KelvoUI symbol"
  echo "library: SONAME $soname, $versioned symbols at KELVO_1 of $exported defined, none of std"
}

step_metadata() {
  local root="$1"
  desktop-file-validate "$root/share/applications/org.brumkey.Brumkey.desktop"
  appstreamcli validate --no-net "$root/share/metainfo/org.brumkey.Brumkey.metainfo.xml" >/dev/null ||
    appstreamcli validate --no-net "$root/share/metainfo/org.brumkey.Brumkey.metainfo.xml"
  for page in brumkey brumkeyctl; do
    local f="$root/share/man/man1/$page.1"
    [ -e "$f" ] || f="$f.gz"
    local warnings
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$f" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || fail "man page $page: $warnings"
  done
  # The completion offers the commands and their subcommands.
  local comp="$root/share/bash-completion/completions/brumkeyctl"
  local got
  got=$(bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    for line in "brumkeyctl pro" "brumkeyctl --json profiles ex" "brumkeyctl --model 101 apply "; do
      read -ra COMP_WORDS <<<"$line"
      [[ $line == *" " ]] && COMP_WORDS+=("")
      COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )); COMP_LINE=$line; COMP_POINT=${#line}
      COMPREPLY=()
      _brumkeyctl
      echo "${COMPREPLY[*]}"
    done' _ "$comp")
  [ "$got" = $'profiles\nexport\nkeys light colors all' ] || fail "completion gave: $got"
  grep -q '^ExecStart=brumkeyctl apply all$' "$root/lib/systemd/user/brumkey-apply.service" ||
    fail "login unit does not apply all"
  echo "metadata: desktop entry, AppStream, man pages, completion and unit valid"
}

step_cli() {
  local root="$1" work="$2"
  private_env "$work"
  local out
  out=$(cd / && "$root/bin/brumkeyctl" --simulate devices)
  grep -q 'K201' <<<"$out" || fail "brumkeyctl --simulate devices: $out"
  grep -q 'K100' <<<"$out" || fail "brumkeyctl --simulate devices: $out"
  out=$(cd / && "$root/bin/brumkeyctl" --simulate apply all 2>&1) || fail "apply all: $out"
  echo "cli: $(wc -l <<<"$out") lines from apply all; devices listed"
}

step_window() {
  local root="$1" work="$2"
  private_env "$work"
  local fdfile="$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  XVFB_PID=$!
  trap 'kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.05; done
  [ -s "$fdfile" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$fdfile")"
  local shot="$work/window.png"
  rm -f "$shot"
  (cd / && timeout 60 "$root/bin/brumkey" --simulate --screenshot "$shot") || fail "brumkey --screenshot failed"
  python3 - "$shot" <<'PY' || fail "no window picture"
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
w, h = struct.unpack(">II", data[16:24])
assert w >= 400 and h >= 300, (w, h)
print(f"window: {w} x {h} picture from {sys.argv[1]}")
PY
}

step_consumer() {
  local root="$1" work="$2" src="$4"
  rm -rf "$work/consumer"
  cmake -S "$src/tests/packaging/consumer" -B "$work/consumer/cmake" -G Ninja \
    -DCMAKE_PREFIX_PATH="$root" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER_LAUNCHER= \
    -DCMAKE_BUILD_RPATH="$root/lib" >/dev/null
  cmake --build "$work/consumer/cmake" >/dev/null
  "$work/consumer/cmake/kelvo-consumer"
  # The same program through pkg-config.
  local flags
  flags=$(PKG_CONFIG_PATH="$root/lib/pkgconfig" pkg-config --cflags --libs kelvoui)
  # shellcheck disable=SC2086
  g++ -std=c++20 "$src/tests/packaging/consumer/consumer.cpp" $flags -Wl,-rpath,"$root/lib" \
    -o "$work/consumer/pc-consumer"
  "$work/consumer/pc-consumer"
  echo "consumer: built with find_package(KelvoUI) and with pkg-config kelvoui"
}

step_deb() {
  local build="$1" work="$2" src="$3"
  rm -rf "$work"
  mkdir -p "$work/pkg"
  (cd "$work/pkg" && cpack -G DEB --config "$build/CPackConfig.cmake" >"$work/cpack.log") ||
    { cat "$work/cpack.log"; fail "cpack"; }
  local deb
  deb=$(ls "$work"/pkg/brumkey_*.deb)
  [[ $(dpkg-deb -f "$deb" Depends) == *libcairo2* ]] || fail "no library dependencies: $(dpkg-deb -f "$deb" Depends)"
  dpkg-deb -e "$deb" "$work/control"
  grep -q 'udevadm control --reload-rules' "$work/control/postinst" || fail "postinst does not reload udev"
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
  if grep -q '^E:' "$work/lintian.log"; then cat "$work/lintian.log"; fail "lintian errors"; fi
  echo "deb: $(basename "$deb"), lintian: $(grep -c '^W:' "$work/lintian.log" || true) warnings, no errors"
  dpkg-deb -x "$deb" "$work/root"
  local root="$work/root/usr"
  for step in files library metadata cli window consumer; do
    "step_$step" "$root" "$work/$step" "$src" "$src"
  done
}

case "${1:-}" in
  install)
    rm -rf "$3"
    cmake --install "$2" --prefix "$3" >/dev/null
    echo "installed into $3" ;;
  files|library|metadata|cli|window|consumer)
    step="$1"; shift
    "step_$step" "$1" "$2" "$3" "$3" ;;
  deb)
    step_deb "$2" "$3" "$4" ;;
  *) echo "usage: $0 install BUILD ROOT | STEP ROOT WORK SOURCE | deb BUILD WORK SOURCE" >&2; exit 2 ;;
esac
