#!/bin/sh
# /init of the test guest (placeholders filled in by run_vm_test.sh): loads
# the HID, gadget and 9p modules, mounts the host's root read-only and runs
# the steps of /plan against keyboards shown to this kernel; results go to
# the serial console between markers.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
while read -r m; do insmod "/modules/$m" || echo "insmod $m failed"; done </modules/order
H=/host
# Nothing on the host changes while the guest runs: its pages may be kept.
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose hostroot $H || echo "9p mount failed"
mount -t proc proc $H/proc
mount -t sysfs sys $H/sys
mount -t devtmpfs dev $H/dev
# SQLite cannot open a database on 9p: the stores live on tmpfs.
mount -t tmpfs tmp $H/tmp
# The test's own tree, when it lives under the host's /tmp, goes back in place.
if [ -n "@TMPTOPS@" ]; then
  mkdir -p /hosttmp
  mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose hosttmp /hosttmp || echo "9p mount of /tmp failed"
  for d in @TMPTOPS@; do mkdir -p "$H/tmp/$d" && mount -o bind "/hosttmp/$d" "$H/tmp/$d" || echo "bind of /tmp/$d failed"; done
fi
mount -t tmpfs run $H/run
uptime_at() { echo "at $1: $(cut -d' ' -f1 /proc/uptime) s"; }
run() { chroot $H env HOME=/tmp "$@"; }
# The generated udev rule, checked with udevadm test (no udevd runs): which
# hidraw nodes it gives to the user at the seat: every node with "all",
# else one node per identity (on uhid nodes the rule reads no more).
rule_check() {
  mkdir -p $H/run/udev/rules.d
  cat $H@RULES@ >$H/run/udev/rules.d/70-brumkey.rules
  seen=" "
  for n in /sys/class/hidraw/hidraw*; do
    n=${n##*/}
    id=$(readlink /sys/class/hidraw/$n/device); id=${id##*/}; id=${id%.*}
    if [ "$1" != all ]; then
      case "$seen" in *" $id "*) continue ;; esac
      seen="$seen$id "
    fi
    # udevadm test keeps its tags in the database: no earlier node's leak in.
    rm -rf $H/run/udev/data
    run udevadm test --action=add /sys/class/hidraw/$n >/tmp/udev.out 2>&1
    if ! grep -q "rules file: /run/udev/rules.d/70-brumkey.rules" /tmp/udev.out; then
      echo "rule $n unread $id"
    elif grep -q "^CURRENT_TAGS=.*:uaccess:" /tmp/udev.out; then
      echo "rule $n uaccess $id"
    else
      echo "rule $n none $id"
    fi
  done
}
# nodes COUNT: up to 30 s until exactly COUNT hidraw nodes exist.
nodes() {
  for _ in $(seq 300); do
    set -- "$1" $(ls /sys/class/hidraw 2>/dev/null)
    [ $(($# - 1)) -eq "$1" ] && return 0
    set -- "$1"; sleep 0.1
  done
  echo "hidraw nodes: $(ls /sys/class/hidraw | tr '\n' ' ')(want $1)"
  return 1
}

# The steps (one a line, written by run_vm_test.sh):
#   keyboard NAME MODEL MODE [UNPLUG_AFTER]  start a uhid keyboard, kept running
#   stop NAME                 end it; what its model took in section model-NAME
#   nodes COUNT               wait for exactly COUNT hidraw nodes
#   run NAME STORE ARGS...    brumkeyctl --trace on a copy of STORE (in the
#                             initramfs), section NAME
#   devices NAME [all|each|rules]  brumkeyctl devices; the interfaces (all,
#                             each) and the udev rule on every node (all) or
#                             on one node per identity (each, rules)
#   access NAME               devices and doctor as an unprivileged user on
#                             nodes only root may open; then a rule that
#                             gives that user the nodes, installed in
#                             /etc/udev/rules.d and applied by a running
#                             udevd (udevadm trigger), and the same again
#   gadget NAME MODEL full|brief STORE ARGS...  the keyboard as a USB gadget,
#                             brumkeyctl ARGS on it (section NAME-ctl); with
#                             full also the udev rule and, unbound, devices
run_step() {
  op=$1; name=$2; shift 2
  uptime_at "$name"
  case $op in
    keyboard)
      extra=""; [ -z "$3" ] || extra="--unplug-after $3"
      chroot $H @KB@ --config @CFG@ --model "$1" --mode "$2" $extra >$H/tmp/kb-$name.out 2>&1 &
      eval "KB_$name=$!"
      ;;
    stop)
      eval "pid=\$KB_$name"
      kill "$pid"; wait "$pid"
      echo "==BEGIN model-$name=="
      cat $H/tmp/kb-$name.out
      echo "==END model-$name 0=="
      ;;
    nodes) nodes "$name" ;;
    run)
      store=$1; shift
      echo "==BEGIN $name=="
      rm -rf "$H/tmp/$name"; cp -r "$store" "$H/tmp/$name" 2>&1
      run @CTL@ --trace --data-root "/tmp/$name" "$@" 2>&1
      echo "==END $name $?=="
      ;;
    devices)
      echo "==BEGIN $name=="
      run @CTL@ --data-root /tmp/devices devices 2>&1
      [ -z "$1" ] || [ "$1" = rules ] || run @KB@ --list 2>&1
      [ -z "$1" ] || [ -z "@RULES@" ] || rule_check "$1"
      echo "==END $name 0=="
      ;;
    gadget) gadget "$name" "$@" ;;
    access) access "$name" ;;
  esac
}

