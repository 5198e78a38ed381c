"""The progress line of a run whose standard error is a terminal (a pseudo-terminal here).

Checks that the line shows the scan and the convolution with seeds done of seeds, patterns
found and the time; that it is erased at the end of each phase, so nothing of it is left on the
screen; that standard output and the results file are byte for byte those of the same run with
standard error not a terminal, which writes nothing on standard error; and that, with standard
output on the same terminal, every text of the program still starts a line of its own.

usage: progress_pty.py VELMORA EXAMPLES_DIR WORK_DIR
"""
import os
import pty
import re
import shutil
import subprocess
import sys

ERASE = "\r\x1b[K"

velmora, examples, work = (os.path.abspath(a) for a in sys.argv[1:4])
shutil.rmtree(work, ignore_errors=True)
# One directory per run: the options echo names the results file, which must be the same.
for d in ("plain", "tty", "both"):
    os.makedirs(os.path.join(work, d))
    shutil.copy(os.path.join(examples, "caudal-act-tiny.seq"), os.path.join(work, d))
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


ARGS = [velmora, "-l4", "-w10", "-c3", "-v", "-k5", "-icaudal-act-tiny.seq", "-oout.txt"]


def run_on_pty(where, stdout_file):
    """Runs velmora with stderr (and stdout unless stdout_file) on a pty; returns its bytes."""
    controller, terminal = pty.openpty()
    out = open(stdout_file, "wb") if stdout_file else terminal
    proc = subprocess.Popen(ARGS, cwd=os.path.join(work, where), stdin=subprocess.DEVNULL, stdout=out,
                            stderr=terminal)
    os.close(terminal)
    if stdout_file:
        out.close()
    seen = b""
    while True:
        try:
            chunk = os.read(controller, 65536)
        except OSError:  # EIO: the other end is closed
            break
        if not chunk:
            break
        seen += chunk
    os.close(controller)
    check(proc.wait() == 0, "the run on the terminal failed")
    return seen.decode("latin-1").replace("\r\n", "\n")


# The same run with no terminal at all.
plain = subprocess.run(ARGS, cwd=os.path.join(work, "plain"), capture_output=True)
check(plain.returncode == 0, "the plain run failed")
check(plain.stderr == b"", "the plain run wrote on stderr: %r" % plain.stderr[:200])

# stderr on the terminal, stdout to a file.
screen = run_on_pty("tty", os.path.join(work, "tty.stdout"))
lines = re.findall(re.escape(ERASE) + r"(velmora: [^\r]*)", screen)
check(lines, "no progress line on the terminal: %r" % screen[:300])
line = re.compile(r"velmora: (scan|convolution): seed (\d+) of (\d+), (\d+) patterns?, \d+ s$")
phases = set()
for text in lines:
    m = line.match(text)
    if m:
        phases.add(m.group(1))
        check(1 <= int(m.group(2)) <= int(m.group(3)), "seed count out of range: " + text)
check(phases == {"scan", "convolution"}, "phases shown: %s in %r" % (phases, lines))
check(screen.endswith(ERASE), "the last progress line is not erased: %r" % screen[-200:])
with open(os.path.join(work, "tty.stdout"), "rb") as f:
    check(f.read() == plain.stdout, "stdout differs when stderr is a terminal")

# stdout on the same terminal: with the progress lines taken out, the program's own text.
both = run_on_pty("both", None)
own = re.sub(re.escape(ERASE) + r"velmora: [^\r]*", "", both).replace(ERASE, "")
check(own == plain.stdout.decode("latin-1"),
      "stdout on the terminal is not the program's text once the progress lines are out")
check(re.search(r"velmora: [^\r]*[^\r\x1b]Scanning seed", both) is None,
      "a text of the program follows a progress line on the same line")

for d in ("tty", "both"):
    with open(os.path.join(work, d, "out.txt"), "rb") as f:
        with open(os.path.join(work, "plain", "out.txt"), "rb") as g:
            check(f.read() == g.read(), "the results file differs when stderr is a terminal")

for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
