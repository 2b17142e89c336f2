#!/usr/bin/env bash
# Times the Windows program under Wine, converting on threads against the same
# run held to one processor (taskset -c 0), each way, for each count of
# invented contacts (examples/make_samples.py). Rounds alternate between the
# two after one warm-up; the medians of wall, user and system time are shown,
# and the ratio threaded / one processor, which should not exceed 1. Beside
# them stand the I/O floor of the run (as in compare.sh: a dd read of the
# input, dd writes of the output's and the console's sizes) and the ratios of
# wall time and of processor time (user + system) to the floor's.
#
#   bench/wine_threads.sh [--exe PROGRAM] [--counts "N ..."] [--runs N] [--cpus LIST]
#                         [--scratch DIR] [--busy] [--append]
#
# --exe      ruzuda.exe (default: the windows preset's, build/windows/src/ruzuda.exe)
# --counts   contacts per input (default "200000 1000000")
# --runs     timed rounds of each (default 5)
# --scratch  where the inputs and outputs go (default: a new temporary directory, removed after)
# --cpus     holds every timed command, the floor's too, to these processors
#            (as taskset takes them: 0,1 or 0-3); "1 cpu" is the first of them
# --busy     keeps every processor but the first busy (stress-ng) while timing
# --append   /M onto an output of one contact, put back before each run, in place of /U
#            onto the output the run before left (the first run's is missing)
#
# Wine runs as the tests start it (cmake/wine-run.sh), in the windows preset's
# prefix unless RUZUDA_WINE_PREFIX says otherwise.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
exe="$root/build/windows/src/ruzuda.exe"
counts="200000 1000000"
runs=5
scratch=""
cpus=""
busy=0
append=0

usage() {
  sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'
  exit "$1"
}

while [[ $# -gt 0 ]]; do
  case "$1" in
    --exe) exe=$2; shift 2 ;;
    --counts) counts=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --scratch) scratch=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --busy) busy=1; shift ;;
    --append) append=1; shift ;;
    -h | --help) usage 0 ;;
    *) echo "wine_threads.sh: unknown argument $1" >&2; usage 2 >&2 ;;
  esac
done

[[ -f "$exe" ]] || { echo "wine_threads.sh: no program at $exe" >&2; exit 1; }
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
export RUZUDA_WINE_PREFIX="${RUZUDA_WINE_PREFIX:-$root/build/windows/wine-prefix}"

made_scratch=0
if [[ -z "$scratch" ]]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/ruzuda-wine.XXXXXX")
  made_scratch=1
fi
mkdir -p "$scratch"
stress_pid=""
cleanup() {
  if [[ -n "$stress_pid" ]]; then kill "$stress_pid" 2>/dev/null || true; wait "$stress_pid" 2>/dev/null || true; fi
  if [[ $made_scratch -eq 1 ]]; then rm -rf "$scratch"; fi
}
trap cleanup EXIT

for count in 1 $counts; do
  if [[ ! -f "$scratch/V$count.DAT" || ! -f "$scratch/Q$count.DAT" ]]; then
    python3 "$root/examples/make_samples.py" --count "$count" --velm "$scratch/V$count.DAT" \
      --quon "$scratch/Q$count.DAT"
  fi
done

# Starts the wineserver and the prefix's services before anything is timed.
"$root/cmake/wine-run.sh" "$exe" --version </dev/null >/dev/null 2>&1 || true

processors=$(nproc)
if [[ $busy -eq 1 && $processors -gt 1 ]]; then
  stress-ng --cpu $((processors - 1)) --taskset "1-$((processors - 1))" --quiet &
  stress_pid=$!
  sleep 2
fi

echo "== $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //') ($processors processors)," \
  "$(/usr/lib/wine/wine64 --version 2>/dev/null), load $(cut -d' ' -f1-3 /proc/loadavg)" \
  "$([[ $busy -eq 1 ]] && echo ', others kept busy')"

python3 - "$root/cmake/wine-run.sh" "$exe" "$scratch" "$runs" "$append" "$cpus" $counts <<'PYTHON'
import os
import statistics
import sys
import time

