"""The Debian package as a user meets it: accepted by Debian's own checkers, installed with dpkg, the
installed client started from /usr/bin/kestrova under Xvfb and reached through xdg-open, and removed
again without a trace.

The install happens in a throwaway root: an overlay over this machine's root, in a mount namespace of
its own, so that dpkg writes only into the overlay's upper layer and the machine's own root, which other
test runs use, never changes. That takes root; without it the suite is skipped and says
why.
"""

import ctypes
import glob
import json
import os
import pathlib
import shutil
import struct
import subprocess
import tempfile
import unittest

import harness

PACKAGE_DIR = os.environ.get("KESTROVA_PACKAGE_DIR", "")
MAINTAINER = os.environ.get("KESTROVA_PACKAGE_MAINTAINER", "")
FIXTURE_CLIENT = os.environ.get("KESTROVA_FIXTURE_CLIENT", "")

ICONS = {"usr/share/icons/hicolor/32x32/apps/kestrova.png": 32,
         "usr/share/icons/hicolor/128x128/apps/kestrova.png": 128,
         "usr/share/icons/hicolor/128x128@2/apps/kestrova.png": 256}
DESKTOP_ENTRY = "usr/share/applications/kestrova.desktop"
METAINFO = "usr/share/metainfo/com.tarnwick.metainfo.xml"
# Each with its reason in the README's packaging section.
ACCEPTED_LINTIAN_WARNINGS = {"no-manual-page", "uses-dpkg-database-directly"}

MAIN_TITLE = "Kestrova"
SPLASH_TITLE = "Kestrova..."
HANDED_OVER_LINE = "Task completed: backend"
# What GLib and GTK print for a fault of the program that uses them.
FAULT_MARKERS = ("-CRITICAL **", "-WARNING **")


def the_package():
    found = glob.glob(os.path.join(PACKAGE_DIR, "kestrova_*.deb"))
    if len(found) != 1:
        raise AssertionError(f"expected one package in KESTROVA_PACKAGE_DIR ({PACKAGE_DIR!r}), found {found!r}")
    return found[0]


def run(command, **kwargs):
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300, **kwargs)


def png_size(path):
    header = pathlib.Path(path).read_bytes()[:24]
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is no PNG file")
    return struct.unpack(">II", header[16:24])


class PackageCheckTest(unittest.TestCase):
    def test_the_package_carries_the_client_as_a_desktop_application(self):
        package = the_package()
        fields = {name: run(["dpkg-deb", "--field", package, name]).stdout.strip()
                  for name in ("Package", "Version", "Maintainer", "Depends")}
        self.assertEqual(fields["Package"], "kestrova")
        self.assertEqual(fields["Version"], "0.3.1")
        self.assertEqual(fields["Maintainer"], MAINTAINER)
        # Read from the binary's libraries, not written by hand.
        for library in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libsodium23"):
            self.assertIn(library, fields["Depends"])

        with tempfile.TemporaryDirectory(prefix="kestrova-package-") as tree:
            unpacked = run(["dpkg-deb", "--extract", package, tree])
            self.assertEqual(unpacked.returncode, 0, unpacked.stderr)
            for icon, pixels in ICONS.items():
                self.assertEqual(png_size(os.path.join(tree, icon)), (pixels, pixels), icon)
            entry = pathlib.Path(tree, DESKTOP_ENTRY).read_text()
            self.assertIn("\nIcon=kestrova\n", entry, "the entry names the installed icons")
            self.assertIn("\nMimeType=x-scheme-handler/kvr-web;\n", entry)
            self.assertTrue(os.access(os.path.join(tree, "usr/bin/kestrova"), os.X_OK))

            for command in (["desktop-file-validate", os.path.join(tree, DESKTOP_ENTRY)],
                            ["appstreamcli", "validate", "--no-net", os.path.join(tree, METAINFO)]):
                checked = run(command)
                self.assertEqual(checked.returncode, 0, f"{command[0]}: {checked.stdout}{checked.stderr}")

        linted = run(["lintian", "--fail-on", "error", package])
        self.assertEqual(linted.returncode, 0, linted.stdout + linted.stderr)
        warnings = {line.split()[2] for line in linted.stdout.splitlines() if line.startswith("W: ")}
        self.assertLessEqual(warnings, ACCEPTED_LINTIAN_WARNINGS, linted.stdout)


