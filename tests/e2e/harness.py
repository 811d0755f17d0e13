"""What the end-to-end tests start and stop themselves: a virtual display with a window manager, the
hosted-application fixture, and the client. Every wait is for a condition, bounded by a timeout."""

import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import threading
import time

from Xlib import X, Xatom, display as xdisplay, error as xerror

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "fixtures" / "hosted"))
from server import FixtureServer  # noqa: E402

# Generous: a loaded CI machine starts a web engine slowly.
TIMEOUT = float(os.environ.get("KESTROVA_E2E_TIMEOUT", "60"))
# How many times slower than a plain build the client runs (sanitizer builds): scales bounds on "hung".
SLOWDOWN = float(os.environ.get("KESTROVA_E2E_SLOWDOWN", "1"))


def wait_until(condition, what, timeout=TIMEOUT, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def stop_process(process, timeout=10):
    """Ends a process we started, and the processes it started in its session."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait(timeout)
    else:
        # The leader is gone; helpers of its session (the engine's processes) may not be yet.
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class VirtualDisplay:
    """Xvfb on a free display number, with openbox so that close requests and size limits are real,
    and a session bus of its own, so that nothing on the bus outlives the display (without one, GLib
    would start a bus that stays behind)."""

    def __init__(self, size="1280x1024x24"):
        self.size = size
        self.name = None
        self.bus = None
        self._processes = []

    def start(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size, "-nolisten", "tcp"],
                                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        os.close(write_end)
        self._processes.append(xvfb)
        with os.fdopen(read_end) as announced:
            number = announced.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, start_new_session=True)
        self._processes.append(bus)
        self.bus = bus.stdout.readline().decode().strip()
        bus.stdout.close()
        if not self.bus:
            raise RuntimeError("the session bus did not start")
        self._processes.append(subprocess.Popen(["openbox", "--sm-disable"], env=self.env(),
                                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                                start_new_session=True))
        screen = Screen(self.name)
        try:
            wait_until(screen.window_manager_running, "the window manager")
        finally:
            screen.close()
        return self

    def env(self, base=None):
        env = dict(os.environ if base is None else base)
        env["DISPLAY"] = self.name
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def stop(self):
        for process in reversed(self._processes):
            stop_process(process)
        self._processes.clear()


class Screen:
    """Looks at the windows of a display, as a user (or the window manager) sees them."""

    def __init__(self, name):
        self._display = xdisplay.Display(name)
        self._root = self._display.screen().root
        self._atom = self._display.intern_atom

    def close(self):
        self._display.close()

    def window_manager_running(self):
        check = self._root.get_full_property(self._atom("_NET_SUPPORTING_WM_CHECK"), Xatom.WINDOW)
        return check is not None and len(check.value) > 0

    def title(self, window_id):
        window = self._display.create_resource_object("window", window_id)
        try:
            name = window.get_full_property(self._atom("_NET_WM_NAME"), self._atom("UTF8_STRING"))
            if name is not None:
                return name.value.decode("utf-8", "replace")
            name = window.get_full_property(Xatom.WM_NAME, X.AnyPropertyType)
            return name.value.decode("latin-1") if name is not None else ""
        except xerror.XError:
            return None

    def transient_for(self, window_id):
        """The window that `window_id` is a dialog of (WM_TRANSIENT_FOR), or None."""
        window = self._display.create_resource_object("window", window_id)
        try:
            parent = window.get_full_property(Xatom.WM_TRANSIENT_FOR, Xatom.WINDOW)
        except xerror.XError:
            return None
        return parent.value[0] if parent is not None and len(parent.value) > 0 else None

    def text_property(self, window_id, name):
        """A text property of the window, or None without one."""
        window = self._display.create_resource_object("window", window_id)
        try:
            found = window.get_full_property(self._atom(name), X.AnyPropertyType)
        except xerror.XError:
            return None
        return found.value.decode("utf-8", "replace") if found is not None else None

    def managed_windows(self):
        """The client windows that the window manager manages, as {id: title}."""
        listed = self._root.get_full_property(self._atom("_NET_CLIENT_LIST"), Xatom.WINDOW)
        ids = list(listed.value) if listed is not None else []
        return {i: self.title(i) for i in ids}

    def find(self, title):
        for window_id, name in self.managed_windows().items():
            if name == title:
                return window_id
        return None

    def exists(self, window_id):
        try:
            self._display.create_resource_object("window", window_id).get_attributes()
            return True
        except xerror.XError:
            return False

    def mapped(self, window_id):
        try:
            attributes = self._display.create_resource_object("window", window_id).get_attributes()
            return attributes.map_state == X.IsViewable
        except xerror.XError:
            return False

    def popup_menus(self):
        """The pop-up menus shown now: mapped windows of the type _NET_WM_WINDOW_TYPE_POPUP_MENU."""
        kind, popup = self._atom("_NET_WM_WINDOW_TYPE"), self._atom("_NET_WM_WINDOW_TYPE_POPUP_MENU")
        shown = []
        for window in self._root.query_tree().children:
            try:
                types = window.get_full_property(kind, Xatom.ATOM)
                if types is not None and popup in types.value and window.get_attributes().map_state == X.IsViewable:
                    shown.append(window.id)
            except xerror.XError:
                pass  # gone meanwhile
        return shown

    def geometry(self, window_id):
        """(x, y, width, height) of the window's inside, x and y on the screen."""
        window = self._display.create_resource_object("window", window_id)
        g = window.get_geometry()
        origin = window.translate_coords(self._root, 0, 0)
        return -origin.x, -origin.y, g.width, g.height

    def snapshot(self, window_id, top=0):
        """What the window shows now, from `top` pixels down."""
        window = self._display.create_resource_object("window", window_id)
        g = window.get_geometry()
        image = window.get_image(0, top, g.width, g.height - top, X.ZPixmap, 0xFFFFFFFF)
        return Snapshot(g.width, g.height - top, image.data)


class Snapshot:
    """The pixels of a window: 32-bit BGRX rows, as the X server sends them."""

    def __init__(self, width, height, data):
        self.width, self.height, self._data = width, height, data
        self._stride = len(data) // height if height else 0

    def pixel(self, x, y):
        i = y * self._stride + 4 * x
        return self._data[i + 2], self._data[i + 1], self._data[i]

    def colours(self, step=5):
        """The distinct colours on a grid of every `step`-th pixel."""
        return {self.pixel(x, y) for y in range(0, self.height, step) for x in range(0, self.width, step)}


class WindowWatcher:
    """Records every top-level window created on a display with its size, however short its life: a
    window can come and go within one flush of its client, too fast to ask for its title."""

    def __init__(self, name):
        self._display = xdisplay.Display(name)
        self._root = self._display.screen().root
        self._root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self._display.sync()
        self._lock = threading.Lock()
        self._created = []
        self._running = True
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self):
        while self._running:
            if not self._display.pending_events():
                time.sleep(0.01)
                continue
            event = self._display.next_event()
            if event.type == X.CreateNotify and not event.override:
                with self._lock:
                    self._created.append((event.window.id, event.width, event.height))

    def created(self, width, height):
        """Ids of the top-level windows created at that size."""
        with self._lock:
            return [i for i, w, h in self._created if (w, h) == (width, height)]

    def close(self):
        self._running = False
        self._thread.join(timeout=5)
        self._display.close()


