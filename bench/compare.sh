#!/usr/bin/env bash
# Times ruzuda end to end against the copy floor, `cat` of the same input to a
# file, with `dd bs=1M` (a copy through a user-space buffer, as ruzuda reads and
# writes) for reference. Builds the Release program, makes COUNT invented
# contacts in each format with examples/make_samples.py, then for each
# direction runs ruzuda, cat and dd in turn (one warm-up round, then RUNS
# rounds) and reports the median wall times, their ratios, and ruzuda's peak
# resident memory for the large input and for a one-contact input.
#
#   bench/compare.sh [--count N] [--runs N] [--scratch DIR] [--ruzuda PROGRAM] [--keep]
#
# Needs only what building the program needs (CMake 3.25, a C++20 compiler,
# Ninja if present) and python3. The scratch directory holds the inputs and
# outputs, about 2.1 GB for 1,000,000 contacts; it defaults to a new directory
# under ${TMPDIR:-/tmp} and is removed at the end unless --keep is given.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
count=1000000
runs=5
scratch=""
ruzuda=""
keep=0

usage() {
  local text
  text=$(sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//')
  if [[ $1 -eq 0 ]]; then echo "$text"; else echo "$text" >&2; fi
  exit "$1"
}

while [[ $# -gt 0 ]]; do
  case "$1" in
    --count) count=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --scratch) scratch=$2; shift 2 ;;
    --ruzuda) ruzuda=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) usage 0 ;;
    *) echo "compare.sh: unknown argument $1" >&2; usage 2 ;;
  esac
done

if [[ -z "$ruzuda" ]]; then
  build="$root/build/compare"
  generator=()
  if command -v ninja >/dev/null; then generator=(-G Ninja); fi
  echo "== Building the Release program in $build"
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DRUZUDA_BUILD_TESTS=OFF -DRUZUDA_BUILD_BENCH=OFF -DRUZUDA_BUILD_FUZZ=OFF >/dev/null
  cmake --build "$build" --target ruzuda >/dev/null
  ruzuda="$build/src/ruzuda"
fi
ruzuda=$(cd "$(dirname "$ruzuda")" && pwd)/$(basename "$ruzuda")
[[ -x "$ruzuda" ]] || { echo "compare.sh: no program at $ruzuda" >&2; exit 1; }

if [[ -z "$scratch" ]]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/ruzuda-compare.XXXXXX")
  made_scratch=1
else
  mkdir -p "$scratch"
  made_scratch=0
fi
scratch=$(cd "$scratch" && pwd)
cleanup() {
  if [[ $keep -eq 0 ]]; then
    if [[ $made_scratch -eq 1 ]]; then
      rm -rf "$scratch"
    else
      rm -f "$scratch"/{V,Q,V1,Q1,VOUT,QOUT,COPY}.DAT "$scratch"/console.txt
    fi
  fi
}
trap cleanup EXIT

echo "== Making $count contacts in each format in $scratch"
python3 "$root/examples/make_samples.py" --count "$count" --velm "$scratch/V.DAT" --quon "$scratch/Q.DAT"
python3 "$root/examples/make_samples.py" --count 1 --velm "$scratch/V1.DAT" --quon "$scratch/Q1.DAT"

echo "== Machine"
echo "cpu:    $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //') ($(nproc) processors)"
echo "kernel: $(uname -sr)"
echo "disk:   $(df -hT "$scratch" | awk 'NR == 2 { print $2 " on " $1 ", " $5 " free" }')"

python3 - "$ruzuda" "$scratch" "$count" "$runs" <<'PYTHON'
import ctypes
import os
import signal
import statistics
import sys
import time

ruzuda, scratch, count, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
os.chdir(scratch)
CAT = "/bin/cat" if os.path.exists("/bin/cat") else "/usr/bin/cat"
DD = "/bin/dd" if os.path.exists("/bin/dd") else "/usr/bin/dd"
VELM_RECORD = 768
STDOUT_FLAGS = os.O_WRONLY | os.O_CREAT | os.O_TRUNC


def fail(text):
    sys.exit("compare.sh: " + text)


def check_status(argv, status):
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        fail("%s ended with status %d" % (" ".join(argv), code))


def timed_run(argv, stdout_name):
    """Wall time in seconds of argv with stdin from /dev/null and stdout to a file."""
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, stdout_name, STDOUT_FLAGS, 0o644),
    ]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    wall = time.perf_counter() - start
    check_status(argv, status)
    return wall


# Peak resident memory. The ru_maxrss that wait4 reports also counts the memory
# of the process that started the program (exec carries it over), which for a
# python3 parent is larger than ruzuda itself. So the program runs traced and is
# stopped just before it exits, where /proc still shows its own high-water mark.
libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.restype = ctypes.c_long
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
PTRACE_TRACEME, PTRACE_CONT, PTRACE_SETOPTIONS = 0, 7, 0x4200
PTRACE_O_TRACEEXIT, PTRACE_O_EXITKILL, PTRACE_EVENT_EXIT = 0x40, 0x100000, 6
CANNOT_TRACE = 126


def high_water_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return None


