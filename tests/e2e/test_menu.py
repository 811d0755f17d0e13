"""Menus in the real window: the application's identity read by a page, a page's own window menu clicked
with xdotool, the default application menu's Close Window and Quit, each through its keyboard
accelerator, which activates the item as a click does, and the bounds of a page-built tree."""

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


# A page-built tree as deep as allowed: a Menu over Submenus nested to the 32nd level, each appended to
# the one above by its rid, as the page API sends them.
BUILD_DEEPEST = """
const { menu } = api;
window.bottom = await menu.Submenu.new({ text: 'Level 32' });
let top = window.bottom;
for (let level = 31; level >= 2; --level) top = await menu.Submenu.new({ text: 'Level ' + level, items: [top] });
window.deepest = await menu.Menu.new({ items: [top] });
await window.deepest.setAsWindowMenu();
await window.deepest.popup();
"""


class DeepMenuTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(CLIENT and os.access(CLIENT, os.X_OK), "KESTROVA_FIXTURE_CLIENT must name the client variant")
        work = harness.make_workdir("kestrova-e2e-deep-menu-")
        self.addCleanup(work.cleanup)
        self.display = harness.VirtualDisplay().start()
        self.addCleanup(self.display.stop)
        self.fixture = harness.FixtureServer(os.path.join(work.name, "fixture"), page="windows.html").start()
        self.addCleanup(self.fixture.stop)
        self.screen = harness.Screen(self.display.name)
        self.addCleanup(self.screen.close)
        env = harness.client_environment(self.display, self.fixture, os.path.join(work.name, "home"))
        self.client = harness.Client(CLIENT, env)
        self.addCleanup(self.client.stop)

    def step(self, **step):
        seq = self.fixture.queue_step("main", step)
        try:
            return self.fixture.wait_for_queued_step(seq, timeout=harness.TIMEOUT)
        except TimeoutError as error:
            raise AssertionError(f"{error}; the client wrote {self.client.lines()} {self.client.lines('stderr')}")

    def assert_greets(self):
        greeted = self.step(cmd="greet", args={"name": "Ada"})
        self.assertEqual((greeted["ok"], greeted.get("value")), (True, "Hello Ada from C++!"), greeted)

    def test_the_deepest_tree_shows_a_deeper_one_is_refused_and_no_popup_opens_on_a_hidden_window(self):
        self.assertTrue(self.step(cmd="set_complete", args={"task": "frontend"})["ok"])
        main = harness.wait_until(lambda: self.screen.find(MAIN_TITLE), "the main window")
        harness.wait_until(lambda: self.screen.mapped(main), "the main window shown")

        built = self.step(script=BUILD_DEEPEST)
        self.assertTrue(built["ok"], built)
        # The pop-up opens at the pointer, although the page's call came with no input event.
        harness.wait_until(self.screen.popup_menus, "the pop-up menu shown")
        self.assert_greets()
        subprocess.run(["xdotool", "key", "Escape"], env=self.display.env(), check=True, timeout=30)
        harness.wait_until(lambda: not self.screen.popup_menus(), "the pop-up menu closed")

        deeper = self.step(script="await window.bottom.append(await api.menu.Submenu.new({ text: 'Level 33' }));")
        self.assertFalse(deeper["ok"], deeper)
        self.assertIn("a menu tree nests at most 32 levels of menus", deeper["error"])
        self.assert_greets()

        # A window never shown (GTK has not realised it) and one hidden after it was.
        unshown = {"label": "child-window-unshown", "title": "Unshown", "visible": False}
        self.assertTrue(self.step(cmd="plugin:window|create", args={"options": unshown})["ok"])
        self.assertTrue(self.step(cmd="plugin:window|hide", args={"label": "main"})["ok"])
        harness.wait_until(lambda: not self.screen.mapped(main), "the main window hidden")
        for label in ("child-window-unshown", "main"):
            refused = self.step(script=f"await window.deepest.popup(new api.dpi.LogicalPosition(10, 10), '{label}');")
            self.assertFalse(refused["ok"], refused)
            self.assertIn(f"window `{label}` is not shown: a menu pops up only over a shown window", refused["error"])
        self.assert_greets()
        self.assertEqual(self.screen.popup_menus(), [])
        # The client's own GTK and GLib complaints; the web processes' are not about menus.
        complaints = [line for line in self.client.lines("stderr")
                      if "(kestrova-fixture-client:" in line and ("CRITICAL" in line or "WARNING" in line)]
        self.assertEqual(complaints, [])


if __name__ == "__main__":
    unittest.main()
