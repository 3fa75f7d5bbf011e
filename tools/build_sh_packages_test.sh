#!/usr/bin/env bash
# build.sh's package installing against a stubbed dpkg, apt and sudo: what
# it installs, what it skips or stops on and the reason it gives, case by
# case. The stubs' PATH holds only the stubs and a few plain tools, so
# that the machine's own apt, sudo, node and npm do not show through.
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
stubs=$(mktemp -d "${TMPDIR:-/tmp}/zundr-apt-XXXXXX")
trap 'rm -rf "$stubs"' EXIT
mkdir "$stubs/bin" "$stubs/tools"
for tool in bash sh sed tr seq cat dirname; do ln -s "$(command -v "$tool")" "$stubs/tools/$tool"; done

# The stubs read the machine they fake from the environment:
#   INSTALLED     packages installed
#   NO_CANDIDATE  packages apt cannot install
#   REMOVES       pkg=victim: installing pkg would remove victim
#   UID_IS        the user's id
#   COMMANDS      other commands on the PATH (sudo, node, npm)
# and log each apt-get install to $stubs/installs. Like the real ones,
# dpkg-query and apt write far more than a pipe holds after the line a
# reader looks for: a reader that stops early makes them die of SIGPIPE.
filler='for i in $(seq 2000); do echo "  filler line $i of what apt also says"; done'
cat >"$stubs/bin/dpkg-query" <<STUB
#!/bin/sh
for p in \$INSTALLED; do [ "\$p" = "\$3" ] && { printf 'install ok installed'; $filler >/dev/null; exit 0; }; done
echo "dpkg-query: no packages found matching \$3" >&2
exit 1
STUB
cat >"$stubs/bin/apt-cache" <<STUB
#!/bin/sh
[ "\$1" = depends ] && [ "\$2" = clang ] && { echo clang; echo "  Depends: clang-19"; $filler; exit 0; }
exit 1
STUB
cat >"$stubs/bin/apt-get" <<STUB
#!/bin/sh
case "\$1" in
  update) exit 0 ;;
  -s) pkg=\$4
      for p in \$NO_CANDIDATE; do
        [ "\$p" = "\$pkg" ] && { echo "E: Package '\$pkg' has no installation candidate" >&2; exit 100; }
      done
      echo "NOTE: This is only a simulation!"
      for r in \$REMOVES; do [ "\${r%%=*}" = "\$pkg" ] && echo "Remv \${r#*=} [1.0]"; done
      echo "Inst \$pkg (1.0 Debian:12)"; $filler; exit 0 ;;
