"""Menus in the real window: the application's identity read by a page, a page's own window menu clicked
with xdotool, and the default application menu's Close Window and Quit, each through its keyboard
accelerator, which activates the item as a click does."""

import os
import subprocess
import time
import unittest

import harness

CLIENT = os.environ.get("KESTROVA_FIXTURE_CLIENT", "")
MAIN_TITLE = "Kestrova"
SPLASH_TITLE = "Kestrova..."


class MenuRun(unittest.TestCase):
    def start_client(self, page="index.html", windows=None):
        self.assertTrue(CLIENT and os.access(CLIENT, os.X_OK), "KESTROVA_FIXTURE_CLIENT must name the client variant")
        work = harness.make_workdir("kestrova-e2e-menu-")
        self.addCleanup(work.cleanup)
        self.display = harness.VirtualDisplay().start()
        self.addCleanup(self.display.stop)
        self.fixture = harness.FixtureServer(os.path.join(work.name, "fixture"), page=page).start()
        self.addCleanup(self.fixture.stop)
        self.screen = harness.Screen(self.display.name)
        self.addCleanup(self.screen.close)
        env = harness.client_environment(self.display, self.fixture, os.path.join(work.name, "home"), windows)
        self.client = harness.Client(CLIENT, env)
        self.addCleanup(self.client.stop)
        return self.client

    def shown_window(self, title):
        def shown():
            window_id = self.screen.find(title)
            return window_id if window_id is not None and self.screen.mapped(window_id) else None
        try:
            return harness.wait_until(shown, f"a shown window titled {title!r}")
        except TimeoutError as error:
            raise AssertionError(f"{error}; the client printed {self.client.lines()!r} and on standard error "
                                 f"{self.client.lines('stderr')!r}") from None

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.display.env(), check=True, timeout=30)

    def press_until_exit(self, window_id, keys):
        """Presses `keys` in the window until the client ends: a key pressed before the window has the
        input focus goes nowhere."""
        def ended():
            if self.client.process.poll() is None:
                # Through the keyboard (XTEST), as a user types: GTK takes no accelerator from a key
                # event that another client sent.
                self.xdotool("windowactivate", "--sync", window_id, "key", keys)
                time.sleep(1)
            return self.client.process.poll() is not None
        harness.wait_until(ended, f"{keys} to end the client", interval=0)
        return self.client.wait()


class WindowMenuTest(MenuRun):
    def test_a_page_reads_the_identity_and_its_window_menu_reaches_its_handler(self):
        self.start_client(page="menu.html")
        report = self.fixture.wait_for_report(timeout=harness.TIMEOUT)
        self.assertEqual(report.get("error"), None)
        self.assertEqual(report["version"], "0.3.1")
        self.assertEqual(report["name"], "kestrova")
        self.assertEqual(report["menu"], "set")

        main = self.shown_window(MAIN_TITLE)
        # The bar adds to the window: the page keeps the size of the window settings (checked below).
        width, height = self.screen.geometry(main)[2:]
        self.assertEqual(width, 630)
        bar = height - 420
        self.assertTrue(0 < bar < 60, f"a menu bar of {bar} pixels")

        def clicked():
            # "Fixture", the bar's only menu, opens; "Ping" is its first item, just under the bar.
            self.xdotool("mousemove", "--window", main, 20, bar // 2, "click", 1)
            time.sleep(0.5)
            self.xdotool("mousemove", "--window", main, 40, bar + bar // 2 + 4, "click", 1)
            deadline = time.monotonic() + 2
            while time.monotonic() < deadline:
                if any(r.get("kind") == "clicked" for r in self.fixture.reports()):
                    return True
                time.sleep(0.05)
            self.xdotool("key", "Escape")
            return False
        harness.wait_until(clicked, "a click on Ping to reach the page", interval=0)
        clicks = [r for r in self.fixture.reports() if r.get("kind") == "clicked"]
        self.assertEqual(clicks[0]["id"], "ping")
        self.assertEqual(clicks[0]["viewport"], [630, 420])


class DefaultMenuTest(MenuRun):
    def test_close_window_on_the_splash_window_ends_the_client_with_0(self):
        # Without a main window the splash window stays up, with the default menu as its bar.
        self.start_client(windows=["splash"])
        splash = self.shown_window(SPLASH_TITLE)
        self.assertEqual(self.press_until_exit(splash, "ctrl+w"), 0)

    def test_quit_ends_the_client_with_0(self):
        self.start_client()
        main = self.shown_window(MAIN_TITLE)
        self.assertEqual(self.press_until_exit(main, "ctrl+q"), 0)


if __name__ == "__main__":
    unittest.main()
