#!/usr/bin/env bash
# Times ruzuda end to end against the I/O floor of a run: what any converter
# must do, read its input once, write its output once and write its console
# bytes once, each measured as a dd of the same size (`dd if=INPUT
# of=/dev/null bs=1M`, then zeros of the output's and of the console's size
# written to a file with bs=1M), the floor being the sum. `cat` of the input
# to a file stands beside it (it may copy inside the kernel), and ruzuda held
# to one processor (taskset-like affinity) shows the threads' share. Builds
# the Release program, makes COUNT invented contacts in each format with
# examples/make_samples.py, then for each direction runs each in turn (one
# warm-up round, then RUNS rounds) and reports median wall, user and system
# times, the ratios, and ruzuda's peak resident memory for 1, 100,000 (when
# COUNT is larger) and COUNT contacts. Beside the wall-time ratio stands
# the ratio of processor time (user + system) to the floor's.
#
#   bench/compare.sh [--count N] [--runs N] [--onto new|data|append] [--cpus LIST]
#                    [--scratch DIR] [--ruzuda PROGRAM] [--before PROGRAM] [--keep]
#
# --onto says what the output is before each timed run: missing, as by default
# (/U then changes nothing); holding a whole run's output already, which /U
# overwrites (data); or holding one contact, which /M appends to (append).
# Making that output is not timed; the floor is the same for all three.
# --cpus holds every timed command, the floor's and cat's too, to the given
# processors (a list as taskset takes it, such as 0,1 or 0-3); "1 cpu" is then
# the first of them. --before times another build of ruzuda in the same
# rounds ("before", on all processors and on one), each output checked
# against ruzuda's, so that the two are held to the same floor.
#
# Needs only what building the program needs (CMake 3.25, a C++20 compiler,
# Ninja if present) and python3. The scratch directory holds the inputs and
# outputs, about 2.1 GB for 1,000,000 contacts; it defaults to a new directory
# under ${TMPDIR:-/tmp} and is removed at the end unless --keep is given.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
count=1000000
runs=9
scratch=""
ruzuda=""
cpus=""
before=""
keep=0
onto=new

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
    --cpus) cpus=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    --scratch) scratch=$2; shift 2 ;;
    --ruzuda) ruzuda=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --onto) onto=$2; shift 2 ;;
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
if [[ -n "$before" ]]; then
  before=$(cd "$(dirname "$before")" && pwd)/$(basename "$before")
  [[ -x "$before" ]] || { echo "compare.sh: no program at $before" >&2; exit 1; }
fi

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
      rm -f "$scratch"/{V,Q,V1,Q1,VM,QM,VOUT,QOUT,COPY,PRIOR}.DAT "$scratch"/console.txt
    fi
  fi
}
trap cleanup EXIT

echo "== Making $count contacts in each format in $scratch"
python3 "$root/examples/make_samples.py" --count "$count" --velm "$scratch/V.DAT" --quon "$scratch/Q.DAT"
python3 "$root/examples/make_samples.py" --count 1 --velm "$scratch/V1.DAT" --quon "$scratch/Q1.DAT"
middle=100000
if [[ $count -gt $middle ]]; then
  python3 "$root/examples/make_samples.py" --count $middle --velm "$scratch/VM.DAT" --quon "$scratch/QM.DAT"
else
  middle=0
fi

echo "== Machine"
echo "cpu:    $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //') ($(nproc) processors)"
echo "kernel: $(uname -sr)"
echo "disk:   $(df -hT "$scratch" | awk 'NR == 2 { print $2 " on " $1 ", " $5 " free" }')"

case $onto in new | data | append) ;; *) echo "compare.sh: --onto new, data or append" >&2; exit 2 ;; esac
echo "output: $onto"

python3 - "$ruzuda" "$scratch" "$count" "$runs" "$middle" "$onto" "$cpus" "$before" <<'PYTHON'
import ctypes
import os
import signal
import statistics
import sys
import time

ruzuda, scratch = sys.argv[1], sys.argv[2]
count, runs, middle = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
onto = sys.argv[6]


def cpu_list(text):
    """The processors of a list as taskset takes it: 0,1 or 0-3,8."""
    chosen = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        chosen.update(range(int(first), int(last or first) + 1))
    return sorted(chosen)


HELD = cpu_list(sys.argv[7]) if sys.argv[7] else None
BEFORE = sys.argv[8] or None
os.chdir(scratch)
CAT = "/bin/cat" if os.path.exists("/bin/cat") else "/usr/bin/cat"
DD = "/bin/dd" if os.path.exists("/bin/dd") else "/usr/bin/dd"
VELM_RECORD = 768
STDOUT_FLAGS = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
ONE_CPU = (HELD or sorted(os.sched_getaffinity(0)))[:1]


