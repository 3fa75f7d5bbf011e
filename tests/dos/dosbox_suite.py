#!/usr/bin/env python3
"""Runs zundr.com in DOSBox as a user would and checks what it does.

Each case is one DOSBox session: a batch file runs ZUNDR.COM one or more
times and, after each run, saves what a test cannot catch by redirection:
the text screen (DUMP.COM copies it from video memory, since the program
writes its messages to the console device), the exit code (through
"if errorlevel", in RC.BAT), the keys left waiting (KEYCHK.COM) and, for
the sound cases, the speaker as DOSBox records it: through SDL's disk
output, or in DOSBox's own wave capture, which the capture key starts
(typed through XTest into DOSBox's window on an Xvfb screen).

    dosbox_suite.py --dosbox DOSBOX --zundr ZUNDR.COM --tools DIR [--cycles C] CASE

Exit status: 0 passed, 1 failed, 77 skipped (no DOSBox).
"""

import argparse
import array
import glob
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import wave

SKIPPED = 77
SAMPLE_RATE = 44100
TOOLS = ("DUMP.COM", "INJECT.COM", "KEYCHK.COM", "PAINT.COM", "GFX.COM", "HOG.COM")

# How far a measured pitch or length may be from the nominal one.
TOLERANCE = 0.02


class Failure(Exception):
    pass


class Skipped(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# ---- a DOSBox session ----------------------------------------------------


class Screen:
    """The text screen as DUMP.COM saved it."""

    def __init__(self, data):
        check(len(data) == 4003, "screen dump is %d bytes, not 4003" % len(data))
        self.cells = data[:4000]
        self.mode, self.cursor_row, self.cursor_column = data[4000], data[4001], data[4002]

    def row(self, r):
        chars = bytes(self.cells[(r * 80 + c) * 2] for c in range(80))
        return chars.decode("cp437").rstrip()

    def attribute(self, r, c):
        return self.cells[(r * 80 + c) * 2 + 1]

    def rows(self):
        """Every row, trailing empty rows dropped."""
        rows = [self.row(r) for r in range(25)]
        while rows and not rows[-1]:
            rows.pop()
        return rows

    def show(self):
        return "\n".join("  |%s" % line for line in self.rows())


class Run:
    """One run of ZUNDR.COM in the session, and what it left behind."""

    def __init__(self, index):
        self.name = "R%d" % index
        self.screen = None
        self.exit_code = None
        self.stdout = None
        self.keys_left = None


class Session:
    def __init__(self, args, workdir):
        self.args = args
        self.workdir = workdir
        self.drive = os.path.join(workdir, "c")
        os.makedirs(self.drive)
        shutil.copy(args.zundr, os.path.join(self.drive, "ZUNDR.COM"))
        for tool in TOOLS:
            shutil.copy(os.path.join(args.tools, tool), os.path.join(self.drive, tool))
        self.write("RC.BAT", dos_text(exit_code_batch()))
        self.batch = ["@echo off"]
        self.runs = []
        self.audio_path = None

    def write(self, name, data):
        path = os.path.join(self.drive, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def command(self, line):
        self.batch.append(line)

    def run(self, tail="", before=(), clear=True, redirect=True, program="ZUNDR.COM"):
        """Adds a run of ZUNDR.COM with the command tail `tail`; `program`
        may put a helper in front of it."""
        run = Run(len(self.runs) + 1)
        self.runs.append(run)
        if clear:
            self.command("cls")
        for line in before:
            self.command(line)
        line = program + tail
        if redirect:
            line += " > %s.OUT" % run.name
        self.command(line)
        self.command("call RC.BAT %s.RC" % run.name)
        self.command("DUMP %s.SCR" % run.name)
        self.command("KEYCHK")
        self.command("call RC.BAT %s.KEY" % run.name)
        return run

    def execute(self, record_sound=False, capture_wave=False):
        """Runs the session. `record_sound` records SDL's output to a
        file; `capture_wave` has DOSBox capture its own sound from the
        start of the batch file, which first waits for a key."""
        if capture_wave:
            self.batch.insert(1, "pause")
        self.write("TEST.BAT", dos_text(self.batch))
        conf = os.path.join(self.workdir, "dosbox.conf")
        captures = os.path.join(self.workdir, "capture")
        with open(conf, "w") as f:
            f.write(CONF % {"drive": self.drive, "cycles": self.args.cycles, "captures": captures,
                            "nosound": "true" if capture_wave else "false"})
        env = dict(os.environ)
        env.update(HOME=self.workdir, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        if record_sound:
            self.audio_path = os.path.join(self.workdir, "speaker.raw")
            env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.audio_path, SDL_DISKAUDIODELAY="23")
        command = [self.args.dosbox, "-conf", conf]
        if shutil.which("timeout"):
            command = ["timeout", "-k", "5", str(self.args.timeout)] + command
        log_path = os.path.join(self.workdir, "dosbox.log")
        with open(log_path, "wb") as log:
            if capture_wave:
                with XScreen(os.path.join(self.workdir, "xvfb.log")) as screen:
                    screen.wait_until_ready()
                    env.update(DISPLAY=screen.display)
                    env.update(SDL_VIDEODRIVER="x11")
                    log.write(("DISPLAY=%s\n" % screen.display).encode())
                    log.flush()
                    # Now and then, on a busy machine, DOSBox cannot open the
                    # screen that a client has just used; it has run nothing
                    # then, so it starts again.
                    for _ in range(3):
                        dosbox = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT,
                                                  stdin=subprocess.DEVNULL)
                        try:
                            if start_capture(screen, dosbox, captures):
                                result = self.wait(dosbox)
                                break
                        finally:
                            if dosbox.poll() is None:
                                dosbox.kill()
                            dosbox.wait()
                    else:
                        raise Failure("DOSBox ended three times before its window was seen (see dosbox.log)")
                wavs = glob.glob(os.path.join(captures, "*.wav"))
                check(len(wavs) == 1, "DOSBox captured %d wave files, not one: a capture key came "
                      "twice" % len(wavs))
                self.audio_path = wavs[0]
            else:
                result = self.wait(subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT,
                                                    stdin=subprocess.DEVNULL))
        check(result == 0, "DOSBox ended with status %d (124: it hung and was stopped)" % result)
        for run in self.runs:
            run.screen = Screen(self.read(run.name + ".SCR"))
            run.exit_code = int(self.read(run.name + ".RC").strip())
            run.keys_left = int(self.read(run.name + ".KEY").strip())
            out = os.path.join(self.drive, run.name + ".OUT")
            run.stdout = open(out, "rb").read() if os.path.exists(out) else None

    def wait(self, dosbox):
        try:
            return dosbox.wait(timeout=self.args.timeout + 10)
        except subprocess.TimeoutExpired:
            dosbox.kill()
            dosbox.wait()
            raise Failure("DOSBox did not finish within %d s" % self.args.timeout)

    def read(self, name):
        path = os.path.join(self.drive, name)
        check(os.path.exists(path), "the session left no %s (see dosbox.log)" % name)
        with open(path, "rb") as f:
            return f.read()

    def tones(self):
        return find_tones(self.audio_path)

    def wave_tones(self):
        return find_wave_tones(self.audio_path)


