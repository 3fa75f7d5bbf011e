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
# not root), but never one that would remove an installed package: what
# is skipped is said, and the tests that need it skip.
set -euo pipefail
cd "$(dirname "$0")"

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libsdl2-dev libpulse-dev libncurses-dev)
TEST_PACKAGES=(libgtest-dev libgmock-dev python3 pulseaudio pulseaudio-utils sox tmux nasm dosbox g++-multilib libclang-rt-14-dev)
# The page: WebAssembly from clang and lld, shrunk by binaryen; its tests
# run in Debian's chromium (node and npm come with the machine).
WEB_PACKAGES=(clang-14 lld-14 binaryen)
WEB_TEST_PACKAGES=(chromium)
# zundr.exe: the MinGW-w64 cross compiler (its win32-threads variant
# alone, half the size of both) builds it, Wine runs its tests
# (wine gives /usr/bin/wine, wine64 the 64-bit loader it starts).
WINDOWS_TEST_PACKAGES=(g++-mingw-w64-x86-64-win32 wine wine64)
# The manual page and the Debian package, built and checked by tools/check_package.sh.
PACKAGE_PACKAGES=(scdoc mandoc man-db lintian dpkg-dev file)

# ---- package installing: nothing is installed that would remove an installed package ----
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
skipped() { echo "build.sh: not installing $1: $2" >&2; }

install_missing() {
  local missing=() wanted=() p removed
  for p in "$@"; do
    installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  for p in "${missing[@]}"; do
    if [ "$p" = pulseaudio ] && installed pipewire-pulse; then
      # Debian's pulseaudio replaces PipeWire's pulse server, the user's sound.
      skipped "$p" "pipewire-pulse is installed and would be removed; the sound-server tests (sound_tests Pulse*) skip"
    elif ! apt-cache policy "$p" 2>/dev/null | grep -q 'Candidate: [^(]'; then
      skipped "$p" "apt has no $p for $(dpkg --print-architecture); the tests that need it skip"
    elif removed=$(apt-get -s install --no-install-recommends "$p" 2>/dev/null | sed -n 's/^Remv \([^ ]*\).*/\1/p') &&
         [ -n "$removed" ]; then
      skipped "$p" "installing it would remove $(echo $removed); the tests that need it skip"
    else
      wanted+=("$p")
    fi
  done
  [ ${#wanted[@]} -eq 0 ] && return 0
  echo "Installing: ${wanted[*]}" >&2
  # --no-remove: should the packages together still need a removal, apt stops.
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends --no-remove \
    "${wanted[@]}" >&2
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
    install_missing "${BUILD_PACKAGES[@]}"
    configure build -DBUILD_TESTING=OFF
    cmake --build build --target zundr
    exec build/zundr "${2:-examples/scale.txt}"
    ;;
  test)
    install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" \
      "${WEB_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}" "${WINDOWS_TEST_PACKAGES[@]}"
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
    build build -DBUILD_TESTING=ON
    (cd build && ctest --output-on-failure --timeout 300 -j "$(nproc)")
    build build-sanitize -DBUILD_TESTING=ON -DZUNDR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    (cd build-sanitize && ctest --output-on-failure --timeout 300 -j "$(nproc)" -LE 'dos|windows')
    tools/check_package.sh build-package
    # The fuzz targets, a minute each, after the timed tests: on a machine
    # of few cores they would take the time those tests measure.
    fuzz/run.sh 60
    ;;
  bench)
    install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    build build -DBUILD_TESTING=ON
    exec bench/run.sh build
    ;;
  web)
    install_missing "${BUILD_PACKAGES[@]}" "${WEB_PACKAGES[@]}"
    configure build-web -DBUILD_TESTING=OFF
    cmake --build build-web --target zundr_web
    exec node tests/web/serve.mjs build-web/page "${2:-8000}"
    ;;
  *)
    sed -n '2,12p' "$0" >&2
    exit 2
    ;;
esac
