#!/usr/bin/env bash
# Boots one QEMU guest (software emulation) with a Debian kernel and a busybox
# initramfs built here, shows the simulated keyboards to the guest kernel as
# uhid devices (the K201 wired and behind both receivers, the K100) and as
# USB HID gadgets on dummy_hcd, runs brumkeyctl on the real hidraw nodes and
# compares every transfer with the simulated run on the host; keyboards are
# pulled out mid-command and between commands.
# Exit 77 (skipped) when QEMU, busybox or the kernel package is unavailable.
#   run_vm_test.sh BRUMKEYCTL VM_KEYBOARD WORKDIR BINDIR
set -euo pipefail
CTL="$(realpath "$1")"; KB="$(realpath "$2")"; WORK="$3"; BIN="$(realpath "$4")"
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

QEMU="$(command -v qemu-system-x86_64 || true)"
[ -n "$QEMU" ] || skip "qemu-system-x86_64 is not installed (package qemu-system-x86)"
BUSYBOX=/bin/busybox
[ -x "$BUSYBOX" ] && { ldd "$BUSYBOX" 2>&1 || true; } | grep -q "not a dynamic" ||
  skip "no static busybox (package busybox-static)"
command -v xz >/dev/null || skip "xz is not installed (package xz-utils)"
mkdir -p "$WORK"; WORK="$(realpath "$WORK")"
# The guest covers /tmp with its own tmpfs for the stores: a tree that lives
# under the host's /tmp is shared with the guest on a mount of its own and
# bound back into place there, so the test runs wherever the checkout is.
TMPTOPS=""
for p in "$CTL" "$KB" "$BIN" "$WORK"; do
  case "$p" in
    /tmp) fail "$p is the host's /tmp itself: give the test a folder inside it" ;;
    /tmp/*) top="${p#/tmp/}"; top="${top%%/*}"
            case " $TMPTOPS " in *" $top "*) ;; *) TMPTOPS="${TMPTOPS:+$TMPTOPS }$top" ;; esac ;;
  esac
done
HOSTTMP=()
[ -z "$TMPTOPS" ] || HOSTTMP=(-virtfs local,path=/tmp,mount_tag=hosttmp,security_model=none,readonly=on,multidevs=remap)

# The kernel package, unpacked once and kept in the build folder.
KDIR="$WORK/kernel"
if ! ls "$KDIR"/boot/vmlinuz-* >/dev/null 2>&1; then
  pkg="$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/{print $2; exit}')"
  [ -n "$pkg" ] || skip "apt knows no linux-image-amd64 package"
  rm -rf "$WORK/deb" && mkdir -p "$WORK/deb" && chmod 777 "$WORK/deb"
  (cd "$WORK/deb" && apt-get download -q "$pkg" >/dev/null 2>&1) ||
    skip "cannot download $pkg (no package mirror reachable)"
  rm -rf "$KDIR" && dpkg -x "$WORK"/deb/*.deb "$KDIR" && rm -rf "$WORK/deb"
fi
VMLINUZ="$(ls "$KDIR"/boot/vmlinuz-* | head -1)"
KVER="${VMLINUZ##*/vmlinuz-}"
MODDIR="$KDIR/lib/modules/$KVER"
# Decompressing the kernel under emulation is slow: boot the ELF image
# inside the package's bzImage (xz-compressed; QEMU boots it through PVH).
KERNEL="$WORK/vmlinux-$KVER"
if [ ! -s "$KERNEL" ]; then
  off="$(LC_ALL=C grep -abo -P '\xfd7zXZ\x00' "$VMLINUZ" | head -1 | cut -d: -f1 || true)"
  if [ -n "$off" ]; then
    tail -c +$((off + 1)) "$VMLINUZ" | xz -dcq >"$KERNEL.tmp" 2>/dev/null || true
    if head -c 4 "$KERNEL.tmp" | grep -q "ELF"; then mv "$KERNEL.tmp" "$KERNEL"; else rm -f "$KERNEL.tmp"; fi
  fi
fi
[ -s "$KERNEL" ] || KERNEL="$VMLINUZ"

