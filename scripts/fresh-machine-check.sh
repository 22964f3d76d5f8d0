#!/usr/bin/env bash
# The fresh-machine check: builds a minimal Debian 12 root, copies this working tree into it and
# runs there what a new user runs, the README's test command and then the main job under Xvfb
# (the login window must appear). Prints what was installed and how long each step took.
# Needs root, debootstrap and util-linux's unshare. Slow (tens of minutes); not part of CI.
# Usage: scripts/fresh-machine-check.sh [--keep] [--skip-tests | --package] [ROOT_DIR]
#   --keep        leave the root in place afterwards (to look around in it)
#   --skip-tests  only the main job (to check the demo quickly)
#   --package     instead: build the .deb here (scripts/package.sh), install it in the root with
#                 apt as a shop would, start the program from its menu entry's Exec line under
#                 Xvfb and check that the login window appears and the per-user folder is made
#                 from the installed template; then a shop's first day: the service started as its
#                 unit would, an account, conf.ini with 记住密码 and 自动登录 (pim-merchantd
#                 write-conf), the program from the menu entry again with nobody touching it, and
#                 one payment heard on a PulseAudio null sink (levels printed) and listed
#
# Every mount happens inside a private mount namespace, so none reaches the host and all vanish
# with it; the root is removed only with --one-file-system and only when nothing is mounted
# under it (a recursive delete through a bind of /dev would delete the host's device nodes).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
project=$(dirname "$here")

keep=0
skip_tests=0
package=0
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep=1; shift ;;
    --skip-tests) skip_tests=1; shift ;;
    --package) package=1; shift ;;
    -*) sed -n '2,15p' "$0" >&2; exit 2 ;;
    *) break ;;
  esac
done
root=${1:-/var/tmp/pim-fresh-root}
login_bound=${PIM_FRESH_LOGIN_SECONDS:-300}

[ "$(id -u)" -eq 0 ] || { echo "fresh-machine-check: run as root" >&2; exit 2; }
for c in debootstrap unshare chroot findmnt; do
  command -v "$c" >/dev/null || { echo "fresh-machine-check: needs $c (apt-get install debootstrap)" >&2; exit 2; }
done
if [ -e "$root" ]; then
  echo "fresh-machine-check: $root exists; remove it or name another folder" >&2
  exit 2
fi

timings=()
step_start=0
step() { step_name=$1; step_start=$(date +%s); echo; echo "=== $step_name ==="; }
step_done() { timings+=("$(printf '%-44s %5d s' "$step_name" $(($(date +%s) - step_start)))"); }

mounted_under() { findmnt -rn -o TARGET | awk -v r="$root" 'index($0, r) == 1' ; }
# Processes still running inside the root (a daemon the demo spawned, say).
stop_root_processes() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill -9 "${p#/proc/}" 2>/dev/null
  done
  return 0
}
remove_root() {
  stop_root_processes
  if [ "$keep" = 1 ]; then echo "root kept in $root"; return; fi
  if [ -n "$(mounted_under)" ]; then
    echo "fresh-machine-check: something is still mounted under $root; not removing it:" >&2
    mounted_under >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}
trap remove_root EXIT

# Runs a command inside the root, in a private mount namespace that dies with it.
in_root() {
  unshare --mount --propagation private bash -c '
    set -e
    r=$1; shift
    mount -t proc proc "$r/proc"
    mount --rbind /dev "$r/dev"
    mount --make-rslave "$r/dev"
    mount -t tmpfs tmpfs "$r/tmp"
    exec chroot "$r" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      LANG=C.UTF-8 CI=true TERM=dumb bash -c "$*"' bash "$root" "$@"
}

if [ "$package" = 1 ]; then
  step "build the package (scripts/package.sh)"
  deb=$("$project/scripts/package.sh" 2>"$root.package.log" | tail -n1) || {
    tail -n 30 "$root.package.log" >&2; rm -f "$root.package.log"; exit 1; }
  sed -n '/=== lintian ===/,$p' "$root.package.log"
  rm -f "$root.package.log"
  echo "package: $deb"
  step_done
fi

# The same package mirror as this machine.
mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
[ -n "$mirror" ] || mirror=$(awk '/^deb / {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian

step "debootstrap --variant=minbase bookworm ($mirror)"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
  tail -n 30 "$root.debootstrap.log" >&2; exit 1; }