wine_run, exe, scratch, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
append = sys.argv[5] == "1"
held_text = sys.argv[6]
counts = [int(c) for c in sys.argv[7:]]
os.chdir(scratch)
DD = "/bin/dd" if os.path.exists("/bin/dd") else "/usr/bin/dd"


def cpu_list(text):
    chosen = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        chosen.update(range(int(first), int(last or first) + 1))
    return sorted(chosen)


HELD = cpu_list(held_text) if held_text else None
ONE_CPU = (HELD or [0])[:1]


def dd_write(size, name):
    return [DD, "if=/dev/zero", "of=" + name, "bs=1M", "count=%d" % size, "iflag=count_bytes",
            "status=none"]


def add(a, b):
    return tuple(x + y for x, y in zip(a, b))


def timed(argv, cpus):
    cpus = cpus or HELD
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            os.dup2(os.open("/dev/null", os.O_RDONLY), 0)
            os.dup2(os.open("console.txt", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), 1)
            if cpus:
                os.sched_setaffinity(0, cpus)
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("wine_threads.sh: %s ended with %d" % (" ".join(argv), os.waitstatus_to_exitcode(status)))
    return wall, usage.ru_utime, usage.ru_stime


if HELD:
    print("every command held to processors %s" % ",".join("%d" % c for c in HELD))
print("%-14s %9s %-10s %8s %8s %8s %8s %8s %9s" % ("direction", "contacts", "run", "wall", "user",
                                                   "sys", "ratio", "/floor", "cpu/floor"))
for count in counts:
    for name, args in (
        ("VELM -> QUON", ["/AV%d.DAT" % count, "/POUT.DAT", "/U", "/B"]),
        ("QUON -> VELM", ["/PQ%d.DAT" % count, "/AOUT.DAT", "/U", "/B"]),
    ):
        if append:
            # One contact's output, which each run appends to with /M.
            for name_ in ("OUT.DAT", "PRIOR.DAT"):
                if os.path.exists(name_):
                    os.remove(name_)
            small = {"/AV%d.DAT" % count: "/AV1.DAT", "/PQ%d.DAT" % count: "/PQ1.DAT"}
            timed(["/bin/bash", wine_run, exe] + [small.get(a, a) for a in args], None)
            os.replace("OUT.DAT", "PRIOR.DAT")
            args = [a if a != "/U" else "/M" for a in args]
        argv = ["/bin/bash", wine_run, exe] + args
        source = args[0][2:]
        times = {"threads": [], "1 cpu": [], "floor": []}
        for round_ in range(runs + 1):
            for kind in ("threads", "1 cpu"):
                if append:
                    with open("PRIOR.DAT", "rb") as prior, open("OUT.DAT", "wb") as out:
                        out.write(prior.read())
                    os.sync()
                result = timed(argv, ONE_CPU if kind == "1 cpu" else None)
                if round_ > 0:
                    times[kind].append(result)
            output_bytes = os.path.getsize("OUT.DAT")
            console_bytes = os.path.getsize("console.txt")
            floor = timed([DD, "if=" + source, "of=/dev/null", "bs=1M", "status=none"], None)
            floor = add(floor, timed(dd_write(output_bytes, "COPY.DAT"), None))
            floor = add(floor, timed(dd_write(console_bytes, "COPY.DAT"), None))
            os.remove("COPY.DAT")
            if round_ > 0:
                times["floor"].append(floor)
        medians = {k: [statistics.median(t[i] for t in v) for i in range(3)] for k, v in times.items()}
        floor_processor = statistics.median(t[1] + t[2] for t in times["floor"])
        for kind, (wall, user, system) in medians.items():
            ratio = wall / medians["1 cpu"][0]
            processor = statistics.median(t[1] + t[2] for t in times[kind])
            print("%-14s %9d %-10s %6.2f s %6.2f s %6.2f s %7.2fx %7.2fx %8.2fx" % (
                name, count, kind, wall, user, system, ratio, wall / medians["floor"][0],
                processor / floor_processor))
        print("%-14s %9s %-10s walls: %s | %s" % ("", "", "", " ".join("%.2f" % t[0] for t in times["threads"]),
                                                   " ".join("%.2f" % t[0] for t in times["1 cpu"])))
        sys.stdout.flush()
PYTHON
