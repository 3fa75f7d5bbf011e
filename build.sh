#!/usr/bin/env bash
# Sets up, builds and runs Zunderlo on a Debian or Ubuntu machine.
#
#   ./build.sh play [TUNE]   build zundr, then play TUNE (examples/scale.txt)
#   ./build.sh test          build, then run every test, plain and sanitized,
#                            and check the install, manual page and .deb
#   ./build.sh bench         build, then run the benchmarks
#   ./build.sh web [PORT]    build the page, then serve it on 127.0.0.1:PORT (8000)
#
# Missing Debian packages are installed with apt-get (through sudo when
# not root). A package the build needs that apt cannot install stops the
# script at once, with apt's reason; a package that only some tests need
# is skipped with its reason, and those tests say that they skip. Nothing
# is installed that would remove an installed package.
set -euo pipefail
cd "$(dirname "$0")"

# What the program's build needs: without any of these nothing is built.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libsdl2-dev libpulse-dev libncurses-dev)
# What every test run needs: the test framework, the scripts' python, and
# the manual page and Debian package that tools/check_package.sh checks.
TEST_BUILD_PACKAGES=(libgtest-dev libgmock-dev python3 scdoc mandoc man-db lintian dpkg-dev file)
# Optional tests: the sound servers (PulseAudio; PipeWire with its pulse
# server and session manager on a session bus of its own), recordings,
# tmux, zundr.com in DOSBox (its sound captured under Xvfb, the capture
# key typed by xdotool).
TEST_PACKAGES=(pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon sox tmux nasm dosbox xvfb
  xdotool g++-multilib)
# The page's tools besides clang and lld (clang_packages), and its tests
# in Debian's chromium (with its sandbox, for users other than root),
# firefox-esr and WebKitGTK (webkit2gtk-driver, under xvfb-run, which
# needs xauth; its key cases only when asked for, README).
WEB_PACKAGES=(binaryen)
WEB_TEST_PACKAGES=(chromium chromium-sandbox firefox-esr webkit2gtk-driver xauth)
# zundr.exe: the MinGW-w64 cross compiler (its win32-threads variant
# alone, half the size of both) builds it, Wine runs its tests
# (wine gives /usr/bin/wine, wine64 the 64-bit loader it starts).
WINDOWS_TEST_PACKAGES=(g++-mingw-w64-x86-64-win32 wine wine64)

say() { echo "build.sh: $*" >&2; }

# Reads every byte of the command's output before testing it: an early
# reader (grep -q, head) under pipefail would make the writer die of
# SIGPIPE and turn a match into a failure.
installed() {
  local status
  status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) || return 1
  [ "$status" = "install ok installed" ]
}

as_root=()  # sudo, when not root; set by need_root
need_root() {
  [ "$(id -u)" -eq 0 ] && return 0
  if ! command -v sudo >/dev/null; then
    say "packages are missing ($*), and installing them needs root: run ./build.sh as root, or install sudo"
    exit 1
  fi
  as_root=(sudo)
}

