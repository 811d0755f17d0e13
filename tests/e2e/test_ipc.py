"""Events and channels between native code and a page of the real window: the client variant with the
test-only "ipc-probe" service under Xvfb, against the fixture's ipc.html on loopback HTTPS."""

import os
import unittest

import harness

CLIENT = os.environ.get("KESTROVA_IPC_PROBE_CLIENT", "")

CORE_MEMBERS = ["app", "core", "dpi", "event", "image", "menu", "mocks", "path", "tray", "webview", "webviewWindow",
                "window"]
SERVICE_MEMBERS = ["deepLink", "dialog", "globalShortcut", "notification", "opener", "process", "shell", "updater"]


class IpcTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(CLIENT and os.access(CLIENT, os.X_OK), "KESTROVA_IPC_PROBE_CLIENT must name the client variant")
        work = harness.make_workdir("kestrova-e2e-ipc-")
        self.addCleanup(work.cleanup)
        display = harness.VirtualDisplay().start()
        self.addCleanup(display.stop)
        self.fixture = harness.FixtureServer(os.path.join(work.name, "fixture"), page="ipc.html").start()
        self.addCleanup(self.fixture.stop)
        env = harness.client_environment(display, self.fixture, os.path.join(work.name, "home"))
        client = harness.Client(CLIENT, env)
        self.addCleanup(client.stop)

    def test_the_page_hears_native_events_and_gets_channel_items_in_order(self):
        report = self.fixture.wait_for_report(timeout=harness.TIMEOUT)
        self.assertNotIn("error", report)

        with self.subTest("page API"):
            self.assertEqual(report["coreMembers"], CORE_MEMBERS)
            self.assertEqual(report["serviceMembers"], SERVICE_MEMBERS)

        with self.subTest("events"):
            # Both listeners heard the first event; the stopped one heard nothing after its stop.
            self.assertEqual(report["events"], {"stopped": ["kvr-web://one"], "kept": ["kvr-web://one", "kvr-web://two"]})

        with self.subTest("channel"):
            channel = report["channel"]
            # The last item and the end came first, the rest behind them; the handler saw them in order.
            self.assertEqual(channel["arrived"][:2], [3, "end"])
            self.assertEqual(sorted(channel["arrived"][2:]), [0, 1, 2])
            self.assertEqual(channel["handled"], ["item-0", "item-1", "item-2", "item-3"])

        with self.subTest("events and answers keep the order native code sent them in"):
            expected = []
            for round in range(0, 20, 2):
                expected += [f"event {round}", f"answer {round}", f"answer {round + 1}", f"event {round + 1}"]
            self.assertEqual(report["order"], expected)


if __name__ == "__main__":
    unittest.main()
