// Finding the client's bundle and replacing it: the swap, and what every failure, a hostile archive,
// a missing permission and a kill in the middle leave on disk.
#include "veyra/services/updater/bundle.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <map>

#include "tests/unit/support/updater_tools.hpp"

namespace veyra::updater {
namespace {

using testing::Entry;
using testing::read_file;
using testing::run_tool;
using testing::ScratchDir;
using testing::write_archive;
using testing::write_file;
namespace fs = std::filesystem;

// The identifier every lookup and install here passes. make_bundle writes it into the marker, and
// a successful install is expected to leave the marker holding exactly this text plus a newline.
constexpr std::string_view kIdentifier = "com.tarnwick";
// The bundle's executable says which bundle it belongs to by its exit code.
constexpr int kOld = 3;
constexpr int kNew = 4;

// Makes a shell script that only exits with `code`, so running the bundle's executable shows which
// bundle is in place; script(4) is "#!/bin/sh\nexit 4\n".
std::string script(int code) {
  return "#!/bin/sh\nexit " + std::to_string(code) + "\n";
}

// An installed bundle under <scratch>/opt/kestrova, the executable answering kOld.
Bundle make_bundle(const ScratchDir& scratch) {
  const fs::path root = scratch / "opt/kestrova";
  write_file(root / "bin/kestrova", script(kOld));
  // The executable bit matters because run_bundle executes the file directly; without it the
  // bundle could not answer kOld.
  fs::permissions(root / "bin/kestrova", static_cast<fs::perms>(0755));
  // Only the old bundle has this file, so its absence after an install shows the tree was replaced
  // rather than merged into.
  write_file(root / "share/old-only.txt", "old");
  write_file(root / kBundleMarker, std::string(kIdentifier) + "\n");
  // The root gets the uncommon mode 0751 so the install test can check that the replaced root
  // keeps this mode.
  fs::permissions(root, static_cast<fs::perms>(0751));
  // The executable is given relative to the root, the same form locate_bundle reports back.
  return {root, "bin/kestrova"};
}

// The archive holds the new bundle under the top-level directory kestrova: an executable answering
// kNew and a file the old bundle lacks. The `extra` entries are appended after these two, so a
// case can add entries or give a later entry for a path already used.
fs::path new_archive(const ScratchDir& scratch, std::vector<Entry> extra = {}) {
  std::vector<Entry> entries{{"kestrova/bin/kestrova", Entry::file, script(kNew), 0755},
                             {"kestrova/share/new-only.txt", Entry::file, "new"}};
  entries.insert(entries.end(), extra.begin(), extra.end());
  // The name is fixed, so a second call in the same scratch directory overwrites the first
  // archive.
  const auto archive = scratch / "update.tar.gz";
  write_archive(archive, entries);
  return archive;
}

// What the bundle's executable answers: kOld, kNew, or something else when it cannot run.
int run_bundle(const Bundle& bundle) {
  // The path is rebuilt from root and executable on each call, so it runs whatever sits at the
  // bundle's root after a swap.
  return run_tool({(bundle.root / bundle.executable).string()});
}

// The names beside the bundle: a failed or finished install leaves none of its own.
std::vector<std::string> beside(const Bundle& bundle) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(bundle.root.parent_path()))
    names.push_back(entry.path().filename());
  // The names are sorted so the result compares equal to a written list whatever order the
  // directory yields them in.
  std::ranges::sort(names);
  return names;
}

