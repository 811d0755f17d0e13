"""A fatal failure of the real client under Xvfb, once the web engine runs: the report waits in the spool."""

import json
import os
import pathlib
import signal
import unittest

import harness

CLIENT = os.environ.get("KESTROVA_CRASH_PROBE_CLIENT", "")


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


if __name__ == "__main__":
    unittest.main()
