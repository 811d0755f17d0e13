"""Whole-process benchmark of the client under Xvfb, beside the floor that the engine sets.

For each measure, runs of the client (the fixture variant) and of bench_floor_webview (a bare GTK 3 +
WebKitGTK 4.1 window of the same size on the same page) alternate on one virtual display; the table
gives the median of the runs and the ratio client / floor.

- splash paint: launch to the first paint of the splash page in an 800 x 600 window. The client runs
  with its splash window only: with a main window the hand-over removes the splash window before the
  engine has painted it.
- main shown: launch to the main window (630 x 420) shown with the fixture page painted.
- peak RSS: VmHWM of the program's own process, and of it with the engine's processes, 1 s after the
  main window's first paint.
- greet: the median round trip of `greet` from the page over 10,000 calls, native answer included (no
  floor: the floor has no bridge). The page's clock ticks in milliseconds, so the page times batches of
  50 calls; the median is that of the 200 batch means.

Usage: /usr/bin/python3 bench/startup_bench.py [--build build] [--runs 5]
"""

import argparse
import os
import pathlib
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
        return harness.client_environment(self.display, fixture or self.fixture, self.fresh_home(), windows)

    def floor_env(self):
        return harness.client_environment(self.display, self.fixture, self.fresh_home())

    def painted(self, title):
        window = self.screen.find(title)
        if window is None or not self.screen.mapped(window):
            return None
        return window if len(self.screen.snapshot(window).colours(step=8)) >= 4 else None

    def time_to_paint(self, command, env, title):
        """Seconds from launch to the first paint of the window `title`, the process, and its window."""
        started = time.monotonic()
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        try:
            window = harness.wait_until(lambda: self.painted(title), f"{title!r} to paint", interval=POLL)
        except BaseException:
            harness.stop_process(process)
            raise
        return time.monotonic() - started, process, window

    def one_run(self, command, env, title, measure_rss=False):
        seconds, process, _ = self.time_to_paint(command, env, title)
        rss = None
        if measure_rss:
            time.sleep(1)
            rss = peak_rss_kib(process.pid)
        harness.stop_process(process)
        # The display is shared by every run: wait until this run's window is gone.
        harness.wait_until(lambda: self.screen.find(title) is None, f"{title!r} to go")
        return seconds, rss

    def startup(self):
        main_url = f"https://{self.fixture.host}/?version=0.3.1?version="
        results = {"splash": ([], []), "main": ([], []), "rss": ([], [])}
        for _ in range(self.runs):
            t, _ = self.one_run([self.client], self.client_env(windows=["splash"]), "Kestrova...")
            results["splash"][0].append(t)
            t, _ = self.one_run([self.floor, "800", "600", "Kestrova...", splash_address()], self.floor_env(),
                                "Kestrova...")
            results["splash"][1].append(t)
            t, rss = self.one_run([self.client], self.client_env(), "Kestrova", measure_rss=True)
            results["main"][0].append(t)
            results["rss"][0].append(rss)
            t, rss = self.one_run([self.floor, "630", "420", "Kestrova", main_url], self.floor_env(), "Kestrova",
                                  measure_rss=True)
            results["main"][1].append(t)
            results["rss"][1].append(rss)
        return results

    def greet(self):
        with harness.FixtureServer(os.path.join(self.work.name, "greet-fixture"), page="bench.html") as fixture:
            client = harness.Client(self.client, self.client_env(fixture=fixture))
            try:
                return fixture.wait_for_report(timeout=600)
            finally:
                client.stop()


def main():
    parser = argparse.ArgumentParser(description="Whole-process start-up benchmark under Xvfb")
    parser.add_argument("--build", default=str(ROOT / "build"), help="the build directory")
    parser.add_argument("--runs", type=int, default=5, help="runs of each program per measure")
    args = parser.parse_args()

    bench = Bench(pathlib.Path(args.build), args.runs)
    try:
        startup = bench.startup()
        greet = bench.greet()
    finally:
        bench.close()

    def ms(values):
        return statistics.median(values) * 1000

    rows = []
    for name, key in (("launch to splash first paint (ms)", "splash"), ("launch to main window shown (ms)", "main")):
        client, floor = ms(startup[key][0]), ms(startup[key][1])
        rows.append((name, f"{client:.0f}", f"{floor:.0f}", f"{client / floor:.2f}"))
    for name, index in (("peak RSS, own process (MiB)", 0), ("peak RSS, with engine processes (MiB)", 1)):
        client = statistics.median(r[index] for r in startup["rss"][0]) / 1024
        floor = statistics.median(r[index] for r in startup["rss"][1]) / 1024
        rows.append((name, f"{client:.1f}", f"{floor:.1f}", f"{client / floor:.2f}"))
    rows.append((f"greet round trip, median of {greet['calls']} (ms)", f"{greet['median_ms']:.3f}", "-", "-"))

    print(f"runs per measure: {args.runs}; greet: p90 {greet['p90_ms']:.3f} ms, mean {greet['mean_ms']:.3f} ms")
    print("| measure | client | floor | client / floor |")
    print("|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
