#!/usr/bin/env bash
# Installs the Debian 12 packages a job needs, only those still missing (idempotent,
# non-interactive). Usage: scripts/deps.sh build|test|run|package
set -euo pipefail

build=(build-essential cmake ninja-build pkg-config qtbase5-dev qtbase5-dev-tools
       libqt5texttospeech5-dev libcpp-httplib-dev libsqlite3-dev libssl-dev fonts-wqy-microhei)
test=(xvfb xauth xdotool trayer x11-utils x11-apps imagemagick clang libclang-rt-14-dev wrk procps
      dpkg-dev file desktop-file-utils appstream man-db)
package=(dpkg-dev file lintian)
run=(qtspeech5-speechd-plugin qtspeech5-flite-plugin speech-dispatcher speech-dispatcher-espeak-ng)

want=("${build[@]}")
case "${1:-build}" in
  test) want+=("${test[@]}") ;;
  run) want+=("${run[@]}") ;;
  package) want+=("${package[@]}") ;;
  build) ;;
  *) echo "usage: $0 build|test|run|package" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
