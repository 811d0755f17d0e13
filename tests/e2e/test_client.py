"""The real client under Xvfb against the hosted-application fixture on loopback HTTPS."""

import os
import pathlib
import signal
import subprocess
import unittest

import harness

CLIENT = os.environ.get("KESTROVA_FIXTURE_CLIENT", "")
ARTIFACTS = pathlib.Path(os.environ.get("KESTROVA_E2E_ARTIFACTS", harness.HERE / "artifacts"))

STARTUP_LINES = ["Performing really heavy backend setup task...", "Backend setup task completed!",
                 "Task completed: backend"]
FRONTEND_LINE = "Task completed: frontend"
NO_WINDOW_LINE = "Error: Could not find the splash or main window."
MAIN_TITLE = "Kestrova"
SPLASH_TITLE = "Kestrova..."
LATER_LAUNCH_SOCKET = "/tmp/com_tarnwick_si.sock"


class ClientRun(unittest.TestCase):
    """Each test: its own display, fixture and client, all stopped again whatever happens."""

    def start_client(self, windows=None):
        self.assertTrue(CLIENT and os.access(CLIENT, os.X_OK), "KESTROVA_FIXTURE_CLIENT must name the client variant")
        work = harness.make_workdir("kestrova-e2e-")
        self.addCleanup(work.cleanup)
        self.display = harness.VirtualDisplay().start()
        self.addCleanup(self.display.stop)
        self.fixture = harness.FixtureServer(os.path.join(work.name, "fixture")).start()
        self.addCleanup(self.fixture.stop)
        self.screen = harness.Screen(self.display.name)
        self.addCleanup(self.screen.close)
        self.watcher = harness.WindowWatcher(self.display.name)
        self.addCleanup(self.watcher.close)
        env = harness.client_environment(self.display, self.fixture, os.path.join(work.name, "home"), windows)
        self.client = harness.Client(CLIENT, env)
        self.addCleanup(self.client.stop)
        return self.client

    def wait_for_window(self, title):
        try:
            return harness.wait_until(lambda: self.screen.find(title), f"a window titled {title!r}")
        except TimeoutError as error:
            raise AssertionError(f"{error}; the client printed {self.client.lines()!r} and on standard error "
                                 f"{self.client.lines('stderr')!r} (exit code {self.client.process.poll()})") from None

    def assert_page_size_with_menu_bar(self, window_id, page_size):
        """The menu bar's height. The window is the size of its settings plus the application's menu bar on top (that the page
        keeps the settings' size is checked by the menu test)."""
        width, height = self.screen.geometry(window_id)[2:]
        self.assertEqual(width, page_size[0])
        bar = height - page_size[1]
        self.assertTrue(0 < bar < 60, f"a menu bar of {bar} pixels adds to the window")
        return bar

    def close_and_expect_exit(self, window_id):
        harness.close_window(self.display, window_id)
        self.assertEqual(self.client.wait(), 0, "a close request ends the client with exit code 0")


class HandOverTest(ClientRun):
    def test_start_up_hands_over_to_the_main_window_on_the_frontend_address(self):
        client = self.start_client()
        main = self.wait_for_window(MAIN_TITLE)
        report = self.fixture.wait_for_report()

        # The background task's three lines once each and in order, and the page's report. Other tasks
        # (the monitor, the frontend report) may print between or before them. Each report after the
        # first (the monitor may have loaded the page twice) finds the splash window gone and says so
        # on standard error.
        for line in (STARTUP_LINES[-1], FRONTEND_LINE):
            client.wait_for_line(line)
        client.wait_for_line(NO_WINDOW_LINE, "stderr")
        self.assertEqual([line for line in client.lines() if line in STARTUP_LINES], STARTUP_LINES)
        harness.wait_until(lambda: client.lines().count(FRONTEND_LINE) == client.lines("stderr").count(NO_WINDOW_LINE),
                           "one error line for each frontend report")

        # The splash window (800 x 600, and the menu bar as tall as the main window's) was there, and
        # the hand-over destroyed it.
        bar = self.assert_page_size_with_menu_bar(main, (630, 420))
        splashes = self.watcher.created(800, 600 + bar)
        self.assertEqual(len(splashes), 1, "one splash window was created")
        harness.wait_until(lambda: not self.screen.exists(splashes[0]), "the splash window to be destroyed")

        address = f"https://{self.fixture.host}/?version=0.3.1?version="
        self.assertEqual(report["location"], address)
        self.assertEqual(report["location"].count("?version="), 2)
        self.assertIn("/?version=0.3.1?version=", self.fixture.requests())

        self.assert_resize_refused(main)

        # Destroying the splash window did not end the client; closing its last window does.
        self.assertIsNone(client.process.poll())
        self.close_and_expect_exit(main)

    def assert_resize_refused(self, window_id):
        x, y, width, height = self.screen.geometry(window_id)
        env = self.display.env()
        subprocess.run(["xdotool", "windowsize", str(window_id), "900", "700"], env=env, check=True, timeout=30)
        # The window manager handles requests in order: once the move shows, the resize was handled too.
        subprocess.run(["xdotool", "windowmove", str(window_id), str(x + 40), str(y + 30)], env=env, check=True,
                       timeout=30)
        harness.wait_until(lambda: self.screen.geometry(window_id)[:2] != (x, y), "the window manager to move the window")
        self.assertEqual(self.screen.geometry(window_id)[2:], (width, height))


