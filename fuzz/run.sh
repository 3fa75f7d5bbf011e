#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time,
# both at once; fails on any finding.
#
#   fuzz/run.sh [SECONDS]   each target runs SECONDS (60 by default)
#
# New inputs that reach new code are kept in build-fuzz/corpus/TARGET,
# findings in build-fuzz/findings/; the seed corpus in fuzz/corpus/ is
# only read. A finding replays with build-fuzz/fuzz/TARGET_fuzz FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=build-fuzz

# The newest installed clang whose fuzzer run-time links (build.sh
# installs the distribution's own). Without one the targets cannot be
# built: said, and skipped, except in CI.
probe=$(mktemp -d "${TMPDIR:-/tmp}/zundr-fuzz-probe-XXXXXX")
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' >"$probe/probe.cc"
clang=
for candidate in $(seq 40 -1 10 | sed 's/^/clang++-/') clang++; do
  command -v "$candidate" >/dev/null || continue
  if "$candidate" -fsanitize=fuzzer "$probe/probe.cc" -o "$probe/probe" 2>/dev/null; then
    clang=$candidate
    break
  fi
done
rm -rf "$probe"
trap - EXIT
if [ -z "$clang" ]; then
  echo "fuzz: no clang++ with the fuzzer run-time (libclang-rt-N-dev): the fuzz targets are skipped" >&2
  [ -z "${CI:-}" ] || exit 1
  exit 0
fi

generator=()
[ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_CXX_COMPILER="$clang" -DZUNDR_FUZZ=ON -DZUNDR_WERROR=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$dir" -j4 >/dev/null

targets=(core key_decoder)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
mkdir -p "$dir/findings"
for target in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$target"
  "$dir/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/findings/$target-" "$dir/corpus/$target" "fuzz/corpus/$target" >"$dir/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${targets[$i]}: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$dir/${targets[$i]}.log" || echo done)"
  else
    echo "fuzz ${targets[$i]}: a finding (see $dir/${targets[$i]}.log and $dir/findings/):" >&2
    tail -n 40 "$dir/${targets[$i]}.log" >&2
    status=1
  fi
done
pids=()
exit $status
