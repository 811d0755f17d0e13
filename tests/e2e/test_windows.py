"""Window commands from the page in the real window, as the window manager sees them: the fixture client
under Xvfb and openbox against the fixture's windows.html, which carries out the steps the test hands it."""

import os
import subprocess
import time
import unittest

import harness

CLIENT = os.environ.get("KESTROVA_FIXTURE_CLIENT", "")


class WindowsPageTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(CLIENT and os.access(CLIENT, os.X_OK), "KESTROVA_FIXTURE_CLIENT must name the client variant")
        work = harness.make_workdir("kestrova-e2e-windows-")
        self.addCleanup(work.cleanup)
        self.display = harness.VirtualDisplay().start()
        self.addCleanup(self.display.stop)
        self.fixture = harness.FixtureServer(os.path.join(work.name, "fixture"), page="windows.html").start()
        self.addCleanup(self.fixture.stop)
        self.screen = harness.Screen(self.display.name)
        self.addCleanup(self.screen.close)
        self.home = os.path.join(work.name, "home")

    def start_client(self, windows=None, driver=None):
        env = harness.client_environment(self.display, self.fixture, self.home, windows)
        if driver is not None:
            env["KESTROVA_FIXTURE_DRIVER_WINDOW"] = driver
        self.client = harness.Client(CLIENT, env)
        self.addCleanup(self.client.stop)

    def step(self, window, **step):
        seq = self.fixture.queue_step(window, step)
        try:
            return self.fixture.wait_for_queued_step(seq, timeout=harness.TIMEOUT)
        except TimeoutError as error:
            asked = [path for path in self.fixture.requests() if path.startswith("/next")]
            raise AssertionError(f"{error}; the pages asked for {len(asked)} steps, the last {asked[-3:]}; "
                                 f"the client wrote {self.client.lines('stdout')} {self.client.lines('stderr')}")

    def call(self, cmd, args=None, window="main"):
        return self.step(window, cmd=cmd, args=args or {})

    def ok(self, cmd, args=None, window="main"):
        report = self.call(cmd, args, window)
        self.assertTrue(report["ok"], f"{cmd}: {report}")
        return report["value"]

    def shown(self, title):
        def mapped():
            window_id = self.screen.find(title)
            return window_id if window_id is not None and self.screen.mapped(window_id) else None
        return harness.wait_until(mapped, f"a shown window titled {title!r}")

    def net_wm_state(self, window_id):
        out = subprocess.run(["xprop", "-id", hex(window_id), "_NET_WM_STATE"], env=self.display.env(),
                             capture_output=True, text=True, timeout=30).stdout
        return out

    def handed_over(self):
        self.start_client()
        self.ok("set_complete", {"task": "frontend"})
        return self.shown("Kestrova")

    def test_window_commands_change_the_x_window(self):
        main = self.handed_over()
        # The application's menu bar sits above the page, which keeps the size its settings give.
        bar = self.screen.geometry(main)[3] - 420
        self.assertTrue(0 <= bar < 60, f"a menu bar of {bar} pixels")
        self.ok("plugin:window|set_title", {"label": "main", "value": "Renamed"})
        harness.wait_until(lambda: self.screen.title(main) == "Renamed", "the new title")

        # The main window's size is fixed by its limits until the page lifts them.
        self.ok("plugin:window|set_min_size", {"label": "main", "value": None})
        self.ok("plugin:window|set_max_size", {"label": "main", "value": None})
        self.ok("plugin:window|set_size", {"label": "main", "value": {"Logical": {"width": 500, "height": 350}}})
        harness.wait_until(lambda: self.screen.geometry(main)[2:] == (500, 350 + bar), "the new size")
        self.assertEqual(self.ok("plugin:window|inner_size", {"label": "main"}), {"width": 500, "height": 350})

        self.ok("plugin:window|set_position", {"label": "main", "value": {"Physical": {"x": 120, "y": 90}}})
        harness.wait_until(lambda: self.ok("plugin:window|outer_position", {"label": "main"}) == {"x": 120, "y": 90},
                           "the new position")
        inner = self.screen.geometry(main)
        self.assertGreaterEqual(inner[0], 120)
        self.assertGreaterEqual(inner[1], 90)

        self.ok("plugin:window|center", {"label": "main"})
        def centred():
            x, y, width, height = self.screen.geometry(main)
            return abs((x + width / 2) - 640) <= 20 and abs((y + height / 2) - 512) <= 40
        harness.wait_until(centred, "the window to be centred")

        self.ok("plugin:window|maximize", {"label": "main"})
        harness.wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in self.net_wm_state(main), "maximized")
        self.assertTrue(self.ok("plugin:window|is_maximized", {"label": "main"}))
        self.ok("plugin:window|unmaximize", {"label": "main"})
        harness.wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" not in self.net_wm_state(main), "unmaximized")

        self.ok("plugin:window|minimize", {"label": "main"})
        harness.wait_until(lambda: "_NET_WM_STATE_HIDDEN" in self.net_wm_state(main), "minimized")
        # A focus request, as a later launch makes, leaves it minimised.
        self.ok("plugin:window|set_focus", {"label": "main"})
        time.sleep(1)
        self.assertIn("_NET_WM_STATE_HIDDEN", self.net_wm_state(main))
        self.ok("plugin:window|unminimize", {"label": "main"})
        harness.wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in self.net_wm_state(main), "restored")

    def test_the_drag_region_moves_the_window_with_the_pointer(self):
        main = self.handed_over()
        before = self.screen.geometry(main)
        env = self.display.env()
        def dragged():
            subprocess.run(["xdotool", "mousemove", "--window", str(main), "200", "30", "mousedown", "1",
                            "sleep", "0.3", "mousemove_relative", "--", "60", "70", "sleep", "0.3",
                            "mousemove_relative", "--", "40", "30", "sleep", "0.3", "mouseup", "1"],
                           env=env, check=True, timeout=30)
            time.sleep(0.5)
            return self.screen.geometry(main)[:2] != before[:2]
        harness.wait_until(dragged, "the window to move with the pointer", interval=0)

    def test_page_created_windows_and_their_grants(self):
        main = self.handed_over()
        bar = self.screen.geometry(main)[3] - 420
        self.ok("plugin:window|create", {"options": {"label": "child-window-1", "title": "Child", "width": 320,
                                                     "height": 240}})
        child = self.shown("Child")
        self.assertEqual(self.screen.geometry(child)[2:], (320, 240 + bar))
        # Its own page gets the bridge and the grants of its label.
        self.assertEqual(self.ok("plugin:window|title", {"label": "child-window-1"}, window="child-window-1"), "Child")

        self.ok("plugin:webview|create_webview_window", {"options": {"label": "other", "title": "Other"}})
        self.shown("Other")
        refused = self.call("plugin:window|title", {"label": "other"}, window="other")
        self.assertEqual(refused, {"seq": refused["seq"], "window": "other", "ok": False,
                                   "error": "Command plugin:window|title not allowed by ACL"})

    def test_a_page_that_prevents_its_close_keeps_its_window(self):
        main = self.handed_over()
        self.step("main", script="window.keepOpen = await api.window.getCurrentWindow().onCloseRequested("
                                 "(event) => event.preventDefault());")
        harness.close_window(self.display, main)
        time.sleep(2)
        self.assertTrue(self.screen.mapped(main), "the window closed although its page prevented it")
        # Once the page stops preventing it, its own close request goes through (and may take the page
        # before it reports the step).
        self.fixture.queue_step("main", {"script": "window.keepOpen(); await api.window.getCurrentWindow()"
                                                   ".onCloseRequested(() => {}); "
                                                   "await api.window.getCurrentWindow().close();"})
        self.assertEqual(self.client.wait(timeout=harness.TIMEOUT), 0)

    def test_closing_the_splash_window_from_a_page_ends_the_client(self):
        # Without a main window the splash window stays; a page of another window closes it.
        self.start_client(windows=["splash"], driver="child-window-driver")
        self.shown("Kestrova...")
        self.shown("Driver")
        self.assertEqual(self.ok("plugin:window|title", {"label": "splash"}, window="child-window-driver"),
                         "Kestrova...")
        # The client may end before the page reports the step.
        self.fixture.queue_step("child-window-driver", {"cmd": "plugin:window|close", "args": {"label": "splash"}})
        self.assertEqual(self.client.wait(timeout=harness.TIMEOUT), 0)


if __name__ == "__main__":
    unittest.main()
