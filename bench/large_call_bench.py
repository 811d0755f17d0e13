"""The bridge's cost for a large call, under Xvfb: `greet` with a name of 10 MB (ten million ASCII
characters) from the page, ten calls one after another, native answer included.

Gives the median and the slowest round trip, and the peak RSS (VmHWM) of the client's own process and
of it with the engine's processes after the calls. Runs the fixture variant of the client from
`--build` on the fixture pages of this tree, so two builds (say, of two commits) can be compared on
the same machine.

Usage: /usr/bin/python3 bench/large_call_bench.py [--build build] [--runs 3]
"""

import argparse
import os
import pathlib
import statistics
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "bench"))
import harness  # noqa: E402
from startup_bench import peak_rss_kib  # noqa: E402


def one_run(client, display, work, run):
    """The page's report and the peak RSS of the client (own, with engine processes) after its calls."""
    with harness.FixtureServer(os.path.join(work, f"fixture-{run}"), page="bench_large.html") as fixture:
        env = harness.client_environment(display, fixture, os.path.join(work, f"home-{run}"))
        env.pop("WEBKIT_DISABLE_DMABUF_RENDERER", None)  # the client makes its own choice
        process = harness.Client(client, env)
        try:
            report = fixture.wait_for_report(timeout=600)
            time.sleep(1)  # the last answer's memory is in use until the page has dropped it
            return report, peak_rss_kib(process.process.pid)
        finally:
            process.stop()


def main():
    parser = argparse.ArgumentParser(description="The bridge's cost for a 10 MB call to greet")
    parser.add_argument("--build", default=str(ROOT / "build"), help="the build directory")
    parser.add_argument("--runs", type=int, default=3, help="client runs of ten calls each")
    args = parser.parse_args()
    client = str(pathlib.Path(args.build) / "tests" / "fixtures" / "hosted" / "kestrova-fixture-client")
    if not os.access(client, os.X_OK):
        sys.exit(f"missing {client}: build kestrova-fixture-client first")

    with tempfile.TemporaryDirectory(prefix="kestrova-bench-large-") as work:
        display = harness.VirtualDisplay().start()
        try:
            runs = [one_run(client, display, work, run) for run in range(args.runs)]
        finally:
            display.stop()

    for report, _ in runs:
        if report["answered"] != report["calls"]:
            print(f"only {report['answered']} of {report['calls']} calls were answered in full")
    median = statistics.median(r["median_ms"] for r, _ in runs)
    slowest = max(r["max_ms"] for r, _ in runs)
    own = statistics.median(rss[0] for _, rss in runs) / 1024
    total = statistics.median(rss[1] for _, rss in runs) / 1024
    print(f"runs: {args.runs} of {runs[0][0]['calls']} calls; load average {os.getloadavg()[0]:.1f}")
    print("| measure | value |")
    print("|---|---|")
    print(f"| `greet` with a 10 MB name, median round trip (ms) | {median:.0f} |")
    print(f"| the slowest of those calls (ms) | {slowest:.0f} |")
    print(f"| peak RSS after the calls, own process (MiB) | {own:.1f} |")
    print(f"| peak RSS after the calls, with engine processes (MiB) | {total:.1f} |")


if __name__ == "__main__":
    main()