class StopSignalTest(ClientRun):
    def test_a_stop_signal_ends_the_client_in_order(self):
        client = self.start_client()
        self.wait_for_window(MAIN_TITLE)
        self.assertTrue(os.path.exists(LATER_LAUNCH_SOCKET), "the running client listens for later launches")
        client.process.send_signal(signal.SIGTERM)
        self.assertEqual(client.wait(), 128 + signal.SIGTERM)
        self.assertFalse(os.path.exists(LATER_LAUNCH_SOCKET), "the exit handling removed the later-launch socket")


class PageBridgeTest(ClientRun):
    def test_commands_from_the_fixture_page_are_answered(self):
        self.start_client()
        report = self.fixture.wait_for_report()
        greeting = "Hello Ada from C++!"
        expected = {
            "set_complete": {"ok": True, "value": None},
            "greet": {"ok": True, "value": greeting},
            "set_complete_number": {"ok": False, "error": "invalid args `task` for command `set_complete`: "
                                                          "invalid type: integer `5`, expected a string"},
            "set_complete_no_args": {"ok": False, "error": "invalid args `task` for command `set_complete`: "
                                                           "command set_complete missing required key task"},
            "unknown_command": {"ok": False, "error": "Command launch_rockets not found"},
            "plugin_command": {"ok": False, "error": "Command plugin:fixture|probe not allowed by ACL"},
            "greet_bytes": {"ok": False, "error": "invalid args `name` for command `greet`: command greet expected "
                                                  "a value for key name but the IPC call used a bytes payload"},
            # Hostile messages are answered, and the client goes on answering.
            "greet_lone_surrogate": {"ok": True, "value": "Hello a\ufffdb from C++!"},
            "deep_message": {"ok": False, "error": "the call is nested more than 128 levels deep"},
            "raw_lone_surrogate": {"ok": True, "value": "Hello a\ufffdb from C++!"},
            "greet_after_hostile_messages": {"ok": True, "value": greeting},
        }
        for name, outcome in expected.items():
            with self.subTest(call=name):
                self.assertEqual(report["calls"].get(name), outcome)

        # The bridge and the page API were in place before the page's first script, with the labels.
        self.assertEqual(report["atStart"], {"bridge": True, "pageApi": True})
        self.assertEqual(report["metadata"], {"currentWindow": {"label": "main"}, "currentWebview": {"label": "main"}})

    def test_a_frame_of_another_origin_cannot_reach_the_bridge(self):
        client = self.start_client()
        frame = self.fixture.wait_for_report("frame")
        self.fixture.wait_for_report()
        self.assertEqual(frame["bridge"], "undefined")
        self.assertEqual(frame["handler"], "undefined")
        self.assertFalse(frame["posted"])
        self.assertFalse(frame["reachedParent"])
        # The page's own report went through after the frame had tried; the frame's task never arrived.
        client.wait_for_line(FRONTEND_LINE)
        self.assertNotIn("Task completed: from-frame", client.lines())


class SplashTest(ClientRun):
    def test_splash_page_shows_and_a_close_request_ends_the_client(self):
        # Without a main window the hand-over cannot happen, so the splash window stays up.
        client = self.start_client(windows=["splash"])
        splash = self.wait_for_window(SPLASH_TITLE)
        client.wait_for_line(NO_WINDOW_LINE, "stderr")
        bar = self.assert_page_size_with_menu_bar(splash, (800, 600))

        # The built-in page under the bar: a light page with the dark logo and rings in the middle, not
        # a blank one.
        shot = harness.wait_until(lambda: self.painted(splash, top=bar), "the splash page to paint")
        cx, cy = shot.width // 2, shot.height // 2
        darkest = min(sum(shot.pixel(x, y)) for y in range(cy - 30, cy + 30) for x in range(cx - 30, cx + 30))
        self.assertLess(darkest, 400, "the middle shows the dark logo")
        self.assertGreater(sum(shot.pixel(4, 4)), 700, "the page around it is light")
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        harness.screenshot(self.display, splash, ARTIFACTS / "splash.png")

        self.close_and_expect_exit(splash)

    def painted(self, window_id, top=0):
        shot = self.screen.snapshot(window_id, top)
        return shot if len(shot.colours()) > 3 else None


if __name__ == "__main__":
    unittest.main()