def fail(text):
    sys.exit("compare.sh: " + text)


def check_status(argv, status):
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        fail("%s ended with status %d" % (" ".join(argv), code))


def timed_run(argv, stdout_name, cpus=None):
    """(wall, user, system) seconds of argv with stdin from /dev/null and
    stdout to a file, held to cpus when given, else to --cpus when given."""
    cpus = cpus or HELD
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            os.dup2(os.open("/dev/null", os.O_RDONLY), 0)
            os.dup2(os.open(stdout_name, STDOUT_FLAGS, 0o644), 1)
            if cpus:
                os.sched_setaffinity(0, cpus)
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    check_status(argv, status)
    return wall, usage.ru_utime, usage.ru_stime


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
        # __WALL: the program's own threads report to the tracer as well.
        _, status = os.waitpid(pid, 0x40000000)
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
    pid = os.fork()
    if pid == 0:
        try:
            os.dup2(os.open("/dev/null", os.O_RDONLY), 0)
            os.dup2(os.open(stdout_name, STDOUT_FLAGS, 0o644), 1)
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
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
    if onto == "append":
        return  # one contact before the run's; compared between the runs below
    if name == "VOUT.DAT":
        if os.path.getsize(name) != count * VELM_RECORD:
            fail("%s does not hold %d records" % (name, count))
    elif count_lines(name) != count:
        fail("%s does not hold %d lines" % (name, count))


def prepare(name, prior):
    """The output as --onto has it before a timed run, written out to the disk."""
    if onto != "new":
        with open(prior, "rb") as source, open(name, "wb") as target:
            while True:
                chunk = source.read(1 << 20)
                if not chunk:
                    break
                target.write(chunk)
    os.sync()


def dd_write(size, name):
    return [DD, "if=/dev/zero", "of=" + name, "bs=1M", "count=%d" % size, "iflag=count_bytes",
            "status=none"]


def add(a, b):
    return tuple(x + y for x, y in zip(a, b))


directions = [
    # name, input, ruzuda arguments, output, the smaller inputs
    ("VELM -> QUON", "V.DAT", ["/AV.DAT", "/PQOUT.DAT", "/U", "/B"], "QOUT.DAT", ["V1.DAT", "VM.DAT"]),
    ("QUON -> VELM", "Q.DAT", ["/PQ.DAT", "/AVOUT.DAT", "/U", "/B"], "VOUT.DAT", ["Q1.DAT", "QM.DAT"]),
]
rss_runs = 3
TOOLS = ("ruzuda", "1 cpu") + (("before", "before 1") if BEFORE else ()) + ("floor", "cat")

