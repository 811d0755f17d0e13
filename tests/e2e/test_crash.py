"""A fatal failure of the real client under Xvfb, once the web engine runs: the report waits in the spool."""

import json
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import unittest

import harness

CLIENT = os.environ.get("KESTROVA_CRASH_PROBE_CLIENT", "")
SHIPPED_CLIENT = os.environ.get("KESTROVA_CLIENT", "")
LATER_LAUNCH_SOCKET = "/tmp/com_tarnwick_si.sock"


def remove_stale_socket(path):
    """Removes the socket file at `path` when nobody listens there."""
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.connect(path)
    except ConnectionRefusedError:
        os.unlink(path)
    except FileNotFoundError:
        pass
    finally:
        probe.close()


class CrashTest(unittest.TestCase):
    def test_a_stack_overflow_on_the_main_thread_leaves_its_report_in_the_spool(self):
        self.assertTrue(CLIENT and os.access(CLIENT, os.X_OK), "KESTROVA_CRASH_PROBE_CLIENT must name the client")
        work = harness.make_workdir("kestrova-e2e-crash-")
        self.addCleanup(work.cleanup)
        display = harness.VirtualDisplay().start()
        self.addCleanup(display.stop)
        fixture = harness.FixtureServer(os.path.join(work.name, "fixture"), page="crash.html").start()
        self.addCleanup(fixture.stop)
        home = pathlib.Path(work.name, "home")
        client = harness.Client(CLIENT, harness.client_environment(display, fixture, home))
        self.addCleanup(client.stop)

        # The engine ran the page's calls before the page had the client fail.
        self.assertEqual(fixture.wait_for_report()["greeting"], "Hello Ada from C++!")
        self.assertEqual(client.wait(), -signal.SIGSEGV, "the client dies as the fault would have it")

        spool = home / "cache" / pathlib.Path(CLIENT).name / "crash-reports"
        reports = sorted(spool.glob("*.json"))
        self.assertEqual(len(reports), 1, f"the spool holds {sorted(p.name for p in spool.iterdir())}")
        report = json.loads(reports[0].read_text())
        self.assertEqual(report["level"], "fatal")
        self.assertEqual(report["thread"], "main")
        self.assertTrue(report["message"].startswith("fatal signal SIGSEGV (segmentation fault) at address 0x"),
                        report["message"])
        self.assertTrue(report["stacktrace"])

    def test_a_fatal_start_up_failure_reports_no_environment_value_and_no_home_directory(self):
        self.assertTrue(SHIPPED_CLIENT and os.access(SHIPPED_CLIENT, os.X_OK), "KESTROVA_CLIENT must name the client")
        work = harness.make_workdir("kestrova-e2e-crash-")
        self.addCleanup(work.cleanup)
        home = pathlib.Path(work.name, "home")
        # Installed where the README suggests, so that the client's own frames lie under the home directory.
        installed = home / ".local" / "opt" / "kestrova" / "bin" / "kestrova"
        installed.parent.mkdir(parents=True)
        shutil.copy2(SHIPPED_CLIENT, installed)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home), "NO_AT_BRIDGE": "1",
               "XDG_CACHE_HOME": str(home / "cache"), "DISPLAY": ":77-SECRET-DISPLAY"}

        failed = subprocess.run([str(installed)], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, timeout=60)
        # It bound the later-launch socket before it met the display; a fatal end leaves the file behind.
        remove_stale_socket(LATER_LAUNCH_SOCKET)
        self.assertEqual(failed.returncode, 101)
        self.assertIn("cannot open the display", failed.stderr.decode())
        self.assertIn(":77-SECRET-DISPLAY", failed.stderr.decode(), "standard error names the display")

        reports = sorted((home / "cache" / installed.name / "crash-reports").glob("*.json"))
        self.assertEqual(len(reports), 1)
        text = reports[0].read_text()
        self.assertNotIn("SECRET-DISPLAY", text)
        self.assertNotIn(str(home), text)
        report = json.loads(text)
        self.assertEqual(report["level"], "fatal")
        self.assertIn("cannot open the display", report["message"])
        modules = {frame.get("module") for frame in report["stacktrace"]}
        self.assertIn(f"~/.local/opt/kestrova/bin/{installed.name}", modules)


if __name__ == "__main__":
    unittest.main()
