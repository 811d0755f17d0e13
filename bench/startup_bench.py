"""Whole-process benchmark of the client under Xvfb, beside the floor that the engine sets.

For each measure, runs of the client (the fixture variant) and of bench_floor_webview (a bare GTK 3 +
WebKitGTK 4.1 window of the same size on the same page, rendering as the client chooses to: the
engine's DMA-BUF renderer off where the machine has no GPU render node) alternate on one virtual
display; the table gives the median (min-max) of the runs and the ratio of the medians.

Start-up is timed by what the user sees, by an observer outside both programs (paint_observer.py):
a window counts as mapped when the X server maps it, and its page as painted at the first damage
after which the window's pixels show what only the page draws (the fixture page's background in the
lower middle of the main window; the splash page's dark disk at its centre). The client's menu bar
and decorations never count as the page.

- splash: launch to the splash window (800 x 600) mapped and to its page painted. The client runs
  with its splash window only: with a main window the hand-over removes the splash window at once.
- main: launch to the main window (630 x 420) mapped and to the hosted page painted in it. The
  client's main window is the one it shows at the hand-over.
- peak RSS: VmHWM of the program's own process, and of it with the engine's processes alive 1 s
  after the hosted page's paint. By then the client's splash view and its web process have gone with
  the splash window, so both programs count one web process and one network process (printed below
  the table).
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
from paint_observer import PaintObserver, Region, shows_dark, shows_only  # noqa: E402

POLL = 0.005


def splash_address():
    page = (ROOT / "resources" / "splash.html").read_bytes()
    return "data:text/html;charset=utf-8," + urllib.parse.quote_from_bytes(page, safe="-._~")


def peak_rss_kib(pid):
    """VmHWM of `pid`, of it together with its child processes, and the names of those children."""
    def hwm(p):
        try:
            for line in pathlib.Path(f"/proc/{p}/status").read_text().splitlines():
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        except OSError:
            pass
        return 0

    children = {}
    for stat in pathlib.Path("/proc").glob("[0-9]*/stat"):
        try:
            name, fields = stat.read_text().split(" (", 1)[1].rsplit(")", 1)
        except (OSError, ValueError):
            continue
        if int(fields.split()[1]) == pid:
            children[int(stat.parent.name)] = name
    own = hwm(pid)
    return own, own + sum(hwm(c) for c in children), tuple(sorted(children.values()))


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
        self.observer = PaintObserver(self.display.name)
        self.fixture = harness.FixtureServer(os.path.join(self.work.name, "fixture")).start()
        self.homes = 0

    def close(self):
        self.fixture.stop()
        self.observer.close()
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

    def floor_env(self, fixture=None):
        """The floor renders as the client chooses to (see `has_render_node`)."""
        env = harness.client_environment(self.display, fixture or self.fixture, self.fresh_home())
        env.pop("WEBKIT_DISABLE_DMABUF_RENDERER", None)
        if not has_render_node():
            env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1"
        return env

    def launch(self, command, env, title, painted, measure_rss=False):
        """One launch: seconds to the window `title` mapped and to its page painted, as the observer
        sees them, and the peak RSS 1 s after the paint; None when the process ended first (a client
        that handed its launch to another one running on the same machine-wide socket)."""
        started = time.monotonic()
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        try:
            mapped, paint = self.observer.watch(title, painted, started, alive=lambda: process.poll() is None,
                                                timeout=harness.TIMEOUT)
            if paint is None:
                if process.poll() is not None:
                    return None
                raise TimeoutError(f"{title!r} did not paint its page")
            rss = None
            if measure_rss:
                time.sleep(1)
                rss = peak_rss_kib(process.pid)
        finally:
            harness.stop_process(process)
        # The display is shared by every run: wait until this run's window is gone.
        harness.wait_until(lambda: self.screen.find(title) is None, f"{title!r} to go")
        return mapped, paint, rss

    def one_run(self, *launch, **options):
        for _ in range(20):
            run = self.launch(*launch, **options)
            if run is not None:
                return run
            time.sleep(3)  # another client holds the socket: wait for it to end
        sys.exit("another client kept the later-launch socket throughout")

    def startup(self):
        """For each program: the splash-only variant's map and paint, the main window's map and paint,
        and the peak RSS, in seconds and KiB, runs interleaved."""
        main_url = f"https://{self.fixture.host}/?version=0.3.1?version="
        results = {p: {m: [] for m in ("splash mapped", "splash painted", "main mapped", "main painted", "rss")}
                   for p in PROGRAMS}
        for _ in range(self.runs):
            for program in PROGRAMS:
                if program == "client":
                    splash = ([self.client], self.client_env(windows=["splash"]))
                    main = ([self.client], self.client_env())
                else:
                    env = self.floor_env()
                    splash = ([self.floor, "800", "600", "Kestrova...", splash_address()], env)
                    main = ([self.floor, "630", "420", "Kestrova", main_url], dict(env))
                mapped, paint, _ = self.one_run(*splash, "Kestrova...", SPLASH_PAINTED)
                results[program]["splash mapped"].append(mapped)
                results[program]["splash painted"].append(paint)
                mapped, paint, rss = self.one_run(*main, "Kestrova", PAGE_PAINTED, measure_rss=True)
                results[program]["main mapped"].append(mapped)
                results[program]["main painted"].append(paint)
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
                                                   env=self.floor_env(fixture=fixture),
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


PROGRAMS = ("client", "floor")
# What only the page draws. The hosted-application fixture's background fills the lower middle of the
# main window (its list of answers grows from the top down to about its middle); the splash page's dark disk is at its centre.
PAGE_PAINTED = shows_only((0xF4, 0xF1, 0xEA), Region(0.2, 0.88, 0.6, 0.08))
SPLASH_PAINTED = shows_dark(Region(0.45, 0.45, 0.1, 0.1))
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
        ("launch to splash window mapped (ms), splash only", "splash mapped", 1000, 0),
        ("launch to splash page painted (ms), splash only", "splash painted", 1000, 0),
        ("launch to main window mapped (ms)", "main mapped", 1000, 0),
        ("launch to hosted page painted (ms)", "main painted", 1000, 0),
    )
    for name, key, scale, digits in measures:
        medians, cells = zip(*(spread(startup[p][key], scale, digits) for p in PROGRAMS))
        rows.append((name, *cells, f"{medians[0] / medians[1]:.2f}"))
    for name, index in (("peak RSS, own process (MiB)", 0), ("peak RSS, with engine processes (MiB)", 1)):
        medians, cells = zip(*(spread([r[index] for r in startup[p]["rss"]], 1 / 1024, 1) for p in PROGRAMS))
        rows.append((name, *cells, f"{medians[0] / medians[1]:.2f}"))
    if size is not None:
        rows.append(("stripped binary (bytes)", f"{size:,} ({size / 2**20:.2f} MiB)", "-", "-"))

    print(f"runs per program and measure: {args.runs}, interleaved; render node: {has_render_node()}; "
          f"load average before {load_before[0]:.1f}, after {load_after[0]:.1f} on {os.cpu_count()} cores")
    print("| measure | client | floor | client / floor |")
    print("|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    for program in PROGRAMS:
        counted = sorted({", ".join(r[2]) or "none" for r in startup[program]["rss"]})
        print(f"{program}'s child processes counted in the RSS: {'; '.join(counted)}")
    print()
    print("| greet round trip (ms), median of each run's 10,000 calls | median (min-max) | x floor, reply |")
    print("|---|---|---|")
    floor_reply = statistics.median(greet["floor, reply"])
    for program in GREET_PROGRAMS:
        median, cell = spread(greet[program], 1, 3)
        print(f"| {program} | {cell} | {median / floor_reply:.2f} |")


if __name__ == "__main__":
    main()
