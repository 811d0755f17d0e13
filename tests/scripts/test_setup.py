"""scripts/setup.sh as a new user meets it: against stand-ins for dpkg-query and apt-get on a PATH that
holds nothing else the script could use (no sudo, no real package manager), so nothing is installed."""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SETUP = (ROOT / "scripts" / "setup.sh").read_text()
PACKAGES = SETUP.split("packages=(", 1)[1].split(")", 1)[0].split()
TOOLS = ["bash", "env", "id", "grep", "awk", "wc", "tail", "sed", "head", "mkdir", "dirname", "sleep", "cat"]

# Says that every package is missing.
DPKG_QUERY = "#!/bin/bash\nexit 1\n"
# Records its arguments; fails with apt's lock error as often as the file `locked` says, then does
# what `outcome` says.
APT_GET = f"""#!{sys.executable}
import pathlib, sys
here = pathlib.Path(__file__).parent
with open(here / "calls", "a") as calls:
    calls.write(" ".join(sys.argv[1:]) + "\\n")
if "--print-uris" in sys.argv:
    print("'http://deb.example/a.deb' a.deb 3000000 SHA256:00")
    print("'http://deb.example/b.deb' b.deb 2500000 SHA256:00")
    sys.exit(0)
locked = here / "locked"
left = int(locked.read_text()) if locked.exists() else 0
if left > 0:
    locked.write_text(str(left - 1))
    print("E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)", file=sys.stderr)
    sys.exit(100)
print("Reading package lists... (a lot of installer output)")
if (here / "outcome").read_text().strip() == "fail" and "install" in sys.argv:
    print("E: Unable to fetch some archives", file=sys.stderr)
    sys.exit(100)
"""


class SetupScript(unittest.TestCase):
    def setUp(self):
        work = tempfile.TemporaryDirectory(prefix="kestrova-setup-")
        self.addCleanup(work.cleanup)
        self.work = pathlib.Path(work.name)
        self.work.chmod(0o755)  # the script may run as another user
        self.bin = self.work / "bin"
        self.bin.mkdir()
        for tool in TOOLS:
            (self.bin / tool).symlink_to(shutil.which(tool))
        for name, text in (("dpkg-query", DPKG_QUERY), ("apt-get", APT_GET)):
            (self.bin / name).write_text(text)
            (self.bin / name).chmod(0o755)
        (self.bin / "outcome").write_text("ok")
        self.logs = self.work / "logs"

    def run_setup(self, as_user=None):
        env = {"PATH": str(self.bin), "KESTROVA_LOG_DIR": str(self.logs), "HOME": str(self.work)}
        command = [str(self.bin / "bash"), str(ROOT / "scripts" / "setup.sh")]
        if as_user is not None:
            command = [shutil.which("setpriv"), f"--reuid={as_user}", f"--regid={as_user}", "--clear-groups", *command]
        return subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)

    def calls(self):
        path = self.bin / "calls"
        return path.read_text().splitlines() if path.exists() else []

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run the script as a user without root")
    def test_without_root_or_sudo_it_names_the_missing_packages_and_what_to_do(self):
        self.logs.mkdir()
        self.logs.chmod(0o777)
        done = self.run_setup(as_user=65534)
        self.assertEqual(done.returncode, 1, done)
        self.assertIn(f"setup: these Debian packages are missing: {' '.join(PACKAGES)}\n", done.stderr)
        self.assertIn(f"apt-get update && apt-get install --no-install-recommends {' '.join(PACKAGES)}\n",
                      done.stderr)
        self.assertEqual(self.calls(), [], "nothing was asked of the package manager")

    @unittest.skipUnless(os.geteuid() == 0, "runs the package manager as root")
    def test_it_waits_for_another_installation_and_keeps_the_installer_output_in_its_log(self):
        (self.bin / "locked").write_text("2")
        done = self.run_setup()
        self.assertEqual(done.returncode, 0, done)
        log = self.logs / "setup.log"
        self.assertEqual(done.stdout.splitlines(), [
            f"setup: updating the package lists (log: {log})",
            "setup: another installation is using the package manager; waiting for it to end",
            f"setup: downloading and installing {len(PACKAGES)} packages and their dependencies"
            " (2 to download, 5 MB)",
            "setup: done"])
        self.assertEqual(done.stderr, "")
        self.assertIn("a lot of installer output", log.read_text())
        self.assertEqual([c.split()[-1] if c.endswith("update") else c.split()[2] for c in self.calls()
                          if "--print-uris" not in c], ["update", "update", "update", "install"])

    @unittest.skipUnless(os.geteuid() == 0, "runs the package manager as root")
    def test_a_failed_installation_points_to_its_log(self):
        (self.bin / "outcome").write_text("fail")
        done = self.run_setup()
        self.assertEqual(done.returncode, 100, done)
        self.assertIn(f"the whole output is in {self.logs / 'setup.log'}", done.stderr)
        self.assertIn("E: Unable to fetch some archives", done.stderr)


if __name__ == "__main__":
    unittest.main()