rm -f "$root.debootstrap.log"
step_done

step "copy apt sources and $([ "$package" = 1 ] && echo "the package" || echo "the working tree")"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# A minimal root has no /etc/hosts (an installed system always has one): without it "localhost"
# is looked up in the DNS and the tests that connect to it by name fail.
[ -s "$root/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
  rm -f "$root/etc/apt/sources.list"
fi
# Acquire settings of this machine (a snapshot mirror needs its validity check relaxed).
grep -l '^Acquire::' /etc/apt/apt.conf.d/* 2>/dev/null | while read -r f; do cp "$f" "$root/etc/apt/apt.conf.d/"; done
if [ "$package" = 1 ]; then
  cp "$deb" "$root/root/"
else
mkdir -p "$root/root/p"
(cd "$project" && git ls-files -co --exclude-standard -z | tar --null -T - -cf -) | tar -xf - -C "$root/root/p"
# The test command's format check lists the sources through git: give the copy a repository.
(cd "$root/root/p" && git init -q && git add -A && git -c user.name=check -c user.email=check@localhost \
  commit -qm "working tree" ) >/dev/null 2>&1 || true
fi
dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Package}\n' | sort >"$root/root/packages-before"
step_done

# For in_root: starts Xvfb in the root and waits until it takes clients.
start_xvfb='apt-get install -y -qq --no-install-recommends xvfb xauth xdotool >/dev/null 2>&1 || true
  # Xvfb picks a free display and names it: the abstract X sockets are shared with the host (and
  # with other checks running there), so a fixed number may be taken.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>/tmp/xvfb.display >/tmp/xvfb.log 2>&1 &
  xvfb=$!
  for _ in $(seq 1 100); do [ -s /tmp/xvfb.display ] && break; sleep 0.1; done
  export DISPLAY=:$(cat /tmp/xvfb.display)
  for _ in $(seq 1 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done'

# For in_root: wait_window NAME PID [yes] sets found to the first visible window called NAME, or
# leaves it empty once the bound has passed or PID has ended. With yes it answers the question the
# program asks when it has no speech engine.
wait_window="wait_window() {
    found=
    for _ in \$(seq 1 $((login_bound * 2))); do
      found=\$(xdotool search --onlyvisible --name \"\$1\" 2>/dev/null | head -n1)
      [ -n \"\$found\" ] && return
      if [ \"\${3:-}\" = yes ]; then
        asked=\$(xdotool search --onlyvisible --name '温馨提示' 2>/dev/null | head -n1)
        [ -n \"\$asked\" ] && { echo 'the program reports no speech engine; answering yes'; xdotool key --window \$asked alt+y; }
      fi
      kill -0 \"\$2\" 2>/dev/null || return
      sleep 0.5
    done
  }"

# The package as a shop installs it (apt, recommended packages included), then the program as the
# menu starts it: its Exec line, from the home folder, with no conf.ini there.
check_package() {
  step "apt install ./$(basename "$deb")"
  in_root "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /root/$(basename "$deb") \
    >/tmp/apt.log 2>&1 || { tail -n 30 /tmp/apt.log; exit 1; }
    dpkg -L pim-collect | grep -E '^/usr/(bin|share/applications)/'"
  step_done

  step "the installed program from its menu entry under Xvfb (login window within ${login_bound} s)"
  in_root "$start_xvfb
    $wait_window
    exec_line=\$(sed -n 's/^Exec=//p' /usr/share/applications/pim-collect.desktop)
    echo \"menu entry: Exec=\$exec_line\"
    cd /root
    setsid sh -c \"\$exec_line\" >/tmp/program.log 2>&1 &
    program=\$!
    # Without a working speech engine the program first asks whether to go on: say yes.
    wait_window 'Pim收款小工具' \$program yes
    [ -n \"\$found\" ] && echo \"window: \$(xdotool getwindowname \$found) \$(xdotool getwindowgeometry \$found | tail -n1 | tr -s ' ')\"
    kill -TERM -- -\$program 2>/dev/null || true
    wait \$program 2>/dev/null || true
    kill \$xvfb 2>/dev/null || true
    folder=/root/.config/pim-collect
    ls -d \$folder/conf.ini \$folder/log 2>/dev/null
    grep -h 'working folder' \$folder/log/* 2>/dev/null | tail -n1
    [ -n \"\$found\" ] && [ -f \$folder/conf.ini ] && [ -d \$folder/log ] ||
      { echo 'no login window or no per-user folder; the program said:'; tail -n 40 /tmp/program.log; exit 1; }
    # Nothing was written yet: the per-user conf.ini is the installed template.
    cmp /usr/share/pim-collect/conf.ini \$folder/conf.ini && echo 'per-user conf.ini = the installed template' ||
      { echo 'the per-user conf.ini is not the installed template'; exit 1; }"
  step_done
  check_first_day
}

# A shop's first day: the service as its unit starts it, the program from the menu entry with
# 自动登录 and nobody touching it, and the first payment heard and listed. Sound goes to a
# PulseAudio null sink whose monitor is recorded; sox prints the levels (16-bit units).
check_first_day() {
  step "a first day: 自动登录 from the menu entry, one payment heard (within ${login_bound} s)"
  in_root "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends pulseaudio pulseaudio-utils sox \
      >/tmp/apt-sound.log 2>&1 || { tail -n 30 /tmp/apt-sound.log; exit 1; }
    $start_xvfb
    $wait_window
    unit=/usr/lib/systemd/system/pim-merchantd.service
    exec_start=\$(sed -n 's/^ExecStart=//p' \$unit)
    db=\$(echo \"\$exec_start\" | sed -n 's/.*--db \\([^ ]*\\).*/\\1/p')
    listen=\$(echo \"\$exec_start\" | sed -n 's/.*--listen \\([^ ]*\\).*/\\1/p')
    # StateDirectory= made by hand: no systemd in the root (and no DynamicUser: it runs as root).
    install -d -m 0700 \$(dirname \$db)
    # The unit never makes a database: the one-off add-account of the README does, first.
    pim-merchantd add-account --db \$db --user shop --password shop1234 --brand 老王水果店 >/dev/null
    echo \"service: \$exec_start\"
    setsid sh -c \"\$exec_start\" >/tmp/service.log 2>&1 &
    service=\$!
    for _ in \$(seq 1 100); do grep -q 'listening on' /tmp/service.log && break; sleep 0.1; done
    grep 'listening on' /tmp/service.log || { cat /tmp/service.log; exit 1; }

    export XDG_RUNTIME_DIR=/tmp/run
    install -d -m 0700 \$XDG_RUNTIME_DIR
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --load='module-native-protocol-unix' \
      --load='module-null-sink sink_name=pimnull' >/tmp/pulse.log 2>&1 &
    pulse=\$!
    for _ in \$(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    pactl set-default-sink pimnull

    folder=/root/.config/pim-collect
    pim-merchantd write-conf --conf \$folder/conf.ini --domain http://\$listen --user shop --password shop1234 \
      --engine speechd --open 0 --close 23
    sed -i '/^\\[user\\]/a autologin=1' \$folder/conf.ini
    grep -E '^(remember|autologin|volume|rate|pitch|domain)=' \$folder/conf.ini

    exec_line=\$(sed -n 's/^Exec=//p' /usr/share/applications/pim-collect.desktop)
    cd /root
    setsid sh -c \"\$exec_line\" >/tmp/program-day.log 2>&1 &
    program=\$!
    wait_window 'Pim收款小工具' \$program yes
    logged_in=
    for _ in \$(seq 1 $((login_bound * 2))); do
      grep -q 'api/query' /tmp/service.log && { logged_in=1; break; }
      kill -0 \$program 2>/dev/null || break
      sleep 0.5
    done
    [ -n \"\$logged_in\" ] && echo 'logged in by itself (the service answered its bill query)' ||
      echo 'no login without a hand'
    queries=\$(grep -c 'api/query' /tmp/service.log || true)
    parec -d pimnull.monitor --format=s16le --rate=22050 --channels=1 >/tmp/heard.raw 2>/dev/null &
    recorder=\$!
    pim-merchantd pay --db \$db --user shop --amount 88 >/dev/null
    popup=
    for _ in \$(seq 1 40); do
      for w in \$(xdotool search --onlyvisible --name 'Pim收款小工具' 2>/dev/null); do
        xdotool getwindowgeometry \$w | grep -q 'Geometry: 310x220' && popup=1
      done
      [ -n \"\$popup\" ] && break
      sleep 0.5
    done
    # The sentence takes a few seconds; the recording runs on for a while after the popup.
    sleep 12
    kill \$recorder 2>/dev/null || true
    wait \$recorder 2>/dev/null || true
    listed=\$(grep -c 'api/query' /tmp/service.log || true)
    sox -t raw -r 22050 -e signed -b 16 -c 1 /tmp/heard.raw -n stat 2>/tmp/heard.stat || true
    rms=\$(awk '/^RMS +amplitude/ {printf \"%d\", \$3 * 32768}' /tmp/heard.stat)
    peak=\$(awk '/^Maximum amplitude/ {printf \"%d\", \$3 * 32768}' /tmp/heard.stat)
    seconds=\$(awk '/^Length/ {print \$3}' /tmp/heard.stat)
    echo \"heard: \${seconds:-0} s recorded, RMS \${rms:-0}, peak \${peak:-0} (of 32768)\"
    grep -h -E 'speech|login' \$folder/log/* 2>/dev/null | tail -n 8
    kill -TERM -- -\$program 2>/dev/null || true
    wait \$program 2>/dev/null || true
    kill -TERM -- -\$service 2>/dev/null || true
    kill \$pulse \$xvfb 2>/dev/null || true
    [ -n \"\$logged_in\" ] || { echo 'the program said:'; tail -n 40 /tmp/program-day.log; exit 1; }
    [ -n \"\$popup\" ] && [ \"\$listed\" -gt \"\$queries\" ] ||
      { echo 'the payment was not shown (no popup, or no bill list refresh after it)'; exit 1; }
    echo \"shown: the popup, and the bill list refreshed after the payment (\$queries -> \$listed queries)\"
    [ \"\${peak:-0}\" -gt 328 ] || { echo 'nothing heard above silence'; tail -n 20 /tmp/program-day.log; exit 1; }"
  step_done
}

check_tests() {
  step "the test command (CI=true bash .ci/run)"
  set +e
  in_root "cd /root/p && bash .ci/run" 2>&1 | tee "$root/root/test.log" |
    grep --line-buffered -E '^(=== |[0-9]+% tests|Installing:|The following tests FAILED|\s+[0-9]+ - )'
  rc=${PIPESTATUS[0]}
  set -e
  step_done
  if [ "$rc" -ne 0 ]; then
    cp "$root/root/test.log" "$root.test.log"
    echo "fresh-machine-check: the test command failed ($rc); its whole output is kept in $root.test.log;" \
      "the last lines:" >&2
    tail -n 60 "$root/root/test.log" >&2
    exit 1
  fi
}

check_main_job() {
  step "the main job under Xvfb (login window within ${login_bound} s)"
  in_root "cd /root/p
    $start_xvfb
    $wait_window
    # Its own process group, so that stopping it reaches the program and nothing outside the root:
    # a chroot shares the host's process table, and pkill here would hit the host's processes.
    setsid scripts/demo.sh --reset >/tmp/demo.log 2>&1 &
    demo=\$!
    wait_window 收款 \$demo
    if [ -n \"\$found\" ]; then
      echo \"login window: \$(xdotool getwindowname \$found) \$(xdotool getwindowgeometry \$found | tail -n1 | tr -s ' ')\"
    fi
    kill -TERM -- -\$demo 2>/dev/null || true
    wait \$demo 2>/dev/null || true
    kill \$xvfb 2>/dev/null || true
    grep -E 'engine|Merchant service|Installing' /tmp/demo.log || true
    [ -n \"\$found\" ] || { echo 'no login window; the demo said:'; tail -n 40 /tmp/demo.log; exit 1; }"
  step_done
}

if [ "$package" = 1 ]; then
  check_package
else
  if [ "$skip_tests" = 0 ]; then
    check_tests
  fi
  check_main_job
fi

dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Package}\n' | sort >"$root/root/packages-after"
added=$(comm -13 "$root/root/packages-before" "$root/root/packages-after")
echo
echo "=== installed by the project's commands: $(printf '%s\n' "$added" | grep -c .) packages ==="
# The ones the project names; the rest are their dependencies.
printf '%s\n' "$added" | grep -Fx -f <("$project/scripts/deps.sh" list) | tr '\n' ' '
echo
echo
echo "=== timings ==="
printf '%s\n' "${timings[@]}"
echo "fresh-machine-check: passed"
