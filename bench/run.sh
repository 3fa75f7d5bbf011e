#!/usr/bin/env bash
# Builds zundr and the benchmark, then measures, in one run: the timeline
# on a real sound server (a private PulseAudio, recorded from its monitor),
# drift and CPU share while playing, the whole cost (own and the sound
# server's CPU) against paplay and pacat, start-up against /bin/true, reading
# speed against wc -l, and peak memory for a small and a large tune.
#
#   bench/run.sh [BUILD_DIR [SECTION...]]     (default: build, every section)
#
# Needs pulseaudio and pulseaudio-utils for the recorded figures, and
# pipewire, pipewire-pulse, wireplumber and dbus-daemon for PipeWire's.
# The generated tunes go to a temporary folder, removed at the end.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
shift || true
case "$build" in /*) ;; *) build=$PWD/$build ;; esac
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build" zundr zundr-wav zundr_bench >/dev/null
exec "$build/bench/zundr_bench" "$build/zundr" "$@"
