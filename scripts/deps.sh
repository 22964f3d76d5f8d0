#!/usr/bin/env bash
# Installs the Debian 12 packages a job needs, only those still missing (idempotent,
# non-interactive). Usage: scripts/deps.sh build|test|run|package (list: print every package named here)
set -euo pipefail

# Every command the scripts and tests run is named here with the package that brings it: a minimal
# Debian 12 root has none of them (not even python3 or ps).
#   build: cc/c++ (build-essential), cmake, ninja, git (the format check lists the sources);
#          Boost.Beast (the service's HTTP layer), cpp-httplib (the tests' HTTP client),
#          libxlsxwriter (the day's workbook)
#   test:  python3 (end-to-end driver, benchmarks, hostile-client test), openssl (the driver's
#          independent cipher), Xvfb, xauth, xdotool, trayer (tray host), xdpyinfo/xwininfo/xprop (x11-utils), xwd (x11-apps),
#          xrandr (x11-xserver-utils: the screen changed under the program),
#          import (imagemagick), clang-format (format check), clang + libclang-rt (fuzzers),
#          wrk (service load), ps (procps), espeak-ng (what the voice hands over, read as phonemes),
#          libfaketime (faketime: the simulated week's clock), openpyxl (the exported workbook read
#          back), prlimit (util-linux: the service's descriptor limit), speech-dispatcher with its
#          espeak-ng module and the Qt speechd plugin (the real speech engine mended end to end),
#          dpkg-deb, dpkg-shlibdeps (dpkg-dev) and file for the package test (CPack), with
#          desktop-file-validate (desktop-file-utils), appstreamcli (appstream), man (man-db)
#   run:   the speech plugins and daemon, pgrep (procps: is a sound server running)
#   package: dpkg-buildflags and dpkg-shlibdeps (dpkg-dev), file (CPack), lintian
build=(build-essential cmake ninja-build pkg-config git qtbase5-dev qtbase5-dev-tools
       libqt5texttospeech5-dev libboost1.81-dev libcpp-httplib-dev libsqlite3-dev libssl-dev fonts-wqy-microhei
       libxlsxwriter-dev)
test=(python3 openssl xvfb xauth xdotool trayer x11-utils x11-apps x11-xserver-utils imagemagick clang-format clang
      libclang-rt-14-dev wrk procps espeak-ng dpkg-dev file desktop-file-utils appstream man-db faketime
      util-linux python3-openpyxl speech-dispatcher speech-dispatcher-espeak-ng qtspeech5-speechd-plugin)
run=(qtspeech5-speechd-plugin qtspeech5-flite-plugin speech-dispatcher speech-dispatcher-espeak-ng
     procps)
package=(dpkg-dev file lintian)

want=("${build[@]}")
case "${1:-build}" in
  test) want+=("${test[@]}") ;;
  run) want+=("${run[@]}") ;;
  package) want+=("${package[@]}") ;;
  build) ;;
  list) printf '%s\n' "${build[@]}" "${test[@]}" "${run[@]}" "${package[@]}" | sort -u; exit 0 ;;
  *) echo "usage: $0 build|test|run|package|list" >&2; exit 2 ;;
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
