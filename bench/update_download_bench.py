"""The update service's download and its memory, on loopback.

1. A 50 MiB archive from a loopback HTTPS server (its own authority, made for the run): the update
   service's download (`bench_download` of `--build`) against `curl -o` of the same file, interleaved
   by `farm-bench` in the same run. The ratio is the client's wall time over curl's.
2. The fixture client's own peak RSS (VmHWM) once the page's first update check has been answered (the
   feed offers nothing newer), for the fixture client of `--build` and of every `--compare` build, in
   interleaved runs under one Xvfb.

Usage: /usr/bin/python3 bench/update_download_bench.py [--build build] [--runs 7] [--compare OTHER_BUILD ...]
"""

import argparse
import http.server
import json
import os
import pathlib
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "tests" / "fixtures" / "hosted"))
sys.path.insert(0, str(ROOT / "bench"))
import harness  # noqa: E402
from server import make_certificates  # noqa: E402
from startup_bench import peak_rss_kib  # noqa: E402

ARCHIVE_SIZE = 50 * 1024 * 1024
FEED_PATH = "/desktop/latest/kestrova.json"


def serve_directory(directory, cert, key):
    """An HTTPS server of `directory` on 127.0.0.1; answers (server, address)."""
    handler = lambda *a, **k: http.server.SimpleHTTPRequestHandler(*a, directory=directory, **k)  # noqa: E731
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.RequestHandlerClass.log_message = lambda *a: None
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"127.0.0.1:{server.server_address[1]}"


def download_against_curl(build, work, runs):
    ca, cert, key = make_certificates(work)
    files = pathlib.Path(work, "files")
    files.mkdir()
    (files / "archive.tar.gz").write_bytes(os.urandom(ARCHIVE_SIZE))
    server, address = serve_directory(str(files), cert, key)
    url = f"https://{address}/archive.tar.gz"
    try:
        out = pathlib.Path(work, "curl-out")
        command = ["farm-bench", "-n", str(runs), "--timeout", "600",
                   "--vs", f"curl -sS --cacert {ca} -o {out} {url}",
                   "--", str(pathlib.Path(build, "bench", "bench_download")), url, ca]
        print("$", " ".join(command), flush=True)
        subprocess.run(command, check=True)
    finally:
        server.shutdown()


def rss_after_check(client, display, work, run):
    """The client's own VmHWM (KiB) once its page's first update check was answered."""
    with harness.FixtureServer(os.path.join(work, f"fixture-{run}"), page="update.html") as fixture:
        fixture.serve_file(FEED_PATH, json.dumps({"version": "0.3.1", "url": "https://127.0.0.1:1/a.tar.gz",
                                                  "signature": "c2ln"}).encode(), "application/json")
        env = harness.client_environment(display, fixture, os.path.join(work, f"home-{run}"), windows=["main"])
        env.pop("WEBKIT_DISABLE_DMABUF_RENDERER", None)  # the client makes its own choice
        process = harness.Client(client, env)
        try:
            report = fixture.wait_for_report(matching=lambda r: r.get("stage") in ("no-update", "failed"), timeout=120)
            if report.get("stage") != "no-update":
                sys.exit(f"the check failed: {report}")
            return peak_rss_kib(process.process.pid)[0]
        finally:
            process.stop()


def main():
    parser = argparse.ArgumentParser(description="The update download against curl, and the RSS after a check")
    parser.add_argument("--build", default=str(ROOT / "build"), help="the build directory")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--compare", nargs="*", default=[], help="further builds whose client's RSS to measure")
    parser.add_argument("--skip-download", action="store_true")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="kestrova-bench-download-") as work:
        if not args.skip_download:
            download_against_curl(args.build, work, args.runs)
        builds = [args.build] + args.compare
        clients = [str(pathlib.Path(b, "tests", "fixtures", "hosted", "kestrova-fixture-client")) for b in builds]
        peaks = {client: [] for client in clients}
        display = harness.VirtualDisplay().start()
        try:
            for run in range(args.runs):
                for i, client in enumerate(clients):
                    peaks[client].append(rss_after_check(client, display, work, f"{run}-{i}"))
        finally:
            display.stop()
        for client, values in peaks.items():
            print(f"own peak RSS after the first check, {client}: median {statistics.median(values) / 1024:.1f} MiB "
                  f"(min {min(values) / 1024:.1f}, max {max(values) / 1024:.1f}, {len(values)} runs)")


if __name__ == "__main__":
    main()
