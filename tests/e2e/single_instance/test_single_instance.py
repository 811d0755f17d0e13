"""One running client and the later launches that reach it over the later-launch socket: real client
processes on the client's own socket path, peers that misbehave on it, xdg-open with the installed
desktop entry and, with the GTK backend, the deep links that reach a page of the hosted-application
fixture. Built with the GTK backend, the clients run on a virtual display of their own."""

import json
import os
import pathlib
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

HERE = pathlib.Path(__file__).resolve().parent
CLIENT = os.environ.get("KESTROVA_CLIENT", "")
FIXTURE_CLIENT = os.environ.get("KESTROVA_FIXTURE_CLIENT", "")
BUILD_DIR = os.environ.get("KESTROVA_BUILD_DIR", "")
CMAKE = os.environ.get("KESTROVA_CMAKE", "cmake")
NEEDS_DISPLAY = os.environ.get("KESTROVA_E2E_DISPLAY") == "1"
TIMEOUT = float(os.environ.get("KESTROVA_E2E_TIMEOUT", "60"))

SOCKET_PATH = "/tmp/com_tarnwick_si.sock"
# The running instance's bounds on one message.
MESSAGE_TIMEOUT = 2.0
MAX_MESSAGE_BYTES = 4 * 1024 * 1024
READY_LINE = "Task completed: backend"
CALLBACK_PREFIXES = ("a new app instance was opened with ", "New instance args: ", "Forwarding Deep Link: ")

if NEEDS_DISPLAY:
    sys.path.insert(0, str(HERE.parent))
    import harness  # noqa: E402


def launch_lines(args, link=None):
    """What the running instance prints for a later launch with `args` (plain ASCII ones)."""
    listed = "[" + ", ".join('"' + a.replace("\\", "\\\\").replace('"', '\\"') + '"' for a in args) + "]"
    lines = [f"a new app instance was opened with {listed} and the deep link event was already triggered",
             f"New instance args: {listed}"]
    if link is not None:
        lines.append("Forwarding Deep Link: " + link)
    return lines


def someone_listens(path):
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.connect(path)
        return True
    except OSError:
        return False
    finally:
        probe.close()


def dropped_by_the_listener(peer):
    """True once the running instance has closed its side of `peer`, a connection that sends nothing."""
    try:
        return peer.recv(1, socket.MSG_DONTWAIT | socket.MSG_PEEK) == b""
    except BlockingIOError:
        return False
    except ConnectionResetError:
        return True


def wait_until(done, what, timeout):
    deadline = time.monotonic() + timeout
    while not done():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def send_raw(data):
    """A peer that is no client: connects, sends `data` and hangs up."""
    peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        peer.connect(SOCKET_PATH)
        peer.sendall(data)
    except (BrokenPipeError, ConnectionResetError):
        pass  # the listener may drop a peer before it has sent everything
    finally:
        peer.close()


