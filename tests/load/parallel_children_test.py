#!/usr/bin/env python3
"""A parallel item run starts at most ,PARALLEL= children, however long
its list, and none while its systems answer in time.

The run scans the list itself, one system after another, and gives the
rest of the list to children only when a system holds it longer than the
patience. Each process that scans loads the RFC library once and numbers
its connections from 1, so with ,SYSLOG the run and every child that was
started leave exactly one "1 RfcOpen called" line each in Ramgauge.Log
(each child is given a system as it starts, and every system here logs
on). The lines are counted for two lists of 100 systems:

- all healthy, ,PARALLEL=4: the run alone, or a child or more on a loaded
  machine, never more than 4; every system processed;
- ten systems that log on and never answer the call (every tenth), with
  ,PARALLEL=4 and ,TIMEOUT=6: each hung system holds its scanner to the
  deadline, so the run wants more children than it may start: the run
  and 3 children, and the healthy systems in front of the fourth hung one
  are processed; natively, never more than 4 children are seen at once.

A run that started a child for each system would leave 100 such lines.
A list of 20 systems, one of which answers after 2 s, gets one child
(more only on a loaded machine): it takes the systems behind the late one
while the run waits, and every system is scanned once (the "RfcOpen
called" lines of all). With two late systems and ,PARALLEL=2, the run,
once its late system has answered, takes the systems behind the child's
late one: one child, not two.
Natively, a third list of 20 systems with a late system and, behind it, a
hung one (,PARALLEL=2): the child on the hung system, once the only one
left, is killed from outside. That costs the hung system only: the run
answers at once with the 19 others processed and leaves no run folder
behind. Runs natively and under Wine (--wine, without the third list),
through either stand-in library.

    parallel_children_test.py --program PATH/TO/ramgauge [--wine] [--library nw]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import signal
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from cases_items import QUAS, gsng  # noqa: E402
from fixtures import profile, system  # noqa: E402
from run_cases import LIBRARIES, SAPSIM, WINE, write_file  # noqa: E402

MARK = b"--ramgauge-child-scanning-one-system-of-a-parallel-item-run-not-by-hand"
PARALLEL = 4
TIMEOUT = 6
DELAY = 2
SYSTEMS = 100


def scan_count(log):
    """Systems that were scanned: each one's "RfcOpen called" line."""
    return len(re.findall(rb"^\d+ RfcOpen called", log.replace(b"\r\n", b"\n"), re.M))


def child_count(log):
    """Processes that logged on, the run and its children: each one's
    library's first connection."""
    return len(re.findall(rb"^1 RfcOpen called", log.replace(b"\r\n", b"\n"), re.M))


def summary(answer):
    found = re.search(r"NoSystems=(\d+), Processed=(\d+), Failed=(\d+)", answer)
    return tuple(int(n) for n in found.groups()) if found else None


def children_of(parent):
    """The ids of the children of parent that run as the program's children."""
    found = []
    for name in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % name, "rb") as f:
                stat = f.read()
            with open("/proc/%s/cmdline" % name, "rb") as f:
                line = f.read()
        except OSError:
            continue
        if int(stat[stat.rindex(b")") + 2:].split()[1]) == parent and MARK in line:
            found.append(int(name))
    return found


def most_children(run):
    """The most children the run had at once, seen every 20 ms until it ends."""
    most = 0
    while run.poll() is None:
        most = max(most, len(children_of(run.pid)))
        time.sleep(0.02)
    return most


def kill_lone_child(run):
    """Waits until the run has one child left, stuck a while, and kills it;
    returns when it was killed, or None."""
    time.sleep(1)
    until = time.monotonic() + 10
    while time.monotonic() < until and run.poll() is None:
        found = children_of(run.pid)
        if len(found) == 1:
            os.kill(found[0], signal.SIGKILL)
            return time.monotonic()
        time.sleep(0.05)
    return None


