"""Whole-process benchmark of the client under Xvfb, beside the floor that the engine sets.

For each measure, runs of the client (the fixture variant), of bench_floor_webview (a bare GTK 3 +
WebKitGTK 4.1 window of the same size on the same page) as it starts by default, and of the same floor
with the client's rendering choice (the engine's DMA-BUF renderer off where the machine has no GPU
render node) alternate on one virtual display; the table gives the median (min-max) of the runs and
the ratios of the medians.

- splash paint: launch to the first paint of the splash page in an 800 x 600 window. The client runs
  with its splash window only: with a main window the hand-over removes the splash window before the
  engine has painted it.
- main shown: launch to the main window (630 x 420) shown with the fixture page painted.
- peak RSS: VmHWM of the program's own process, and of it with the engine's processes, 1 s after the
  main window's first paint.
- greet: the round trip of `greet` from the page, native answer included, beside the floor program
  answering the same page's script message through its reply (the client's answer path without the
  bridge), once posted by the page itself and once through a relay in an isolated script world, the
  way the client's bridge passes a call and its answer (without the bridge's own work). In the client
  the page first reports "frontend", so that the calls run after the hand-over, with the main window
  shown and the splash window gone, as a hosted page's calls do. The page's clock ticks in
  milliseconds, so each run times 20 batches of 500 calls and gives the median of the batch means;
  the table gives the median (min-max) of those over the runs.
- size: the client (`src/kestrova` of the build) stripped; build with -DCMAKE_BUILD_TYPE=Release for
  the shipped figures.
- load: the machine's load average before and after the run.

Usage: /usr/bin/python3 bench/startup_bench.py [--build build] [--runs 5]
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import harness  # noqa: E402

POLL = 0.005


def splash_address():
    page = (ROOT / "resources" / "splash.html").read_bytes()
    return "data:text/html;charset=utf-8," + urllib.parse.quote_from_bytes(page, safe="-._~")


def peak_rss_kib(pid):
    """VmHWM of `pid`, and of it together with its child processes."""
    def hwm(p):
        try:
            for line in pathlib.Path(f"/proc/{p}/status").read_text().splitlines():
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        except OSError:
            pass
        return 0

    children = []
    for stat in pathlib.Path("/proc").glob("[0-9]*/stat"):
        try:
            fields = stat.read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            children.append(int(stat.parent.name))
    own = hwm(pid)
    return own, own + sum(hwm(c) for c in children)


class Bench:
    def __init__(self, build, runs):
        self.client = str(build / "tests" / "fixtures" / "hosted" / "kestrova-fixture-client")
        self.floor = str(build / "bench" / "bench_floor_webview")
        self.shipped = build / "src" / "kestrova"
        for program in (self.client, self.floor):
            if not os.access(program, os.X_OK):
                sys.exit(f"missing {program}: build kestrova-fixture-client and bench_floor_webview first")
        self.runs = runs
        self.work = tempfile.TemporaryDirectory(prefix="kestrova-bench-")
        self.display = harness.VirtualDisplay().start()
        self.screen = harness.Screen(self.display.name)
        self.fixture = harness.FixtureServer(os.path.join(self.work.name, "fixture")).start()
        self.homes = 0

    def close(self):
        self.fixture.stop()
        self.screen.close()
        self.display.stop()
        self.work.cleanup()

    def fresh_home(self):
        self.homes += 1
        return os.path.join(self.work.name, f"home-{self.homes}")

    def client_env(self, windows=None, fixture=None):
        env = harness.client_environment(self.display, fixture or self.fixture, self.fresh_home(), windows)
        env.pop("WEBKIT_DISABLE_DMABUF_RENDERER", None)  # the client makes its own choice
        return env

    def floor_env(self, same_rendering=False, fixture=None):
        env = harness.client_environment(self.display, fixture or self.fixture, self.fresh_home())
        env.pop("WEBKIT_DISABLE_DMABUF_RENDERER", None)
        if same_rendering and not has_render_node():
            env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1"
        return env

    def painted(self, title):
        window = self.screen.find(title)
        if window is None or not self.screen.mapped(window):
            return None
        return window if len(self.screen.snapshot(window).colours(step=8)) >= 4 else None

    def time_to_paint(self, command, env, title):
        """Seconds from launch to the first paint of the window `title`, the process, and its window; None
        when the process ended first (a client that handed its launch to another one running on the same
        machine-wide socket)."""
        started = time.monotonic()
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        try:
            window = harness.wait_until(lambda: self.painted(title) or process.poll() is not None,
                                        f"{title!r} to paint", interval=POLL)
        except BaseException:
            harness.stop_process(process)
            raise
        if window is True:
            return None
        return time.monotonic() - started, process, window

    def one_run(self, command, env, title, measure_rss=False):
        for _ in range(20):
            run = self.time_to_paint(command, env, title)
            if run is not None:
                break
            time.sleep(3)  # another client holds the socket: wait for it to end
        else:
            sys.exit("another client kept the later-launch socket throughout")
        seconds, process, _ = run
        rss = None
        if measure_rss:
            time.sleep(1)
            rss = peak_rss_kib(process.pid)
        harness.stop_process(process)
        # The display is shared by every run: wait until this run's window is gone.
        harness.wait_until(lambda: self.screen.find(title) is None, f"{title!r} to go")
        return seconds, rss

    def startup(self):
        """For each program (client, floor, same-rendering floor): splash seconds, main seconds, RSS."""
        main_url = f"https://{self.fixture.host}/?version=0.3.1?version="
        results = {program: {"splash": [], "main": [], "rss": []} for program in PROGRAMS}
        for _ in range(self.runs):
            for program in PROGRAMS:
                if program == "client":
                    splash = ([self.client], self.client_env(windows=["splash"]))
                    main = ([self.client], self.client_env())
                else:
                    env = self.floor_env(same_rendering=program == "floor, same rendering")
                    splash = ([self.floor, "800", "600", "Kestrova...", splash_address()], env)
                    main = ([self.floor, "630", "420", "Kestrova", main_url], dict(env))
                t, _ = self.one_run(*splash, "Kestrova...")
                results[program]["splash"].append(t)
                t, rss = self.one_run(*main, "Kestrova", measure_rss=True)
                results[program]["main"].append(t)
                results[program]["rss"].append(rss)
        return results

    def greet(self):
        """For the client and the floor's two ways of answering through the reply: the median round trip
        (ms) of each run, runs interleaved."""
        medians = {program: [] for program in GREET_PROGRAMS}
        for run in range(self.runs):
            for program in GREET_PROGRAMS:
                folder = os.path.join(self.work.name, f"greet-{program}-{run}")
                with harness.FixtureServer(folder, page="bench.html") as fixture:
                    if program == "client":
                        process = harness.Client(self.client, self.client_env(fixture=fixture))
                        stop = process.stop
                    else:
                        url = f"https://{fixture.host}/"
                        process = subprocess.Popen([self.floor, "630", "420", "Kestrova", url,
                                                    GREET_PROGRAMS[program]],
                                                   env=self.floor_env(same_rendering=True, fixture=fixture),
                                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                                   start_new_session=True)
                        stop = lambda: harness.stop_process(process)  # noqa: E731
                    try:
                        medians[program].append(fixture.wait_for_report(timeout=600)["median_ms"])
                    finally:
                        stop()
        return medians

    def stripped_size(self):
        """Bytes of the shipped client stripped, or None when the build has none."""
        if not self.shipped.exists() or shutil.which("strip") is None:
            return None
        stripped = os.path.join(self.work.name, "kestrova.stripped")
        subprocess.run(["strip", "-o", stripped, str(self.shipped)], check=True)
        return os.path.getsize(stripped)


PROGRAMS = ("client", "floor", "floor, same rendering")
# The client, and the floor answering through the reply: the page posting its message itself, and
# through a relay in an isolated script world as the client's bridge does.
GREET_PROGRAMS = {"client": None, "floor, reply": "--greet", "floor, reply through a relay": "--greet-relay"}


def has_render_node():
    """Whether the machine has a GPU render node, as the client decides its renderer."""
    return any(pathlib.Path("/dev/dri").glob("renderD*"))


def main():
    parser = argparse.ArgumentParser(description="Whole-process start-up benchmark under Xvfb")
    parser.add_argument("--build", default=str(ROOT / "build"), help="the build directory")
    parser.add_argument("--runs", type=int, default=5, help="runs of each program per measure")
    args = parser.parse_args()

    load_before = os.getloadavg()
    bench = Bench(pathlib.Path(args.build), args.runs)
    try:
        startup = bench.startup()
        greet = bench.greet()
        size = bench.stripped_size()
    finally:
        bench.close()
    load_after = os.getloadavg()

    def spread(values, scale=1.0, digits=0):
        values = [v * scale for v in values]
        median = statistics.median(values)
        return median, f"{median:.{digits}f} ({min(values):.{digits}f}-{max(values):.{digits}f})"

    rows = []
    measures = (
        ("launch to splash painted (ms)", lambda p: startup[p]["splash"], 1000, 0),
        ("launch to main window shown (ms)", lambda p: startup[p]["main"], 1000, 0),
        ("peak RSS, own process (MiB)", lambda p: [r[0] for r in startup[p]["rss"]], 1 / 1024, 1),
        ("peak RSS, with engine processes (MiB)", lambda p: [r[1] for r in startup[p]["rss"]], 1 / 1024, 1),
    )
    for name, values, scale, digits in measures:
        medians, cells = zip(*(spread(values(p), scale, digits) for p in PROGRAMS))
        rows.append((name, *cells, f"{medians[0] / medians[1]:.2f}", f"{medians[0] / medians[2]:.2f}"))
    if size is not None:
        rows.append(("stripped binary (bytes)", f"{size:,} ({size / 2**20:.2f} MiB)", "-", "-", "-", "-"))

    print(f"runs per program and measure: {args.runs}, interleaved; render node: {has_render_node()}; "
          f"load average before {load_before[0]:.1f}, after {load_after[0]:.1f} on {os.cpu_count()} cores")
    print("| measure | client | floor | floor, same rendering | client / floor | client / same rendering |")
    print("|---|---|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print()
    print("| greet round trip (ms), median of each run's 10,000 calls | median (min-max) | x floor, reply |")
    print("|---|---|---|")
    floor_reply = statistics.median(greet["floor, reply"])
    for program in GREET_PROGRAMS:
        median, cell = spread(greet[program], 1, 3)
        print(f"| {program} | {cell} | {median / floor_reply:.2f} |")


if __name__ == "__main__":
    main()