class ThrowawayRoot:
    """This machine's root under an overlay whose upper layer is a tmpfs, chrooted into. The mounts are
    made in a mount namespace of this process's own, so nothing outside it sees them. /tmp is the
    test's own, so that the display, the bus and the later-launch socket are the same inside."""

    def __init__(self, work):
        # Alone in the process so far (no reader threads yet), so the process may leave its namespace.
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(CLONE_NEWNS) != 0:
            error = ctypes.get_errno()
            raise OSError(error, f"unshare of the mount namespace: {os.strerror(error)}")
        self.path = os.path.join(work, "root")
        layer = os.path.join(work, "layer")
        os.mkdir(self.path)
        os.mkdir(layer)
        self._mounts = []
        try:
            mount("--make-rprivate", "/")
            self._mount("-t", "tmpfs", "tmpfs", layer)
            upper, lower_work = (os.path.join(layer, name) for name in ("upper", "work"))
            os.mkdir(upper)
            os.mkdir(lower_work)
            self._mount("-t", "overlay", "overlay", "-o", f"lowerdir=/,upperdir={upper},workdir={lower_work}",
                        self.path)
            for directory in ("/dev", "/sys"):
                mount("--rbind", directory, self.path + directory)
            mount("--bind", "/tmp", self.path + "/tmp")
            mount("-t", "proc", "proc", self.path + "/proc")
        except BaseException:
            self.close()
            raise

    def _mount(self, *args):
        mount(*args)
        self._mounts.append(args[-1])

    def command(self, *command):
        return [CHROOT, self.path, *command]

    def run(self, *command, env=None):
        return run(self.command(*command), env=env)

    def close(self):
        """Detaches every mount, so that removing the work folder stays inside it."""
        for mount_point in reversed(self._mounts):
            subprocess.run(["umount", "--recursive", "--lazy", mount_point], check=True, timeout=60)
            if os.path.ismount(mount_point):
                raise AssertionError(f"{mount_point} is still mounted")


CLONE_NEWNS = 0x00020000
CHROOT = shutil.which("chroot", path="/usr/sbin:/usr/bin:/sbin:/bin") or "chroot"


def remove_unless_mounted(path):
    """Removes the folder, but never through a mount still in it (the throwaway root binds /dev)."""
    mount_points = [line.split()[4] for line in pathlib.Path("/proc/self/mountinfo").read_text().splitlines()]
    inside = [point for point in mount_points if point == str(path) or point.startswith(f"{path}/")]
    if inside:
        raise AssertionError(f"left {path} in place: {inside} still mounted")
    shutil.rmtree(path)


def mount(*args):
    mounted = run(["mount", *args])
    if mounted.returncode != 0:
        raise AssertionError(f"mount {' '.join(args)}: {mounted.stderr}")


