#!/usr/bin/env bash
# Fails when a source file includes a header of a higher layer. The layers, bottom up:
#   core -> crypto -> net;  core -> platform -> voice;  both -> app -> ui
# net sits beside platform and voice and includes neither; voice includes platform (the look at the
# speech daemon), platform nothing but core. The merchant service (server/) shares only the
# protocol facts, conf.ini's defaults and the cipher with the program.
# Usage: scripts/check-layers.sh [source root]   (default: the repository holding this script)
set -euo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}

# What each folder may include of the program's layers.
declare -A allowed=(
  [core]="core"
  [crypto]="core crypto"
  [net]="core crypto net"
  [voice]="core platform voice"
  [platform]="core platform"
  [app]="core crypto net voice platform app"
  [ui]="core crypto net voice platform app ui"
)
layers="core crypto net voice platform app ui"

fail=0
checked=0
report() {
  echo "$1: includes \"$2\" ($3)" >&2
  fail=1
}

for layer in $layers; do
  dir="$root/src/$layer"
  [ -d "$dir" ] || { echo "missing layer folder src/$layer" >&2; exit 2; }
  while IFS= read -r -d '' file; do
    checked=$((checked + 1))
    while IFS= read -r header; do
      target=${header%%/*}
      [ "$target" = "$header" ] && continue # same folder or generated (ui_*.h)
      case " $layers " in *" $target "*) ;; *) continue ;; esac
      case " ${allowed[$layer]} " in
        *" $target "*) ;;
        *) report "${file#"$root"/}" "$header" "src/$layer may include only: ${allowed[$layer]}" ;;
      esac
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$dir" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
done

# The service: the cipher, the protocol facts and conf.ini's defaults (both header-only), nothing of
# the desktop program.
while IFS= read -r -d '' file; do
  checked=$((checked + 1))
  while IFS= read -r header; do
    case "$header" in
      core/merchantapi.h | core/confdefaults.h | crypto/*) ;;
      core/* | net/* | voice/* | platform/* | app/* | ui/*)
        report "${file#"$root"/}" "$header" "the service may include only crypto/, core/merchantapi.h and core/confdefaults.h" ;;
    esac
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$root/server" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

if [ "$checked" -eq 0 ]; then
  echo "no sources found under $root" >&2
  exit 2
fi
if [ "$fail" -ne 0 ]; then
  echo "layer check failed ($checked files)" >&2
  exit 1
fi
echo "layer check passed ($checked files)"
