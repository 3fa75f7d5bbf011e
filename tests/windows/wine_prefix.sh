#!/bin/sh
# The Wine prefix of one test run, in the build folder: made afresh once
# (Wine's first start is slow), with a wine server kept running until
# the run ends, so that each test's start is quick.
#
#   wine_prefix.sh make PREFIX WINE WINESERVER
#   wine_prefix.sh end  PREFIX WINE WINESERVER
set -u
action=$1 prefix=$2 wine=$3 wineserver=$4
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=d"
unset DISPLAY WAYLAND_DISPLAY
if [ ! -x "$wine" ]; then
  echo "Wine is not installed ($wine): the Windows tests skip"
  exit 77
fi
case "$action" in
  make)
    [ -x "$wineserver" ] && "$wineserver" -k </dev/null >/dev/null 2>&1
    rm -rf "$prefix"
    # The server outlives these commands: none of it may hold the test
    # runner's output open.
    # Its status tells nothing: without the 32-bit half of Wine it fails
    # on a 32-bit helper and has made the prefix all the same.
    "$wine" wineboot -i </dev/null >"$prefix.log" 2>&1
    [ -x "$wineserver" ] && "$wineserver" -p </dev/null >/dev/null 2>&1
    [ -d "$prefix/drive_c/windows/system32" ] || { echo "wineboot made no prefix"; cat "$prefix.log"; exit 1; }
    ;;
  end)
    [ -x "$wineserver" ] && "$wineserver" -k </dev/null >/dev/null 2>&1
    ;;
esac
exit 0
