#!/bin/bash
# Runs ruzuda under address-space limits (ulimit -v) from far too small up to
# comfortable, in both directions, on one processor and on several, and checks
# each run: it must end with a status below 128 (a result code or, below what
# the program needs to be loaded at all, the loader's 127), never by a
# signal; after a failure the output must be as it was (a new one empty or
# not made), after a success whole units only, and the input must be as it
# was.
#
#   tests/memory_limit_sweep.sh build/default/src/ruzuda [first last step]
#
# The limits are in KiB (first 2048, last 65536, step 128 by default).
# SWEEP_CPUS lists the processor sets to hold the runs to (taskset -c), by
# default the first processor alone and all of them; SWEEP_VERBOSE=1 prints
# every run's status and output size.
# Prints one line per run that breaks a rule and ends with status 1 if any did.
set -u

program=$(realpath "$1")
first=${2:-2048}
last=${3:-65536}
step=${4:-128}
records=30000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

# Inputs: VELM records all alike, so that every QUON line has one length, the
# QUON file they make, one with a malformed line in its middle, one with a
# malformed line and then a line over 1 MiB, and a line without end.
head -c $((768 * records)) /dev/zero | tr '\0' 'X' > V.DAT
"$program" /AV.DAT /PQ.DAT /U /B < /dev/null > /dev/null 2>&1 || exit 2
line_bytes=$(($(stat -c %s Q.DAT) / records))
{ head -n $((records / 2)) Q.DAT; printf 'bad line\r\n'; tail -n +$((records / 2 + 1)) Q.DAT; } > BAD.DAT
{ head -n 100 Q.DAT; printf 'bad line\r\n'; head -n 10 Q.DAT; head -c 1100000 /dev/zero | tr '\0' '"'
  printf '\r\n'; } > LONG.DAT
head -c 3000000 /dev/zero | tr '\0' '"' > NOLF.DAT
printf 'abc\x1a' > MARKED.ORIG
# Comment data: ten entries of 80 bytes, the letters A to J.
for letter in A B C D E F G H I J; do printf '%s' "$letter"; head -c 79 /dev/zero; done > M.DAT
for input in V Q BAD LONG NOLF M; do md5sum "$input.DAT"; done > inputs.md5

failures=0
fail() {
  echo "limit $1 KiB, $2, $3: $4"
  failures=$((failures + 1))
}

# case name: arguments; the output's unit (bytes) and what it held before.
run_case() {
  local limit=$1 cpus=$2 name=$3
  rm -f OUT.DAT
  local args unit
  case $name in
    to-quon) args="/AV.DAT /POUT.DAT /U /B"; unit=$line_bytes ;;
    to-velm) args="/PQ.DAT /AOUT.DAT /U /B"; unit=768 ;;
    bad-line) args="/PBAD.DAT /AOUT.DAT /U /B"; unit=768 ;;
    long-line) args="/PLONG.DAT /AOUT.DAT /U /B"; unit=768 ;;
    no-lf) args="/PNOLF.DAT /AOUT.DAT /U /B"; unit=768 ;;
    onto-marked) args="/AV.DAT /POUT.DAT /M /B"; unit=$line_bytes; cp MARKED.ORIG OUT.DAT ;;
    onto-marked-comments) args="/AV.DAT /POUT.DAT /XM.DAT /C /M"; unit=$line_bytes
      cp MARKED.ORIG OUT.DAT ;;
  esac
  # shellcheck disable=SC2086
  (ulimit -v "$limit" && exec taskset -c "$cpus" "$program" $args) < /dev/null > stdout 2> stderr
  local status=$?
  [ -n "${SWEEP_VERBOSE:-}" ] && echo "$limit $cpus $name $status $(stat -c %s OUT.DAT 2>/dev/null)"
  if [ "$status" -ge 128 ]; then
    fail "$limit" "$cpus" "$name" "status $status: $(head -c 200 stderr | tr '\n' ' ')"
  fi
  local before=/dev/null
  case $name in onto-marked*) before=MARKED.ORIG ;; esac
  if [ "$status" -ne 0 ]; then
    # Given back: as it was, or a new output empty (or not made at all).
    if [ -e OUT.DAT ] && ! cmp -s OUT.DAT "$before"; then
      fail "$limit" "$cpus" "$name" "status $status, but the output of $(stat -c %s OUT.DAT) bytes is not as it was"
    fi
  elif [ -e OUT.DAT ]; then
    local size
    size=$(stat -c %s OUT.DAT)
    # Whole units, after the 3 bytes an append onto "abc" 0x1A follows.
    case $name in onto-marked*) size=$((size - 3)) ;; esac
    if [ $((size % unit)) -ne 0 ]; then
      fail "$limit" "$cpus" "$name" "output of $size bytes is not whole units of $unit"
    fi
  fi
}

cpu_sets=${SWEEP_CPUS:-"0 $(taskset -pc $$ | sed 's/.*: //')"}
for limit in $(seq "$first" "$step" "$last"); do
  for cpus in $cpu_sets; do
    for name in to-quon to-velm bad-line long-line no-lf onto-marked onto-marked-comments; do
      run_case "$limit" "$cpus" "$name"
    done
  done
done
md5sum --quiet -c inputs.md5 || { echo "an input was changed"; failures=$((failures + 1)); }
echo "$failures failures"
[ "$failures" -eq 0 ]