# The initramfs: busybox, the modules in load order, and /init.
ROOT="$WORK/initramfs"
rm -rf "$ROOT" && mkdir -p "$ROOT"/{bin,dev,proc,sys,tmp,host,modules}
cp "$BUSYBOX" "$ROOT/bin/busybox"
for app in sh mount umount mkdir insmod cat echo sleep ls poweroff chroot kill grep \
           sed seq cut printf ln rmdir readlink basename tr head test timeout od env rm cp wc; do
  ln -sf busybox "$ROOT/bin/$app"
done
declare -A loaded=()
order=()
# The package has no modules.dep (depmod makes it on install): each module
# names its dependencies in its .modinfo section.
add_module() {
  local name="${1//-/_}" rel dep deps
  rel="$(tr '-' '_' <"$MODDIR/modules.order" | grep -n -E "/${name}\.ko(\.xz)?\$" | head -1 | cut -d: -f1)"
  [ -n "$rel" ] || fail "module $name is not in $KVER"
  rel="$(sed -n "${rel}p" "$MODDIR/modules.order")"
  [ -n "${loaded[$rel]:-}" ] && return 0
  loaded[$rel]=1
  deps="$(unpack "$MODDIR/$rel" | tr '\0' '\n' | sed -n 's/^depends=//p' | head -1)"
  for dep in ${deps//,/ }; do add_module "$dep"; done
  order+=("$rel")
}
unpack() { case "$1" in *.xz) xz -dc "$1" ;; *) cat "$1" ;; esac; }
for m in virtio_pci 9pnet_virtio 9p uhid hid-generic usbhid dummy_hcd libcomposite usb_f_hid; do
  add_module "$m"
done
: >"$ROOT/modules/order"
for rel in "${order[@]}"; do
  base="$(basename "$rel")"
  case "$base" in
    *.xz) xz -dc "$MODDIR/$rel" >"$ROOT/modules/${base%.xz}"; base="${base%.xz}" ;;
    *) cp "$MODDIR/$rel" "$ROOT/modules/$base" ;;
  esac
  echo "$base" >>"$ROOT/modules/order"
done

# udevadm (package udev) checks the generated rule; no daemon is needed.
CFG="$BIN/config.xml"
RULES="$BIN/70-brumkey.rules"
[ -f "$RULES" ] || fail "no generated udev rule at $RULES"
command -v udevadm >/dev/null || skip "udevadm is not installed (package udev)"
# What a gadget of each model shows: identity and report descriptors.
for model in 201 101; do
  mkdir -p "$ROOT/desc/$model"
  "$KB" --config "$CFG" --model $model --identity >"$ROOT/desc/$model/identity" ||
    fail "the keyboard helper knows no model $model"
  for n in 0 1 2 3; do
    "$KB" --config "$CFG" --model $model --descriptor $n >"$ROOT/desc/$model/if$n" ||
      fail "no descriptor for interface $n of model $model"
  done
done

# The stores the commands start from, made here, carried in the initramfs
# and copied to tmpfs in the guest: remapped keys, a shortcut (a macro) and
# custom colours, so the downloads carry more than zeros.
STORES="$ROOT/stores"
store() {  # store NAME BRUMKEYCTL-ARGS...
  local name=$1; shift
  "$CTL" --data-root "$STORES/$name" "$@" >/dev/null || fail "cannot prepare store $name: $*"
}
store k201 keys set 4 key 41
store k201 keys set 5 shortcut 2
store k201 colors set 41=FDA810 58=0000FF
store k100 --model 101 keys set 4 key 41
store k100 --model 101 keys set 6 key 42

