"""Signed updates in the real client: the fixture client, installed as a bundle in a scratch directory,
checks a loopback HTTPS feed (the fixture server, its authority made for the run), downloads a
minisign-signed archive of a newer bundle, installs it and restarts into it. Key pairs and signatures
come from the real minisign tool, made for each test."""

import base64
import json
import os
import pathlib
import shutil
import signal
import subprocess
import tarfile
import time
import unittest

import harness

CLIENT = os.environ.get("KESTROVA_FIXTURE_CLIENT", "")
FEED_PATH = "/desktop/latest/kestrova.json"
ARCHIVE_PATH = "/download/kestrova-linux-x86_64.tar.gz"
MARKER = ".veyra-bundle"
IDENTIFIER = "com.tarnwick"
NEW_VERSION = "0.3.2"


def run(*argv):
    subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                   timeout=120)


class KeyPair:
    """A minisign key pair without a password, made by `minisign -G`."""

    def __init__(self, directory, name):
        self.public = pathlib.Path(directory, f"{name}.pub")
        self.secret = pathlib.Path(directory, f"{name}.key")
        run("minisign", "-G", "-W", "-f", "-p", str(self.public), "-s", str(self.secret))

    def setting(self):
        """The public-key file in base64, as the updater's settings carry it."""
        return base64.b64encode(self.public.read_bytes()).decode()

    def signature(self, file):
        """Base64 of the signature file of `file`, as a feed carries it."""
        signature = pathlib.Path(f"{file}.minisig")
        run("minisign", "-S", "-s", str(self.secret), "-m", str(file), "-x", str(signature), "-t", "kestrova test")
        return base64.b64encode(signature.read_bytes()).decode()


def make_bundle(root, version=None):
    """A bundle as `cmake --install` with the bundle option makes it, holding the fixture client as its
    executable; `version` goes into the file the fixture client reads its version from."""
    (root / "bin").mkdir(parents=True)
    shutil.copy2(CLIENT, root / "bin" / "kestrova")
    (root / MARKER).write_text(f"{IDENTIFIER}\n")
    if version is not None:
        (root / "bin" / "fixture-version").write_text(version)


def tree(root):
    """Every path under `root` with what it is: a file's size and mode, a directory's mode."""
    listing = {}
    for path in sorted(root.rglob("*")):
        info = path.lstat()
        size = None if path.is_dir() else info.st_size
        listing[str(path.relative_to(root))] = (size, oct(info.st_mode))
    return listing


class UpdateTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(CLIENT and os.access(CLIENT, os.X_OK), "KESTROVA_FIXTURE_CLIENT must name the client variant")
        work = harness.make_workdir("kestrova-e2e-update-")
        self.addCleanup(work.cleanup)
        self.work = pathlib.Path(work.name)
        self.trusted = KeyPair(self.work, "trusted")

        self.display = harness.VirtualDisplay().start()
        self.addCleanup(self.display.stop)
        self.fixture = harness.FixtureServer(str(self.work / "fixture"), page="update.html").start()
        self.addCleanup(self.fixture.stop)

        # The installed client, and the archive of the next version's bundle.
        self.bundle = self.work / "opt" / "kestrova"
        make_bundle(self.bundle)
        make_bundle(self.work / "next" / "kestrova", version=NEW_VERSION)
        self.archive = self.work / "kestrova.tar.gz"
        with tarfile.open(self.archive, "w:gz") as archive:
            archive.add(self.work / "next" / "kestrova", arcname="kestrova")
        self.executable = self.bundle / "bin" / "kestrova"
        self.clients = []

    def serve_feed(self, signed_by):
        self.feed = {
            "version": f"v{NEW_VERSION}",
            "notes": "Fixes",
            "pub_date": "2026-01-02T03:04:05Z",
            "platforms": {
                "linux-x86_64": {"url": f"https://{self.fixture.host}{ARCHIVE_PATH}",
                                 "signature": signed_by.signature(self.archive)},
                "darwin-x86_64": {"url": f"https://{self.fixture.host}/download/kestrova.app.tar.gz",
                                  "signature": "bWFj"},
            },
        }
        self.fixture.serve_file(FEED_PATH, json.dumps(self.feed).encode(), "application/json")
        self.fixture.serve_file(ARCHIVE_PATH, self.archive.read_bytes())

    def start_client(self, **extra_env):
        env = harness.client_environment(self.display, self.fixture, str(self.work / "home"), windows=["main"])
        env["KESTROVA_FIXTURE_UPDATE_PUBKEY"] = self.trusted.setting()
        # Downloads go to the temporary directory; a killed client cannot remove its own.
        env["TMPDIR"] = str(self.work / "tmp")
        (self.work / "tmp").mkdir(exist_ok=True)
        env.update(extra_env)
        self.env = env
        client = harness.Client(str(self.executable), env)
        self.addCleanup(client.stop)
        self.clients.append(client)
        return client

    def report(self, stage, after=0):
        """The first report of `stage` that came after `after` earlier reports of any stage."""
        seen = []

        def matching(report):
            seen.append(report)
            return len(seen) > after and report.get("stage") == stage

        try:
            return self.fixture.wait_for_report(matching=matching, timeout=harness.TIMEOUT)
        except TimeoutError as error:
            client = self.clients[-1]
            raise AssertionError(f"{error}; the client printed {client.lines()!r} and on standard error "
                                 f"{client.lines('stderr')!r}") from None

    def beside_the_bundle(self):
        return sorted(path.name for path in self.bundle.parent.iterdir())

    def test_a_signed_update_is_downloaded_installed_and_restarted_into(self):
        self.serve_feed(signed_by=self.trusted)
        client = self.start_client()
        installed = self.report("installed")

        self.assertEqual(installed["offer"], {"rid": installed["offer"]["rid"], "available": True,
                                              "currentVersion": "0.3.1", "version": NEW_VERSION,
                                              "date": "2026-01-02T03:04:05Z", "body": "Fixes", "rawJson": self.feed})
        events = installed["events"]
        size = self.archive.stat().st_size
        self.assertEqual(events[0], {"event": "Started", "data": {"contentLength": size}})
        self.assertEqual(events[-1], {"event": "Finished"})
        progress = events[1:-1]
        self.assertTrue(progress and all(e["event"] == "Progress" for e in progress), events)
        self.assertEqual(sum(e["data"]["chunkLength"] for e in progress), size)

        feed_request = self.fixture.request_headers(FEED_PATH)[0]
        self.assertEqual((feed_request["user-agent"], feed_request["accept"], feed_request["x-fixture"]),
                         ("veyra-plugin-updater/2.9.0", "application/json", "check"))
        download_request = self.fixture.request_headers(ARCHIVE_PATH)[0]
        self.assertEqual((download_request["user-agent"], download_request["accept"], download_request["x-fixture"]),
                         ("veyra-plugin-updater/2.9.0", "application/octet-stream", "download"))

        # The page restarted the client: the same process now runs the new bundle's executable, whose
        # check finds nothing newer, and it holds the later-launch socket.
        self.report("no-update", after=1)
        self.assertIsNone(client.process.poll())
        self.assertEqual(os.readlink(f"/proc/{client.process.pid}/exe"), str(self.executable))
        self.assertEqual((self.bundle / "bin" / "fixture-version").read_text(), NEW_VERSION)
        self.assertEqual(tree(self.bundle), tree(self.work / "next" / "kestrova"))
        self.assertEqual(self.beside_the_bundle(), ["kestrova"])
        later = subprocess.run([str(self.executable), "kvr-web://after-restart"], env=self.env,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(later.returncode, 0, later.stderr)
        harness.wait_until(lambda: any("kvr-web://after-restart" in line for line in client.lines()),
                           "the restarted client to hear the later launch")

    def test_an_update_signed_by_another_key_changes_nothing(self):
        self.serve_feed(signed_by=KeyPair(self.work, "other"))
        before = tree(self.bundle)
        client = self.start_client()
        failed = self.report("failed")
        self.assertRegex(failed["error"], r"^the update was signed with the key [0-9A-F]{1,16}, not with the updater's "
                                          r"public key [0-9A-F]{1,16}$")
        self.assertEqual(failed["events"][-1], {"event": "Finished"})
        self.assertEqual(tree(self.bundle), before)
        self.assertEqual(self.beside_the_bundle(), ["kestrova"])
        self.assertIsNone(client.process.poll(), "the client goes on")

    def test_a_signed_archive_with_links_that_reach_outside_changes_nothing(self):
        # Each link stays inside by its own text; through `d/l1` the other two point outside, and the
        # marker, written after unpacking, would overwrite the victim beside the scratch directory.
        victim = self.work / "victim"
        victim.write_text("victim")
        with tarfile.open(self.archive, "w:gz") as archive:
            archive.add(self.work / "next" / "kestrova", arcname="kestrova", filter=lambda info: (
                None if info.name == f"kestrova/{MARKER}" else info))
            for name, target in (("d/l1", ".."), ("escape", "d/l1/.."), (MARKER, "d/l1/../../victim")):
                link = tarfile.TarInfo(f"kestrova/{name}")
                link.type, link.linkname = tarfile.SYMTYPE, target
                archive.addfile(link)
        self.serve_feed(signed_by=self.trusted)
        before = tree(self.bundle)
        client = self.start_client()
        failed = self.report("failed")
        self.assertEqual(failed["error"], "the update archive's entry `kestrova/.veyra-bundle` is a link whose target "
                                          "passes through the link `kestrova/d/l1`")
        self.assertEqual(victim.read_text(), "victim")
        self.assertEqual(tree(self.bundle), before)
        self.assertEqual(self.beside_the_bundle(), ["kestrova"])
        self.assertIsNone(client.process.poll(), "the client goes on")

    def test_a_kill_right_after_the_swap_leaves_the_new_bundle_runnable(self):
        self.serve_feed(signed_by=self.trusted)
        client = self.start_client(KESTROVA_FIXTURE_STOP_AFTER_INSTALL_STEP="swapped")
        client.wait_for_line("Install step reached: swapped")
        os.killpg(client.process.pid, signal.SIGKILL)
        client.wait()
        self.assertEqual((self.bundle / "bin" / "fixture-version").read_text(), NEW_VERSION)
        # The client starts from the bundle again, as the new version.
        self.start_client()
        self.report("no-update", after=0)


class HostileFeedTest(unittest.TestCase):
    """A feed that never answers, one that trickles, one past the body's bound and one that redirects
    to another host: each check fails within its timeout with its own error, and while they are under
    way the client's own commands, a path command and a later launch are answered."""

    def test_checks_of_a_hostile_feed_fail_alone_and_in_bounded_time(self):
        work = harness.make_workdir("kestrova-e2e-hostile-feed-")
        self.addCleanup(work.cleanup)
        display = harness.VirtualDisplay().start()
        self.addCleanup(display.stop)
        fixture = harness.FixtureServer(str(pathlib.Path(work.name, "fixture")), page="update_hostile.html").start()
        self.addCleanup(fixture.stop)
        kinds = ["hold", "hold", "trickle", "trickle", "huge", "huge", "redirect", "redirect"]
        fixture.misbehave(FEED_PATH, kinds)
        env = harness.client_environment(display, fixture, str(pathlib.Path(work.name, "home")), windows=["main"])
        client = harness.Client(CLIENT, env)
        self.addCleanup(client.stop)

        fixture.wait_for_report(matching=lambda r: r.get("stage") == "checking")
        harness.wait_until(lambda: fixture.open_holds() == 2, "the two held checks to reach the feed")
        later = subprocess.run([CLIENT, "kvr-web://during-the-checks"], env=env, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=60)
        self.assertEqual(later.returncode, 0, later.stderr)
        client.wait_for_line("Forwarding Deep Link: kvr-web://during-the-checks")
        answered = fixture.wait_for_report(matching=lambda r: r.get("stage") == "answered")
        self.assertEqual(fixture.open_holds(), 2, "the held checks were still under way")
        self.assertEqual(answered["during"], {"greet": {"ok": "Hello Ada from C++!"}, "set_complete": {"ok": None},
                                              "path": {"ok": "b.txt"}})
        client.wait_for_line("Task completed: frontend")

        checked = fixture.wait_for_report(matching=lambda r: r.get("stage") == "checked")
        feed = f"the request to https://{fixture.host}{FEED_PATH} failed: "
        self.assertEqual(sorted(result["error"] for result in checked["results"]), sorted(
            [feed + "timed out after 10000 ms"] * 4 + [feed + "the answer is larger than 1048576 bytes"] * 2
            + ["Could not fetch a valid release JSON from the remote"] * 2))
        self.assertEqual(fixture.open_holds(), 0)
        self.assertTrue(all(h.get("x-page") == "secret" for h in fixture.request_headers(FEED_PATH)))
        elsewhere = fixture.request_headers("/elsewhere.json")
        self.assertEqual(len(elsewhere), 2)
        self.assertTrue(all("x-page" not in h and h["user-agent"] == "veyra-plugin-updater/2.9.0" for h in elsewhere))
        self.assertIsNone(client.process.poll())
        # One HTTP stack, the engine's: no other is linked or loaded.
        self.assertNotIn("libcurl", pathlib.Path(f"/proc/{client.process.pid}/maps").read_text())
        self.assertNotIn("libcurl", subprocess.run(["ldd", CLIENT], capture_output=True, text=True, check=True).stdout)
        # The web processes' own warnings (no accessibility bus under Xvfb) are theirs, not the client's.
        faults = [line for line in client.lines("stderr")
                  if ("CRITICAL **" in line or "WARNING **" in line) and "WebKitWebProcess" not in line]
        self.assertEqual(faults, [])


if __name__ == "__main__":
    unittest.main()
