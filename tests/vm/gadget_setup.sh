#!/bin/sh
# Makes a USB HID gadget with one HID function per interface of a keyboard and
# binds it to the first UDC (dummy_hcd in the test guest).
#   gadget_setup.sh CONFIGFS VID PID PRODUCT DESCDIR
#   gadget_setup.sh CONFIGFS --remove   (after unbinding: takes it apart)
# DESCDIR holds if0 .. if3: the report descriptor of each interface.
set -e
CFS="$1"; VID="$2"; PID="$3"; PRODUCT="$4"; DESC="$5"
G="$CFS/usb_gadget/brumkey"
if [ "$VID" = --remove ]; then
  for l in "$G"/configs/c.1/hid.usb*; do rm "$l"; done
  rmdir "$G/configs/c.1/strings/0x409" "$G/configs/c.1" "$G"/functions/hid.usb* "$G/strings/0x409" "$G"
  exit 0
fi
mkdir "$G"
echo "0x$VID" >"$G/idVendor"
echo "0x$PID" >"$G/idProduct"
echo 0x0200 >"$G/bcdUSB"
mkdir "$G/strings/0x409"
echo "$PRODUCT" >"$G/strings/0x409/product"
echo "Brumkey" >"$G/strings/0x409/manufacturer"
echo "VM0001" >"$G/strings/0x409/serialnumber"
mkdir -p "$G/configs/c.1/strings/0x409"
echo "keyboard" >"$G/configs/c.1/strings/0x409/configuration"
# Functions are numbered in the order they are linked into the configuration.
for i in 0 1 2 3; do
  F="$G/functions/hid.usb$i"
  mkdir "$F"
  case $i in
    0) sub=1; proto=1; len=8 ;;   # boot keyboard
    2) sub=0; proto=0; len=2 ;;   # consumer control
    *) sub=0; proto=0; len=64 ;;  # vendor collections
  esac
  echo $sub >"$F/subclass"
  echo $proto >"$F/protocol"
  echo $len >"$F/report_length"
  # Feature sends stall on this kernel's f_hid unless it has no OUT endpoint.
  [ ! -e "$F/no_out_endpoint" ] || echo 1 >"$F/no_out_endpoint"
  cat "$DESC/if$i" >"$F/report_desc"
  ln -s "$F" "$G/configs/c.1/"
done
udc="$(ls /sys/class/udc | head -n 1)"
[ -n "$udc" ] || { echo "no UDC"; exit 1; }
echo "$udc" >"$G/UDC"