# The guest's steps (see guest_init.sh) and, for each brumkeyctl run, the
# simulated keyboards and options of the host's run to compare with:
#   NAME|--simulate list and options|store|exit status|arguments
PLAN="$ROOT/plan"; : >"$PLAN"
RUNS=()
step() { echo "$*" >>"$PLAN"; }
compare() {  # compare NAME HOSTSIM STORE RC ARGS...: a run the guest makes
  local name=$1 sim=$2 st=$3 rc=$4; shift 4
  RUNS+=("$name|$sim|$st|$rc|$*")
}
ctl() {  # ctl NAME HOSTSIM STORE RC ARGS...
  step run "$1" "/stores/$3" "${@:5}"
  compare "$@"
}
# Which keyboards' models to compare with the host's --state after which run:
#   KEYBOARD|--simulate list and options|store|arguments
STATES=()
# The K201 on USB, every kind of transfer it takes.
step keyboard k201 201 0
step nodes 4
ctl fw201 "--simulate=201" k201 0 --model 201 firmware-version
ctl keys201 "--simulate=201" k201 0 --model 201 apply keys
ctl light201 "--simulate=201" k201 0 --model 201 apply light
ctl colors201 "--simulate=201" k201 0 --model 201 apply colors
step devices dev201 all
step stop k201
STATES+=("k201|--simulate=201|k201|--model 201 apply all")
step nodes 0
# The K100 on USB and the K201 behind its 2.4G receiver, side by side. The
# K100's family has no firmware version command: refused the same way. The
# receiver takes the light settings in its own output reports.
step keyboard k100 101 0
step keyboard rx1 201 1
step nodes 8
ctl keys101 "--simulate=101" k100 0 --model 101 apply keys
ctl fw101 "--simulate=101" k100 1 --model 101 firmware-version
ctl fwrx1 "--simulate=201:1" k201 0 --model 201 firmware-version
ctl allrx1 "--simulate=201:1" k201 0 --model 201 apply all
step devices devboth each
step stop k100
step stop rx1
STATES+=("k100|--simulate=101|k100|--model 101 apply keys" "rx1|--simulate=201:1|k201|--model 201 apply all")
step nodes 0
# Behind the Bluetooth receiver; its factory reset is the receiver's
# two-report one and leaves the state a reset alone does.
step keyboard rx2 201 2
step nodes 4
ctl fwrx2 "--simulate=201:2" k201 0 --model 201 firmware-version
ctl keysrx2 "--simulate=201:2" k201 0 --model 201 apply keys
ctl resetrx2 "--simulate=201:2" k201 0 --model 201 reset-keyboard
step devices devrx2 rules
step stop rx2
STATES+=("rx2|--simulate=201:2|k201|--model 201 reset-keyboard")
step nodes 0
# Pulled out with its 10th report under way, in the middle of a key map
# download; then gone for the next command too (the host run has no K201).
UNPLUG=9
step keyboard gone 201 0 $UNPLUG
step nodes 4
ctl keysgone "--simulate=201 --unplug-after=$UNPLUG" k201 1 --model 201 apply keys
step nodes 0
step devices devgone
ctl fwgone "--simulate=101" k201 1 --model 201 firmware-version
step stop gone
STATES+=("gone|--simulate=201 --unplug-after=$UNPLUG|k201|--model 201 apply keys")
# The K201 as a USB gadget: interface numbers, then unbound. Its f_hid
# answers feature reads with zeros, so only where the request went counts.
step gadget gadget 201 full /stores/k201 --model 201 firmware-version
# The K100 as a gadget: its key map download is output reports only, so the
# whole run crosses real USB and is compared like the others.
step gadget gadget101 101 brief /stores/k100 --model 101 apply keys
compare gadget101-ctl "--simulate=101" k100 0 --model 101 apply keys

# Plugged in, but its nodes are root's alone: an unprivileged user is told
# why and what to do; once a rule gives that user the nodes and udev has
# applied it, the same commands work without re-plugging.
step keyboard acc 201 0
step nodes 4
step access access
step stop acc

HERE="$(dirname "$(realpath "$0")")"
cp "$HERE/gadget_setup.sh" "$ROOT/gadget_setup.sh"
sed -e "s|@CTL@|$CTL|g" -e "s|@KB@|$KB|g" -e "s|@CFG@|$CFG|g" -e "s|@RULES@|$RULES|g" \
    -e "s|@TMPTOPS@|$TMPTOPS|g" \
    "$HERE/guest_init.sh" >"$ROOT/init"