class Run:
    """One client process with `args`, its output read line by line as it comes."""

    def __init__(self, binary, args, env):
        self._cond = threading.Condition()
        self._lines = []
        self.process = subprocess.Popen([binary, *args], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.process.stdout:
            with self._cond:
                self._lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self._cond.notify_all()

    def lines(self):
        with self._cond:
            return list(self._lines)

    def callback_lines(self):
        """The lines of the second-instance callback, in order."""
        return [line for line in self.lines() if line.startswith(CALLBACK_PREFIXES)]

    def wait_for(self, done, what, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        with self._cond:
            while not done():
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"timed out waiting for {what}; the client printed {self._lines!r}")
                self._cond.wait(min(left, 0.2))

    def wait_for_callback_lines(self, expected, timeout=TIMEOUT):
        """Waits for as many callback lines as `expected` holds and answers them and all before."""
        self.wait_for(lambda: len(self.callback_lines()) >= len(expected), f"the lines {expected!r}", timeout)
        return self.callback_lines()

    def wait(self, timeout=TIMEOUT):
        code = self.process.wait(timeout)
        self._finish_reading()
        return code

    def _finish_reading(self):
        self._reader.join(timeout=5)
        if not self._reader.is_alive():
            self.process.stdout.close()

    def kill(self):
        """Ends the client and its session at once, as a crash would: no exit handling runs."""
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait(10)
        self._finish_reading()


class ClientSocketTest(unittest.TestCase):
    """Each test has the socket path to itself and leaves no client and no socket file behind."""

    @classmethod
    def setUpClass(cls):
        cls.display = harness.VirtualDisplay().start() if NEEDS_DISPLAY else None

    @classmethod
    def tearDownClass(cls):
        if cls.display is not None:
            cls.display.stop()

    def setUp(self):
        if os.path.exists(SOCKET_PATH) and someone_listens(SOCKET_PATH):
            self.fail(f"a client already listens on {SOCKET_PATH}; these tests need the socket to themselves")
        work = tempfile.TemporaryDirectory(prefix="kestrova-si-")
        self.addCleanup(work.cleanup)
        self.work = pathlib.Path(work.name)
        # Runs last: a client that these tests killed leaves its socket file behind.
        self.addCleanup(self._remove_stale_socket)
        self.env = self._environment()

    def _remove_stale_socket(self):
        if os.path.exists(SOCKET_PATH) and not someone_listens(SOCKET_PATH):
            os.unlink(SOCKET_PATH)

    def _environment(self):
        env = self.display.env() if self.display is not None else dict(os.environ)
        for variable, sub in (("HOME", "home"), ("XDG_DATA_HOME", "home/data"), ("XDG_CONFIG_HOME", "home/config"),
                              ("XDG_CACHE_HOME", "home/cache"), ("XDG_DATA_DIRS", "none"),
                              ("XDG_CONFIG_DIRS", "none")):
            path = self.work / sub
            path.mkdir(parents=True, exist_ok=True)
            env[variable] = str(path)
        env["NO_AT_BRIDGE"] = "1"
        # No desktop of its own: xdg-open then looks the scheme handler up in the data folders above.
        for variable in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"):
            env.pop(variable, None)
        # xdg-open only looks for scheme handlers when it believes there is a display; the in-process
        # client needs none, so a name is enough there.
        env.setdefault("DISPLAY", ":kestrova-e2e-none")
        return env

    def start(self, *args, binary=CLIENT, env=None):
        run = Run(binary, args, self.env if env is None else env)
        self.addCleanup(run.kill)
        return run

    def later_launch(self, *args, binary=CLIENT, env=None):
        later = self.start(*args, binary=binary, env=env)
        self.assertEqual(later.wait(), 0, "a later launch hands over and ends with exit code 0")
        self.assertNotIn(READY_LINE, later.lines(), "a later launch starts nothing of its own")
        return later


class SingleInstance(ClientSocketTest):
    def setUp(self):
        super().setUp()
        self.assertTrue(CLIENT and os.access(CLIENT, os.X_OK), "KESTROVA_CLIENT must name the client binary")

    def start_running_instance(self):
        running = self.start()
        running.wait_for(lambda: READY_LINE in running.lines(), "the client to start up")
        info = os.stat(SOCKET_PATH)
        self.assertTrue(stat.S_ISSOCK(info.st_mode))
        self.assertEqual((info.st_uid, stat.S_IMODE(info.st_mode)), (os.geteuid(), 0o600),
                         "the socket is its owner's only")
        return running

    def test_deep_links_of_a_later_launch_reach_the_running_instance(self):
        running = self.start_running_instance()
        self.later_launch("kvr-web://a", "kvr-web://b")
        expected = launch_lines([CLIENT, "kvr-web://a", "kvr-web://b"], "kvr-web://a")
        self.assertEqual(running.wait_for_callback_lines(expected), expected)

    def test_a_later_launch_without_a_display_hands_over(self):
        # From a terminal, a script or another seat: only the first launch needs a display.
        running = self.start_running_instance()
        headless = {name: value for name, value in self.env.items() if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.later_launch("kvr-web://from-a-terminal", env=headless)
        expected = launch_lines([CLIENT, "kvr-web://from-a-terminal"], "kvr-web://from-a-terminal")
        self.assertEqual(running.wait_for_callback_lines(expected), expected)

    def test_later_launches_in_quick_succession_are_handled_in_order(self):
        running = self.start_running_instance()
        self.later_launch()
        self.later_launch("kvr-web://c")
        expected = launch_lines([CLIENT]) + launch_lines([CLIENT, "kvr-web://c"], "kvr-web://c")
        self.assertEqual(running.wait_for_callback_lines(expected), expected)

    def test_a_socket_left_by_a_killed_instance_is_replaced(self):
        self.start_running_instance().kill()
        self.assertTrue(os.path.exists(SOCKET_PATH), "a killed client leaves its socket file")
        self.assertFalse(someone_listens(SOCKET_PATH))

        running = self.start_running_instance()
        self.later_launch("kvr-web://after-restart")
        expected = launch_lines([CLIENT, "kvr-web://after-restart"], "kvr-web://after-restart")
        self.assertEqual(running.wait_for_callback_lines(expected), expected)

    def test_launches_made_together_leave_one_running_instance_that_hears_the_others(self):
        links = [f"kvr-web://together-{n}" for n in range(10)]
        launches = [self.start(link) for link in links]
        wait_until(lambda: all(launch.process.poll() is not None or READY_LINE in launch.lines() for launch in launches),
                   "every launch to hand over or start up", TIMEOUT)
        running = [launch for launch in launches if launch.process.poll() is None]
        self.assertEqual(len(running), 1, "launches made together became running instances side by side")
        running = running[0]
        later = [launch for launch in launches if launch is not running]
        self.assertEqual([launch.wait() for launch in later], [0] * len(later))

        forwarded = lambda: [line for line in running.callback_lines() if line.startswith("Forwarding Deep Link: ")]
        running.wait_for(lambda: len(forwarded()) >= len(later), "every hand-over to be heard")
        self.assertEqual(sorted(forwarded()),
                         sorted("Forwarding Deep Link: " + links[launches.index(launch)] for launch in later))

    @unittest.skipUnless(NEEDS_DISPLAY, "ends the client with SIGTERM, which the GTK backend's loop handles")
    def test_after_an_orderly_exit_the_next_launch_becomes_the_running_instance(self):
        first = self.start_running_instance()
        first.process.send_signal(signal.SIGTERM)
        self.assertEqual(first.wait(), 128 + signal.SIGTERM)
        self.assertFalse(os.path.exists(SOCKET_PATH), "the orderly exit removes its socket file")

        running = self.start_running_instance()
        self.later_launch("kvr-web://after-exit")
        expected = launch_lines([CLIENT, "kvr-web://after-exit"], "kvr-web://after-exit")
        self.assertEqual(running.wait_for_callback_lines(expected), expected)

    @unittest.skipUnless(NEEDS_DISPLAY, "ends the client with SIGTERM, which the GTK backend's loop handles")
    def test_an_orderly_exit_leaves_a_socket_file_that_is_not_its_own(self):
        running = self.start_running_instance()
        os.unlink(SOCKET_PATH)
        other = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(other.close)
        other.bind(SOCKET_PATH)
        other.listen()
        planted = os.stat(SOCKET_PATH).st_ino

        running.process.send_signal(signal.SIGTERM)
        running.wait()
        self.assertTrue(os.path.exists(SOCKET_PATH), "the exit removed another's socket file")
        self.assertEqual(os.stat(SOCKET_PATH).st_ino, planted)

    def test_misbehaving_peers_never_stop_the_next_launch(self):
        running = self.start_running_instance()
        send_raw(b"/tmp\x00\x00/bin/kestrova\x00kvr-web://\xff\xfe")   # not UTF-8: dropped
        send_raw(b"no separator at all")                                # heard as one empty argument
        send_raw(b"/tmp\x00\x00" + b"a" * MAX_MESSAGE_BYTES)            # over the bound: dropped
        held = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)        # never ends its message
        self.addCleanup(held.close)
        held.connect(SOCKET_PATH)
        held.sendall(b"/tmp\x00\x00/bin/kestrova\x00kvr-web://held")

        self.later_launch("kvr-web://after-peers")
        expected = launch_lines([""]) + launch_lines([CLIENT, "kvr-web://after-peers"], "kvr-web://after-peers")
        self.assertEqual(running.wait_for_callback_lines(expected, MESSAGE_TIMEOUT + TIMEOUT), expected)

    def test_connections_held_open_delay_no_later_launch(self):
        running = self.start_running_instance()
        held = []
        for _ in range(10):
            peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.addCleanup(peer.close)
            peer.connect(SOCKET_PATH)
            held.append(peer)

        self.later_launch("kvr-web://past-the-held")
        expected = launch_lines([CLIENT, "kvr-web://past-the-held"], "kvr-web://past-the-held")
        self.assertEqual(running.wait_for_callback_lines(expected), expected)
        # Served one after another, the launch would have waited for every held connection's bound to run
        # out; served side by side, it is heard while they are all still open.
        self.assertEqual([peer for peer in held if dropped_by_the_listener(peer)], [],
                         "held connections were dropped before the launch was heard")
        # Each is dropped once its own bound has run out.
        wait_until(lambda: all(dropped_by_the_listener(peer) for peer in held), "the held connections to end",
                     MESSAGE_TIMEOUT + TIMEOUT)

    def test_xdg_open_with_the_installed_desktop_entry_reaches_the_running_instance(self):
        prefix = self.work / "prefix"
        subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", str(prefix)], check=True, timeout=300,
                       stdout=subprocess.DEVNULL)
        self.env["XDG_DATA_HOME"] = str(prefix / "share")
        self.env["PATH"] = f"{prefix / 'bin'}{os.pathsep}{self.env.get('PATH', '')}"
        running = self.start_running_instance()

        link = "kvr-web://from-xdg/path?q=1"
        opened = subprocess.run(["xdg-open", link], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, timeout=TIMEOUT)
        self.assertEqual(opened.returncode, 0)
        expected = launch_lines([str(prefix / "bin" / "kestrova"), link], link)
        self.assertEqual(running.wait_for_callback_lines(expected), expected)


