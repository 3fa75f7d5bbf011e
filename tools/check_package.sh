#!/usr/bin/env bash
# Checks Zunderlo as a packager and a user get it, from the source tree:
#
#  1. a plain build with the Unix Makefiles generator (no -Werror, no
#     tests), in a fresh folder, prints no warning;
#  2. `cmake --install` into a prefix gives the programs, the manual pages,
#     the documents, the udev rule and zundr.com with its note;
#  3. the manual pages render without a warning (man and mandoc);
#  4. `cpack -G DEB` makes a package that lintian passes without an error
#     or a warning, whose own zundr plays an example in a pseudo-terminal
#     and whose zundr-wav renders it into a WAV file;
#  5. in CI (CI set, as root), the package installs with dpkg -i, the
#     installed /usr/bin/zundr plays an example, /usr/bin/zundr-wav renders
#     it, and the package is removed.
#
#   tools/check_package.sh [BUILD_DIR]     (default: build-package; emptied first)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-package}
case "$build" in /*) ;; *) build=$PWD/$build ;; esac
work=$(mktemp -d "${TMPDIR:-/tmp}/zundr-package-XXXXXX")
installed_here=
cleanup() {
  if [ -n "$installed_here" ]; then dpkg -r zundr >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "check_package: FAILED: $*" >&2; failures=$((failures + 1)); }
step() { echo "check_package: $*"; }

# Runs a command in a pseudo-terminal of its own (its controlling
# terminal, as a user's shell gives it) with no key typed, and prints what
# the terminal showed; its exit status is the command's.
in_pty() {
  python3 - "$@" <<'EOF'
import os, subprocess, sys, termios, fcntl
master, slave = os.openpty()
def own_terminal():
    os.setsid()
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
child = subprocess.Popen(sys.argv[1:], stdin=slave, stdout=slave, stderr=slave,
                         preexec_fn=own_terminal, close_fds=True)
os.close(slave)
shown = b""
while True:
    try:
        data = os.read(master, 4096)
    except OSError:  # EIO: every end of the terminal's slave side is closed
        break
    if not data:
        break
    shown += data
status = child.wait(timeout=60)
sys.stdout.write(shown.decode("latin-1"))
sys.exit(status if status >= 0 else 128 - status)
EOF
}

# Plays the scale with `zundr` in a pseudo-terminal, into SDL's disk
# writer (no sound on the machine that runs the check), and checks the end.
plays_scale() {  # plays_scale ZUNDR TUNE WHAT
  local shown status=0
  shown=$(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null in_pty "$1" "$2") || status=$?
  if [ "$status" -ne 0 ]; then
    fail "$3: exit status $status, not 0:"$'\n'"$shown"
  elif ! grep -q $'^    4\\.35 seconds total\\.\r*$' <<<"$shown"; then
    fail "$3: no total line:"$'\n'"$shown"
  else
    step "$3 plays the scale: exit 0, \"4.35 seconds total.\""
  fi
}

# Renders the scale with `zundr-wav` and checks the file: its 4.35 s at
# 48000 Hz, 16-bit mono, after the 44 bytes of the header.
renders_scale() {  # renders_scale ZUNDR_WAV TUNE WHAT
  local wav=$work/scale.wav shown status=0
  rm -f "$wav"
  shown=$("$1" "$2" "$wav" 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    fail "$3: exit status $status, not 0:"$'\n'"$shown"
  elif ! grep -q $'^    4\\.35 seconds total\\.\r*$' <<<"$shown"; then
    fail "$3: no total line:"$'\n'"$shown"
  elif [ "$(head -c 4 "$wav" 2>/dev/null)" != RIFF ] || [ "$(stat -c %s "$wav")" -ne $((44 + 208800 * 2)) ]; then
    fail "$3: $wav is not the scale's WAV file of 208800 samples"
  else
    step "$3 renders the scale: exit 0, 208800 samples"
  fi
}

# ---- 1. a packager's build ----
step "plain build with Unix Makefiles in $build"
rm -rf "$build"
cmake -S "$repo" -B "$build" -G "Unix Makefiles" -DBUILD_TESTING=OFF -DZUNDR_DEB_BUILDFLAGS=ON >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "configure"; exit 1; }
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; fail "build"; exit 1; }
if grep -i "warning" "$work/configure.log" "$work/build.log" >&2; then fail "the plain build warns"; fi

# ---- 2. cmake --install ----
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
expected=(
  bin/zundr
  bin/zundr-wav
  share/man/man1/zundr.1.gz
  share/man/man1/zundr-wav.1.gz
  share/doc/zundr/README.md
  share/doc/zundr/copyright
  share/doc/zundr/changelog.gz
  share/doc/zundr/examples/scale.txt
  share/doc/zundr/examples/ode-to-joy.txt
  share/doc/zundr/examples/rules.txt
  lib/udev/rules.d/70-zundr-pcspkr.rules
  share/lintian/overrides/zundr
  share/metainfo/org.zunderlo.zundr.metainfo.xml
)
if [ -f "$build/zundr.com" ]; then
  expected+=(share/zundr/dos/zundr.com share/zundr/dos/README.txt)
else
  step "zundr.com was not built here: its install is not checked"
fi
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "cmake --install did not give $file"
done
for page in zundr zundr-wav; do
  gzip -t "$prefix/share/man/man1/$page.1.gz" || fail "$page.1.gz is not gzip"
done
# The installed README names the installed program, and no picture that
# stays in the source.
readme=$(<"$prefix/share/doc/zundr/README.md")
[[ $readme != *"build/zundr "* ]] || fail "the installed README points to build/zundr"
[[ $readme != *"](doc/"* ]] || fail "the installed README shows a picture that is not installed"
step "cmake --install: ${#expected[@]} files in place"

# ---- 3. the manual page ----
page=$prefix/share/man/man1/zundr.1.gz
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$work/man.txt") || fail "man -l failed"
[ -z "$warnings" ] || fail "man --warnings:"$'\n'"$warnings"
for heading in NAME SYNOPSIS DESCRIPTION "THE TUNE FILE" KEYS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
  grep -q "^$heading\$" "$work/man.txt" || fail "the manual page has no $heading"
done
lint=$(zcat "$page" | mandoc -T lint -W warning 2>&1) || fail "mandoc -T lint:"$'\n'"$lint"
# The messages as the program shows them: the total line's figure is
# right-aligned, so its leading spaces are part of it.
grep -q ' \{5\}3\.50 seconds total\.' "$work/man.txt" || fail "the manual page's total line lost its leading spaces"
grep -q 'SIGUSR1' "$work/man.txt" || fail "EXIT STATUS names only some of the signals that end the program"
page=$prefix/share/man/man1/zundr-wav.1.gz
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$work/man-wav.txt") || fail "man -l zundr-wav.1 failed"
[ -z "$warnings" ] || fail "man --warnings (zundr-wav.1):"$'\n'"$warnings"
for heading in NAME SYNOPSIS DESCRIPTION MESSAGES "EXIT STATUS" ERRORS EXAMPLES "SEE ALSO"; do
  grep -q "^$heading\$" "$work/man-wav.txt" || fail "zundr-wav's manual page has no $heading"
done
lint=$(zcat "$page" | mandoc -T lint -W warning 2>&1) || fail "mandoc -T lint (zundr-wav.1):"$'\n'"$lint"
grep -q '48000' "$work/man-wav.txt" || fail "zundr-wav's manual page does not give the rate"
step "manual pages: man --warnings and mandoc -T lint clean"

# ---- 4. the Debian package ----
(cd "$build" && umask 022 && cpack -G DEB >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; exit 1; }
deb=$(ls "$build"/zundr_*.deb)
# Every tag, the pedantic ones and the notes included: no error, no
# warning, and none of the hardening tags (the binary is built with
# dpkg-buildflags). lintian says it would rather not run as root; that
# line is no finding.
report=$(lintian -I --pedantic "$deb" 2>&1) || fail "lintian failed:"$'\n'"$report"
findings=$(grep -E '^[EW]: |hardening-' <<<"$report" || true)
[ -z "$findings" ] || fail "lintian:"$'\n'"$findings"
notes=$(grep -E '^[IP]: ' <<<"$report" || true)
[ -z "$notes" ] || step "lintian's notes:"$'\n'"$notes"
fields=$(dpkg-deb -f "$deb" Section Depends Recommends Suggests)
grep -q '^Section: sound$' <<<"$fields" || fail "the package's section is not sound"
grep -q '^Depends: .*libc6' <<<"$fields" || fail "Depends lacks the scanned libraries: $fields"
grep -q '^Recommends: libpulse0, libsdl2-2.0-0$' <<<"$fields" || fail "Recommends: $fields"
grep -q '^Suggests: dos2unix$' <<<"$fields" || fail "Suggests: $fields"
step "$(basename "$deb"): lintian clean"
dpkg-deb -x "$deb" "$work/unpacked"
# The hardening itself, as the binary shows it: bound at start with
# read-only relocations, a position-independent executable, the stack
# protector and the checking calls of fortified code.
for program in zundr zundr-wav; do
  elf=$(readelf -W --dynamic --program-headers --file-header --dyn-syms "$work/unpacked/usr/bin/$program")
  [[ $elf == *"BIND_NOW"* || $elf == *"Flags: NOW"* ]] || fail "$program is not bound at start (-z now)"
  [[ $elf == *"GNU_RELRO"* ]] || fail "$program has no read-only relocations (-z relro)"
  [[ $elf == *"DYN (Position-Independent Executable file)"* || $elf == *"DYN (Shared object file)"* ]] ||
    fail "$program is not position-independent"
  [[ $elf == *"__stack_chk_fail"* ]] || fail "$program is built without the stack protector"
  [[ $elf == *"_chk@"* ]] || fail "$program has no fortified calls"
done
step "both binaries: bound at start, read-only relocations, PIE, stack protector, fortified calls"
plays_scale "$work/unpacked/usr/bin/zundr" "$work/unpacked/usr/share/doc/zundr/examples/scale.txt" \
  "the package's zundr"
renders_scale "$work/unpacked/usr/bin/zundr-wav" "$work/unpacked/usr/share/doc/zundr/examples/scale.txt" \
  "the package's zundr-wav"

# ---- 5. dpkg -i, in CI ----
if [ -z "${CI:-}" ] || [ "$(id -u)" -ne 0 ]; then
  step "dpkg -i skipped: it runs in CI as root only (CI=${CI:-unset}, uid $(id -u))"
elif dpkg-query -W zundr >/dev/null 2>&1; then
  step "dpkg -i skipped: a zundr package is installed already, and stays"
else
  dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
  installed_here=1
  # Slim images tell dpkg to leave documents out (path-exclude in
  # /etc/dpkg/dpkg.cfg.d): then the tune comes from the source tree.
  tune=/usr/share/doc/zundr/examples/scale.txt
  if [ ! -f "$tune" ]; then
    step "dpkg left out $tune (path-exclude?): playing the source tree's"
    tune=$repo/examples/scale.txt
  fi
  plays_scale /usr/bin/zundr "$tune" "the installed /usr/bin/zundr"
  renders_scale /usr/bin/zundr-wav "$tune" "the installed /usr/bin/zundr-wav"
  if [ -f /usr/share/man/man1/zundr.1.gz ]; then
    man -w zundr >/dev/null 2>&1 || fail "man does not find zundr(1) once installed"
    man -w zundr-wav >/dev/null 2>&1 || fail "man does not find zundr-wav(1) once installed"
  else
    step "dpkg left out the manual page (path-exclude?): man zundr not tried"
  fi
  dpkg -r zundr >/dev/null || fail "dpkg -r zundr"
  installed_here=
  [ ! -e /usr/bin/zundr ] || fail "/usr/bin/zundr is left after dpkg -r"
  [ ! -e /usr/bin/zundr-wav ] || fail "/usr/bin/zundr-wav is left after dpkg -r"
  step "dpkg -i, play, dpkg -r: done"
fi

if [ "$failures" -ne 0 ]; then
  echo "check_package: $failures check(s) failed" >&2
  exit 1
fi
step "all passed"