chmod +x "$ROOT/init"
(cd "$ROOT" && find . | "$BUSYBOX" cpio -o -H newc 2>/dev/null | gzip -1 >"$WORK/initramfs.gz")

LOG="$WORK/console.log"
start=$(date +%s%N)
timeout 480 "$QEMU" -accel tcg -m 768 -smp 1 -nographic -no-reboot \
  -kernel "$KERNEL" -initrd "$WORK/initramfs.gz" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  "${HOSTTMP[@]}" \
  </dev/null >"$LOG" 2>&1 || true
end=$(date +%s%N)
echo "guest run: $(( (end - start) / 1000000 )) ms"
tr -d '\r' <"$LOG" >"$LOG.txt"

# The text between ==BEGIN NAME== and ==END NAME rc==.
section() { sed -n "/^==BEGIN $1==\$/,/^==END $1 /p" "$LOG.txt" | sed '1d;$d'; }
section_rc() { sed -n "s/^==END $1 \([0-9]*\)==\$/\1/p" "$LOG.txt"; }
grep -q "^==GUEST DONE==" "$LOG.txt" || { cat "$LOG.txt"; fail "the guest did not finish"; }
grep -q "^vm-keyboard ready" "$LOG.txt" || { cat "$LOG.txt"; fail "the uhid keyboard did not start"; }

status=0
HOST="$WORK/host"; rm -rf "$HOST"; mkdir -p "$HOST"
# The same run on the host's simulated keyboards, from a copy of the store.
host_run() {  # host_run OUT HOSTSIM STORE ARGS...
  local out=$1 sim=$2 st=$3; shift 3
  rm -rf "$HOST/data" "$HOST/state"; cp -r "$STORES/$st" "$HOST/data"
  # Each run meets a new simulated keyboard, as each guest run meets a new
  # one: what an earlier run left in it stays out.
  # shellcheck disable=SC2086
  XDG_STATE_HOME="$HOST/state" "$CTL" $sim --data-root "$HOST/data" "$@" >"$out" 2>&1
}
# Pauses are the link's own requests; the real clock may shorten them. A
# failed transfer's error is the transport's own words, and a keyboard
# pulled out may fail a report before the kernel has removed its node.
norm() {
  grep -v '^pause' "$1" | sed -e 's/ failed: .*/ failed/' \
    -e 's/^brumkeyctl: the keyboard went away during the \([a-z ]*\) (.*/brumkeyctl: the \1 failed/' \
    -e 's/^\(brumkeyctl: the [a-z ]*\) failed: .*/\1 failed/'
}
for r in "${RUNS[@]}"; do
  IFS='|' read -r name sim st want args <<<"$r"
  # shellcheck disable=SC2086
  host_run "$HOST/$name.trace" "$sim --trace" "$st" $args && hrc=0 || hrc=$?
  section "$name" >"$HOST/$name.guest"
  rc="$(section_rc "$name")"
  if [ "$hrc" != "$want" ]; then
    echo "$name: the host's simulated brumkeyctl $args exited $hrc, not $want:"; cat "$HOST/$name.trace"; status=1
  elif [ "$rc" != "$want" ]; then
    echo "$name: brumkeyctl $args exited ${rc:-none} in the guest, not $want:"; cat "$HOST/$name.guest"; status=1
  elif ! diff <(norm "$HOST/$name.trace") <(norm "$HOST/$name.guest") >"$HOST/$name.diff"; then
    echo "$name: brumkeyctl $args: the guest's transfers differ from the simulated ones:"; cat "$HOST/$name.diff"
    status=1
  else
    echo "$name: brumkeyctl $args: $(norm "$HOST/$name.trace" | wc -l) lines match the simulated run (exit $rc)"
  fi
done
# The download stops at the report after the unplug and says so; the
# commands after it see the keyboard gone.
grep -E "^brumkeyctl: (the keyboard went away during the key map download|the key map download failed)" \
  "$HOST/keysgone.guest" || { echo "keysgone: the unplug was not reported"; status=1; }
grep -q "^brumkeyctl: no keyboard of model 201 is connected" "$HOST/fwgone.guest" ||
  { echo "fwgone: a command to the removed keyboard did not say it is not connected"; status=1; }

