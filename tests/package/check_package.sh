#!/usr/bin/env bash
# Builds the .deb from a configured and built tree (cpack into a scratch folder), unpacks it with
# dpkg -x into a scratch root and checks what a shop's machine would receive.
# Usage: check_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
tmp=$(mktemp -d)
trap 'rm -rf --one-file-system "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || {
  cat "$tmp/cpack.log" >&2; exit 1; }
debs=("$tmp"/out/pim-collect_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single pim-collect_*.deb" >&2; ls "$tmp/out" >&2; exit 1; }
deb=${debs[0]}
root=$tmp/root
dpkg -x "$deb" "$root"

# Every file and link of the package, nothing more and nothing less.
expected=$(cat <<'LIST'
usr/bin/pim-collect
usr/bin/pim-merchantd
usr/lib/systemd/system/pim-merchantd.service
usr/share/applications/pim-collect.desktop
usr/share/doc/pim-collect/changelog.Debian.gz
usr/share/doc/pim-collect/copyright
usr/share/icons/hicolor/128x128/apps/pim-collect.png
usr/share/icons/hicolor/16x16/apps/pim-collect.png
usr/share/icons/hicolor/22x22/apps/pim-collect.png
usr/share/icons/hicolor/24x24/apps/pim-collect.png
usr/share/icons/hicolor/256x256/apps/pim-collect.png
usr/share/icons/hicolor/32x32/apps/pim-collect.png
usr/share/icons/hicolor/48x48/apps/pim-collect.png
usr/share/icons/hicolor/64x64/apps/pim-collect.png
usr/share/man/man1/pim-collect.1.gz
usr/share/man/man1/pim-merchantd.1.gz
usr/share/metainfo/org.pimcollect.PimCollect.metainfo.xml
usr/share/pim-collect/conf.ini
LIST
)
actual=$(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" != "$(echo "$expected" | LC_ALL=C sort)" ]; then
  bad "file list differs:"; diff <(echo "$expected" | LC_ALL=C sort) <(echo "$actual") >&2 || true
fi

# Files root-owned with usual modes; programs executable, data not.
while read -r mode owner path; do
  case "$path" in
    */) [ "$mode" = "drwxr-xr-x" ] || bad "$path has mode $mode" ;;
    ./usr/bin/*) [ "$mode" = "-rwxr-xr-x" ] || bad "$path has mode $mode" ;;
    *) [ "$mode" = "-rw-r--r--" ] || bad "$path has mode $mode" ;;
  esac
  [ "$owner" = "root/root" ] || bad "$path is owned by $owner"
done < <(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}')

# Control: library dependencies from dpkg-shlibdeps, speech and font recommended, and no
# maintainer scripts (so the service is installed but never enabled or started).
field() { dpkg-deb -f "$deb" "$1"; }
names() { tr ',' '\n' | sed 's/^ *//; s/[ (].*//'; } # first package name of each entry
[ "$(field Package)" = pim-collect ] || bad "Package is $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || bad "Architecture is $(field Architecture)"
depends=$(field Depends)
for lib in libc6 libstdc++6 libqt5core5a libqt5gui5 libqt5widgets5 libqt5network5 libqt5texttospeech5 \
           libsqlite3-0 libssl3 libxlsxwriter4; do
  echo "$depends" | names | grep -qxF "$lib" || bad "Depends lacks $lib: $depends"
done
recommends=$(field Recommends)
lean="qtspeech5-speechd-plugin speech-dispatcher speech-dispatcher-espeak-ng espeak-ng fonts-wqy-microhei"
for pkg in $lean; do
  echo "$recommends" | names | grep -qxF "$pkg" || bad "Recommends lacks $pkg: $recommends"
done
# Nothing else: every recommended package is installed by default, with its own recommendations.
more=$(echo "$recommends" | names | grep -vxF -f <(tr ' ' '\n' <<<"$lean") || true)
[ -z "$more" ] || bad "Recommends more than speech and the font: $more"
mkdir "$tmp/control"
dpkg-deb -e "$deb" "$tmp/control"
extra=$(ls "$tmp/control" | grep -Ev '^(control|md5sums)$' || true)
[ -z "$extra" ] || bad "unexpected control files: $extra"
(cd "$root" && md5sum -c --quiet "$tmp/control/md5sums") || bad "md5sums do not match the files"

# The menu entry and the AppStream data pass their validators and point at what is installed.
desktop=$root/usr/share/applications/pim-collect.desktop
desktop-file-validate "$desktop" || bad "desktop-file-validate"
grep -qx 'Name\[zh_CN\]=Pim收款小工具' "$desktop" || bad "no Chinese name"
grep -qx 'Categories=Office;Finance;' "$desktop" || bad "categories"
exec_cmd=$(sed -n 's/^Exec=//p' "$desktop")
[ -x "$root/usr/bin/${exec_cmd%% *}" ] || bad "Exec $exec_cmd is not an installed program"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$root/usr/share/icons/hicolor/48x48/apps/$icon.png" ] || bad "Icon $icon not in hicolor"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.pimcollect.PimCollect.metainfo.xml" \
  >"$tmp/appstream.log" 2>&1 || { cat "$tmp/appstream.log" >&2; bad "appstreamcli validate"; }
grep -q '<launchable type="desktop-id">pim-collect.desktop</launchable>' \
  "$root/usr/share/metainfo/org.pimcollect.PimCollect.metainfo.xml" || bad "metainfo launchable"

# Each icon is a PNG of the size its folder names.
python3 - "$root/usr/share/icons/hicolor" <<'PY' || bad "icon sizes"
import os, struct, sys
ok = True
for size in os.listdir(sys.argv[1]):
    n = int(size.split("x")[0])
    data = open(os.path.join(sys.argv[1], size, "apps", "pim-collect.png"), "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n" or struct.unpack(">II", data[16:24]) != (n, n):
        print("bad icon", size, file=sys.stderr); ok = False
sys.exit(0 if ok else 1)
PY

# The template is the delivered conf.ini, with the service address and all request paths.
cmp -s "$root/usr/share/pim-collect/conf.ini" "$src/conf/conf.ini" || bad "conf.ini template differs"

# Manual pages render without warnings.
for page in pim-collect pim-merchantd; do
  warnings=$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || bad "man $page: $warnings"
done

# The service unit: a dynamic user, its database in the state folder, loopback only, hardened.
unit=$root/usr/lib/systemd/system/pim-merchantd.service
for line in 'DynamicUser=yes' 'StateDirectory=pim-merchantd' 'ProtectSystem=strict' 'ProtectHome=yes' \
            'PrivateTmp=yes' 'NoNewPrivileges=yes' 'ProtectKernelTunables=yes' 'ProtectControlGroups=yes'; do
  grep -qx "$line" "$unit" || bad "unit lacks $line"
done
grep -q '^ExecStart=/usr/bin/pim-merchantd --listen 127\.0\.0\.1:[0-9]* --db /var/lib/pim-merchantd/' "$unit" ||
  bad "unit ExecStart: $(grep ExecStart "$unit")"

# The packaged merchant service answers --help (it is a working program, not a stub).
"$root/usr/bin/pim-merchantd" --help | grep -q 'add-account' || bad "pim-merchantd --help"

[ $fail -eq 0 ] && echo "package ok: $(basename "$deb")"
exit $fail
