"""Window commands from the page in the real window, as the window manager sees them: the fixture client
under Xvfb and openbox against the fixture's windows.html, which carries out the steps the test hands it."""

import os
import pathlib
import re
import struct
import subprocess
import sys
import time
import unittest
import zlib

import harness

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "fixtures" / "proxy"))
from proxy import ProxyServer  # noqa: E402

CLIENT = os.environ.get("KESTROVA_FIXTURE_CLIENT", "")


# The functions of the Motif hint, as the window manager reads them.
RESIZE, MOVE, MINIMIZE, MAXIMIZE, CLOSE = 0x2, 0x4, 0x8, 0x10, 0x20


def png(width, height, rgba=(200, 40, 40, 255)):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgba) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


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

    def xprop(self, window_id, name):
        return subprocess.run(["xprop", "-id", hex(window_id), name], env=self.display.env(),
                              capture_output=True, text=True, timeout=30).stdout

    def motif_functions(self, window_id):
        """The functions the window manager may offer, from _MOTIF_WM_HINTS: flags, functions, ..."""
        values = self.xprop(window_id, "_MOTIF_WM_HINTS").partition("=")[2].split(",")
        if len(values) < 2 or not int(values[0], 16) & 1:
            return None
        return int(values[1], 16)

    def icon_size(self, window_id):
        found = re.search(r"Icon \((\d+) x (\d+)\)", self.xprop(window_id, "_NET_WM_ICON"))
        return (int(found[1]), int(found[2])) if found else None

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


    def test_the_function_hint_follows_all_three_flags(self):
        main = self.handed_over()
        def expected(closable, minimizable, maximizable):
            return (RESIZE | MOVE | (CLOSE if closable else 0) | (MINIMIZE if minimizable else 0) |
                    (MAXIMIZE if maximizable else 0))
        combinations = [(c, n, x) for c in (True, False) for n in (True, False) for x in (True, False)]
        for i, (closable, minimizable, maximizable) in enumerate(combinations):
            title = f"Hints {i}"
            self.ok("plugin:window|create", {"options": {
                "label": f"child-window-hints-{i}", "title": title, "url": "about:blank", "width": 240,
                "height": 160, "closable": closable, "minimizable": minimizable, "maximizable": maximizable}})
            window = self.shown(title)
            self.assertEqual(self.motif_functions(window), expected(closable, minimizable, maximizable),
                             f"created with closable={closable} minimizable={minimizable} maximizable={maximizable}")
            self.ok("plugin:window|destroy", {"label": f"child-window-hints-{i}"})
            harness.wait_until(lambda: not self.screen.exists(window), f"window {title!r} to go")

        # At run time each change keeps what the others set.
        flags = {"closable": True, "minimizable": True, "maximizable": True}
        for flag, on in (("closable", False), ("maximizable", False), ("minimizable", False), ("closable", True),
                         ("maximizable", True), ("closable", False), ("minimizable", True)):
            self.ok(f"plugin:window|set_{flag}", {"label": "main", "value": on})
            flags[flag] = on
            want = expected(flags["closable"], flags["minimizable"], flags["maximizable"])
            harness.wait_until(lambda: self.motif_functions(main) == want,
                               f"the hint {want:#x} after set_{flag}({on}); it is {self.motif_functions(main)}")
            self.assertEqual(self.ok(f"plugin:window|is_{flag}", {"label": "main"}), on)

    def test_a_narrow_dark_window_its_icon_events_and_refused_geometry(self):
        self.handed_over()
        label = "child-window-narrow"
        self.ok("plugin:window|create", {"options": {"label": label, "title": "Narrow", "width": 200,
                                                     "height": 150, "theme": "DARK"}})
        narrow = self.shown("Narrow")
        # The menu bar is clipped rather than widening the window.
        self.assertEqual(self.screen.geometry(narrow)[2], 200)
        self.assertEqual(self.ok("plugin:window|inner_size", {"label": label}, window=label),
                         {"width": 200, "height": 150})
        self.assertEqual(self.step(label, script="return window.innerWidth;")["value"], 200)
        self.assertEqual(self.screen.text_property(narrow, "_GTK_THEME_VARIANT"), "dark")

        # An Image, a path and the bytes of a file, as the page API sends them.
        work = harness.make_workdir("kestrova-e2e-icon-")
        self.addCleanup(work.cleanup)
        path = pathlib.Path(work.name, "icon.png")
        path.write_bytes(png(3, 5))
        scripts = {
            (2, 2): "const image = await api.image.Image.new(new Uint8Array(16).fill(255), 2, 2);"
                    "await api.window.getCurrentWindow().setIcon(image);",
            (3, 5): f"await api.window.getCurrentWindow().setIcon({str(path)!r});",
            (6, 4): f"await api.window.getCurrentWindow().setIcon(new Uint8Array({list(png(6, 4))}));",
        }
        for size, script in scripts.items():
            report = self.step(label, script=script)
            self.assertTrue(report["ok"], report)
            harness.wait_until(lambda: self.icon_size(narrow) == size, f"an icon of {size}")

        # Resize and move events carry what the getters answer.
        self.step(label, script="const w = api.window.getCurrentWindow();"
                                "await w.onResized((e) => { window.lastResize = [e.payload.width, e.payload.height]; });"
                                "await w.onMoved((e) => { window.lastMove = [e.payload.x, e.payload.y]; });")
        self.ok("plugin:window|set_size", {"label": label, "value": {"Logical": {"width": 260, "height": 180}}})
        self.ok("plugin:window|set_position", {"label": label, "value": {"Physical": {"x": 150, "y": 120}}})
        def events_and_getters():
            return self.step(label, script="const w = api.window.getCurrentWindow();"
                                           "const size = await w.innerSize(); const at = await w.outerPosition();"
                                           "return [window.lastResize, [size.width, size.height],"
                                           "        window.lastMove, [at.x, at.y]];")["value"]
        harness.wait_until(lambda: events_and_getters() == [[260, 180], [260, 180], [150, 120], [150, 120]],
                           f"events equal to the getters; they are {events_and_getters()}")

        # Sizes and positions that an X window cannot take are refused, and the window keeps its own.
        for cmd, value, error in (
                ("set_size", {"Physical": {"width": 40000, "height": 300}}, "the size 40000 x 300 is out of range"),
                ("set_min_size", {"Logical": {"width": 10, "height": 1e9}}, "is out of range"),
                ("set_max_size", {"Logical": {"width": -1, "height": 10}}, "a size cannot be negative"),
                ("set_position", {"Physical": {"x": 1e12, "y": 0}}, "is out of range"),
                ("set_cursor_position", {"Physical": {"x": 0, "y": -70000}}, "is out of range")):
            report = self.call(f"plugin:window|{cmd}", {"label": label, "value": value})
            self.assertFalse(report["ok"], f"{cmd} {value}")
            self.assertIn(error, report["error"])
        for options, error in (({"width": -5}, "`width` -5 is out of range"),
                               ({"height": 32768}, "`height` 32768 is out of range"),
                               ({"x": 0, "y": 5e9}, "`y` 5000000000 is out of range")):
            report = self.call("plugin:window|create", {"options": {"label": "child-window-hostile", **options}})
            self.assertFalse(report["ok"], options)
            self.assertIn(error, report["error"])
        self.assertEqual(self.ok("plugin:window|inner_size", {"label": label}), {"width": 260, "height": 180})

    def test_proxy_and_data_directory_per_window(self):
        proxy = ProxyServer().start()
        self.addCleanup(proxy.stop)
        self.handed_over()
        store = pathlib.Path(self.home, "window-store")
        self.ok("plugin:window|create", {"options": {"label": "child-window-proxied", "title": "Proxied",
                                                     "proxyUrl": proxy.url}})
        self.shown("Proxied")
        self.assertEqual(self.ok("plugin:window|title", {"label": "child-window-proxied"},
                                 window="child-window-proxied"), "Proxied")
        tunnels = [target for method, target in proxy.seen() if method == "CONNECT"]
        self.assertIn(self.fixture.host, tunnels)

        seen = len(proxy.seen())
        self.ok("plugin:window|create", {"options": {"label": "child-window-stored", "title": "Stored",
                                                     "dataDirectory": str(store)}})
        self.shown("Stored")
        report = self.step("child-window-stored", script="localStorage.setItem('kept', 'here');"
                                                          "return localStorage.getItem('kept');")
        self.assertEqual(report["value"], "here")
        self.assertEqual(len(proxy.seen()), seen, "a window without a proxy used the other window's")
        harness.wait_until(lambda: any(path.is_file() for path in store.rglob("*")),
                           f"the page's storage in {store}")

        refused = self.call("plugin:window|create", {"options": {"label": "child-window-relative",
                                                                 "dataDirectory": "relative/store"}})
        self.assertFalse(refused["ok"])
        self.assertIn("`dataDirectory` must be an absolute path", refused["error"])


if __name__ == "__main__":
    unittest.main()
