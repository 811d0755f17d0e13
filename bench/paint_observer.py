"""An observer of a display that stands outside the programs it times: it sees a top-level window map
and the first moment its contents show what the page draws, as the X server reports them (structure
and damage events, and a grab of the window's pixels after each damage), never as the programs report
them. Chrome does not count as the page: the caller's test looks at a region the page alone draws.

Times are `time.monotonic()` seconds, read as each event comes in; the observer blocks on the
connection between events, so it reads them within a fraction of a millisecond of their sending. A
paint is dated by the last damage event read before the grab that shows it.
"""

import select
import time

from Xlib import X, display as xdisplay, error as xerror
from Xlib.ext import damage


class Region:
    """A rectangle of a window, given as fractions of its size, and the colours it shows."""

    def __init__(self, left, top, width, height):
        self.box = (left, top, width, height)

    def pixels(self, window):
        g = window.get_geometry()
        left, top, width, height = self.box
        x, y = int(g.width * left), int(g.height * top)
        w, h = max(1, int(g.width * width)), max(1, int(g.height * height))
        image = window.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF)
        data, stride = image.data, len(image.data) // h
        return [(data[r * stride + 4 * c + 2], data[r * stride + 4 * c + 1], data[r * stride + 4 * c])
                for r in range(h) for c in range(w)]


def shows_only(colour, region):
    """A test that passes when every pixel of `region` is `colour`: a page's own background."""
    return lambda window: all(p == colour for p in region.pixels(window))


def shows_dark(region, below=160):
    """A test that passes when `region` holds a pixel darker than `below` in every channel: a page's
    drawing on a light ground, which neither a blank view nor the theme's window background shows."""
    return lambda window: any(max(p) < below for p in region.pixels(window))


class PaintObserver:
    def __init__(self, display_name):
        self._display = xdisplay.Display(display_name)
        if not self._display.has_extension(damage.extname):
            raise RuntimeError("the X server has no DAMAGE extension")
        self._display.damage_query_version()
        self._damage_event = self._display.extension_event.DamageNotify
        self._root = self._display.screen().root
        self._root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self._display.sync()

    def close(self):
        self._display.close()

    def _title(self, window):
        try:
            name = window.get_full_property(self._display.intern_atom("_NET_WM_NAME"),
                                            self._display.intern_atom("UTF8_STRING"))
            return name.value.decode("utf-8", "replace") if name is not None else None
        except xerror.XError:
            return None

    def _events(self, deadline):
        """The display's events as they come, with the time each was read; (None, time) every 50 ms
        without one, so that the caller can look at its program."""
        while True:
            while self._display.pending_events():
                yield self._display.next_event(), time.monotonic()
            left = deadline - time.monotonic()
            if left <= 0:
                return
            if not select.select([self._display.fileno()], [], [], min(left, 0.05))[0]:
                yield None, time.monotonic()

    def watch(self, title, painted, started, alive=lambda: True, timeout=60):
        """Seconds from `started` to the window titled `title` mapped, and to its first grab that passes
        `painted`, as (mapped, painted); None for either when `alive()` turns false or the time runs out
        first. Windows created before the observer are not seen; those created since, before the call,
        are (their creation waits in the queue)."""
        deadline = time.monotonic() + timeout
        target, mapped = None, None
        for event, now in self._events(deadline):
            if event is None:
                pass
            elif event.type == X.CreateNotify and target is None:
                if self._select_structure(event.window) and self._title(event.window) == title:
                    # Mapped before its structure events were selected: dated now, late by the reaction.
                    target, mapped = event.window, time.monotonic() - started
                    if self._watch_damage(target, painted):
                        return mapped, time.monotonic() - started
            elif event.type == X.MapNotify and target is None and self._title(event.window) == title:
                target, mapped = event.window, now - started
                if self._watch_damage(target, painted):
                    return mapped, time.monotonic() - started
            elif event.type == self._damage_event and target is not None and event.drawable.id == target.id:
                # One grab for a burst of damage: the events already in are of the same frame or older.
                if self._display.pending_events():
                    continue
                if self._passes(target, painted):
                    return mapped, now - started
            if not alive():
                break
        return mapped, None

    def _select_structure(self, window):
        """Selects the structure events of a new top-level window, and whether it is mapped already.
        The window manager maps its frame, not the window, on the root: the window's own map is only
        reported to those that select its structure events."""
        gone = xerror.CatchError(xerror.BadWindow)
        try:
            window.change_attributes(event_mask=X.StructureNotifyMask, onerror=gone)
            self._display.sync()
            return gone.get_error() is None and window.get_attributes().map_state != X.IsUnmapped
        except xerror.XError:
            return False  # the window went

    def _watch_damage(self, window, painted):
        """Asks for the window's damage events, and whether it shows its page already: the page may have
        drawn between the map and the damage object's creation."""
        # Goes with the window, which ends with its program's run.
        window.damage_create(damage.DamageReportRawRectangles)
        self._display.sync()
        return self._passes(window, painted)

    @staticmethod
    def _passes(window, painted):
        try:
            return painted(window)
        except xerror.XError:
            return False  # the window went, or is not viewable yet