class XScreen:
    """An Xvfb screen of its own. Its display number is picked at random
    among those no server uses: screens started at once that let Xvfb
    pick (-displayfd alone) try the same numbers, and one that finds its
    number taken may remove the socket of the server that has it."""

    def __init__(self, log_path):
        self.log_path = log_path

    def __enter__(self):
        for _ in range(20):
            number = random.randrange(100, 30000)
            socket = "/tmp/.X11-unix/X%d" % number
            if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists(socket):
                continue
            if os.path.exists("/proc/net/unix") and ("@" + socket) in open("/proc/net/unix").read():
                continue
            read_end, write_end = os.pipe()
            with open(self.log_path, "ab") as log:
                self.server = subprocess.Popen(
                    ["Xvfb", ":%d" % number, "-displayfd", str(write_end), "-screen", "0", "640x480x24",
                     "-nolisten", "tcp"], pass_fds=(write_end,), stdout=log, stderr=subprocess.STDOUT)
            os.close(write_end)
            with os.fdopen(read_end) as f:
                ready = f.readline().strip()  # the number once it takes clients; nothing if it failed
            if ready:
                self.display = ":" + ready
                return self
            self.server.wait()
        raise Failure("no Xvfb screen could be started (see xvfb.log)")

    def wait_until_ready(self, seconds=10):
        deadline = time.monotonic() + seconds
        while subprocess.run(["xdotool", "getdisplaygeometry"], env=dict(os.environ, DISPLAY=self.display),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            check(time.monotonic() < deadline, "the Xvfb screen %s takes no clients" % self.display)
            time.sleep(0.05)

    def xdotool(self, *words, timeout=10):
        env = dict(os.environ, DISPLAY=self.display)
        return subprocess.run(["xdotool"] + list(words), env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=timeout).stdout.decode()

    def __exit__(self, *exc):
        self.server.terminate()
        self.server.wait()


def start_capture(screen, dosbox, captures, seconds=30):
    """Types DOSBox's capture key (Ctrl-F6) into its window, and once the
    wave file is there, the key that the batch file waits for. False when
    DOSBox ended before its window was seen."""
    deadline = time.monotonic() + seconds
    window = ""
    while not window:
        if dosbox.poll() is not None:
            return False
        check(time.monotonic() < deadline, "no DOSBox window on the Xvfb screen")
        window = screen.xdotool("search", "--onlyvisible", "--name", "DOSBox").split()
        if not window:
            time.sleep(0.1)
    # With no window manager, the window takes the keyboard only when told
    # to; and a key that comes while DOSBox still starts up is lost, so the
    # capture key is typed again until the capture begins.
    screen.xdotool("windowfocus", "--sync", window[0])
    typed = 0
    while not glob.glob(os.path.join(captures, "*.wav")):
        check(dosbox.poll() is None, "DOSBox ended before it captured its sound")
        check(time.monotonic() < deadline, "DOSBox did not start its wave capture")
        if time.monotonic() >= typed + 1:
            screen.xdotool("key", "ctrl+F6")
            typed = time.monotonic()
        time.sleep(0.05)
    screen.xdotool("key", "space")
    return True


CONF = """\
[sdl]
output=surface
[dosbox]
machine=svga_s3
captures=%(captures)s
[cpu]
core=normal
cputype=386
cycles=%(cycles)s
[speaker]
pcspeaker=true
pcrate=44100
tandy=off
[mixer]
nosound=%(nosound)s
rate=44100
blocksize=1024
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
[autoexec]
mount c "%(drive)s"
c:
call TEST.BAT
exit
"""


def keys_for(text):
    """(scan code, character) of the keys that type `text`."""
    scans = {" ": 0x39, "\r": 0x1C, "\x1a": 0x2C}
    scans.update({c: 0x02 + i for i, c in enumerate("123456789")})
    scans["0"] = 0x0B
    scans.update({c: code for c, code in zip("QWERTYUIOP", range(0x10, 0x1A))})
    scans.update({c: code for c, code in zip("ASDFGHJKL", range(0x1E, 0x27))})
    scans.update({c: code for c, code in zip("ZXCVBNM", range(0x2C, 0x33))})
    return [(scans[c], c) for c in text]


def pc(data):
    """Bytes as the PC's screen and batch files show them."""
    return data.decode("cp437")


def dos_text(lines):
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


def exit_code_batch():
    """RC.BAT FILE writes the errorlevel, exactly, to FILE."""
    lines = ["@echo off", "set RC="]
    lines += ["if errorlevel %d set RC=%d" % (n, n) for n in range(256)]
    lines.append("echo %RC%>%1")
    return lines


def tune(*lines, end=b"\r\n"):
    return b"".join(line.encode("cp437") + end for line in lines)


# ---- the speaker recording -------------------------------------------------


def find_tones(path, gap_seconds=0.02):
    """The tones in a recording: (start, length, frequency) for each run of
    square-wave edges whose gaps are shorter than `gap_seconds`. Silence is
    a constant level, so it has no zero crossings."""
    samples = array.array("h")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    left = samples[0::2]
    edges = [i for i in range(1, len(left)) if (left[i] < 0) != (left[i - 1] < 0)]
    groups, group = [], []
    for edge in edges:
        if group and edge - group[-1] > gap_seconds * SAMPLE_RATE:
            groups.append(group)
            group = []
        group.append(edge)
    if group:
        groups.append(group)
    tones = []
    for g in groups:
        if len(g) < 3:
            continue  # a click
        half_period = (g[-1] - g[0]) / (len(g) - 1)
        tones.append((g[0] / SAMPLE_RATE, (g[-1] - g[0] + half_period) / SAMPLE_RATE,
                      SAMPLE_RATE / (2 * half_period)))
    return tones


def find_wave_tones(path, gap_seconds=0.004):
    """The tones in DOSBox's wave capture, as (onset, length, frequency,
    uncertainty) in seconds. The speaker rests at its low level, so a tone
    begins where the wave first leaves it; it ends where the wave last
    leaves it, or up to half a period later when it was turned off while
    low, so its length counts half of that half period, which is the
    uncertainty. The pitch comes from the places where the wave crosses
    zero, away from the ends."""
    with wave.open(path) as w:
        check(w.getsampwidth() == 2, "the capture is not 16-bit")
        rate, channels = w.getframerate(), w.getnchannels()
        samples = array.array("h")
        samples.frombytes(w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        samples.byteswap()
    left = samples[0::channels]
    check(len(left) > 0, "the capture is empty")
    quiet = min(left) + 500
    tones, first, last, crossings = [], None, None, []

    def end_tone():
        if len(crossings) < 3:
            return  # a click
        middle = crossings[2:-2] if len(crossings) >= 9 else crossings
        half_period = (middle[-1] - middle[0]) / (len(middle) - 1)
        onset = (first - 1) / rate
        tones.append((onset, last / rate - onset + half_period / 2, 1 / (2 * half_period), half_period / 2))

    for i in range(1, len(left)):
        a, b = left[i - 1], left[i]
        if b > quiet:
            if last is not None and i - last > gap_seconds * rate:
                end_tone()
                first, crossings = None, []
            if first is None:
                first = i
            last = i
        if first is not None and (a < 0) != (b < 0):
            crossings.append((i - 1 + a / (a - b)) / rate)
    if first is not None:
        end_tone()
    return tones


def near(measured, nominal):
    return abs(measured - nominal) <= TOLERANCE * nominal


# ---- what the screens show ---------------------------------------------------


def check_banner(screen, first_row=0):
    rows = screen.rows()
    check(len(rows) >= first_row + 5, "no banner:\n" + screen.show())
    check(rows[first_row] == "" and rows[first_row + 1] == "Zunderlo v1.0" and rows[first_row + 2]
          and rows[first_row + 3] and rows[first_row + 4] == "",
          "banner is not an empty line, the title, two lines and an empty line:\n" + screen.show())


def check_screen_after_banner(run, expected, what):
    """The rows after the banner are exactly `expected`."""
    check_banner(run.screen)
    rows = run.screen.rows()[5:]
    check(rows == expected, "%s: after the banner the screen shows\n%s\nexpected\n%s"
          % (what, "\n".join("  |" + r for r in rows), "\n".join("  |" + r for r in expected)))


def check_exit(run, code, what):
    check(run.exit_code == code, "%s: exit code %d, expected %d" % (what, run.exit_code, code))


# ---- the cases -----------------------------------------------------------------

CASES = {}


def case(function):
    CASES[function.__name__] = function
    return function


# A 2-second tone, then another: a key typed half a second in is seen at
# the check after the first.
LONG_TUNE = tune("TONE 440 200", "TONE 880 200")

# A line longer than a block of the file, and lines that are no commands.
SONG = tune("; a tune for the tests", "tone 1000 5", "Wait 5", "TONE 18 5", "  TONE 440 100",
            "TONE\t440 100", "TONES 440 100", ";" + "x" * 300, "WAIT 3") + b"\x1aTONE 440 100\r\n"


@case
def messages(args, session):
    """The messages of every ordinary end, with exit code 0, on the screen
    only: standard output is redirected and must stay empty. The name is
    shown as given, raised to capitals: DEL and bytes from 80h up as they
    are (DOSBox opens no file with such a name, so they are missing)."""
    session.write("SONG.TUN", SONG)
    session.write("EMPTY.TUN", b"")
    session.write("CRONLY.TUN", tune("WAIT 10", "WAIT 20", end=b"\r"))
    session.write("SUBDIR/KEEP.TXT", b"")
    table = [
        ("", ["Usage: ZUNDR <filename>"], "no argument"),
        (" nosuch.tun", ["Error: NOSUCH.TUN does not exist!"], "missing file"),
        (" nosuch.tun song.tun", ["Error: NOSUCH.TUN does not exist!"], "second argument ignored"),
        ("\tnosuch.tun\tsong.tun", ["Error: NOSUCH.TUN does not exist!"], "tabs separate"),
        (' "song tun"', ['Error: "SONG does not exist!'], "quote marks are characters"),
        (" /x", ["Error: /X does not exist!"], "a slash is a name"),
        (" nodir\\song.tun", ["Error: NODIR\\SONG.TUN does not exist!"], "missing directory"),
        (" subdir", ["Error: SUBDIR does not exist!"], "a directory"),
        (" a\x7fb.tun", ["Error: A\x7fB.TUN does not exist!"], "DEL is shown as it is"),
        (pc(b" \x84\x94\xe9z.tun"), [pc(b"Error: \x84\x94\xe9Z.TUN does not exist!")],
         "bytes 80h and above keep their case"),
        (" empty.tun", ["Scanning EMPTY.TUN...", "", "    0.00 seconds total."], "empty tune"),
        (" song.tun", ["Scanning SONG.TUN...", "", "    0.18 seconds total."], "tune with noise"),
        (" cronly.tun", ["Scanning CRONLY.TUN...", "", "    0.30 seconds total."], "CR line ends"),
    ]
    runs = [(session.run(tail), expected, what) for tail, expected, what in table]
    # The console as the tune: DOS reads it a line at a time from the
    # keyboard, echoing it, until a Ctrl-Z ends it.
    typed = "".join(" %02X%02X" % (scan, ord(c)) for scan, c in keys_for("WAIT 10\r\x1a\r"))
    console = session.run(" con", before=["INJECT 0" + typed])
    session.execute()
    for run, expected, what in runs:
        check_screen_after_banner(run, expected, what)
        check_exit(run, 0, what)
        check(run.stdout == b"", "%s: standard output got %r" % (what, run.stdout))
    # MS-DOS echoes the Ctrl-Z as "^Z", DOSBox as the character itself.
    echo = "^Z" if console.screen.rows()[7:8] == ["^Z"] else "\x1a"
    check_screen_after_banner(console, ["Scanning CON...", "WAIT 10", echo, "", "    0.10 seconds total."],
                              "the console as the tune")
    check_exit(console, 0, "the console as the tune")


def block_boundary_tune(boundary_inside_line):
    """A tune whose first 128-byte block holds a 1-second tone and comment
    lines, and ends at a line end or inside a line."""
    first = tune("TONE 440 100")
    filler = 128 - len(first) - (4 if boundary_inside_line else 0)
    data = first + tune(";" + "x" * (filler - 3)) + tune("; the rest of the tune", "WAIT 10")
    assert (data[126:128] == b"\r\n") != boundary_inside_line
    return data


@case
def runtime_errors(args, session):
    """A checked step fails: the run-time error report on standard output,
    the error code as exit code, and nothing more on the screen. The tune
    file's handle (6: 5 is the console) is closed behind the program's
    back, so the next block read, or the close after a key, fails with 6
    (invalid handle); a device error fails a read or a write through the
    critical-error handler with 150 + the low five bits of its number, in
    every checked write of a line at its own place; with no handle left
    the console cannot be opened (4); and a file deleted between the file
    test and the tune's open is not found there (2)."""
    session.write("ATLINE.TUN", block_boundary_tune(False))
    session.write("INLINE.TUN", block_boundary_tune(True))
    session.write("LONG.TUN", LONG_TUNE)
    table = [
        ("INJECT 9 CLOSE6", " atline.tun", 6, "0200:0001", "read in the end-of-file test"),
        ("INJECT 9 CLOSE6", " inline.tun", 6, "0200:0002", "read of a line"),
        ("INJECT 9 CLOSE6 1E61", " long.tun", 6, "0300:0001", "close before the abort report"),
        ("INJECT 9 CRIT02", " atline.tun", 152, "0200:0001", "drive not ready in a read"),
        ("INJECT 9 CRIT2C 1E61", " long.tun", 162, "0300:0001", "general failure writing the console"),
    ]
    runs = [(session.run(tail, before=[inject]), tail.strip().upper(), code, place, what)
            for inject, tail, code, place, what in table]
    shown = session.run(" inline.tun", before=["INJECT 9 CLOSE6"], redirect=False)
    no_handle = session.run(" long.tun", program="HOG ZUNDR.COM")
    # Every checked write of a line, failed by a device error in the n-th
    # write: the lines before it are on the screen, the failed one is not.
    session.write("SHORT.TUN", tune("TONE 880 5"))
    session.write("FIVE.TUN", FIVE_TONES)
    session.write("GONE.TUN", tune("TONE 880 5"))
    reference = session.run("")
    places = [
        ("", [], 1, "00", 150, "0100:0002", "banner line 1, disk write-protected"),
        ("", [], 2, "02", 152, "0100:0003", "banner line 2, drive not ready"),
        ("", [], 3, "0A", 160, "0100:0004", "banner line 3, write fault"),
        ("", [], 4, "0C", 162, "0100:0005", "banner line 4, general failure"),
        ("", [], 5, "00", 150, "0100:0006", "banner line 5"),
        ("", [], 6, "02", 152, "0100:0007", "the usage line"),
        (" nosuch.tun", [], 6, "0A", 160, "0100:0008", "the missing-file line"),
        (" short.tun", [], 7, "00", 150, "0200:0003", "the empty line before the total"),
        (" short.tun", [], 8, "0C", 162, "0200:0004", "the total line"),
        (" five.tun", ["INJECT #3 1E61"], 8, "00", 150, "0300:0002", "the abort report"),
    ]
    failed_writes = [(session.run(tail, before=before + ["INJECT 0 CRIT%s/%d" % (error, write)]),
                      tail, write, code, place, what)
                     for tail, before, write, error, code, place, what in places]
    # The file passes the test, then is gone when the tune opens it.
    gone = session.run(" gone.tun", before=["INJECT 0 GONE2"])
    session.execute()
    banner = reference.screen.rows()[:5]
    for run, tail, write, code, place, what in failed_writes:
        report = ("Runtime error %03d at %s.\r\n" % (code, place)).encode()
        check(run.stdout == report, "%s: standard output got %r, expected %r" % (what, run.stdout, report))
        check_exit(run, code, what)
        lines = (banner + ["Scanning %s..." % tail.strip().upper(), ""])[:write - 1]
        while lines and not lines[-1]:
            lines.pop()
        check(run.screen.rows() == lines, "%s: the screen shows\n%s\nexpected\n%s"
              % (what, run.screen.show(), "\n".join("  |" + r for r in lines)))
    check(gone.stdout == b"Runtime error 002 at 0200:0001.\r\n",
          "a file gone after the test: standard output got %r" % gone.stdout)
    check_screen_after_banner(gone, ["Scanning GONE.TUN..."], "a file gone after the test")
    check_exit(gone, 2, "a file gone after the test")
    for run, name, code, place, what in runs:
        report = ("Runtime error %03d at %s.\r\n" % (code, place)).encode()
        check(run.stdout == report, "%s: standard output got %r, expected %r" % (what, run.stdout, report))
        check_screen_after_banner(run, ["Scanning %s..." % name], what)
        check_exit(run, code, what)
    check_screen_after_banner(shown, ["Scanning INLINE.TUN...", "Runtime error 006 at 0200:0002."],
                              "report without redirection")
    check(no_handle.stdout == b"Runtime error 004 at 0100:0001.\r\n",
          "no handle left: standard output got %r" % no_handle.stdout)
    check(no_handle.screen.rows() == [], "no handle left: the screen shows\n" + no_handle.screen.show())
    check_exit(no_handle, 4, "no handle left")


@case
def tones(args, session):
    """Pitch and length of the tones, the pauses between them, and a rest
    that sounds nothing, as the speaker recording shows them."""
    # The first tone of a session starts late in DOSBox's recording: it
    # only leads in. The last WAIT lets the recording catch up before exit.
    session.write("PITCH.TUN", tune("TONE 1000 10", "WAIT 20", "TONE 440 50", "WAIT 20", "TONE 18 30",
                                    "TONE 880 25", "WAIT 10", "TONE 2000 20", "WAIT 30"))
    run = session.run(" pitch.tun")
    session.execute(record_sound=True)
    check_screen_after_banner(run, ["Scanning PITCH.TUN...", "", "    2.15 seconds total."], "tones")
    check_exit(run, 0, "tones")
    found = session.tones()
    shown = ", ".join("%.0f Hz for %.0f ms at %.3f s" % (f, l * 1000, s) for s, l, f in found)
    check(len(found) == 4, "expected 4 tones, the recording has %d: %s" % (len(found), shown))
    expected = [(440, 0.500), (880, 0.250), (1193181 / (1193181 // 2000), 0.200)]
    for (start, length, frequency), (hz, seconds) in zip(found[1:], expected):
        check(near(frequency, hz), "a %.1f Hz tone sounds at %.1f Hz: %s" % (hz, frequency, shown))
        check(near(length, seconds), "a %.0f ms tone lasts %.1f ms: %s" % (seconds * 1000, length * 1000, shown))
    silence = found[2][0] - (found[1][0] + found[1][1])
    check(near(silence, 0.500), "200 ms of WAIT and a 300 ms rest give %.1f ms of silence: %s"
          % (silence * 1000, shown))
    print("  tones: " + shown)


# Tones from 10 ms to 1 s, with rests and pauses between them, after a
# first tone that DOSBox's speaker only leads in with. As (hz, count):
# hz 0 is a WAIT line, 18 a rest.
WAVE_TUNE = [(1000, 5), (0, 5),
             (2000, 1), (0, 1), (3000, 2), (0, 2), (1500, 5), (0, 5), (2500, 10), (0, 3),
             (1200, 25), (18, 10), (4000, 50), (0, 10), (1000, 100), (0, 1), (440, 20), (0, 20),
             (8000, 15), (0, 3), (1100, 7), (0, 10)]


def expected_wave_tones(lines):
    """(onset, length, frequency) of each sounding tone, from the first."""
    tones, at = [], 0.0
    for hz, count in lines:
        if hz > 18:
            tones.append((at, count / 100, 1193181 / (1193181 // hz)))
        at += count / 100
    return tones


@case
def captured_sound(args, session):
    """Pitch and length of every tone, and where it begins, in DOSBox's
    own wave capture, which follows the emulated machine's time: each
    tone within a millisecond of its length (beyond what the capture cannot
    tell), within two of its place in the tune (counted from the first
    tone measured), the tune's length within 0.05 %, and the pitch within
    0.05 % (more for short tones), whatever the CPU's speed."""
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            raise Skipped("%s is not installed (the capture key is typed on an Xvfb screen)" % tool)
    session.write("WAVE.TUN", tune(*[("TONE %d %d" % (hz, count)) if hz else "WAIT %d" % count
                                     for hz, count in WAVE_TUNE]))
    run = session.run(" wave.tun")
    session.execute(capture_wave=True)
    nominal = sum(count for hz, count in WAVE_TUNE)
    check_screen_after_banner(run, ["Scanning WAVE.TUN...", "", "%8.2f seconds total." % (nominal / 100)], "captured sound")
    check_exit(run, 0, "captured sound")
    found = session.wave_tones()[1:]  # the lead-in tone
    expected = expected_wave_tones(WAVE_TUNE)[1:]
    shown = "\n".join("  %7.1f Hz for %7.2f ms (+-%.2f) at %8.2f ms; expected %7.1f Hz for %4.0f ms at %5.0f ms"
                       % (f, l * 1000, u * 1000, (s - found[0][0]) * 1000, e[2], e[1] * 1000,
                          (e[0] - expected[0][0]) * 1000)
                       for (s, l, f, u), e in zip(found, expected))
    check(len(found) == len(expected), "expected %d tones, the capture has %d:\n%s"
          % (len(expected), len(found), shown))
    worst_length = worst_onset = worst_pitch = 0.0
    pitch_off = False
    for (start, length, frequency, uncertainty), (at, seconds, hz) in zip(found, expected):
        onset = start - found[0][0] - (at - expected[0][0])
        worst_onset = max(worst_onset, onset, key=abs)
        # What the capture cannot tell is no error of the tone's.
        off = length - seconds
        worst_length = max(worst_length, off - max(-uncertainty, min(uncertainty, off)), key=abs)
        # Each place where the wave crosses zero is good to a small part
        # of a sample, so a short tone's pitch is measured more coarsely.
        pitch = frequency / hz - 1
        worst_pitch = max(worst_pitch, pitch, key=abs)
        pitch_off = pitch_off or abs(pitch) > 0.0005 + 0.00002 / seconds
    tune_length = found[-1][0] + found[-1][1] - found[0][0]
    nominal_length = expected[-1][0] + expected[-1][1] - expected[0][0]
    tune_error = tune_length / nominal_length - 1
    print("  captured sound at cycles=%s: worst length %+.3f ms, worst onset %+.3f ms, worst pitch %+.4f %%, "
          "tune %.2f ms for %.0f ms (%+.4f %%)" % (args.cycles, worst_length * 1000, worst_onset * 1000,
                                                  worst_pitch * 100, tune_length * 1000, nominal_length * 1000,
                                                  tune_error * 100))
    if args.verbose:
        print(shown)
    check(abs(worst_length) <= 0.001, "a tone's length is %+.3f ms off:\n%s" % (worst_length * 1000, shown))
    # Where the player reads the next block of the file between two lines,
    # the tone after it begins up to a millisecond late at 3000 cycles.
    check(abs(worst_onset) <= 0.002, "a tone begins %+.3f ms off its place:\n%s" % (worst_onset * 1000, shown))
    check(abs(tune_error) <= 0.0005, "the tune lasts %.2f ms, not %.0f ms:\n%s"
          % (tune_length * 1000, nominal_length * 1000, shown))
    check(not pitch_off, "a pitch is off (0.05 %%, more in short tones):\n%s" % shown)


# Five tones of 300 ms: INJECT #3 puts its keys into the third. A tune
# that pauses between its first two tones, and one whose last line is a
# pause.
FIVE_TONES = tune("TONE 440 30", "TONE 660 30", "TONE 880 30", "TONE 1000 30", "TONE 1200 30")
WAITING_TUNE = tune("TONE 440 20", "WAIT 50", "TONE 880 20", "TONE 660 20")
PAUSE_LAST = tune("TONE 440 20", "WAIT 100")


@case
def key_abort(args, session):
    """A key typed during a tune stops it at the check after the tone that
    sounds, with the abort report and exit code 0, taking at most two
    codes; a key during a pause waits for the next tone, and a key that
    waits before the start stops the tune after its first tone."""
    session.write("FIVE.TUN", FIVE_TONES)
    session.write("WAITING.TUN", WAITING_TUNE)
    session.write("PAUSE.TUN", PAUSE_LAST)
    session.write("LONG.TUN", LONG_TUNE)
    table = [
        ("INJECT #3 1E61", " five.tun", "Aborted after     0.90 seconds.", 0, "a letter in the third tone"),
        ("INJECT #3 2E03", " five.tun", "Aborted after     0.90 seconds.", 0, "Ctrl-C in the third tone"),
        ("INJECT #3 3B00", " five.tun", "Aborted after     0.90 seconds.", 0, "F1, both codes"),
        ("INJECT #3 1E61 3062 2E63", " five.tun", "Aborted after     0.90 seconds.", 1, "three keys"),
        ("INJECT #2 1E61", " waiting.tun", "Aborted after     0.90 seconds.", 0, "a key in a pause"),
        ("INJECT 0 1E61", " five.tun", "Aborted after     0.30 seconds.", 0, "a key waiting before the start"),
        ("INJECT 0 4800", " five.tun", "Aborted after     0.30 seconds.", 0, "an extended key waiting before the start"),
        ("INJECT 9 1E61", " long.tun", "Aborted after     2.00 seconds.", 0, "a key half a second into a tune"),
    ]
    runs = [(session.run(tail, before=[inject]), tail.strip().upper(), report, left, what)
            for inject, tail, report, left, what in table]
    no_tone = session.run(" pause.tun", before=["INJECT #2 1E61"])
    session.execute()
    for run, name, report, left, what in runs:
        check_screen_after_banner(run, ["Scanning %s..." % name, "", report], what)
        check_exit(run, 0, what)
        check(run.keys_left == left, "%s: %d keys left waiting, expected %d" % (what, run.keys_left, left))
    check_screen_after_banner(no_tone, ["Scanning PAUSE.TUN...", "", "    1.20 seconds total."],
                              "a key in a pause with no tone after it")
    check_exit(no_tone, 0, "a key in a pause with no tone after it")
    check(no_tone.keys_left == 1, "the key in the last pause is not left waiting")


@case
def ctrl_break(args, session):
    """Ctrl-Break during a tune: at the next check, silence, the break mark
    "^C" on the screen in the colours found at the cursor (without
    blinking), no report, exit code 255, and no keys left. A break in the
    last pause, with no tone after it, is never looked at: the tune ends
    with its total and the break's key is left. A break that DOS raises
    while the banner is written ends the program there."""
    session.write("FIVE.TUN", FIVE_TONES)
    session.write("WAITING.TUN", WAITING_TUNE)
    session.write("PAUSE.TUN", PAUSE_LAST)
    table = [
        ("INJECT #3 BRK", " five.tun", "during the third tone"),
        ("INJECT #3 1E61 BRK", " five.tun", "after a key"),
        ("INJECT #3 BRK 1E61", " five.tun", "before a key"),
        ("INJECT #2 BRK", " waiting.tun", "during a pause"),
    ]
    runs = [(session.run(tail, before=["PAINT", inject]), tail.strip().upper(), what) for inject, tail, what in table]
    no_tone = session.run(" pause.tun", before=["INJECT #2 BRK"])
    # DOS raises its break (INT 23h) when it sees Ctrl-C during a call,
    # here the write of the third banner line.
    in_banner = session.run(" five.tun", before=["INJECT 0 CTRLC3"])
    session.execute()
    check(in_banner.screen.rows() == ["", "Zunderlo v1.0"],
          "a break in the banner: the screen shows\n" + in_banner.screen.show())
    check_exit(in_banner, 255, "a break in the banner")
    check(in_banner.stdout == b"", "a break in the banner: standard output got %r" % in_banner.stdout)
    for run, name, what in runs:
        check_screen_after_banner(run, ["Scanning %s..." % name, "^C"], what)
        check_exit(run, 255, what)
        check(run.keys_left == 0, "%s: %d keys left waiting" % (what, run.keys_left))
        colours = (run.screen.attribute(6, 0), run.screen.attribute(6, 1))
        check(colours == (0x1E, 0x1E), "%s: the break mark has colours %02X %02X, expected 1E 1E (9E without blinking)"
              % ((what,) + colours))
        check((run.screen.cursor_row, run.screen.cursor_column) == (7, 0),
              "%s: the cursor is not at the start of the line after the mark" % what)
    check_screen_after_banner(no_tone, ["Scanning PAUSE.TUN...", "", "    1.20 seconds total."],
                              "a break with no tone after it")
    check_exit(no_tone, 0, "a break with no tone after it")
    check(no_tone.keys_left == 1, "a break with no tone after it: %d keys left, not its one" % no_tone.keys_left)


@case
def display(args, session):
    """A graphics mode gives way to 80 x 25 colour text, cleared; a text
    mode is left as it is, with what the screen already showed."""
    graphics = session.run("", before=["echo BEFORE", "GFX"])
    text = session.run("", before=["echo BEFORE"])
    session.execute()
    check(graphics.screen.mode == 3, "after a graphics mode the video mode is %d, not 3" % graphics.screen.mode)
    check_screen_after_banner(graphics, ["Usage: ZUNDR <filename>"], "graphics mode")
    check(text.screen.mode == 3, "the text mode changed to %d" % text.screen.mode)
    check(text.screen.rows()[0] == "BEFORE", "text mode: the screen was not kept:\n" + text.screen.show())
    check_banner(text.screen, first_row=1)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dosbox", default="dosbox")
    parser.add_argument("--zundr", required=True)
    parser.add_argument("--tools", required=True, help="folder of the helper .COM programs")
    parser.add_argument("--cycles", default="fixed 20000", help="DOSBox's cycles setting")
    parser.add_argument("--timeout", type=int, default=60, help="seconds for one DOSBox session")
    parser.add_argument("--verbose", action="store_true", help="show every measurement")
    parser.add_argument("--keep", action="store_true", help="keep the session's folder")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()

    dosbox = shutil.which(args.dosbox)
    if dosbox is None:
        print("SKIPPED: %s not found; install dosbox to run the DOS tests" % args.dosbox)
        return SKIPPED
    args.dosbox = dosbox

    workdir = tempfile.mkdtemp(prefix="zundr-dos-%s-" % args.case)
    try:
        CASES[args.case](args, Session(args, workdir))
    except Failure as failure:
        print("FAILED %s: %s" % (args.case, failure))
        print("  session kept in %s" % workdir)
        return 1
    except Skipped as reason:
        print("SKIPPED: %s" % reason)
        shutil.rmtree(workdir, ignore_errors=True)
        return SKIPPED
    print("passed %s" % args.case)
    if not args.keep:
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
