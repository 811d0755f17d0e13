"""Runs a test program on a display of its own: Xvfb with openbox and a session bus, as the e2e suites do."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402


def main():
    display = harness.VirtualDisplay()
    display.start()
    try:
        return subprocess.run(sys.argv[1:], env=display.env(), timeout=240).returncode
    finally:
        display.stop()


if __name__ == "__main__":
    sys.exit(main())