// First finds a made bundle from its executable, then checks that each case path is refused with
// the common prefix and its own reason.
TEST(LocateBundle, FindsTheMarkedParentOfBin) {
  ScratchDir scratch;
  const Bundle made = make_bundle(scratch);
  const auto found = locate_bundle(made.root / "bin/kestrova", kIdentifier);
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->root, made.root);
  EXPECT_EQ(found->executable, "bin/kestrova");

  // These files set up the refusals: an executable outside any bin directory, one in a bundle
  // marked for org.example, and one under the fake home whose marker names this client yet is
  // expected to be refused as the shared prefix.
  write_file(scratch / "build/kestrova", "");
  write_file(scratch / "other/bin/kestrova", "");
  write_file(scratch / "other" / kBundleMarker, "org.example\n");
  write_file(scratch / "home/.local/bin/kestrova", "");
  write_file(scratch / "home/.local" / kBundleMarker, std::string(kIdentifier));
  // HOME is pointed into the scratch tree so that home/.local is the prefix locate_bundle sees as
  // shared; the saved value is put back after the loop.
  const char* home = std::getenv("HOME");
  const std::string saved_home = home != nullptr ? home : "";
  ::setenv("HOME", (scratch / "home").c_str(), 1);
  struct Case {
    fs::path executable;
    std::string error;
  };
  // Each case pairs a path with the part of the reason expected after the prefix checked in the
  // loop. The share/old-only.txt case shows that a file inside a real bundle is still refused when
  // it is not under bin.
  const Case cases[] = {
      {scratch / "build/kestrova", "is not in the bin directory of a bundle"},
      {scratch / "opt/kestrova/share/old-only.txt", "is not in the bin directory of a bundle"},
      {scratch / "nothing/bin/kestrova", "was not installed as a bundle"},
      {scratch / "other/bin/kestrova", "lies in the bundle of org.example, not of com.tarnwick"},
      {scratch / "home/.local/bin/kestrova", "lies in the shared prefix"},
      {"/usr/bin/kestrova", "was not installed as a bundle"},
  };
  for (const auto& c : cases) {
    const auto located = locate_bundle(c.executable, kIdentifier);
    ASSERT_FALSE(located) << c.executable;
    EXPECT_TRUE(located.error().message.starts_with("this client cannot update itself: "));
    EXPECT_NE(located.error().message.find(c.error), std::string::npos) << located.error().message;
  }
  ::setenv("HOME", saved_home.c_str(), 1);
}

// The parameter chooses between an atomic exchange (true) and two renames (false), as the
// instantiation's names say; each TEST_P below runs once with each way.
class InstallBundle : public ::testing::TestWithParam<bool> {
 protected:
  // after_step is empty here; the tests that watch or kill at a step fill it in themselves.
  InstallOptions options() const { return {.atomic_exchange = GetParam(), .after_step = {}}; }
};

TEST_P(InstallBundle, ReplacesTheWholeBundleAndLeavesNothingBeside) {
  ScratchDir scratch;
  const Bundle bundle = make_bundle(scratch);
  std::vector<InstallStep> steps;
  InstallOptions with_steps = options();
  // Records each step the install reports, so the order can be checked after it returns.
  with_steps.after_step = [&](InstallStep step) { steps.push_back(step); };
  const auto installed = install_bundle(bundle, new_archive(scratch), kIdentifier, with_steps);
  ASSERT_TRUE(installed) << installed.error().message;

  EXPECT_EQ(run_bundle(bundle), kNew);
  EXPECT_EQ(read_file(bundle.root / "share/new-only.txt"), "new");
  EXPECT_FALSE(fs::exists(bundle.root / "share/old-only.txt"));
  EXPECT_EQ(read_file(bundle.root / kBundleMarker), "com.tarnwick\n");
  // The root is expected to keep the 0751 mode set by make_bundle, not take one from the archive.
  EXPECT_EQ(fs::status(bundle.root).permissions(), static_cast<fs::perms>(0751));
  // Only the bundle's own name may remain in its parent, so no staging or backup directory
  // survives a finished install.
  EXPECT_EQ(beside(bundle), std::vector<std::string>{"kestrova"});
  // Exactly two steps, in this order: the archive is unpacked first, then swapped in.
  EXPECT_EQ(steps, (std::vector{InstallStep::unpacked, InstallStep::swapped}));
  // Still a bundle: the next update finds it.
  EXPECT_TRUE(locate_bundle(bundle.root / bundle.executable, kIdentifier));
}

