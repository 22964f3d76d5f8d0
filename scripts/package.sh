#!/usr/bin/env bash
# Builds the Debian package (pim-collect_<version>_<arch>.deb) in Release, with Debian's
# hardening flags, in its own build folder, then runs lintian on it when lintian is installed.
# Usage: scripts/package.sh [build-dir]   (default: build-package/). Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=${1:-$root/build-package}
jobs=$(nproc)

"$root/scripts/deps.sh" package

# Fortified sources, stack protector, full RELRO and immediate binding, position independence.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPIM_BUILD_TESTS=OFF -DPIM_BUILD_BENCH=OFF "${launcher[@]}" \
  -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$dir" -j "$jobs"

rm -f "$dir"/pim-collect_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/pim-collect_*.deb)

if command -v lintian >/dev/null; then
  echo "=== lintian ===" >&2
  lintian --info "$deb" >&2 || true
fi
echo "$deb"
