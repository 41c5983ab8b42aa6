#!/usr/bin/env bash
# Boots a QEMU guest (software emulation) with a Debian kernel and a busybox
# initramfs built here, shows the simulated K201 to the guest kernel as uhid
# devices and as a USB HID gadget on dummy_hcd, runs brumkeyctl on the real
# hidraw nodes and compares every transfer with the simulated run on the host.
# Exit 77 (skipped) when QEMU, busybox or the kernel package is unavailable.
#   run_vm_test.sh BRUMKEYCTL VM_KEYBOARD WORKDIR BINDIR
set -euo pipefail
CTL="$(realpath "$1")"; KB="$(realpath "$2")"; WORK="$3"; BIN="$(realpath "$4")"
MODEL=201
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

QEMU="$(command -v qemu-system-x86_64 || true)"
[ -n "$QEMU" ] || skip "qemu-system-x86_64 is not installed (package qemu-system-x86)"
BUSYBOX=/bin/busybox
[ -x "$BUSYBOX" ] && { ldd "$BUSYBOX" 2>&1 || true; } | grep -q "not a dynamic" ||
  skip "no static busybox (package busybox-static)"
command -v xz >/dev/null || skip "xz is not installed (package xz-utils)"
mkdir -p "$WORK"; WORK="$(realpath "$WORK")"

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
           sed seq cut printf ln rmdir readlink basename tr head test timeout od env; do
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

# The commands the guest runs, with the host's simulated run to compare.
CFG="$BIN/config.xml"
COMMANDS=("firmware-version" "apply keys" "apply light" "apply colors")
# udevadm (package udev) checks the generated rule; no daemon is needed.
RULES="$BIN/70-brumkey.rules"
[ -f "$RULES" ] || fail "no generated udev rule at $RULES"
command -v udevadm >/dev/null || skip "udevadm is not installed (package udev)"
read -r VID PID PRODUCT < <("$KB" --config "$CFG" --model $MODEL --identity) ||
  fail "the keyboard helper knows no model $MODEL"
printf '%s\n' "${COMMANDS[@]}" >"$ROOT/commands"
mkdir -p "$ROOT/desc"
for n in 0 1 2 3; do
  "$KB" --config "$CFG" --model $MODEL --descriptor $n >"$ROOT/desc/if$n" || fail "no descriptor for interface $n"
done
HERE="$(dirname "$(realpath "$0")")"
cp "$HERE/gadget_setup.sh" "$ROOT/gadget_setup.sh"
sed -e "s|@CTL@|$CTL|g" -e "s|@KB@|$KB|g" -e "s|@CFG@|$CFG|g" -e "s|@MODEL@|$MODEL|g" \
    -e "s|@RULES@|$RULES|g" -e "s|@VID@|$VID|g" -e "s|@PID@|$PID|g" -e "s|@PRODUCT@|$PRODUCT|g" \
    "$HERE/guest_init.sh" >"$ROOT/init"
chmod +x "$ROOT/init"
(cd "$ROOT" && find . | "$BUSYBOX" cpio -o -H newc 2>/dev/null | gzip -1 >"$WORK/initramfs.gz")

LOG="$WORK/console.log"
start=$(date +%s%N)
timeout 480 "$QEMU" -accel tcg -m 768 -smp 1 -nographic -no-reboot \
  -kernel "$KERNEL" -initrd "$WORK/initramfs.gz" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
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
i=0
for cmd in "${COMMANDS[@]}"; do
  i=$((i + 1))
  # The host's simulated run: the same command from an empty store.
  rm -rf "$HOST/data"; mkdir -p "$HOST/data"
  # shellcheck disable=SC2086
  "$CTL" --simulate=$MODEL --model $MODEL --trace --data-root "$HOST/data" $cmd >"$HOST/$i.trace" 2>&1 ||
    true
  section "cmd$i" >"$HOST/$i.guest"
  rc="$(section_rc "cmd$i")"
  # Pauses are the link's own requests; the real clock may shorten them.
  if [ "$rc" != 0 ]; then
    echo "brumkeyctl $cmd failed in the guest (exit ${rc:-none}):"; cat "$HOST/$i.guest"; status=1
  elif ! diff <(grep -v '^pause' "$HOST/$i.trace") <(grep -v '^pause' "$HOST/$i.guest") >"$HOST/$i.diff"; then
    echo "brumkeyctl $cmd: the guest's transfers differ from the simulated ones:"; cat "$HOST/$i.diff"
    status=1
  else
    echo "brumkeyctl $cmd: $(grep -vc '^pause' "$HOST/$i.trace") lines match the simulated trace"
  fi
done

# The model decoded every report it took.
section model >"$HOST/model"
grep -q "errors 0" "$HOST/model" || { echo "the firmware model reported errors:"; cat "$HOST/model"; status=1; }
grep -q "^took feature-get" "$HOST/model" || { echo "the firmware model answered no feature read"; status=1; }
grep "^at " "$LOG.txt" | tr '\n' ' '; echo

# The uhid nodes carry no USB interface, so both vendor collections qualify.
section devices >"$HOST/devices"
grep -q "^rule hidraw[0-9]* uaccess" "$HOST/devices" && ! grep -q "^rule .* none" "$HOST/devices" ||
  { echo "devices: the udev rule does not give every uhid node"; cat "$HOST/devices"; status=1; }
grep -q "K201.*connected in mode 0" "$HOST/devices" || { echo "devices: no K201 listed"; cat "$HOST/devices"; status=1; }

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
    grep -q "^rule $node ${want#* }\$" "$HOST/gadget" ||
      { echo "gadget: udev rule on ${want% *} ($node) is not '${want#* }'"; status=1; }
  done
  # The command reaches interface 1 only; interface 3 is the stream.
  grep -q "^if1 took: 07 fd" "$HOST/gadget" && grep -q "^if3 took: *$" "$HOST/gadget" ||
    { echo "gadget: interface 1 was not taken as the command interface"; cat "$HOST/gadget"; status=1; }
fi
[ $status -eq 0 ] && echo "PASSED" || { echo "--- guest console ---"; cat "$LOG.txt"; }
exit $status
