#!/usr/bin/env python3
"""Instructions per page call of bench_dispatch's calls, counted by callgrind.

Each benchmark runs twice under callgrind, collecting only inside InprocBackend::call_now, for two
lengths of run; the difference of the counts over the difference of the calls (calls to
AppCore::dispatch) is what one more call costs, without what the first call sets up once. The counts
do not depend on the machine's load, so two builds compare even on a busy machine.

    bench/dispatch_instructions.py --build build-release [--build other-build ...]
"""

import argparse
import pathlib
import re
import subprocess
import sys
import tempfile

BENCHMARKS = [
    ("greet {name}", "BM_ClientCommand"),
    ("plugin:event|emit {event, payload}", "BM_ServiceCommandWithArguments"),
    ("plugin:deep-link|get_current", "BM_ServiceCommandWithoutArguments"),
]
SHORT_RUN, LONG_RUN = 0.05, 0.5  # benchmark seconds, under callgrind's slowdown


def count(binary: pathlib.Path, benchmark: str, seconds: float) -> tuple[int, int]:
    """Collected instructions and calls of AppCore::dispatch of one run."""
    with tempfile.TemporaryDirectory() as folder:
        out = pathlib.Path(folder) / "callgrind.out"
        subprocess.run(
            ["valgrind", "--tool=callgrind", "--toggle-collect=*InprocBackend::call_now*",
             f"--callgrind-out-file={out}", str(binary), f"--benchmark_filter=^{benchmark}$",
             f"--benchmark_min_time={seconds}"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        lines = out.read_text(errors="replace").splitlines()
    names: dict[str, str] = {}
    instructions = calls = 0
    for i, line in enumerate(lines):
        named = re.match(r"^c?fn=\((\d+)\) (.*)$", line)
        if named:
            names[named.group(1)] = named.group(2)
        if line.startswith(("summary:", "totals:")):
            instructions = int(line.split()[1])
        callee = re.match(r"^cfn=\((\d+)\)", line)
        if callee and i + 1 < len(lines) and lines[i + 1].startswith("calls="):
            if names.get(callee.group(1), "").startswith("veyra::detail::AppCore::dispatch("):
                calls += int(lines[i + 1].split()[0].removeprefix("calls="))
    if calls == 0:
        sys.exit(f"{binary}: no call of AppCore::dispatch was counted in {benchmark}")
    return instructions, calls


def per_call(binary: pathlib.Path, benchmark: str) -> float:
    short_instructions, short_calls = count(binary, benchmark, SHORT_RUN)
    long_instructions, long_calls = count(binary, benchmark, LONG_RUN)
    if long_calls <= short_calls:
        sys.exit(f"{binary}: the longer run of {benchmark} made no more calls")
    return (long_instructions - short_instructions) / (long_calls - short_calls)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", action="append", required=True, type=pathlib.Path,
                        help="a build folder with bench/bench_dispatch (repeat to compare)")
    args = parser.parse_args()
    binaries = [build / "bench" / "bench_dispatch" for build in args.build]
    for binary in binaries:
        if not binary.exists():
            sys.exit(f"{binary} does not exist: build the bench_dispatch target first")
    print("| call | " + " | ".join(str(build) for build in args.build) + " |")
    print("|---|" + "---|" * len(binaries))
    for label, benchmark in BENCHMARKS:
        counts = [f"{per_call(binary, benchmark):,.0f}" for binary in binaries]
        shown = label.replace("|", "\\|")
        print(f"| `{shown}` | " + " | ".join(counts) + " |")


if __name__ == "__main__":
    main()
