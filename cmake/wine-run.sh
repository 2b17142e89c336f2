#!/usr/bin/env bash
# Runs a Windows program under Wine: wine-run.sh PROGRAM [ARGUMENTS...]
#
# The prefix is RUZUDA_WINE_PREFIX (the windows preset's, in the build tree)
# when set, so that the tests never start a persistent wineserver in a prefix
# of the user's own; otherwise WINEPREFIX, otherwise one per user under the
# temporary directory.
#
# The first program Wine starts for a prefix hands its standard output on to
# Wine's background services, which keep it open until the wineserver ends, so
# that a reader waiting for the end of that output would wait for ever. So
# whoever finds no wineserver running starts one that stays five minutes after
# its last program ends, and brings the services up with wineboot, its output
# on /dev/null; every later run then starts in about a tenth of a second.
: "${WINELOADER:=/usr/lib/wine/wine64}"
: "${WINESERVER:=/usr/lib/wine/wineserver}"
WINEPREFIX="${RUZUDA_WINE_PREFIX:-${WINEPREFIX:-${TMPDIR:-/tmp}/ruzuda-wine-$(id -u)}}"
: "${WINEDEBUG:=-all}"
export WINELOADER WINESERVER WINEPREFIX WINEDEBUG
mkdir -p "$WINEPREFIX" || exit 125
(
  flock 9
  # The wineserver and the services it keeps must hold none of the caller's
  # descriptors either: a test runner waits for the end of its pipes.
  for fd in $(cd /proc/self/fd && echo *); do
    if [ "$fd" -gt 2 ] && [ "$fd" -ne 9 ]; then eval "exec $fd>&-"; fi
  done
  if "$WINESERVER" -p300 </dev/null >/dev/null 2>&1 9>&-; then
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      # A new prefix is made in a wineserver session of its own: in the
      # session that made it, keys typed at a console never reach a program.
      # The next server starts once that one has quite gone.
      "$WINELOADER" wineboot --init </dev/null >/dev/null 2>&1 9>&-
      "$WINESERVER" -k </dev/null >/dev/null 2>&1
      for _ in $(seq 150); do
        "$WINESERVER" -p300 </dev/null >/dev/null 2>&1 9>&- && break
        sleep 0.2
      done
    fi
    "$WINELOADER" wineboot --init </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$WINEPREFIX/.wine-run.lock"
# Now and then (about one start in three thousand, more often on a busy
# machine) the loader ends with status 1 a few milliseconds after it started,
# before the program has run at all; no program run through here ends so fast.
# Such a start is tried again. A caller that sends the program signals needs
# the program's own process id, and sets RUZUDA_WINE_EXEC to have the loader
# take this script's place; it sees such a start itself (test_support.h).
if [ -n "${RUZUDA_WINE_EXEC:-}" ]; then
  exec "$WINELOADER" "$@"
fi
for attempt in 1 2 3; do
  started=${EPOCHREALTIME/./}
  "$WINELOADER" "$@"
  status=$?
  ended=${EPOCHREALTIME/./}
  if [ "$status" -ne 1 ] || [ $((ended - started)) -ge 15000 ]; then
    exit "$status"
  fi
done
exit "$status"
