#!/usr/bin/env python3
"""The README's picture of a run in a terminal, made from the program's own bytes.

    python3 doc/terminal_picture.py PROGRAM          run PROGRAM on a pseudo-terminal,
                                                     keep its bytes in doc/terminal-run.bytes
                                                     and draw them into doc/terminal-run.png
    python3 doc/terminal_picture.py --check PROGRAM  run it again and compare its bytes with
                                                     doc/terminal-run.bytes (no font, no browser)

The run converts a copy of the sample QUON file with one contact added whose date is of the Reiwa
era, which the VELM file cannot hold, onto the sample VELM file, with the comment data loaded: so
the picture shows both questions, the progress line, the report and a warning. The keys are typed
only once the question that takes them is on the screen, as a person would. Drawing needs Chromium
and a Japanese font (Debian: chromium fonts-vlgothic); the check needs neither.
"""

import argparse
import os
import pty
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unicodedata
import fcntl
from html import escape

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "examples")
BYTES_FILE = os.path.join(HERE, "terminal-run.bytes")
PICTURE_FILE = os.path.join(HERE, "terminal-run.png")

ARGUMENTS = ["/PMYLIST.TXT", "/AVELM01.DAT", "/X"]
# Each key is typed once its question is on the screen and the program waits for the key.
KEYS = [("（分類マーク：B　コメント：C）？", b"C"), ("追加しますか（追加：Y　上書：N）？", b"N")]
EXPECTED_STATUS = 0
COLUMNS, ROWS = 100, 30
RUN_SECONDS = 20


def make_inputs(directory):
    """The sample files, and MYLIST.TXT: the sample QUON file and one contact more."""
    for name in ("VELM01.DAT", "VELM@MRK.DAT"):
        shutil.copy(os.path.join(EXAMPLES, name), directory)
    with open(os.path.join(EXAMPLES, "QUON01.DAT"), "rb") as sample:
        quon = sample.read()
    last = quon.rstrip(b"\r\n").rsplit(b"\r\n", 1)[-1]
    # Shift_JIS never uses the comma's byte inside a character, so the commas split the fields.
    fields = last.split(b",")
    assert len(fields) == 53, "a QUON line has 52 fields, each followed by a comma"
    fields[6] = b'"R2/4/1"'
    with open(os.path.join(directory, "MYLIST.TXT"), "wb") as mylist:
        mylist.write(quon + b",".join(fields) + b"\r\n")


def echoing(terminal):
    return bool(termios.tcgetattr(terminal)[3] & termios.ECHO)


def run_on_terminal(program):
    """Every byte the program writes to its terminal, and its exit status."""
    with tempfile.TemporaryDirectory() as directory:
        make_inputs(directory)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8", "TERM": "xterm"}
        pid, master = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
                os.chdir(directory)
                os.execve(program, ["ruzuda"] + ARGUMENTS, env)
            finally:
                os._exit(127)
        output = bytearray()
        keys = list(KEYS)
        deadline = time.monotonic() + RUN_SECONDS
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # EIO: the program has ended and closed the terminal
                    break
                if not chunk:
                    break
                output += chunk
            # A key typed before the program holds the terminal without echo would be echoed.
            if keys and keys[0][0] in output.decode("utf-8", "replace") and not echoing(master):
                os.write(master, keys.pop(0)[1])
        else:
            os.kill(pid, 9)
            sys.exit(f"terminal_picture: the run did not end within {RUN_SECONDS} s; it wrote {bytes(output)!r}")
        _, wait_status = os.waitpid(pid, 0)
        os.close(master)
        return bytes(output), os.waitstatus_to_exitcode(wait_status)


def cell_width(character):
    return 2 if unicodedata.east_asian_width(character) in ("W", "F") else 1


def screen_rows(data):
    """The rows of a terminal COLUMNS wide after data: the few controls the program uses, no more."""
    text = data.decode("utf-8")
    rows = [[]]
    row = column = 0
    saved = (0, 0)

    def put(character):
        nonlocal row, column
        width = cell_width(character)
        if column + width > COLUMNS:
            row, column = row + 1, 0
        while len(rows) <= row:
            rows.append([])
        cells = rows[row]
        while len(cells) < column + width:
            cells.append(" ")
        cells[column] = character
        if width == 2:
            cells[column + 1] = ""  # the right half of a wide character
        column += width

    i = 0
    while i < len(text):
        character = text[i]
        if text.startswith("\x1b[s", i):
            saved = (row, column)
            i += 3
            continue
        if text.startswith("\x1b[u", i):
            row, column = saved
            i += 3
            continue
        if character == "\x1b" or (ord(character) < 0x20 and character not in "\r\n"):
            raise ValueError(f"a control the picture does not draw at byte {i}: {text[i:i + 8]!r}")
        if character == "\r":
            column = 0
        elif character == "\n":
            row += 1
            while len(rows) <= row:
                rows.append([])
        else:
            put(character)
        i += 1
    return ["".join(cells).rstrip() for cells in rows]


def page(rows):
    command = "$ ruzuda " + " ".join(ARGUMENTS)
    lines = [f'<span class="prompt">{escape(command)}</span>']
    lines += [escape(line) for line in rows]
    while lines[-1] == "":
        lines.pop()
    lines.append('<span class="prompt">$ </span><span class="cursor"> </span>')
    return f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
html, body {{ margin: 0; background: #1e1e1e; }}
pre {{ margin: 0; padding: 14px 18px; color: #e8e8e8; font: 16px/1.4 "VL Gothic", monospace; }}
.prompt {{ color: #8ae234; }}
.cursor {{ background: #e8e8e8; }}
</style></head><body><pre>{chr(10).join(lines)}</pre></body></html>
""", len(lines)


def draw(data):
    html, line_count = page(screen_rows(data))
    fonts = subprocess.run(["fc-list", "VL Gothic"], capture_output=True, text=True).stdout
    if not fonts.strip():
        sys.exit("terminal_picture: no VL Gothic font to draw with (Debian: fonts-vlgothic)")
    width = COLUMNS * 8 + 36
    height = round(line_count * 16 * 1.4) + 28
    with tempfile.TemporaryDirectory() as directory:
        source = os.path.join(directory, "run.html")
        with open(source, "w", encoding="utf-8") as out:
            out.write(html)
        subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                        "--force-device-scale-factor=1", f"--window-size={width},{height}",
                        f"--screenshot={PICTURE_FILE}", "file://" + source],
                       check=True, capture_output=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="compare a new run with the kept bytes")
    parser.add_argument("program")
    options = parser.parse_args()
    data, status = run_on_terminal(os.path.abspath(options.program))
    if status != EXPECTED_STATUS:
        sys.exit(f"terminal_picture: the run ended with status {status}, not {EXPECTED_STATUS}")
    screen_rows(data)  # every control in it can be drawn
    if options.check:
        with open(BYTES_FILE, "rb") as kept:
            picture = kept.read()
        if data != picture:
            sys.exit("terminal_picture: the program's bytes on a terminal are no longer those of the "
                     "picture; run `python3 doc/terminal_picture.py PROGRAM` and look at the new picture.\n"
                     f"the picture's: {picture!r}\nthe program's: {data!r}")
        print(f"the picture's {len(picture)} bytes are the program's")
        return
    with open(BYTES_FILE, "wb") as kept:
        kept.write(data)
    draw(data)
    print(f"{BYTES_FILE}: {len(data)} bytes; {PICTURE_FILE}")


if __name__ == "__main__":
    main()