def peak_rss_run(argv, stdout_name):
    """Peak resident set size in KiB of argv, run as timed_run runs it; None
    when this system does not allow tracing a child."""
    pid = os.fork()
    if pid == 0:
        try:
            os.dup2(os.open("/dev/null", os.O_RDONLY), 0)
            os.dup2(os.open(stdout_name, STDOUT_FLAGS, 0o644), 1)
            if libc.ptrace(PTRACE_TRACEME, 0, None, None) != 0:
                os._exit(CANNOT_TRACE)
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    _, status = os.waitpid(pid, 0)  # stopped at the exec
    if not os.WIFSTOPPED(status):
        if os.waitstatus_to_exitcode(status) == CANNOT_TRACE:
            return None
        check_status(argv, status)
    libc.ptrace(PTRACE_SETOPTIONS, pid, None, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)
    libc.ptrace(PTRACE_CONT, pid, None, None)
    peak = None
    while True:
        _, status = os.waitpid(pid, 0)
        if not os.WIFSTOPPED(status):
            check_status(argv, status)
            return peak
        passed_signal = os.WSTOPSIG(status)
        if status >> 16 == PTRACE_EVENT_EXIT:
            peak = high_water_kib(pid)
            passed_signal = 0
        elif passed_signal == signal.SIGTRAP:
            passed_signal = 0
        libc.ptrace(PTRACE_CONT, pid, None, passed_signal)


def fallback_rss_run(argv, stdout_name):
    """ru_maxrss from wait4: an upper bound that includes the python3 parent."""
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, stdout_name, STDOUT_FLAGS, 0o644),
    ]
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    check_status(argv, status)
    return usage.ru_maxrss


rss_note = ""


def rss_run(argv, stdout_name):
    global rss_note
    peak = peak_rss_run(argv, stdout_name)
    if peak is None:
        rss_note = "(no tracing allowed: RSS is wait4's ru_maxrss, which includes python3's own)"
        peak = fallback_rss_run(argv, stdout_name)
    return peak


def fresh(*names):
    """Every run writes its whole output into a file that does not exist yet,
    with nothing of the previous run still waiting to reach the disk."""
    for name in names:
        if os.path.exists(name):
            os.remove(name)
    os.sync()


def count_lines(name):
    with open(name, "rb") as f:
        return sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 20), b""))


def check_output(name):
    if name == "VOUT.DAT":
        if os.path.getsize(name) != count * VELM_RECORD:
            fail("%s does not hold %d records" % (name, count))
    elif count_lines(name) != count:
        fail("%s does not hold %d lines" % (name, count))


directions = [
    # name, input, ruzuda arguments, output, the one-contact input
    ("VELM -> QUON", "V.DAT", ["/AV.DAT", "/PQOUT.DAT", "/U", "/B"], "QOUT.DAT", "V1.DAT"),
    ("QUON -> VELM", "Q.DAT", ["/PQ.DAT", "/AVOUT.DAT", "/U", "/B"], "VOUT.DAT", "Q1.DAT"),
]
rss_runs = 3

results = []
for name, source, arguments, output, small_source in directions:
    command = [ruzuda] + arguments
    ruzuda_times, cat_times, dd_times = [], [], []
    for round_number in range(runs + 1):  # round 0 is the warm-up
        fresh(output, "console.txt")
        wall = timed_run(command, "console.txt")
        if round_number == 0:
            check_output(output)
        fresh("COPY.DAT")
        copy_wall = timed_run([CAT, source], "COPY.DAT")
        fresh("COPY.DAT")
        dd_wall = timed_run([DD, "if=" + source, "bs=1M", "status=none"], "COPY.DAT")
        if round_number > 0:
            ruzuda_times.append(wall)
            cat_times.append(copy_wall)
            dd_times.append(dd_wall)
    large_rss, small_rss = [], []
    small_command = [a.replace(source, small_source) for a in command]
    for _ in range(rss_runs):
        fresh(output, "console.txt")
        large_rss.append(rss_run(command, "console.txt"))
        fresh(output, "console.txt")
        small_rss.append(rss_run(small_command, "console.txt"))
    results.append((name, os.path.getsize(source), ruzuda_times, cat_times, dd_times,
                    statistics.median(large_rss), statistics.median(small_rss)))
    fresh(output, "COPY.DAT", "console.txt")

print("\n== %d contacts: median wall time of %d alternating runs after one warm-up;"
      " peak RSS, median of %d runs" % (count, runs, rss_runs))
print("%-14s %9s %9s %9s %7s %9s %7s %14s %11s %7s" % (
    "direction", "input", "ruzuda", "cat", "/cat", "dd", "/dd", "RSS %d" % count, "RSS 1",
    "growth"))
for name, size, ruzuda_times, cat_times, dd_times, rss, small_rss in results:
    ruzuda_median = statistics.median(ruzuda_times)
    cat_median = statistics.median(cat_times)
    dd_median = statistics.median(dd_times)
    print("%-14s %6.0f MB %6.0f ms %6.0f ms %6.2fx %6.0f ms %6.2fx %10d KiB %7d KiB %6.1f%%" % (
        name, size / 1e6, ruzuda_median * 1000, cat_median * 1000, ruzuda_median / cat_median,
        dd_median * 1000, ruzuda_median / dd_median, rss, small_rss,
        100.0 * (rss - small_rss) / small_rss))
if rss_note:
    print(rss_note)
print("\nEvery timed run (ms):")
for name, _, ruzuda_times, cat_times, dd_times, _, _ in results:
    for tool, times in (("ruzuda", ruzuda_times), ("cat", cat_times), ("dd", dd_times)):
        print("  %s  %-6s %s" % (name, tool, " ".join("%.0f" % (t * 1000) for t in times)))
print("\ncat may copy inside the kernel (copy_file_range); dd bs=1M reads and writes through")
print("a buffer as ruzuda does. Targets: ruzuda/cat at most 1.50x; peak RSS for %d contacts"
      " within 5%% of that for 1." % count)
PYTHON