class Client:
    """One run of the client binary, its standard output and error read line by line as they come;
    `wrapper` is what runs it (chroot and its root, for one)."""

    def __init__(self, binary, env, wrapper=()):
        self._cond = threading.Condition()
        self._lines = {"stdout": [], "stderr": []}
        self.process = subprocess.Popen([*wrapper, binary], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, start_new_session=True)
        self._readers = [threading.Thread(target=self._read, args=(name, getattr(self.process, name)), daemon=True)
                         for name in self._lines]
        for reader in self._readers:
            reader.start()

    def _read(self, name, stream):
        with stream:
            for raw in stream:
                with self._cond:
                    self._lines[name].append((time.monotonic(), raw.decode("utf-8", "replace").rstrip("\n")))
                    self._cond.notify_all()

    def lines(self, stream="stdout"):
        with self._cond:
            return [line for _, line in self._lines[stream]]

    def wait_for_line(self, text, stream="stdout", timeout=TIMEOUT):
        """When `text` first came on `stream` (time.monotonic())."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for when, line in self._lines[stream]:
                    if line == text:
                        return when
                left = deadline - time.monotonic()
                if left <= 0 or (self.process.poll() is not None and not any(r.is_alive() for r in self._readers)):
                    raise AssertionError(f"no line {text!r} on {stream}; it had: {self._lines[stream]!r}")
                self._cond.wait(min(left, 0.2))

    def wait(self, timeout=TIMEOUT):
        code = self.process.wait(timeout)
        for reader in self._readers:
            reader.join(timeout=5)
        return code

    def stop(self):
        stop_process(self.process)
        for reader in self._readers:
            reader.join(timeout=5)


def client_environment(display, fixture, home, windows=None):
    """The environment of a client run against `fixture`, with a home of its own."""
    env = display.env()
    for variable, sub in (("HOME", ""), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                          ("XDG_CONFIG_HOME", "config")):
        path = pathlib.Path(home, sub)
        path.mkdir(parents=True, exist_ok=True)
        env[variable] = str(path)
    env["NO_AT_BRIDGE"] = "1"
    env["KESTROVA_FIXTURE_HOST"] = fixture.host
    env["KESTROVA_FIXTURE_CA"] = fixture.ca_file
    if windows is not None:
        env["KESTROVA_FIXTURE_WINDOWS"] = ",".join(windows)
    return env


def close_window(display, window_id):
    """Asks the window manager to close the window, as its close button does (WM_DELETE_WINDOW)."""
    subprocess.run(["wmctrl", "-i", "-c", hex(window_id)], env=display.env(), check=True, timeout=30)


def screenshot(display, window_id, path):
    subprocess.run(["import", "-window", hex(window_id), str(path)], env=display.env(), check=True, timeout=60)


def make_workdir(prefix):
    return tempfile.TemporaryDirectory(prefix=prefix)
