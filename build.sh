#!/usr/bin/env bash
# Sets up, builds and runs Zunderlo on a Debian or Ubuntu machine.
#
#   ./build.sh play [TUNE]   build, then play TUNE (examples/scale.txt)
#   ./build.sh test          build, then run every test, plain and sanitized
#   ./build.sh bench         build, then run the benchmarks
#   ./build.sh web [PORT]    build the page, then serve it on 127.0.0.1:PORT (8000)
#
# Missing Debian packages are installed with apt-get (through sudo when
# not root).
set -euo pipefail
cd "$(dirname "$0")"

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libsdl2-dev libncurses-dev)
TEST_PACKAGES=(libgtest-dev libgmock-dev python3 pulseaudio pulseaudio-utils sox tmux nasm dosbox g++-multilib)
# The page: WebAssembly from clang and lld, shrunk by binaryen; its tests
# run in Debian's chromium (node and npm come with the machine).
WEB_PACKAGES=(clang-14 lld-14 binaryen)
WEB_TEST_PACKAGES=(chromium)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

build() {  # build DIR [cmake options...]
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir"
}

case "${1:-}" in
  play)
    install_missing "${BUILD_PACKAGES[@]}"
    build build -DZUNDR_TESTS=OFF
    exec build/zundr "${2:-examples/scale.txt}"
    ;;
  test)
    install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WEB_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}"
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
    build build -DZUNDR_TESTS=ON
    (cd build && ctest --output-on-failure --timeout 300 -j "$(nproc)")
    build build-sanitize -DZUNDR_TESTS=ON -DZUNDR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    (cd build-sanitize && ctest --output-on-failure --timeout 300 -j "$(nproc)" -LE dos)
    ;;
  bench)
    install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    build build -DZUNDR_TESTS=ON
    exec bench/run.sh build
    ;;
  web)
    install_missing "${BUILD_PACKAGES[@]}" "${WEB_PACKAGES[@]}"
    cmake -S . -B build-web -G Ninja -DZUNDR_TESTS=OFF >/dev/null
    ninja -C build-web zundr_web
    exec node tests/web/serve.mjs build-web/page "${2:-8000}"
    ;;
  *)
    sed -n '2,10p' "$0" >&2
    exit 2
    ;;
esac