# What each keyboard's model took: decoded without errors, into the state
# the host's simulated keyboard reaches with the same commands.
for s in "${STATES[@]}"; do
  IFS='|' read -r kb sim st args <<<"$s"
  section "model-$kb" >"$HOST/model-$kb"
  grep -q "^vm-keyboard ready" "$HOST/model-$kb" || { echo "model-$kb: the uhid keyboard did not start"; status=1; }
  # shellcheck disable=SC2086
  host_run "$HOST/state-$kb" "$sim --state" "$st" $args || true
  grep -q "^family " "$HOST/state-$kb" || { echo "model-$kb: the host printed no state"; cat "$HOST/state-$kb"; status=1; }
  if ! diff <(sed "0,/^state of simulated/d" "$HOST/state-$kb") \
            <(grep -v -e '^took ' -e '^vm-keyboard ready' -e '^unplugged after' "$HOST/model-$kb") >"$HOST/model-$kb.diff"; then
    echo "model-$kb: the guest keyboard's state differs from the simulated one after $args:"; cat "$HOST/model-$kb.diff"
    status=1
  fi
  grep -q "errors 0" "$HOST/model-$kb" || { echo "model-$kb: the firmware model reported errors"; status=1; }
done
grep -q "^took feature-get" "$HOST/model-k201" || { echo "the firmware model answered no feature read"; status=1; }
grep -q "^took write if1 ok 00 8d" "$HOST/model-k100" || { echo "the K100 took no key map write"; status=1; }
for kb in rx1 rx2; do
  grep -q "^took write if1 ok 00 bb aa 99 88" "$HOST/model-$kb" || { echo "model-$kb: no receiver command taken"; status=1; }
done
grep -q "^unplugged after report $UNPLUG" "$HOST/model-gone" || { echo "the keyboard was not unplugged"; status=1; }
grep "^at " "$LOG.txt" | tr '\n' ' '; echo

# devices NAME PATTERN...: every pattern is in that section.
devices_has() {
  local name=$1 want; shift
  section "$name" >"$HOST/$name"
  for want in "$@"; do
    grep -q -- "$want" "$HOST/$name" || { echo "$name: no line with '$want'"; cat "$HOST/$name"; status=1; }
  done
}
# The uhid nodes carry no USB interface, so every node qualifies.
devices_has dev201 "K201.*connected in mode 0" "^rule hidraw[0-9]* uaccess"
grep -q "^rule .* none" "$HOST/dev201" && { echo "dev201: the udev rule does not give every uhid node"; status=1; }
devices_has devboth "^Brumkey K201: .*connected in mode 1" "^Brumkey K100: .*connected in mode 0" \
  "^rule hidraw[0-9]* uaccess 0003:1209:5202\$" "^rule hidraw[0-9]* uaccess 0003:1209:5100\$" \
  "HID#VID_1209&PID_5202#.* page ff02 usage 2" "HID#VID_1209&PID_5100#.* page ff01 usage 1"
devices_has devrx2 "^Brumkey K201: .*connected in mode 2" "^rule hidraw[0-9]* uaccess 0003:1209:5203\$"
devices_has devgone "^Brumkey K201: .*not connected" "^Brumkey K100: .*not connected"

# The gadget on dummy_hcd: real interface numbers in the match paths.
section gadget >"$HOST/gadget"
if grep -q "^gadget unavailable" "$HOST/gadget"; then
  cat "$HOST/gadget"; status=1