def run_list(opts, program, work, name, port, hung, options, systems=SYSTEMS, meanwhile=None,
             slow=()):
    """Runs a list of systems entries in a folder of its own; hung: the
    entries whose system never answers the call; slow: those whose system
    answers after DELAY seconds; meanwhile(process) is called while it
    runs. Returns the answer, the exit code, the trace log and what
    meanwhile returned."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    names = ["S%02d.P00" % n for n in range(systems)]
    for n, entry in enumerate(names):
        if n in hung:
            text = profile(Destination="HNG", Hostname="saphang", Sysnr="09", Gwservice=port)
        elif n in slow:
            text = profile(Destination="SLW", Hostname="sapslow", Sysnr="07", Gwservice=port)
        else:
            text = profile(Gwservice=port)
        write_file(os.path.join(folder, entry), text)
    write_file(os.path.join(folder, QUAS), "".join(gsng(e + "#") for e in names))
    command = [program, "PROD", "ITEM=Pages-In:[/Sec]" + options]
    if opts.wine:
        command = [WINE] + command
    env = dict(os.environ)
    if not opts.wine:
        env["TMPDIR"] = os.path.join(work, "tmp")
    run = subprocess.Popen(command, cwd=folder, env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
    seen = meanwhile(run) if meanwhile else None
    stdout, _ = run.communicate(timeout=120)
    log_path = os.path.join(folder, "Ramgauge.Log")
    log = open(log_path, "rb").read() if os.path.exists(log_path) else b""
    return stdout.decode("latin-1"), run.returncode, log, seen


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--wine", action="store_true", help="run the program under Wine")
    parser.add_argument("--library", choices=sorted(LIBRARIES), default="classic")
    opts = parser.parse_args()
    root = os.path.join(os.environ["WINEPREFIX"], "drive_c") if opts.wine else None
    work = tempfile.mkdtemp(prefix="children-", dir=root)
    os.makedirs(os.path.join(work, "tmp"))
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir)
    source = os.path.dirname(os.path.abspath(opts.program))
    for name in (os.path.basename(opts.program), LIBRARIES[opts.library][opts.wine]):
        shutil.copy(os.path.join(source, name), bin_dir)
    program = os.path.join(bin_dir, os.path.basename(opts.program))
    config = os.path.join(work, "sapsim.ini")
    write_file(config, system() + system("HNG", host="saphang", sysnr="09", fault="hang") +
               system("SLW", host="sapslow", sysnr="07", fault="delay %d" % DELAY))
    sapsim = subprocess.Popen([sys.executable, SAPSIM, config, "--lifetime", "300"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    problems = []
    try:
        port = sapsim.stdout.readline().decode().strip()

        answer, code, log, _ = run_list(opts, program, work, "healthy", port, set(),
                                        ",SYSLOG,PARALLEL=%d" % PARALLEL)
        healthy = child_count(log)
        if summary(answer) != (SYSTEMS, SYSTEMS, 0) or code != 0:
            problems.append("healthy list answered %r, exit code %d" % (answer[-200:], code))
        if not 1 <= healthy <= PARALLEL:
            problems.append("healthy list: %d processes scanned, at most %d allowed"
                            % (healthy, PARALLEL))

        hung = set(range(9, SYSTEMS, 10))
        answer, code, log, most = run_list(
            opts, program, work, "hung", port, hung,
            ",SYSLOG,PARALLEL=%d,TIMEOUT=%d" % (PARALLEL, TIMEOUT),
            meanwhile=None if opts.wine else most_children)
        stuck = child_count(log)
        # The run and every child end on a hung system: the fourth one (39)
        # stops the list, the healthy ones in front of it are processed.
        processed = sum(1 for n in range(40) if n not in hung)
        if summary(answer) != (SYSTEMS, processed, SYSTEMS - processed) or code != 0:
            problems.append("list with hung systems answered %r, exit code %d"
                            % (answer[-200:], code))
        if stuck != PARALLEL:
            problems.append("list with hung systems: %d processes scanned, %d expected"
                            % (stuck, PARALLEL))
        if most is not None and most > PARALLEL:
            problems.append("list with hung systems: %d children at once, at most %d allowed"
                            % (most, PARALLEL))

        # A system that answers late holds the run: a child takes the
        # systems behind it. Every system is scanned once, and the run
        # ends with the late system, not after it.
        started = time.monotonic()
        answer, code, log, _ = run_list(opts, program, work, "slow", port, set(),
                                        ",SYSLOG,PARALLEL=%d" % PARALLEL, systems=20, slow={3})
        took = time.monotonic() - started
        if summary(answer) != (20, 20, 0) or code != 0:
            problems.append("list with a late system answered %r, exit code %d"
                            % (answer[-200:], code))
        # The run and a child, unless a loaded machine made a healthy
        # system wait longer than the patience too.
        if not 2 <= child_count(log) <= PARALLEL or scan_count(log) != 20:
            problems.append("list with a late system: %d processes, %d scans; 2 to %d and 20 "
                            "expected" % (child_count(log), scan_count(log), PARALLEL))
        if took > DELAY + (6 if opts.wine else 3):
            problems.append("list with a late system took %.1f s" % took)

        # Two late systems, ,PARALLEL=2: the run, done with its late system,
        # takes the systems behind the child's late one rather than a second
        # child being started; every system is scanned once, and the run
        # ends with the later of the two.
        started = time.monotonic()
        answer, code, log, _ = run_list(opts, program, work, "two late", port, set(),
                                        ",SYSLOG,PARALLEL=2", systems=20, slow={3, 12})
        took = time.monotonic() - started
        if summary(answer) != (20, 20, 0) or code != 0:
            problems.append("list with two late systems answered %r, exit code %d"
                            % (answer[-200:], code))
        if child_count(log) != 2 or scan_count(log) != 20:
            problems.append("list with two late systems: %d processes, %d scans; 2 and 20 "
                            "expected" % (child_count(log), scan_count(log)))
        if took > DELAY + (6 if opts.wine else 3):
            problems.append("list with two late systems took %.1f s" % took)

        if not opts.wine:
            # The run waits on its late system 2; the child it starts for the
            # rest hangs on 5 and is the lone child when it is killed.
            answer, code, _, killed = run_list(opts, program, work, "killed", port, {5},
                                               ",PARALLEL=2,TIMEOUT=30", systems=20,
                                               meanwhile=kill_lone_child, slow={2})
            if killed is None:
                problems.append("killed child: no lone child was seen")
            elif summary(answer) != (20, 19, 1) or code != 0:
                problems.append("killed child: the run answered %r, exit code %d"
                                % (answer[-200:], code))
            elif time.monotonic() - killed > 5:
                problems.append("killed child: the run answered %.1f s after the kill"
                                % (time.monotonic() - killed))
            runs = os.path.join(work, "tmp", "ramgauge-%d" % os.getuid())
            left = os.listdir(runs) if os.path.isdir(runs) else []
            if left:
                problems.append("run folders left behind: %r" % left)
    finally:
        sapsim.kill()
        sapsim.wait()
        shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print("parallel_children: " + problem)
    if not problems:
        print("parallel_children: processes that scanned %d systems (,PARALLEL=%d): %d for the "
              "healthy list, %d for the one with hung systems" % (SYSTEMS, PARALLEL, healthy, stuck))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
