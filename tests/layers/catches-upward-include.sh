#!/usr/bin/env bash
# Runs the layer check on small trees that break one rule each and on one that breaks none:
# every broken tree must fail and the clean one must pass.
set -euo pipefail
check=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A clean tree: each layer includes only what it may.
make_tree() {
  local t=$1
  mkdir -p "$t/server/merchantd"
  for l in core crypto net voice platform app ui; do mkdir -p "$t/src/$l"; done
  echo '#include "core/config.h"' >"$t/src/crypto/configuredkey.cpp"
  printf '#include "core/config.h"\n#include "crypto/credentialkey.h"\n' >"$t/src/net/protocol.cpp"
  printf '#include "core/config.h"\n#include "platform/speechdprobe.h"\n' >"$t/src/voice/voice.cpp"
  echo '#include "core/config.h"' >"$t/src/platform/workfolder.cpp"
  printf '#include "net/network.h"\n#include "voice/voice.h"\n#include "platform/workfolder.h"\n' >"$t/src/app/manager.cpp"
  printf '#include "app/manager.h"\n#include "ui_login.h"\n' >"$t/src/ui/login.cpp"
  printf '#include "core/merchantapi.h"\n#include "crypto/credentialkey.h"\n' >"$t/server/merchantd/service.cpp"
  echo '#include "core/confdefaults.h"' >"$t/server/merchantd/clientconf.cpp"
}

make_tree "$tmp/clean"
"$check" "$tmp/clean" >/dev/null || { echo "the clean tree was refused" >&2; exit 1; }

broken=0
try() { # <name> <file under the tree> <include>
  local t="$tmp/$1"
  make_tree "$t"
  echo "#include \"$3\"" >>"$t/$2"
  if "$check" "$t" 2>/dev/null >/dev/null; then
    echo "not caught: $2 including $3" >&2
    broken=1
  fi
}
try core-app src/core/config.cpp app/manager.h
try crypto-net src/crypto/credentialkey.h net/protocol.h
try net-voice src/net/network.cpp voice/voice.h
try voice-net src/voice/announce.cpp net/network.h
try voice-crypto src/voice/voice.h crypto/credentialkey.h
try app-ui src/app/manager_net.cpp ui/tray.h
try platform-app src/platform/instanceguard.cpp app/manager.h
try platform-net src/platform/workfolder.h net/network.h
try platform-voice src/platform/speechdprobe.cpp voice/voice.h
try voice-app src/voice/voice.cpp app/manager.h
try net-platform src/net/network.cpp platform/speechdprobe.h
try server-config server/merchantd/app.cpp core/config.h
try server-net server/merchantd/service.cpp net/protocol.h
try server-platform server/merchantd/app.cpp platform/filelock.h
exit $broken
