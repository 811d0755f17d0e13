"""The command authority in the real window: which pages of the main window get service commands
through, and what the opener starts. The fixture client under Xvfb against the fixture's access.html,
served on the application's origin (local) and on the fixture's other origin (remote), and against
framed.html, a local page that is all frame of the other origin; with a stand-in `xdg-open` first on the
client's PATH that records every argument vector it is started with."""

import json
import os
import pathlib
import subprocess
import sys
import time
import unittest

import harness

CLIENT = os.environ.get("KESTROVA_FIXTURE_CLIENT", "")

MAIN_TITLE = "Kestrova"
# Where the page's links go; nothing answers there, the stand-in opener only records them.
PAGE_URL = "https://kestrova.invalid/from-page"
LINK_URL = "https://kestrova.invalid/from-link"
REMOTE_LINK_URL = "https://kestrova.invalid/from-remote-link"
# The two links of access.html, each over one half of the window.
NEW_WINDOW_LINK = (315, 105)
OTHER_ORIGIN_LINK = (315, 315)
# The three links of the frame in framed.html, each over one third of the window, and the one link of
# the local page that the third leads to.
FRAME_LINK_URL = "https://kestrova.invalid/from-frame"
FRAME_UNREFERRED_LINK_URL = "https://kestrova.invalid/from-frame-unreferred"
LOCAL_UNREFERRED_LINK_URL = "https://kestrova.invalid/from-local-unreferred"
FRAME_LINK = (315, 70)
FRAME_UNREFERRED_LINK = (315, 210)
FRAME_LEAVE_LINK = (315, 350)
PLAIN_PAGE_LINK = (315, 210)


def ok(value=None):
    return {"ok": True, "value": value}


def refused(error):
    return {"ok": False, "error": error}


def not_allowed(key):
    return refused(f"Command {key} not allowed by ACL")


class OpenerPageTest(unittest.TestCase):
    """The client on the fixture page PAGE, with the stand-in opener."""
    PAGE = None

    def setUp(self):
        self.assertTrue(CLIENT and os.access(CLIENT, os.X_OK), "KESTROVA_FIXTURE_CLIENT must name the client variant")
        work = harness.make_workdir("kestrova-e2e-access-")
        self.addCleanup(work.cleanup)
        self.opened = pathlib.Path(work.name, "opened.jsonl")
        stand_ins = pathlib.Path(work.name, "bin")
        stand_ins.mkdir()
        opener = stand_ins / "xdg-open"
        opener.write_text(f"#!{sys.executable}\nimport json, sys\n"
                          f"with open({str(self.opened)!r}, 'a') as record:\n"
                          "    record.write(json.dumps(sys.argv[1:]) + '\\n')\n")
        opener.chmod(0o755)

        self.display = harness.VirtualDisplay().start()
        self.addCleanup(self.display.stop)
        self.fixture = harness.FixtureServer(os.path.join(work.name, "fixture"), page=self.PAGE).start()
        self.addCleanup(self.fixture.stop)
        self.screen = harness.Screen(self.display.name)
        self.addCleanup(self.screen.close)
        env = harness.client_environment(self.display, self.fixture, os.path.join(work.name, "home"))
        env["PATH"] = f"{stand_ins}{os.pathsep}{env.get('PATH', '')}"
        self.client = harness.Client(CLIENT, env)
        self.addCleanup(self.client.stop)

    def opened_argvs(self):
        if not self.opened.exists():
            return []
        return [json.loads(line) for line in self.opened.read_text().splitlines()]

    def main_window_after_hand_over(self):
        """The main window once the hand-over has shown it; the splash window is gone by then, so the
        splash monitor no longer reloads it."""
        def shown():
            window_id = self.screen.find(MAIN_TITLE)
            return window_id if window_id is not None and self.screen.mapped(window_id) else None
        try:
            return harness.wait_until(shown, "the main window to be shown")
        except TimeoutError as error:
            raise AssertionError(f"{error}; the client printed {self.client.lines()!r} and on standard error "
                                 f"{self.client.lines('stderr')!r}") from None

    def click_until(self, window_id, position, done, what):
        """Clicks at `position` in the window until `done()` holds: a click that lands while the page is
        still loading does nothing, so one click alone could be lost."""
        def clicked():
            subprocess.run(["xdotool", "mousemove", "--window", str(window_id), *map(str, position), "click", "1"],
                           env=self.display.env(), check=True, timeout=30)
            deadline = time.monotonic() + 2
            while time.monotonic() < deadline:
                if done():
                    return True
                time.sleep(0.05)
            return False
        harness.wait_until(clicked, what, interval=0)


