#!/usr/bin/env python3
"""Runs an installed lsqplot as a user would, on a pseudo-terminal of its own:
its --version and --help, then the whole run: the report, Enter, the plot,
Enter, and exit status 0. Needs a display for the plot (run it under
xvfb-run). Prints what differs and exits 1 on any difference.

    scripts/run-installed.py path/to/lsqplot version
"""
import os
import pty
import select
import subprocess
import sys
import time

program, version = sys.argv[1], sys.argv[2]
environment = dict(os.environ, LC_ALL="C.UTF-8")
failures = []


def check(what, condition):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


for option, first_line in (("--version", f"lsqplot {version}"), ("--help", "Usage: lsqplot [--help | --version]")):
    answer = subprocess.run([program, option], capture_output=True, text=True, env=environment, timeout=30)
    check(f"{option} exits 0", answer.returncode == 0)
    check(f"{option} says {first_line!r} first", answer.stdout.splitlines()[:1] == [first_line])

pid, terminal = pty.fork()
if pid == 0:
    os.execve(program, [program], environment)
screen = b""


def read_until(pattern, seconds=30):
    global screen
    deadline = time.monotonic() + seconds
    while pattern not in screen and time.monotonic() < deadline:
        ready, _, _ = select.select([terminal], [], [], 0.1)
        if ready:
            try:
                screen += os.read(terminal, 65536)
            except OSError:
                break
    return pattern in screen


check("the report shows", read_until("Погрешность dgi = 0.012".encode()))
check("the report begins with the basis", "Базисные функции".encode() in screen)
os.write(terminal, b"\r")
check("the plot's legend shows after Enter", read_until("заданные точки".encode()))
os.write(terminal, b"\r")
deadline = time.monotonic() + 30
status = None
while status is None and time.monotonic() < deadline:
    read_until(b"\0", 0.1)
    ended, wait_status = os.waitpid(pid, os.WNOHANG)
    if ended == pid:
        status = wait_status
check("the run ends with status 0 after the second Enter", status is not None and os.waitstatus_to_exitcode(status) == 0)
if status is None:
    os.kill(pid, 9)
sys.exit(1 if failures else 0)