else
  for want in "&MI_01#" "&MI_03#"; do
    grep -q "hidraw.*HID#VID_1209&PID_5201${want}" "$HOST/gadget" ||
      { echo "gadget: no vendor interface with ${want}"; cat "$HOST/gadget"; status=1; }
  done
  # The rule leaves the boot keyboard interface alone and gives the others.
  for want in "MI_00 none" "MI_01 uaccess" "MI_02 uaccess" "MI_03 uaccess"; do
    node="$(sed -n "s|^hidraw /dev/\(hidraw[0-9]*\) HID#VID_1209&PID_5201&${want% *}#.*|\1|p" "$HOST/gadget")"
    grep -q "^rule $node ${want#* } " "$HOST/gadget" ||
      { echo "gadget: udev rule on ${want% *} ($node) is not '${want#* }'"; status=1; }
  done
  # The command reaches interface 1 only; interface 3 is the stream.
  grep -q "^if1 took: 07 fd" "$HOST/gadget" && grep -q "^if3 took: *$" "$HOST/gadget" ||
    { echo "gadget: interface 1 was not taken as the command interface"; cat "$HOST/gadget"; status=1; }
  # Unbound, the keyboard is gone from the list.
  sed -n '/^unbound$/,$p' "$HOST/gadget" | grep -q "^Brumkey K201: .*not connected" ||
    { echo "gadget: the unbound keyboard is still listed as connected"; cat "$HOST/gadget"; status=1; }
fi
# The K100's writes arrive on interface 1 byte for byte (without the
# report id), none on interface 3.
section gadget101 >"$HOST/gadget101"
for want in "&MI_01#.* page ff01 usage 1 if 1" "&MI_03#.* page ff01 usage 1 if 3"; do
  grep -q "^hidraw .*HID#VID_1209&PID_5100${want}\$" "$HOST/gadget101" ||
    { echo "gadget101: no K100 vendor interface with ${want%%#*}"; cat "$HOST/gadget101"; status=1; }
done
sent="$(sed -n 's/^write 00 //p' "$HOST/gadget101-ctl.guest" | tr '\n' ' ')"
[ -n "$sent" ] && grep -qxF "if1 took: $sent" "$HOST/gadget101" && grep -q "^if3 took: *$" "$HOST/gadget101" ||
  { echo "gadget101: interface 1 did not take exactly the K100's writes"; cat "$HOST/gadget101"; status=1; }
# The refused keyboard, before and after the rule.
section access >"$HOST/access"
sed -n '/^-- devices before/,/^-- devices after/p' "$HOST/access" >"$HOST/access.before"
sed -n '/^-- devices after/,$p' "$HOST/access" >"$HOST/access.after"
access_has() {  # access_has PHASE PATTERN...
  local phase=$1 want; shift
  for want in "$@"; do
    grep -q -- "$want" "$HOST/access.$phase" ||
      { echo "access $phase: no line with '$want'"; cat "$HOST/access"; status=1; }
  done
}
grep -q "^node 600 0 0 /dev/hidraw" "$HOST/access" ||
  { echo "access: the nodes were not root's alone with mode 0600"; cat "$HOST/access"; status=1; }
access_has before "^Brumkey K201: .*not connected: access denied to /dev/hidraw[0-9]* (owner root, group root, mode rw-------, no uaccess tag)\\. The udev rule 70-brumkey.rules is in neither /etc/udev/rules.d nor /usr/lib/udev/rules.d\\. Install it with: sudo install -m 0644 '$BIN/70-brumkey.rules' /etc/udev/rules.d/70-brumkey.rules" \
  "^rc devices before 0" "^\\[fail\\] udev rule: 70-brumkey.rules is not installed" \
  "^\\[fail\\] Brumkey K201 (1209:5201, mode 0): access denied to /dev/hidraw" "^rc doctor before 1"
grep -q "^node 600 65534 0 /dev/hidraw" "$HOST/access" ||
  { echo "access: the rule did not give the nodes to the user"; cat "$HOST/access"; status=1; }
access_has after "^Brumkey K201: .*connected in mode 0" "^rc devices after 0" \
  "^\\[pass\\] udev rule: /etc/udev/rules.d/70-brumkey.rules is installed\\." \
  "^\\[pass\\] Brumkey K201 (1209:5201, mode 0): opened /dev/hidraw" "^A keyboard can be used\\." "^rc doctor after 0"
grep -q "access denied" "$HOST/access.after" && { echo "access: still denied after the rule"; cat "$HOST/access"; status=1; }

[ $status -eq 0 ] && echo "PASSED" || { echo "--- guest console ---"; cat "$LOG.txt"; }
exit $status