apt_updated=
# why_not PACKAGE: prints nothing when apt can install PACKAGE without
# removing an installed package, else the reason, in one line.
why_not() {
  local out status=0 removed
  out=$(apt-get -s install --no-install-recommends "$1" 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    # apt's own words: its E: lines, joined.
    local reason
    reason=$(sed -n 's/^E: //p' <<<"$out" | tr '\n' ' ')
    echo "apt cannot install it: ${reason% }"
    return
  fi
  removed=$(sed -n 's/^Remv \([^ ]*\).*/\1/p' <<<"$out" | tr '\n' ' ')
  [ -z "$removed" ] || echo "installing it would remove ${removed% }"
}

# install_missing [--required] PACKAGE...: installs those not installed.
# With --required, one that cannot be installed stops the script;
# otherwise it is skipped with its reason.
install_missing() {
  local required=
  [ "${1:-}" = --required ] && { required=1; shift; }
  local missing=() wanted=() p reason
  for p in "$@"; do
    [[ " ${missing[*]} " == *" $p "* ]] && continue  # named by two lists
    installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  need_root "${missing[*]}"
  if [ -z "$apt_updated" ]; then
    "${as_root[@]}" apt-get update -qq >&2
    apt_updated=1
  fi
  for p in "${missing[@]}"; do
    if [ -z "$required" ] && [ "$p" = pulseaudio ] && installed pipewire-pulse; then
      # Debian's pulseaudio replaces PipeWire's pulse server, the user's sound.
      say "not installing $p: pipewire-pulse is installed and would be removed; the sound-server tests (sound_tests Pulse*) skip"
      continue
    fi
    reason=$(why_not "$p")
    if [ -z "$reason" ]; then
      wanted+=("$p")
    elif [ -n "$required" ]; then
      say "cannot go on without $p: $reason"
      exit 1
    else
      say "not installing $p: $reason; the tests that need it skip"
    fi
  done
  [ ${#wanted[@]} -eq 0 ] && return 0
  say "installing: ${wanted[*]}"
  # --no-remove: should the packages together still need a removal, apt stops.
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends --no-remove \
    "${wanted[@]}" >&2
}

# The distribution's own clang, lld and compiler-rt, for the page (wasm32)
# and the fuzz targets: the version that its `clang` package stands for
# (14 on Debian 12, 19 on Debian 13), unless a clang with those pieces is
# installed already. CMake and fuzz/run.sh then take the newest installed.
clang_packages() {
  local v depends
  for v in $(seq 40 -1 10); do
    if installed "clang-$v" && installed "lld-$v" && installed "libclang-rt-$v-dev"; then
      echo "clang-$v lld-$v libclang-rt-$v-dev"
      return
    fi
  done
  depends=$(apt-cache depends clang 2>/dev/null) || depends=
  if [[ $depends =~ Depends:\ clang-([0-9]+) ]]; then
    v=${BASH_REMATCH[1]}
    echo "clang-$v lld-$v libclang-rt-$v-dev"
  else
    say "apt has no clang package: the page and the fuzz targets are not built"
  fi
}

# Debian's node and npm, where the commands are missing: a machine may
# have them from elsewhere (NodeSource's nodejs bundles npm and conflicts
# with Debian's npm package).
node_packages() {
  command -v node >/dev/null || echo nodejs
  command -v npm >/dev/null || echo npm
}

build() {  # build DIR [cmake options...]: configures (Ninja for a new folder) and builds all
  configure "$@"
  cmake --build "$1"
}

configure() {  # configure DIR [cmake options...]; warnings are errors here
  local dir=$1 generator=()
  shift
  [ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake -S . -B "$dir" "${generator[@]}" -DZUNDR_WERROR=ON "$@" >/dev/null
}

# Sourced (tools/build_sh_packages_test.sh): the functions alone.
(return 0 2>/dev/null) && return 0

case "${1:-}" in
  play)
    install_missing --required "${BUILD_PACKAGES[@]}"
    configure build -DBUILD_TESTING=OFF
    cmake --build build --target zundr
    exec build/zundr "${2:-examples/scale.txt}"
    ;;
  test)
    install_missing --required "${BUILD_PACKAGES[@]}" "${TEST_BUILD_PACKAGES[@]}"
    install_missing "${TEST_PACKAGES[@]}" "${WEB_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}" \
      "${WINDOWS_TEST_PACKAGES[@]}" $(clang_packages) $(node_packages)
    if command -v npm >/dev/null; then
      (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
    else
      say "no npm: the browser tests skip"
    fi
    build build -DBUILD_TESTING=ON
    (cd build && ctest --output-on-failure --timeout 300 -j "$(nproc)")
    build build-sanitize -DBUILD_TESTING=ON -DZUNDR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    # zundr.com, zundr.exe and the page are built for their own machines,
    # without the sanitizers: their tests ran in the plain build.
    (cd build-sanitize && ctest --output-on-failure --timeout 300 -j "$(nproc)" -LE 'dos|windows|web')
    tools/check_package.sh build-package
    # The fuzz targets, a minute each, after the timed tests: on a machine
    # of few cores they would take the time those tests measure.
    fuzz/run.sh 60
    ;;
  bench)
    install_missing --required "${BUILD_PACKAGES[@]}" "${TEST_BUILD_PACKAGES[@]}"
    install_missing "${TEST_PACKAGES[@]}"
    build build -DBUILD_TESTING=ON
    exec bench/run.sh build
    ;;
  web)
    install_missing --required "${BUILD_PACKAGES[@]}" "${WEB_PACKAGES[@]}" $(clang_packages) $(node_packages)
    configure build-web -DBUILD_TESTING=OFF
    cmake --build build-web --target zundr_web
    exec node tests/web/serve.mjs build-web/page "${2:-8000}"
    ;;
  *)
    sed -n '2,8p' "$0" >&2
    exit 2
    ;;
esac