# settle FILE: up to 3 s until FILE stops growing (a reader still copying).
settle() {
  last=$(wc -c <"$1")
  for _ in $(seq 10); do
    sleep 0.3
    size=$(wc -c <"$1")
    [ "$size" != "$last" ] || return 0
    last=$size
  done
}

# A keyboard as a configfs gadget on dummy_hcd: real interface numbers in
# the match paths, a command on it, what each vendor interface took; then
# unbound, as pulling its cable does, and taken apart for the next one.
gadget() {
  name=$1 model=$2 depth=$3 store=$4; shift 4
  rc=none
  : >/tmp/gtrace
  echo "==BEGIN $name=="
  mkdir -p /cfg
  [ -d /cfg/usb_gadget ] || mount -t configfs none /cfg
  if [ -d /cfg/usb_gadget ] && [ -e /sys/class/udc ]; then
    read -r vid pid product </desc/$model/identity
    if /bin/sh /gadget_setup.sh /cfg "$vid" "$pid" "$product" /desc/$model; then
      nodes 4 || echo "gadget hidraw nodes did not appear"
      sleep 0.3
      run @KB@ --list 2>&1
      [ "$depth" != full ] || [ -z "@RULES@" ] || rule_check all
      for n in 1 3; do cat /dev/hidg$n >/tmp/g$n & eval "CAT$n=\$!"; done
      rm -rf "$H/tmp/$name"; cp -r "$store" "$H/tmp/$name"
      run @CTL@ --trace --data-root "/tmp/$name" "$@" >/tmp/gtrace 2>&1; rc=$?
      settle /tmp/g1
      kill $CAT1 $CAT3 2>/dev/null; wait $CAT1 $CAT3 2>/dev/null
      for n in 1 3; do echo "if$n took:$(od -An -tx1 -v /tmp/g$n | tr -s ' \n' '  ')"; done
      echo "" >/cfg/usb_gadget/brumkey/UDC
      nodes 0 || echo "gadget hidraw nodes stayed after unbinding"
      echo "unbound"
      [ "$depth" != full ] || run @CTL@ --data-root /tmp/devices devices 2>&1
      /bin/sh /gadget_setup.sh /cfg --remove || echo "gadget not removed"
    else
      echo "gadget unavailable: setup failed"
    fi
  else
    echo "gadget unavailable: no configfs or UDC"
  fi
  echo "==END $name 0=="
  echo "==BEGIN $name-ctl=="
  cat /tmp/gtrace
  echo "==END $name-ctl $rc=="
}

# The access check: brumkeyctl as nobody, before and after the rule.
# Full paths: busybox would run its own applets of those names.
as_nobody() {
  chroot $H /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups \
    /usr/bin/env HOME=/tmp/nobody @CTL@ --data-root /tmp/nobody "$@"
}
# udev's tools do nothing in a chroot unless told to.
as_udev() { chroot $H /usr/bin/env SYSTEMD_IGNORE_CHROOT=1 "$@"; }
access() {
  echo "==BEGIN $1=="
  for n in /dev/hidraw*; do echo "node $(stat -c '%a %u %g' $n) $n"; done
  for phase in before after; do
    if [ $phase = after ]; then
      mount -t tmpfs etcrules $H/etc/udev/rules.d
      sed 's/TAG+="uaccess"/TAG+="uaccess", OWNER="nobody"/' $H@RULES@ >$H/etc/udev/rules.d/70-brumkey.rules
      as_udev /lib/systemd/systemd-udevd --daemon >/tmp/udevd.out 2>&1 || { echo "udevd did not start"; cat /tmp/udevd.out; }
      as_udev /bin/udevadm trigger --subsystem-match=hidraw --action=change 2>&1
      as_udev /bin/udevadm settle --timeout=60 2>&1 || echo "udevadm settle timed out"
      for n in /dev/hidraw*; do echo "node $(stat -c '%a %u %g' $n) $n"; done
    fi
    echo "-- devices $phase"
    as_nobody devices 2>&1; echo "rc devices $phase $?"
    echo "-- doctor $phase"
    as_nobody doctor 2>&1; echo "rc doctor $phase $?"
  done
  as_udev /bin/udevadm control --exit 2>&1
  echo "==END $1 0=="
}

uptime_at "modules"
# The plan on its own descriptor: no step can eat the rest of it.
while read -r step <&3; do
  # shellcheck disable=SC2086
  run_step $step </dev/null
done 3</plan
uptime_at "done"
echo "==GUEST DONE=="
poweroff -f