// Runs `install` in a child process after `prepare` (which answers false when it cannot), so that
// what it changes about the process stays there. The child's answer: "ok" or the error text.
std::string install_in_child(const Bundle& bundle, const fs::path& archive, const InstallOptions& options,
                             const UnpackOptions& unpack, const std::function<bool()>& prepare) {
  int pipe_fds[2];
  // The pipe carries the child's answer back to the parent, since nothing the child changes in
  // memory reaches the parent.
  if (::pipe(pipe_fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    // When `prepare` fails, the child exits without writing anything, so the parent reads an empty
    // answer and the caller's comparison fails.
    if (!prepare()) ::_exit(2);
    const auto installed = install_bundle(bundle, archive, kIdentifier, options, unpack);
    // _exit then ends the child without running exit handlers or flushing stdio buffers copied
    // from the parent.
    const std::string answer = installed ? "ok" : installed.error().message;
    (void)!::write(pipe_fds[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  char buffer[512];
  // The parent closed its own write end first, so the read sees end of file once the child exits;
  // an answer longer than 512 bytes arrives over several reads.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return answer;
}

// As an unprivileged user, so that permissions count even when the tests run as root.
std::string install_as_nobody(const Bundle& bundle, const fs::path& archive, const InstallOptions& options) {
  // The ids are dropped only when running as root. setgid must come first because after setuid the
  // process could no longer change its group.
  return install_in_child(bundle, archive, options, {},
                          [] { return ::getuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0); });
}

TEST_P(InstallBundle, WithoutWritePermissionBesideTheBundleNothingChanges) {
  ScratchDir scratch;
  const Bundle bundle = make_bundle(scratch);
  const auto archive = new_archive(scratch);
  // The nobody user can read everything, but write nothing.
  fs::permissions(scratch.path(), static_cast<fs::perms>(0755));
  fs::permissions(scratch / "update.tar.gz", static_cast<fs::perms>(0644));
  // The expected text is the move failure, and the checks after it show the old bundle still runs,
  // keeps its old-only file and has nothing left beside it.
  EXPECT_EQ(install_as_nobody(bundle, archive, options()), "Failed to move the new app into place");
  EXPECT_EQ(run_bundle(bundle), kOld);
  EXPECT_TRUE(fs::exists(bundle.root / "share/old-only.txt"));
  EXPECT_EQ(beside(bundle), std::vector<std::string>{"kestrova"});
}

// A child installs and is killed right after `step`; the bundle must still run.
int killed_after(const Bundle& bundle, const fs::path& archive, InstallStep step, bool atomic) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The hook raises SIGKILL when the chosen step is reached, so the process dies between steps
    // with no chance to clean up.
    InstallOptions options{.atomic_exchange = atomic, .after_step = [step](InstallStep reached) {
                             if (reached == step) ::raise(SIGKILL);
                           }};
    (void)install_bundle(bundle, archive, kIdentifier, options);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Confirms the child died from the kill, not by finishing the install or failing early.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  return run_bundle(bundle);
}

TEST_P(InstallBundle, AKillDuringTheInstallLeavesARunnableBundle) {
  ScratchDir scratch;
  const Bundle bundle = make_bundle(scratch);
  const auto archive = new_archive(scratch);
  // Killed after unpacking, before the swap: the old bundle must still answer.
  EXPECT_EQ(killed_after(bundle, archive, InstallStep::unpacked, GetParam()), kOld);
  // This second kill runs against whatever the first one left beside the bundle; killed just after
  // the swap, the new bundle must already answer.
  EXPECT_EQ(killed_after(bundle, archive, InstallStep::swapped, GetParam()), kNew);
  // What the kills left beside the bundle does not stand in the way of the next update.
  const auto again = install_bundle(bundle, archive, kIdentifier, options());
  EXPECT_TRUE(again) << again.error().message;
  EXPECT_EQ(run_bundle(bundle), kNew);
}

INSTANTIATE_TEST_SUITE_P(Swap, InstallBundle, ::testing::Bool(), [](const auto& param_info) {
  // Each instance is named with this suffix, such as
  // Swap/InstallBundle.AKillDuringTheInstallLeavesARunnableBundle/TwoRenames.
  return param_info.param ? "AtomicExchange" : "TwoRenames";
});

// Everything under `root` as a text per path: a file's bytes, a link's target, or "dir".
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> listing;
  // By default the recursive iterator does not descend through directory links, so a link to a
  // directory is listed once as a link and its target is not listed again.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root);
    // The link test comes first because is_directory follows the link and would report a link to a
    // directory as "dir".
    if (entry.is_symlink())
      listing[name] = "link " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      listing[name] = "dir";
    else
      listing[name] = "file " + read_file(entry.path());
  }
  return listing;
}

