#!/usr/bin/env bash
# Fails when a file includes a header of a folder its own may not use. Each
# folder lists the folders it may include from (itself always); a folder not in
# the table may use none of the program's headers.
# Usage: tests/check_layers.sh SOURCE_DIR
set -u
cd "${1:-.}" || exit 2

APP="platform platform/seam term ports session keys receive line ui modem transfer transfer/xymodem transfer/zmodem transfer/kermit"
allowed_for() {
  case "$1" in
    platform/seam) echo "" ;;
    term) echo "platform/seam" ;;
    ports) echo "platform/seam" ;;
    platform/linux) echo "platform/seam term" ;;
    platform/fake) echo "platform/seam term" ;;
    platform/net) echo "platform/seam ports term" ;;
    platform) echo "platform/seam term ports platform/linux platform/net" ;;
    platform/testing) echo "" ;;
    session | keys | receive | line | ui | modem | transfer | transfer/*) echo "$APP" ;;
    script) echo "$APP" ;;
    *) echo "" ;;
  esac
}

folders="platform/seam term ports platform/linux platform/fake platform/net platform platform/testing
session keys receive line ui modem transfer transfer/xymodem transfer/zmodem transfer/kermit script"

bad=0
for dir in $folders; do
  [ -d "$dir" ] || continue
  allowed="$dir $(allowed_for "$dir")"
  while IFS=: read -r file _ inc; do
    target="$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$inc")"
    [ -e "$target" ] || continue  # a header beside the file or of a library
    case "$target" in tests/*) echo "$file includes $target, a test's header"; bad=1; continue ;; esac
    ok=0
    # The program's top chooses the Linux console.
    [ "$file" = session/main.cpp ] && [ "$(dirname "$target")" = platform/linux ] && ok=1
    # ... and installs the scripts' module, which sits above the rest.
    [ "$file" = session/main.cpp ] && [ "$(dirname "$target")" = script ] && ok=1
    for a in $allowed; do [ "$(dirname "$target")" = "$a" ] && ok=1; done
    if [ $ok -eq 0 ]; then
      echo "$file includes $target: $dir may use only: $allowed"
      bad=1
    fi
  done < <(grep -Hn '#include "' "$dir"/*.hpp "$dir"/*.cpp 2>/dev/null)
done

# Lua's headers are the scripts' module's own: only its .cpp files see them.
while IFS= read -r file; do
  case "$file" in script/*.cpp) continue ;; esac
  echo "$file includes a Lua header: only script/*.cpp may"
  bad=1
done < <(grep -rlE '#include [<"](lua|lauxlib|lualib|luaconf)(\.h|\.hpp)[>"]' --include='*.?pp' \
  $folders session 2>/dev/null | sort -u)

[ $bad -eq 0 ] && echo "layers: every include points down"
exit $bad
