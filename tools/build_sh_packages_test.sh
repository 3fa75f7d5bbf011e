#!/usr/bin/env bash
# build.sh's package installing against a stubbed dpkg and apt: what it
# installs, what it skips and the reason it gives, case by case.
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
stubs=$(mktemp -d "${TMPDIR:-/tmp}/zundr-apt-XXXXXX")
trap 'rm -rf "$stubs"' EXIT

# The stubs read the machine they fake from the environment:
#   INSTALLED     packages installed
#   NO_CANDIDATE  packages apt has no candidate for
#   REMOVES       pkg=victim: installing pkg would remove victim
#   ARCH          dpkg's architecture
# and log each apt-get install to $stubs/installs.
cat >"$stubs/dpkg-query" <<'STUB'
#!/bin/sh
for p in $INSTALLED; do [ "$p" = "$3" ] && { echo "install ok installed"; exit 0; }; done
exit 1
STUB
cat >"$stubs/apt-cache" <<'STUB'
#!/bin/sh
for p in $NO_CANDIDATE; do [ "$p" = "$2" ] && { echo "$2:"; echo "  Candidate: (none)"; exit 0; }; done
echo "$2:"; echo "  Candidate: 1.0-1"
STUB
cat >"$stubs/apt-get" <<'STUB'
#!/bin/sh
case "$1" in
  update) exit 0 ;;
  -s) pkg=$4
      for r in $REMOVES; do [ "${r%%=*}" = "$pkg" ] && echo "Remv ${r#*=} [1.0]"; done
      echo "Inst $pkg (1.0 Debian:12)"; exit 0 ;;
esac
echo "$*" >>"$STUBS_DIR/installs"
STUB
printf '#!/bin/sh\necho "$ARCH"\n' >"$stubs/dpkg"
printf '#!/bin/sh\necho 0\n' >"$stubs/id"
chmod +x "$stubs"/*

failures=0
# check NAME PACKAGES INSTALLED NO_CANDIDATE REMOVES WANT_INSTALL WANT_SKIP_TEXT
check() {
  local name=$1 packages=$2 want_install=$6 want_skip=$7 said installs
  rm -f "$stubs/installs"
  said=$(cd "$repo" && PATH="$stubs:$PATH" STUBS_DIR=$stubs INSTALLED=$3 NO_CANDIDATE=$4 REMOVES=$5 ARCH=arm64 \
    bash -c 'source ./build.sh; install_missing '"$packages" 2>&1)
  installs=$(cat "$stubs/installs" 2>/dev/null)
  if [ -z "$want_install" ]; then
    [ -z "$installs" ] || { echo "FAIL $name: installed: $installs"; failures=$((failures + 1)); }
  elif ! grep -q -- "install -y -qq --no-install-recommends --no-remove $want_install\$" <<<"$installs"; then
    echo "FAIL $name: wanted 'apt-get install ... --no-remove $want_install', got: ${installs:-nothing}"
    failures=$((failures + 1))
  fi
  if [ -n "$want_skip" ] && ! grep -qF -- "$want_skip" <<<"$said"; then
    echo "FAIL $name: no line saying '$want_skip' in:"$'\n'"$said"
    failures=$((failures + 1))
  fi
  [ -n "$want_skip" ] || ! grep -q "not installing" <<<"$said" ||
    { echo "FAIL $name: skipped something:"$'\n'"$said"; failures=$((failures + 1)); }
}

#     name                    packages               installed        no candidate   removes                wanted installed  reason given
check "all installed"         "tmux sox"             "tmux sox"       ""             ""                     ""                ""
check "missing ones only"     "tmux sox nasm"        "tmux"           ""             ""                     "sox nasm"        ""
check "pipewire keeps sound"  "pulseaudio sox"       "pipewire-pulse" ""             ""                     "sox"             "not installing pulseaudio: pipewire-pulse is installed and would be removed"
check "pulseaudio otherwise"  "pulseaudio"           ""               ""             ""                     "pulseaudio"      ""
check "not for this arch"     "g++-multilib tmux"    ""               "g++-multilib" ""                     "tmux"            "not installing g++-multilib: apt has no g++-multilib for arm64"
check "would remove another"  "dosbox nasm"          ""               ""             "dosbox=libfoo dosbox=bar" "nasm"        "not installing dosbox: installing it would remove libfoo bar"
check "nothing left to get"   "g++-multilib"         ""               "g++-multilib" ""                     ""                "apt has no g++-multilib"

[ "$failures" -eq 0 ] && echo "build.sh package installing: all cases passed"
exit $((failures != 0))
