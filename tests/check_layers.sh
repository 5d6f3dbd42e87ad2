#!/usr/bin/env bash
# Fails when a file includes a header of a layer above its own. Each platform
# folder lists the folders it may include from; the program's own folders may use
# the operations and the seam's records, and main may choose the Linux console.
# Usage: tests/check_layers.sh SOURCE_DIR
set -u
cd "${1:-.}" || exit 2

allowed_for() {
  case "$1" in
    platform/seam) echo "platform/seam" ;;
    platform/screen) echo "platform/seam platform/screen" ;;
    platform/linux) echo "platform/seam platform/screen platform/linux" ;;
    platform/fake) echo "platform/seam platform/screen platform/fake" ;;
    platform/net) echo "platform/seam platform/screen platform/net" ;;
    platform/testing) echo "platform/testing" ;;
    *) echo "" ;;
  esac
}

bad=0
for dir in platform/seam platform/screen platform/linux platform/fake platform/net platform/testing; do
  [ -d "$dir" ] || continue
  allowed="$(allowed_for "$dir")"
  while IFS=: read -r file _ inc; do
    target="$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$inc")"
    case "$target" in platform/*) ;; *) continue ;; esac
    ok=0
    for a in $allowed; do [ "$(dirname "$target")" = "$a" ] && ok=1; done
    if [ $ok -eq 0 ]; then
      echo "$file includes $target, a layer above $dir"
      bad=1
    fi
  done < <(grep -Hn '#include "' "$dir"/*.hpp "$dir"/*.cpp 2>/dev/null)
done

# The product's folders never reach the fake or the test helpers.
while IFS=: read -r file _ inc; do
  echo "$file: $inc (test-only layer in the product)"
  bad=1
done < <(grep -Hn '#include "platform/\(fake\|testing\)/' core/*.?pp ui/*.?pp modem/*.?pp transfer/*.?pp 2>/dev/null)

[ $bad -eq 0 ] && echo "layers: every include points down"
exit $bad