class AccessTest(OpenerPageTest):
    PAGE = "access.html"

    def test_a_local_page_gets_granted_commands_through_and_opens_https_addresses(self):
        report = self.fixture.wait_for_report(timeout=harness.TIMEOUT)
        self.assertEqual(report["location"].split("?", 1)[0], f"https://{self.fixture.host}/")
        expected = {
            "set_complete": ok(),
            "listen": ok(),
            "open_https": ok(),
            "open_file": refused("Not allowed to open url file:///etc/hostname"),
            # No grant admits it, from any page.
            "reveal_item_in_dir": not_allowed("plugin:opener|reveal_item_in_dir"),
            "emit": ok(),
        }
        for name, outcome in expected.items():
            with self.subTest(call=name):
                self.assertEqual(report["calls"].get(name), outcome)

        with self.subTest("the opener"):
            harness.wait_until(lambda: [PAGE_URL] in self.opened_argvs(), "the stand-in opener to record the address")
            self.assertTrue(all(argv == [PAGE_URL] for argv in self.opened_argvs()), self.opened_argvs())

        with self.subTest("a frame of another origin"):
            # It found no road to native code, and its emit never reached the page, which heard its own.
            self.assertEqual(report["frame"], {"bridge": "undefined", "reached": {
                "ownBridge": False, "handler": False, "parentBridge": False, "parentEvent": False}})
            self.assertEqual(report["heard"], ["from-page"])

        with self.subTest("a link to a new window"):
            main = self.main_window_after_hand_over()
            self.click_until(main, NEW_WINDOW_LINK, lambda: [LINK_URL] in self.opened_argvs(),
                             "the stand-in opener to record the link")
            self.assertEqual(list(self.screen.managed_windows()), [main], "the web view opened no window of its own")

    def test_the_same_page_on_another_origin_is_refused_every_service_command(self):
        self.fixture.wait_for_report(timeout=harness.TIMEOUT)
        main = self.main_window_after_hand_over()
        self.click_until(main, OTHER_ORIGIN_LINK, lambda: self.fixture.requests("frame").count("/") > 0,
                         "the main window to load the page of the other origin")
        report = self.fixture.wait_for_report("frame", timeout=harness.TIMEOUT)
        self.assertEqual(report["location"], f"{self.fixture.frame_origin}/")
        expected = {
            # The client's own commands are not judged by the tables.
            "set_complete": ok(),
            "listen": not_allowed("plugin:event|listen"),
            "open_https": not_allowed("plugin:opener|open_url"),
            "open_file": not_allowed("plugin:opener|open_url"),
            "reveal_item_in_dir": not_allowed("plugin:opener|reveal_item_in_dir"),
            "emit": not_allowed("plugin:event|emit"),
        }
        for name, outcome in expected.items():
            with self.subTest(call=name):
                self.assertEqual(report["calls"].get(name), outcome)

        # Its link to a new window is judged like its own call, and the opener is not started.
        refusal = f"Did not open the link {REMOTE_LINK_URL}: Command plugin:opener|open_url not allowed by ACL"
        self.click_until(main, NEW_WINDOW_LINK, lambda: refusal in self.client.lines("stderr"), "the link's refusal")
        self.assertNotIn([REMOTE_LINK_URL], self.opened_argvs())
        self.assertEqual(list(self.screen.managed_windows()), [main])


class FrameLinkTest(OpenerPageTest):
    PAGE = "framed.html"

    def test_links_of_a_frame_of_another_origin_do_not_reach_the_opener(self):
        main = self.main_window_after_hand_over()
        with self.subTest("a link that names its page: judged as a page of the frame's origin"):
            refusal = f"Did not open the link {FRAME_LINK_URL}: Command plugin:opener|open_url not allowed by ACL"
            self.click_until(main, FRAME_LINK, lambda: refusal in self.client.lines("stderr"), "the link's refusal")
        with self.subTest("a link that does not: not forwarded"):
            refusal = (f"Did not open the link {FRAME_UNREFERRED_LINK_URL}: "
                       "it may come from a frame of another origin on the page")
            self.click_until(main, FRAME_UNREFERRED_LINK, lambda: refusal in self.client.lines("stderr"),
                             "the link's refusal")
        self.assertEqual(self.opened_argvs(), [])

        with self.subTest("on a local page without frames, the page's own link that does not name it"):
            self.click_until(main, FRAME_LEAVE_LINK, lambda: "/plain-links" in self.fixture.requests(),
                             "the main window to load the local page without frames")
            self.click_until(main, PLAIN_PAGE_LINK, lambda: [LOCAL_UNREFERRED_LINK_URL] in self.opened_argvs(),
                             "the stand-in opener to record the link")
            self.assertEqual(self.opened_argvs(), [[LOCAL_UNREFERRED_LINK_URL]])
        self.assertEqual(list(self.screen.managed_windows()), [main], "the web view opened no window of its own")


if __name__ == "__main__":
    unittest.main()
