"""Dialogs, notifications and global shortcuts in the real window under Xvfb: the fixture page's calls,
answered by the keyboard (xdotool) as a user would, with a stand-in notification server on the
display's own session bus; and a page that opens many file dialogs with hostile options, each
dismissed as it appears."""

import json
import os
import pathlib
import subprocess
import threading
import time
import unittest

import harness

CLIENT = os.environ.get("KESTROVA_FIXTURE_CLIENT", "")
NOTIFICATION_SERVER = os.environ.get("KESTROVA_NOTIFICATION_SERVER", "")


class DesktopTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(CLIENT and os.access(CLIENT, os.X_OK), "KESTROVA_FIXTURE_CLIENT must name the client")
        self.assertTrue(NOTIFICATION_SERVER and os.access(NOTIFICATION_SERVER, os.X_OK),
                        "KESTROVA_NOTIFICATION_SERVER must name the stand-in server")
        work = harness.make_workdir("kestrova-e2e-desktop-")
        self.addCleanup(work.cleanup)
        self.work = pathlib.Path(work.name)
        self.display = harness.VirtualDisplay().start()
        self.addCleanup(self.display.stop)
        self.notifications = []
        self._start_notification_server()
        self.fixture = harness.FixtureServer(str(self.work / "fixture"), page="desktop.html").start()
        self.addCleanup(self.fixture.stop)
        self.screen = harness.Screen(self.display.name)
        self.addCleanup(self.screen.close)
        env = harness.client_environment(self.display, self.fixture, str(self.work / "home"))
        self.client = harness.Client(CLIENT, env)
        self.addCleanup(self.client.stop)

    def _start_notification_server(self):
        server = subprocess.Popen([NOTIFICATION_SERVER], env=self.display.env(), stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(server.stdout.close)
        self.addCleanup(harness.stop_process, server)
        self.assertEqual(server.stdout.readline().decode().strip(), "ready")
        lock = threading.Lock()

        def read():
            for line in server.stdout:
                with lock:
                    self.notifications.append(json.loads(line))

        threading.Thread(target=read, daemon=True).start()

    def keys(self, *keys, window=None):
        command = ["xdotool"]
        if window is not None:
            command += ["windowactivate", "--sync", str(window)]
        subprocess.run(command + ["key", "--delay", "50", *keys], env=self.display.env(), check=True, timeout=30)

    def answer_dialog(self, title, *keys):
        window = harness.wait_until(lambda: self.screen.find(title), f"the dialog {title!r}")
        self.keys(*keys, window=window)

    def test_dialogs_notifications_and_shortcuts_reach_the_page(self):
        registered = self.fixture.wait_for_step("registered", timeout=harness.TIMEOUT)
        self.assertEqual(registered["registered"], {"value": None})
        self.keys("ctrl+alt+k")
        unregistered = self.fixture.wait_for_step("unregistered", timeout=harness.TIMEOUT)
        self.assertEqual(unregistered["unregistered"], {"value": None})
        self.assertEqual([event["state"] for event in unregistered["heard"]], ["Pressed", "Released"])
        self.assertEqual(unregistered["heard"][0]["shortcut"], "CommandOrControl+Alt+K")
        # No longer grabbed: the page hears nothing of this press.
        self.keys("ctrl+alt+k")

        notified = self.fixture.wait_for_step("notified", timeout=harness.TIMEOUT)
        self.assertEqual(notified["granted"], {"value": True})
        self.assertEqual(notified["shown"], "show")
        self.assertEqual(len(self.notifications), 1)
        self.assertEqual({k: self.notifications[0][k] for k in ("app_name", "summary", "body")},
                         {"app_name": "kestrova", "summary": "Fixture notice", "body": "From the page"})

        self.answer_dialog("Fixture message", "Return")
        self.answer_dialog("Fixture ask", "Escape")
        self.answer_dialog("Fixture confirm", "Return")
        messages = self.fixture.wait_for_step("messages", timeout=harness.TIMEOUT)
        self.assertEqual((messages["message"], messages["ask"], messages["confirm"]),
                         ({"value": "Ok"}, {"value": False}, {"value": True}))

        chosen = self.work / "notes.txt"
        chosen.write_text("notes\n")
        window = harness.wait_until(lambda: self.screen.find("Fixture open"), "the file chooser")
        self.keys("ctrl+l", window=window)
        # The chooser opens its location entry, and completes what is typed there, in its own time: keys
        # that come before it settles go elsewhere.
        time.sleep(0.5)
        subprocess.run(["xdotool", "type", "--delay", "20", str(chosen)], env=self.display.env(), check=True,
                       timeout=60)
        time.sleep(1)
        self.keys("Return")
        done = self.fixture.wait_for_step("done", timeout=harness.TIMEOUT)
        self.assertEqual(done["open"], {"value": str(chosen)})
        self.assertEqual(len(done["heard"]), 2, "the press after unregister reached the page")


class HostileDialogsTest(unittest.TestCase):
    """dialogs.html sends 48 save and open calls at once while it asks `greet` every 100 ms."""

    def setUp(self):
        self.assertTrue(CLIENT and os.access(CLIENT, os.X_OK), "KESTROVA_FIXTURE_CLIENT must name the client")
        work = harness.make_workdir("kestrova-e2e-dialogs-")
        self.addCleanup(work.cleanup)
        self.work = pathlib.Path(work.name)
        folder = self.work / "files"
        folder.mkdir()
        (folder / "notes.txt").write_text("notes\n")
        os.mkfifo(folder / "pipe")
        self.display = harness.VirtualDisplay().start()
        self.addCleanup(self.display.stop)
        self.fixture = harness.FixtureServer(str(self.work / "fixture"), page="dialogs.html").start()
        self.addCleanup(self.fixture.stop)
        self.fixture.serve_file("/dialog-paths.json", json.dumps(
            {"fifo": str(folder / "pipe"), "folder": str(folder), "file": str(folder / "notes.txt")}).encode(),
            "application/json")
        self.screen = harness.Screen(self.display.name)
        self.addCleanup(self.screen.close)
        env = harness.client_environment(self.display, self.fixture, str(self.work / "home"))
        self.client = harness.Client(CLIENT, env)
        self.addCleanup(self.client.stop)

    def dismiss_dialogs(self, stop):
        """Presses Escape on every dialog of the client as soon as the window manager has it, and again
        while it stays (a key that comes before the dialog takes input is lost)."""
        screen = harness.Screen(self.display.name)
        pressed = {}
        try:
            while not stop.is_set():
                for window in screen.managed_windows():
                    if screen.transient_for(window) is None or time.monotonic() - pressed.get(window, 0) < 0.5:
                        continue
                    pressed[window] = time.monotonic()
                    try:
                        subprocess.run(["xdotool", "windowactivate", "--sync", str(window), "key", "Escape"],
                                       env=self.display.env(), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, timeout=10)
                    except subprocess.TimeoutExpired:
                        pass  # the dialog went while xdotool waited for it
                time.sleep(0.05)
        finally:
            screen.close()

    def test_every_call_settles_and_greet_keeps_answering(self):
        calling = self.fixture.wait_for_step("calling", timeout=harness.TIMEOUT)
        stop = threading.Event()
        dismisser = threading.Thread(target=self.dismiss_dialogs, args=(stop,), daemon=True)
        dismisser.start()
        self.addCleanup(dismisser.join, 60)
        self.addCleanup(stop.set)
        try:
            done = self.fixture.wait_for_step("done", timeout=3 * harness.TIMEOUT)
        except TimeoutError:
            settled = {r["index"] for r in self.fixture.reports() if r.get("step") == "settled"}
            self.fail(f"calls {sorted(set(range(calling['count'])) - settled)} never settled; the client wrote "
                      f"{self.client.lines('stderr')!r}")
        settled = {r["index"]: r for r in self.fixture.reports() if r.get("step") == "settled"}
        self.assertEqual(sorted(settled), list(range(calling["count"])))
        answers = [settled[i]["result"] for i in range(calling["count"])]
        refused = [a["error"] for a in answers if "error" in a]
        # Every dialog shown was dismissed: it answers null.
        self.assertEqual([a for a in answers if "error" not in a], [{"value": None}] * (len(answers) - len(refused)))
        for text in ("expected at most", "is not a folder or a file", "expected a string"):
            self.assertTrue(any(text in error for error in refused), f"no refusal says {text!r}: {refused!r}")
        self.assertEqual(done["last"], {"value": None})

        greets = done["greets"]
        self.assertEqual(greets["failed"], [])
        self.assertEqual(greets["answered"], greets["asked"])
        self.assertGreater(greets["asked"], 10)
        # A generous bound on "hung" (a loaded machine builds a file chooser slowly), not a measure of speed.
        hung = 3000 * harness.SLOWDOWN
        self.assertLess(greets["slowest"], hung, f"greet went unanswered for {greets['slowest']:.0f} ms")
        faults = [line for line in self.client.lines("stderr") if "-CRITICAL" in line or "-WARNING" in line]
        self.assertEqual(faults, [])


if __name__ == "__main__":
    unittest.main()