@unittest.skipUnless(os.geteuid() == 0, "installing into a throwaway root needs root")
class PackageInstallTest(unittest.TestCase):
    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="kestrova-package-"))
        self.addCleanup(remove_unless_mounted, self.work)
        try:
            self.root = ThrowawayRoot(str(self.work))
        except PermissionError as error:
            self.skipTest(f"no mount namespace of its own here (a container without the right?): {error}")
        self.addCleanup(self.root.close)
        self.in_root = pathlib.Path(self.root.path)
        self.display = harness.VirtualDisplay().start()
        self.addCleanup(self.display.stop)
        self.screen = harness.Screen(self.display.name)
        self.addCleanup(self.screen.close)

    def environment(self, home):
        env = self.display.env()
        for variable, sub in (("HOME", ""), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                              ("XDG_CONFIG_HOME", "config")):
            path = self.work / home / sub
            path.mkdir(parents=True, exist_ok=True)
            env[variable] = str(path)
        # As on a desktop of no particular kind: xdg-open looks the handler up in the system's data
        # folders, and finds programs where the package puts them.
        for variable in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                         "XDG_DATA_DIRS"):
            env.pop(variable, None)
        env["PATH"] = "/usr/bin:/bin"
        env["NO_AT_BRIDGE"] = "1"
        return env

    def start_client(self, env):
        client = harness.Client("/usr/bin/kestrova", env, wrapper=self.root.command())
        self.addCleanup(client.stop)
        return client

    def assert_no_faults(self, client):
        faults = [line for line in client.lines("stderr") if any(marker in line for marker in FAULT_MARKERS)]
        self.assertEqual(faults, [], "GLib or GTK reported a fault of the client")

    def caches(self):
        """The MIME cache's scheme-handler line and whether the hicolor icon cache knows the icon."""
        mime = self.in_root / "usr/share/applications/mimeinfo.cache"
        lines = mime.read_text().splitlines() if mime.exists() else []
        handler = [line for line in lines if line.startswith("x-scheme-handler/kvr-web=")]
        icons = self.in_root / "usr/share/icons/hicolor/icon-theme.cache"
        return handler, icons.exists() and b"kestrova" in icons.read_bytes()

    def test_installed_client_runs_opens_links_and_is_removed_whole(self):
        package = self.work / "kestrova.deb"
        shutil.copyfile(the_package(), package)
        self.assertEqual(self.caches(), ([], False), "this machine has a kestrova installed already")

        installed = self.root.run("dpkg", "--install", str(package))
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        files = self.root.run("dpkg-query", "--listfiles", "kestrova").stdout.split()
        self.assertIn("/usr/bin/kestrova", files)
        # The triggers of the packages that own the caches refreshed them.
        self.assertEqual(self.caches(), (["x-scheme-handler/kvr-web=kestrova.desktop;"], True))

        # The shipped client cannot reach the hosted application from here, but its own set-up task
        # reports at once, and that report alone hands over from the splash window to the main window.
        env = self.environment("home")
        client = self.start_client(env)
        client.wait_for_line(HANDED_OVER_LINE)
        main = harness.wait_until(lambda: self.screen.find(MAIN_TITLE), "the main window")
        harness.wait_until(lambda: self.screen.mapped(main) and self.screen.find(SPLASH_TITLE) is None,
                           "the main window shown and the splash window gone")

        link = "kvr-web://from-the-package/path?q=1"
        opened = run(self.root.command("xdg-open", link), env=env)
        self.assertEqual(opened.returncode, 0, opened.stderr)
        client.wait_for_line("Forwarding Deep Link: " + link)
        self.assertIn('New instance args: ["/usr/bin/kestrova", "' + link + '"]', client.lines())

        harness.close_window(self.display, main)
        self.assertEqual(client.wait(), 0)
        self.assert_no_faults(client)

        self.assert_bundle_type_from_the_packaged_path()

        removed = self.root.run("dpkg", "--remove", "kestrova")
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        # Directories the package shares with others stay; everything else of its own is gone.
        left = [path for path in files if os.path.lexists(self.in_root / path.lstrip("/"))
                and not (os.path.isdir(self.in_root / path.lstrip("/")) and os.path.isdir(path))]
        self.assertEqual(left, [])
        self.assertEqual(self.caches(), ([], False), "the caches forgot the client again")

    def assert_bundle_type_from_the_packaged_path(self):
        """The page's getBundleType() from the program at the packaged path. The shipped program's pages
        are out of reach, so the variant that talks to the fixture takes its place for this run."""
        fixture = harness.FixtureServer(str(self.work / "fixture"),
                                        page=str(harness.HERE.parent / "fixtures" / "hosted" / "bundle_type.html")).start()
        self.addCleanup(fixture.stop)
        shutil.copyfile(FIXTURE_CLIENT, self.in_root / "usr/bin/kestrova")
        env = self.environment("fixture-home")
        env["KESTROVA_FIXTURE_HOST"] = fixture.host
        env["KESTROVA_FIXTURE_CA"] = fixture.ca_file
        client = self.start_client(env)
        report = fixture.wait_for_report()
        self.assertEqual(report, {"bundleType": "deb"}, json.dumps(report))
        client.stop()


if __name__ == "__main__":
    unittest.main()