// Archives made to reach outside the bundle or to fill the disk, with paths resolved by openat2 and
// one component at a time.
class InstallHostileArchive : public ::testing::TestWithParam<Resolve> {};

TEST_P(InstallHostileArchive, IsRefusedAndChangesNothing) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string error;
    // The case's bounds. The bomb sets max_bytes to 1 << 20, which is 1048576, below its 2 << 20 =
    // 2097152 zero bytes; the entries case sets max_entries to 3, below the four entries that
    // new_archive writes with its own two.
    UnpackOptions bounds = {};
    bool alone = false;  // the entries without the new bundle's own files
  };
  // From the unpack directory beside the bundle, "d/l1/../../victim" is the victim file.
  const Case cases[] = {
      {"stacked links",
       {{"kestrova/d/l1", Entry::symlink, ".."}, {"kestrova/escape", Entry::symlink, "d/l1/.."}},
       "`kestrova/escape` is a link whose target passes through the link `kestrova/d/l1`"},
      {"the marker through stacked links",
       {{"kestrova/d/l1", Entry::symlink, ".."},
        {"kestrova/.veyra-bundle", Entry::symlink, "d/l1/../../victim"}},
       "`kestrova/.veyra-bundle` is a link whose target passes through the link `kestrova/d/l1`"},
      {"the marker a link inside",
       {{"kestrova/.veyra-bundle", Entry::symlink, "share/new-only.txt"}},
       "the update archive's .veyra-bundle is a link, not a file"},
      {"the executable a link",
       {{"kestrova/x", Entry::file, script(kNew), 0755}, {"kestrova/bin/kestrova", Entry::symlink, "../x"}},
       "the update archive holds no bundle",
       {},
       true},
      {"a link in place of a file",
       {{"kestrova/bin/kestrova", Entry::symlink, "../share/new-only.txt"}},
       "cannot create the link `kestrova/bin/kestrova`"},
      {"a file planted as a link out",
       {{"kestrova/share/notes", Entry::symlink, "../../../victim"}},
       "`kestrova/share/notes` is a link that points outside the bundle"},
      {"a file written through a link",
       {{"kestrova/out", Entry::symlink, "share"}, {"kestrova/out/victim", Entry::file, "overwritten"}},
       "`kestrova/out/victim` lies under the link `kestrova/out`"},
      {"an absolute link", {{"kestrova/x", Entry::symlink, "/etc"}}, "is a link that points outside"},
      {"an absolute path", {{"/tmp/victim", Entry::file, "overwritten"}}, "has an absolute path"},
      {"dot-dot", {{"kestrova/../../victim", Entry::file, "overwritten"}}, "climbs out of the bundle"},
      {"a hard link out", {{"kestrova/victim", Entry::hardlink, "../../victim"}}, "climbs out of the bundle"},
      {"a bomb past the unpacked bound",
       {{"kestrova/zeros", Entry::file, std::string(2 << 20, '\0')}},
       "the update archive unpacks to more than 1048576 bytes",
       {.max_bytes = 1 << 20}},
      {"too many entries",
       {{"kestrova/a", Entry::file, ""}, {"kestrova/b", Entry::file, ""}},
       "the update archive holds more than 3 entries",
       {.max_entries = 3}},
  };
  // Each case gets a fresh scratch tree, so no case sees what an earlier one left.
  for (const auto& c : cases) {
    ScratchDir scratch;
    const Bundle bundle = make_bundle(scratch);
    // The victim lies beside the bundle directory, at ../victim from the bundle root.
    write_file(scratch / "opt/victim", "victim");
    auto archive = scratch / "update.tar.gz";
    if (c.alone)
      write_archive(archive, c.entries);
    else
      archive = new_archive(scratch, c.entries);
    // The snapshot covers the whole scratch tree, including the archive, the bundle and the
    // victim, so comparing it afterwards shows nothing was written, changed or left behind.
    const auto before = snapshot(scratch.path());
    UnpackOptions bounded = c.bounds;
    bounded.resolve = GetParam();
    // Default InstallOptions; only the unpack bounds and the way paths are resolved vary.
    const auto installed = install_bundle(bundle, archive, kIdentifier, {}, bounded);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_NE(installed.error().message.find(c.error), std::string::npos)
        << c.name << ": " << installed.error().message;
    EXPECT_EQ(snapshot(scratch.path()), before) << c.name;
    EXPECT_EQ(run_bundle(bundle), kOld) << c.name;
  }
}

