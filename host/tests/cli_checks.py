"""Checks of the host tools that need more than one run's output: signals,
files read back the way other programs read them, and the README's claims.

Usage: cli_checks.py CASE WORKDIR [EMULATOR...] -- TOOL [ARGS...]
(CASE readme_floor:README_PATH names the README it checks.)
"""
import datetime
import os
import re
import signal
import statistics
import subprocess
import sys
import threading
import time
import xml.dom.minidom


def wait_for_lines(path, count, limit=30.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if os.path.exists(path):
            with open(path) as f:
                if f.read().count("\n") >= count:
                    return
        time.sleep(0.05)
    raise AssertionError(f"{path} did not reach {count} lines in {limit} s")


def check_rtl_power_lines(path, points):
    with open(path) as f:
        text = f.read()
    assert text.endswith("\n"), "the last line is incomplete"
    lines = text.splitlines()
    for line in lines:
        fields = [s.strip() for s in line.split(",")]
        assert len(fields) == 6 + points, f"{len(fields)} fields: {line[:80]}"
        datetime.datetime.strptime(fields[0] + " " + fields[1], "%Y-%m-%d %H:%M:%S")
        [float(x) for x in fields[6:]]
    return lines


def interrupt(cmd, work, sig):
    """Ctrl-C or SIGTERM between sweeps: the run ends at once, exit 0, every
    line complete."""
    out = os.path.join(work, f"interrupt-{sig}.csv")
    if os.path.exists(out):
        os.remove(out)
    p = subprocess.Popen(cmd + ["--sweeps", "0", "--points", "101", "--quiet", "--csv", out])
    try:
        wait_for_lines(out, 3)
        p.send_signal(sig)
        status = p.wait(timeout=30)
    finally:
        if p.poll() is None:
            p.kill()
    assert status == 0, f"exit status {status}"
    assert len(check_rtl_power_lines(out, 101)) >= 3


def interrupt_mid_sweep(cmd, work):
    """Ctrl-C during a long sweep on a paced device: that sweep is finished
    and written, then the run ends with exit 0."""
    out = os.path.join(work, "interrupt-sweep.csv")
    if os.path.exists(out):
        os.remove(out)
    p = subprocess.Popen(cmd + ["--device", "driver=rfmeas-sim", "--span", "60M", "--rbw", "30k",
                                "--points", "401", "--progress", "--csv", out],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    lines = []
    reader = threading.Thread(target=lambda: lines.extend(p.stderr), daemon=True)
    reader.start()
    try:
        # The progress line shows the first steps of the sweep.
        end = time.monotonic() + 30
        while not any(", step " in l for l in lines) and time.monotonic() < end and p.poll() is None:
            time.sleep(0.02)
        assert any(", step " in l for l in lines), "no step of the sweep was reported: " + "".join(lines)
        assert not any(" 1 sweeps done" in l for l in lines), "the sweep ended before the interruption"
        p.send_signal(signal.SIGINT)
        status = p.wait(timeout=60)
    finally:
        if p.poll() is None:
            p.kill()
    reader.join(timeout=5)
    assert status == 0, f"exit status {status}: " + "".join(lines)
    assert any(" 1 sweeps done" in l for l in lines), "".join(lines)
    assert len(check_rtl_power_lines(out, 401)) == 1


def frange(start, stop, step):
    i = 0
    while i * step + start <= stop:
        yield i * step + start
        i += 1


def heatmap(cmd, work):
    """The CSV read the way heatmap scripts for rtl_power read it."""
    out = os.path.join(work, "heatmap.csv")
    subprocess.run(cmd + ["--sweeps", "3", "--points", "201", "--tone", "1000.6e6:-30", "--quiet", "--csv", out],
                   check=True)
    rows = 0
    for line in open(out):
        line = [s.strip() for s in line.strip().split(",")]
        datetime.datetime.strptime(line[0] + " " + line[1], "%Y-%m-%d %H:%M:%S")
        low, high, step, samples = int(line[2]), int(line[3]), float(line[4]), int(line[5])
        columns = list(frange(low, high, step))
        values = [float(x) for x in line[6:]]
        assert len(columns) == len(values) == 201, (len(columns), len(values))
        f, level = max(zip(columns, values), key=lambda c: c[1])
        assert abs(f - 1000.6e6) <= step, f
        assert abs(level + 30) <= 1.0, level
        assert samples == 1
        rows += 1
    assert rows == 3, rows


def svg_xml(cmd, work):
    """The plot is well-formed XML with one trace and one marker per signal."""
    out = os.path.join(work, "lock.svg")
    subprocess.run(cmd + ["--quiet", "--signal-lock", "--svg", out], check=True)
    d = xml.dom.minidom.parse(out)
    assert len(d.getElementsByTagName("polyline")) == 1
    assert len(d.getElementsByTagName("path")) == 3


def readme_floor(cmd, work, readme):
    """README's noise floor is the one the tool shows for its main command."""
    text = open(readme).read()
    claims = re.findall(r"noise floor at about (-[0-9]+) dB", text)
    assert claims, "README states no noise floor"
    run = subprocess.run(cmd + ["--quiet", "--svg", "", "--csv", "-", "--csv-format", "table"], check=True,
                         capture_output=True, text=True)
    levels = [float(l.split(",")[1]) for l in run.stdout.splitlines()[1:]]
    median = statistics.median(levels)
    for claim in claims:
        assert abs(median - float(claim)) <= 2.0, f"README says {claim} dB, the trace's median is {median:.1f} dB"


def main():
    case, work = sys.argv[1], sys.argv[2]
    rest = sys.argv[3:]
    split = rest.index("--")
    cmd = rest[:split] + rest[split + 1:]
    if case == "interrupt_int":
        interrupt(cmd, work, signal.SIGINT)
    elif case == "interrupt_term":
        interrupt(cmd, work, signal.SIGTERM)
    elif case == "interrupt_mid_sweep":
        interrupt_mid_sweep(cmd, work)
    elif case == "heatmap":
        heatmap(cmd, work)
    elif case == "svg_xml":
        svg_xml(cmd, work)
    elif case.startswith("readme_floor:"):
        readme_floor(cmd, work, case.split(":", 1)[1])
    else:
        raise SystemExit(f"unknown case {case}")
    print(f"{case}: ok")


if __name__ == "__main__":
    main()