@unittest.skipUnless(NEEDS_DISPLAY and FIXTURE_CLIENT, "needs the GTK client variant that runs against the fixture")
class DeepLinkToPages(ClientSocketTest):
    def test_a_page_gets_the_first_launchs_links_and_hears_a_later_launchs_link(self):
        fixture = harness.FixtureServer(str(self.work / "fixture"), page=str(HERE / "deep_link_page.html")).start()
        self.addCleanup(fixture.stop)
        self.env = harness.client_environment(self.display, fixture, str(self.work / "home"))
        self.start("kvr-web://first", binary=FIXTURE_CLIENT)
        self.assertEqual(fixture.wait_for_report(timeout=TIMEOUT), {"current": ["kvr-web://first"]})

        self.later_launch("kvr-web://a", "--flag", "kvr-web://b", binary=FIXTURE_CLIENT)

        def told(path):
            return [json.loads(urllib.parse.unquote(p.split("?", 1)[1])) for p in fixture.requests()
                    if p.startswith(path + "?")]
        harness.wait_until(lambda: told("/received") and told("/opened"), "the page to hear the links")
        self.assertEqual(told("/received"), ["kvr-web://a"])
        # As when the system opens links: the list of them, which is then what get_current answers.
        links = ["kvr-web://a", "kvr-web://b"]
        self.assertEqual(told("/opened"), [{"urls": links, "current": links}])


if __name__ == "__main__":
    unittest.main()