TEST_P(InstallHostileArchive, LinksThatStayInsideInstall) {
  ScratchDir scratch;
  const Bundle bundle = make_bundle(scratch);
  // These links form a chain inside lib, a directory link from share into lib, and a link within
  // share. The archive's own marker names another identifier.
  const auto archive = new_archive(scratch, {{"kestrova/lib/libx.so.1.2", Entry::file, "lib"},
                                             {"kestrova/lib/libx.so.1", Entry::symlink, "libx.so.1.2"},
                                             {"kestrova/lib/libx.so", Entry::symlink, "libx.so.1"},
                                             {"kestrova/share/lib", Entry::symlink, "../lib"},
                                             {"kestrova/share/notes", Entry::symlink, "./new-only.txt"},
                                             {"kestrova/.veyra-bundle", Entry::file, "org.example\n"}});
  const auto installed = install_bundle(bundle, archive, kIdentifier, {}, {.resolve = GetParam()});
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(run_bundle(bundle), kNew);
  // Reading through share/lib/libx.so follows three links: share/lib, then libx.so to libx.so.1,
  // then libx.so.1.2.
  EXPECT_EQ(read_file(bundle.root / "share/lib/libx.so"), "lib");
  EXPECT_EQ(read_file(bundle.root / "share/notes"), "new");
  // The marker is the installer's, not the archive's.
  EXPECT_EQ(read_file(bundle.root / kBundleMarker), "com.tarnwick\n");
}

// As on a kernel without openat2: a seccomp filter answers ENOSYS for it, and only for it.
bool hide_openat2() {
  // The filter loads the syscall number, returns ENOSYS when it equals openat2, and allows every
  // other call.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{.len = static_cast<unsigned short>(std::size(filter)), .filter = filter};
  // PR_SET_NO_NEW_PRIVS must be set before an unprivileged process may install a seccomp filter.
  // The filter then holds for the rest of the process, which is why this runs only in a child.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    return false;
  open_how how{};
  // A probe call confirms that openat2 now fails with ENOSYS; otherwise the answer is false and
  // the child exits without an answer.
  return ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how) < 0 && errno == ENOSYS;
}

TEST(InstallWithoutOpenat2, FallsBackToOneComponentAtATime) {
  ScratchDir scratch;
  const Bundle bundle = make_bundle(scratch);
  // The UnpackOptions passed are the defaults, so the fallback here comes from the kernel refusing
  // openat2, not from choosing per_component.
  EXPECT_EQ(
      install_in_child(bundle, new_archive(scratch, {{"kestrova/.veyra-bundle", Entry::symlink, "bin"}}), {},
                       {}, hide_openat2),
      "the update archive's .veyra-bundle is a link, not a file");
  EXPECT_EQ(run_bundle(bundle), kOld);
  // An ordinary archive must still install through the fallback.
  EXPECT_EQ(install_in_child(bundle, new_archive(scratch), {}, {}, hide_openat2), "ok");
  EXPECT_EQ(run_bundle(bundle), kNew);
}

// Every hostile-archive test runs once with each way of resolving paths.
INSTANTIATE_TEST_SUITE_P(Paths, InstallHostileArchive,
                         ::testing::Values(Resolve::kernel, Resolve::per_component),
                         [](const auto& param_info) {
                           return param_info.param == Resolve::kernel ? "Openat2" : "PerComponent";
                         });

}  // namespace
}  // namespace veyra::updater