esac
echo "\$*" >>"\$STUBS_DIR/installs"
STUB
printf '#!/bin/sh\necho "${UID_IS:-0}"\n' >"$stubs/bin/id"
chmod +x "$stubs"/bin/*
# Commands a case may put on the PATH.
mkdir "$stubs/optional"
printf '#!/bin/sh\necho "sudo $*" >>"$STUBS_DIR/sudo"\nexec "$@"\n' >"$stubs/optional/sudo"
printf '#!/bin/sh\nexit 0\n' >"$stubs/optional/node"
printf '#!/bin/sh\nexit 0\n' >"$stubs/optional/npm"
chmod +x "$stubs"/optional/*

failures=0
failed() { echo "FAIL $1: $2"; failures=$((failures + 1)); }
# check NAME CALL INSTALLED NO_CANDIDATE REMOVES UID COMMANDS WANT_STATUS WANT_INSTALL WANT_SAID
#   CALL is run after sourcing build.sh; WANT_INSTALL is the package list
#   of the one apt-get install wanted (empty: none), WANT_SAID a text that
#   build.sh must say (empty: it must skip nothing).
check() {
  local name=$1 call=$2 want_status=$8 want_install=$9 want_said=${10} said status installs path
  rm -f "$stubs/installs" "$stubs/sudo"
  rm -rf "$stubs/path" && mkdir "$stubs/path"
  for c in $7; do ln -s "$stubs/optional/$c" "$stubs/path/$c"; done
  path="$stubs/bin:$stubs/path:$stubs/tools"
  said=$(cd "$repo" && PATH=$path STUBS_DIR=$stubs INSTALLED=$3 NO_CANDIDATE=$4 REMOVES=$5 UID_IS=$6 \
    "$stubs/tools/bash" -c 'source ./build.sh; '"$call" 2>&1)
  status=$?
  installs=$(cat "$stubs/installs" 2>/dev/null)
  [ "$status" -eq "$want_status" ] || failed "$name" "exit status $status, wanted $want_status:"$'\n'"$said"
  if [ -z "$want_install" ]; then
    [ -z "$installs" ] || failed "$name" "installed: $installs"
  elif [ "$installs" != "install -y -qq --no-install-recommends --no-remove $want_install" ]; then
    failed "$name" "wanted 'apt-get install ... --no-remove $want_install', got: ${installs:-nothing}"$'\n'"$said"
  fi
  if [ -n "$want_said" ]; then
    [[ $said == *"$want_said"* ]] || failed "$name" "no line saying '$want_said' in:"$'\n'"$said"
  elif [[ $said == *"not installing"* || $said == *"cannot go on"* ]]; then
    failed "$name" "skipped or stopped on something:"$'\n'"$said"
  fi
  if [ "$6" -ne 0 ] && [ -n "$installs" ] && [ ! -s "$stubs/sudo" ]; then
    failed "$name" "installed without sudo as uid $6"
  fi
}

opt='install_missing'
req='install_missing --required'
#     name                     call                          installed        no candidate   removes                  uid  commands  status wanted installed      said
check "all installed"          "$opt tmux sox"               "tmux sox"       ""             ""                       0    ""        0 ""                     ""
check "missing ones only"      "$opt tmux sox nasm sox"      "tmux"           ""             ""                       0    ""        0 "sox nasm"             ""
check "pipewire keeps sound"   "$opt pulseaudio sox"         "pipewire-pulse" ""             ""                       0    ""        0 "sox"                  "not installing pulseaudio: pipewire-pulse is installed and would be removed"
check "pulseaudio otherwise"   "$opt pulseaudio"             ""               ""             ""                       0    ""        0 "pulseaudio"           ""
check "optional, not in apt"   "$opt g++-multilib tmux"      ""               "g++-multilib" ""                       0    ""        0 "tmux"                 "not installing g++-multilib: apt cannot install it: Package 'g++-multilib' has no installation candidate; the tests that need it skip"
check "would remove another"   "$opt dosbox nasm"            ""               ""             "dosbox=libfoo dosbox=bar" 0  ""        0 "nasm"                 "not installing dosbox: installing it would remove libfoo bar"
check "nothing left to get"    "$opt g++-multilib"           ""               "g++-multilib" ""                       0    ""        0 ""                     "apt cannot install it"
check "required, all there"    "$req cmake g++"              ""               ""             ""                       0    ""        0 "cmake g++"            ""
check "required, not in apt"   "$req cmake libsdl2-dev g++"  ""               "libsdl2-dev"  ""                       0    ""        1 ""                     "build.sh: cannot go on without libsdl2-dev: apt cannot install it: Package 'libsdl2-dev' has no installation candidate"
check "required, would remove" "$req libpulse-dev"           ""               ""             "libpulse-dev=pipewire"  0    ""        1 ""                     "cannot go on without libpulse-dev: installing it would remove pipewire"
check "user with sudo"         "$req cmake"                  ""               ""             ""                       1000 "sudo"    0 "cmake"                ""
check "user without sudo"      "$req cmake"                  ""               ""             ""                       1000 ""        1 ""                     "run ./build.sh as root, or install sudo"
check "user, nothing missing"  "$req cmake"                  "cmake"          ""             ""                       1000 ""        0 ""                     ""
check "node and npm missing"   'install_missing $(node_packages)'       ""               ""             ""                       0    ""        0 "nodejs npm"           ""
check "node from elsewhere"    'install_missing tmux $(node_packages)'  ""               ""             ""                       0    "node npm" 0 "tmux"                ""
check "npm alone missing"      'install_missing $(node_packages)'       ""               ""             ""                       0    "node"    0 "npm"                  ""
check "clang: the distro's"    'install_missing $(clang_packages)'      ""               ""             ""                       0    ""        0 "clang-19 lld-19 libclang-rt-19-dev" ""
check "clang: one installed"   'install_missing $(clang_packages)'      "clang-16 lld-16 libclang-rt-16-dev" "" ""                0    ""        0 ""                     ""

[ "$failures" -eq 0 ] && echo "build.sh package installing: all cases passed"
exit $((failures != 0))
