#!/bin/sh
# /init of the test guest (placeholders filled in by run_vm_test.sh): loads
# the HID, gadget and 9p modules, mounts the host's root read-only and runs
# the program from it; results go to the serial console between markers.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
while read -r m; do insmod "/modules/$m" || echo "insmod $m failed"; done </modules/order
H=/host
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144 hostroot $H || echo "9p mount failed"
mount -t proc proc $H/proc
mount -t sysfs sys $H/sys
mount -t devtmpfs dev $H/dev
# SQLite cannot open a database on 9p: the store lives on tmpfs.
mount -t tmpfs tmp $H/tmp
mount -t tmpfs run $H/run
uptime_at() { echo "at $1: $(cut -d' ' -f1 /proc/uptime) s"; }
run() { chroot $H env HOME=/tmp "$@"; }
# The generated udev rule, checked with udevadm test (no udevd runs): which
# hidraw nodes it gives to the user at the seat.
rule_check() {
  mkdir -p $H/run/udev/rules.d
  cat $H@RULES@ >$H/run/udev/rules.d/70-brumkey.rules
  for n in /sys/class/hidraw/hidraw*; do
    n=${n##*/}
    # udevadm test keeps its tags in the database: no earlier node's leak in.
    rm -rf $H/run/udev/data
    run udevadm test --action=add /sys/class/hidraw/$n >/tmp/udev.out 2>&1
    if ! grep -q "rules file: /run/udev/rules.d/70-brumkey.rules" /tmp/udev.out; then
      echo "rule $n unread"
    elif grep -q "^CURRENT_TAGS=.*:uaccess:" /tmp/udev.out; then
      echo "rule $n uaccess"
    else
      echo "rule $n none"
    fi
  done
}
wait_for() {  # wait_for COUNT GLOB: up to 10 s for COUNT files
  for _ in $(seq 100); do
    set -- "$1" "$2" $(ls $2 2>/dev/null)
    [ $(($# - 2)) -ge "$1" ] && return 0
    shift $(($# - 2)); sleep 0.1
  done
  return 1
}

uptime_at "modules"
chroot $H @KB@ --config @CFG@ --model @MODEL@ >$H/tmp/kb.out 2>&1 &
KBPID=$!
wait_for 4 "/sys/class/hidraw/hidraw*" || echo "uhid nodes did not appear"
sleep 0.2
head -n 1 $H/tmp/kb.out

i=0
while read -r cmd; do
  i=$((i + 1))
  uptime_at "cmd$i"
  echo "==BEGIN cmd$i=="
  run @CTL@ --model @MODEL@ --trace --data-root /tmp/data$i $cmd 2>&1
  echo "==END cmd$i $?=="
done </commands
echo "==BEGIN devices=="
run @CTL@ --data-root /tmp/data0 devices 2>&1
run @KB@ --list 2>&1
[ -z "@RULES@" ] || rule_check
echo "==END devices 0=="
kill $KBPID; wait $KBPID
echo "==BEGIN model=="
cat $H/tmp/kb.out
echo "==END model 0=="

uptime_at "gadget"
echo "==BEGIN gadget=="
mkdir -p /cfg
if mount -t configfs none /cfg && [ -e /sys/class/udc ]; then
  if /bin/sh /gadget_setup.sh /cfg @VID@ @PID@ "@PRODUCT@" /desc; then
    wait_for 4 "/sys/class/hidraw/hidraw*" || echo "gadget hidraw nodes did not appear"
    sleep 0.3
    run @KB@ --list 2>&1
    [ -z "@RULES@" ] || rule_check
    for n in 1 3; do cat /dev/hidg$n >/tmp/g$n & eval "CAT$n=\$!"; done
    run @CTL@ --model @MODEL@ --trace --data-root /tmp/datag firmware-version >/tmp/gtrace 2>&1
    sleep 0.3
    kill $CAT1 $CAT3 2>/dev/null
    for n in 1 3; do echo "if$n took:$(od -An -tx1 /tmp/g$n | tr -s ' \n' '  ')"; done
  else
    echo "gadget unavailable: setup failed"
  fi
else
  echo "gadget unavailable: no configfs or UDC"
fi
echo "==END gadget 0=="
uptime_at "done"
echo "==GUEST DONE=="
poweroff -f