PRIOR = "PRIOR.DAT"
results = []
for name, source, arguments, output, smaller in directions:
    command = [ruzuda] + arguments
    if onto == "append":
        command = [a if a != "/U" else "/M" for a in command]
    if onto != "new":
        # What the output holds before each run: a whole run's output, or one contact's.
        prior_source = smaller[0] if onto == "append" else source
        fresh(output)
        timed_run([a.replace(source, prior_source) for a in [ruzuda] + arguments], "console.txt")
        os.replace(output, PRIOR)
    times = {tool: [] for tool in TOOLS}
    parts = []
    for round_number in range(runs + 1):  # round 0 is the warm-up
        fresh(output, "console.txt")
        prepare(output, PRIOR)
        run = timed_run(command, "console.txt")
        if round_number == 0:
            check_output(output)
            # The bytes this run wrote: an append's, after those there before.
            output_bytes = os.path.getsize(output)
            if onto == "append":
                output_bytes -= os.path.getsize(PRIOR)
            console_bytes = os.path.getsize("console.txt")
            reference = open(output, "rb").read()
            reference_console = open("console.txt", "rb").read()
        fresh(output, "console.txt")
        prepare(output, PRIOR)
        single = timed_run(command, "console.txt", ONE_CPU)
        if round_number == 0:
            if open(output, "rb").read() != reference:
                fail("%s: the output on one processor differs" % name)
            if open("console.txt", "rb").read() != reference_console:
                fail("%s: standard output on one processor differs" % name)
        if BEFORE:
            before_command = [BEFORE] + command[1:]
            fresh(output, "console.txt")
            prepare(output, PRIOR)
            before_run = timed_run(before_command, "console.txt")
            if round_number == 0 and (open(output, "rb").read() != reference or
                                      open("console.txt", "rb").read() != reference_console):
                fail("%s: the build before gives other bytes" % name)
            fresh(output, "console.txt")
            prepare(output, PRIOR)
            before_single = timed_run(before_command, "console.txt", ONE_CPU)
        if round_number == 0:
            del reference, reference_console
        fresh(output, "console.txt")
        read_part = timed_run([DD, "if=" + source, "of=/dev/null", "bs=1M", "status=none"],
                              "console.txt")
        fresh("COPY.DAT")
        write_part = timed_run(dd_write(output_bytes, "COPY.DAT"), "console.txt")
        fresh("COPY.DAT")
        console_part = timed_run(dd_write(console_bytes, "COPY.DAT"), "console.txt")
        fresh("COPY.DAT")
        copy = timed_run([CAT, source], "COPY.DAT")
        if round_number > 0:
            times["ruzuda"].append(run)
            times["1 cpu"].append(single)
            if BEFORE:
                times["before"].append(before_run)
                times["before 1"].append(before_single)
            times["floor"].append(add(add(read_part, write_part), console_part))
            times["cat"].append(copy)
            parts.append((read_part[0], write_part[0], console_part[0]))
    rss = []
    for small_source in smaller + [source]:
        if not os.path.exists(small_source):
            continue
        small_command = [a.replace(source, small_source) for a in command]
        peaks = []
        for _ in range(rss_runs):
            fresh(output, "console.txt")
            peaks.append(rss_run(small_command, "console.txt"))
        rss.append(statistics.median(peaks))
    results.append((name, os.path.getsize(source), output_bytes, console_bytes, times, parts, rss))
    fresh(output, "COPY.DAT", "console.txt", PRIOR)


def median(values, k):
    return statistics.median(v[k] for v in values)


print("\n== %d contacts, output %s: medians of %d alternating rounds after one warm-up; the"
      " fastest round beside them" % (count, onto, runs))
if HELD:
    print("every command held to processors %s" % ",".join("%d" % c for c in HELD))
print("%-14s %-7s %8s %8s %8s %7s %9s %7s %9s" % (
    "direction", "", "wall", "user", "sys", "/floor", "fastest", "/floor", "cpu/floor"))


def processor_time(values):
    """The median of user + system time over rounds."""
    return statistics.median(v[1] + v[2] for v in values)


for name, size, output_bytes, console_bytes, times, parts, rss in results:
    floor = median(times["floor"], 0)
    fastest_floor = min(t[0] for t in times["floor"])
    floor_processor = processor_time(times["floor"])
    for tool in TOOLS:
        wall = median(times[tool], 0)
        fastest = min(t[0] for t in times[tool])
        print("%-14s %-7s %5.0f ms %5.0f ms %5.0f ms %6.2fx %6.0f ms %6.2fx %8.2fx" % (
            name, tool, wall * 1000, median(times[tool], 1) * 1000, median(times[tool], 2) * 1000,
            wall / floor, fastest * 1000, fastest / fastest_floor,
            processor_time(times[tool]) / floor_processor))
        name = ""
print("\nfloor = dd read of the input + dd write of the output's size + dd write of the"
      " console's size:")
for name, size, output_bytes, console_bytes, times, parts, rss in results:
    print("  %s: %.0f MB in (%.0f ms), %.0f MB out (%.0f ms), %.0f MB console (%.0f ms)" % (
        name, size / 1e6, median(parts, 0) * 1000, output_bytes / 1e6, median(parts, 1) * 1000,
        console_bytes / 1e6, median(parts, 2) * 1000))
sizes = [1] + ([middle] if middle else []) + [count]
print("\nPeak RSS of ruzuda (median of %d runs), by contacts: %s" % (
    rss_runs, ", ".join("%d" % n for n in sizes)))
for name, size, output_bytes, console_bytes, times, parts, rss in results:
    print("  %-14s %s" % (name, "  ".join("%d KiB" % r for r in rss)))
if rss_note:
    print(rss_note)
print("\nEvery timed round, wall ms:")
for name, size, output_bytes, console_bytes, times, parts, rss in results:
    for tool in TOOLS:
        print("  %s  %-6s %s" % (name, tool, " ".join("%.0f" % (t[0] * 1000) for t in times[tool])))
print("\nTargets: processor time at most 1.8x the floor's; wall time within 1.25x the floor on two"
      " processors and 1.6x on one; peak RSS for 100,000 and for %d contacts within 5%% of each"
      " other." % count)
PYTHON
