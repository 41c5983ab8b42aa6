#!/usr/bin/env bash
# Every page of kelvo-gallery written on the headless window system, and
# each picture drawn, not blank.
# Usage: gallery_screenshots_test.sh GALLERY PNG_CHECK OUT_PNG
set -euo pipefail
GALLERY="$1"
PNG_CHECK="$2"
OUT="$3"
rm -f "${OUT%.png}"-*.png
log="$(KELVO_PLATFORM=headless "$GALLERY" --screenshot "$OUT")" || { echo "FAIL: kelvo-gallery status $?" >&2; exit 1; }
printf '%s\n' "$log"
pages=0
while IFS= read -r file; do
  "$PNG_CHECK" "$file" || { echo "FAIL: $file" >&2; exit 1; }
  pages=$((pages + 1))
done < <(printf '%s\n' "$log" | sed -n 's/^kelvo-gallery: .* written to //p')
[ "$pages" -gt 0 ] || { echo "FAIL: no page written" >&2; exit 1; }
echo "$pages gallery pages drawn"
