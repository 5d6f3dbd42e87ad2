#!/usr/bin/env bash
# Holds the layers: each folder of the product is one library, and a file may
# include only headers of its own folder and of the folders its folder uses,
# directly or through them (the table below, lowest first). An include that
# points up or sideways fails, and so does a folder of sources the table does
# not name. Passing, it prints the layers.
# Usage: tests/check_layers.sh SOURCE_DIR [--quiet]  (--quiet: only what fails)
set -u
cd "${1:-.}" || exit 2
quiet=${2:-}

# folder: the folders it uses directly; what they use comes with them, but for a
# use marked "!", which stays the folder's own (platform/ keeps its backends).
LAYERS="
platform/seam:
platform/testing:
term: platform/seam
ports: platform/seam
platform/linux: term platform/seam
platform/fake: term platform/seam
platform/net: ports term platform/seam
platform: !platform/linux !platform/net ports term platform/seam
options: platform
ui: platform
line: options ui
receive: line
transfer: receive
transfer/xymodem: transfer
transfer/zmodem: transfer/xymodem
transfer/kermit: transfer/zmodem
modem: transfer
keys: transfer/kermit modem
session: keys
script: session
"
# Outside the product: tests, benchmarks, test peers and build scripts may
# include any header.
NOT_LAYERS="tests bench tools cmake scripts build"

declare -A uses
order=()
while IFS=: read -r dir direct; do
  [ -n "$dir" ] || continue
  order+=("$dir")
  uses[$dir]="$(xargs <<<"$direct")"
done <<<"$LAYERS"

# exported[dir]: what a folder that uses dir may include with it; below[dir]:
# what dir itself may include.
declare -A exported below
closure_of() {
  local dir=$1 public_only=$2 all="" u name
  for u in ${uses[$dir]}; do
    name=${u#!}
    [ "$public_only" = 1 ] && [ "$u" != "$name" ] && continue
    all="$all $name ${exported[$name]}"
  done
  tr ' ' '\n' <<<"$all" | sed '/^$/d' | sort -u | tr '\n' ' '
}
for dir in "${order[@]}"; do
  exported[$dir]="$(closure_of "$dir" 1)"
  below[$dir]="$(closure_of "$dir" 0)"
done

# The sources of the tree: what git tracks, or, outside a clone, every file but
# those of build trees.
sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard -- '*.cpp' '*.hpp'
  else
    find . \( -name .git -o -name 'build*' \) -prune -o \( -name '*.cpp' -o -name '*.hpp' \) -print
  fi
}

bad=0
# A folder of sources without a row would escape the check.
while read -r dir; do
  [ -n "${uses[$dir]+x}" ] && continue
  echo "$dir holds sources but has no row in tests/check_layers.sh's table"
  bad=1
done < <(sources | sed -E 's|^\./||; s|/[^/]*$||' | sort -u |
  grep -vE "^($(tr ' ' '|' <<<"$NOT_LAYERS"))(/|$)")

# The build links the same layers: each library (larkpin_layer in CMakeLists.txt)
# links exactly the libraries of the folders its row uses.
declare -A library_dir
layer_calls="$(awk '/^ *larkpin_layer\(/ {call = ""} /larkpin_layer\(/, /\)/ {call = call " " $0}
  /\)/ && call != "" {gsub(/.*larkpin_layer\(|\).*/, "", call); print call; call = ""}' CMakeLists.txt)"
while read -r lib dir _; do [ -n "$lib" ] && library_dir[$lib]=$dir; done <<<"$layer_calls"
while read -r lib dir deps; do
  [ -n "$lib" ] || continue
  linked=""
  for d in $deps; do [ -n "${library_dir[$d]+x}" ] && linked="$linked ${library_dir[$d]}"; done
  want="$(tr ' ' '\n' <<<"${uses[$dir]:-}" | sed 's/^!//; /^$/d' | sort | xargs)"
  have="$(tr ' ' '\n' <<<"$linked" | sed '/^$/d' | sort | xargs)"
  if [ -z "${uses[$dir]+x}" ]; then
    echo "CMakeLists.txt: $lib builds $dir, which has no row here"
    bad=1
  elif [ "$want" != "$have" ]; then
    echo "CMakeLists.txt: $lib ($dir) links the libraries of: ${have:-nothing}; its row uses: ${want:-nothing}"
    bad=1
  fi
done <<<"$layer_calls"

for dir in "${order[@]}"; do
  [ -d "$dir" ] || continue
  allowed=" $dir ${below[$dir]}"
  while IFS=: read -r file _ inc; do
    target=${inc#*\"}
    target=${target%%\"*}
    [ -e "$target" ] || continue  # a header beside the file or of a library
    case "$target" in tests/*) echo "$file includes $target, a test's header"; bad=1; continue ;; esac
    tdir=${target%/*}
    # The program's top chooses the Linux console.
    [ "$file" = session/main.cpp ] && [ "$tdir" = platform/linux ] && continue
    # ... and installs the scripts, the one layer above the session (the
    # executable links it; the session's library does not).
    [ "$file" = session/main.cpp ] && [ "$tdir" = script ] && continue
    case "$allowed " in *" $tdir "*) continue ;; esac
    if [ -n "${uses[$tdir]+x}" ] && case " ${below[$tdir]} " in *" $dir "*) true ;; *) false ;; esac; then
      echo "$file includes $target: $tdir is above $dir"
    else
      echo "$file includes $target: $tdir is not below $dir, which may use only:${allowed}"
    fi
    bad=1
  done < <(grep -Hn '#include "' "$dir"/*.hpp "$dir"/*.cpp 2>/dev/null)
done

# Lua's headers are the scripts' own: only script/'s .cpp files see them.
while IFS= read -r file; do
  case "$file" in script/*.cpp) continue ;; esac
  echo "$file includes a Lua header: only script/*.cpp may"
  bad=1
done < <(sources | sed 's|^\./||' | grep -vE "^($(tr ' ' '|' <<<"$NOT_LAYERS"))/" |
  xargs grep -lE '#include [<"](lua|lauxlib|lualib|luaconf)\.(h|hpp)[>"]' 2>/dev/null)

if [ $bad -eq 0 ] && [ "$quiet" != --quiet ]; then
  echo "layers: every include points down. Each folder and what it uses directly, top first:"
  for ((i = ${#order[@]} - 1; i >= 0; i--)); do
    dir=${order[$i]}
    printf '  %-18s -> %s\n' "$dir" "${uses[$dir]:-(nothing)}"
  done
fi
exit $bad
