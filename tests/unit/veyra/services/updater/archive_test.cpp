// Unpacking update archives: the bundle's top directory stripped, every entry that would reach
// outside the target refused, and the bounds on what an archive unpacks to; each with paths resolved
// by openat2 and one component at a time.
#include "veyra/services/updater/archive.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/unit/support/updater_tools.hpp"

namespace veyra::updater {
namespace {

using testing::Entry;
using testing::read_file;
using testing::ScratchDir;
using testing::write_archive;
namespace fs = std::filesystem;

fs::perms perms_of(const fs::path& path) {
  // symlink_status reports an entry's own mode without following a link.
  return fs::symlink_status(path).permissions();
}

// Every test runs twice, once with each way of resolving paths (named at the instantiation below).
class UnpackArchive : public ::testing::TestWithParam<Resolve> {
 protected:
  // Only the resolve mode is set; the bounds keep their defaults.
  UnpackOptions options() const { return {.resolve = GetParam()}; }
};

TEST_P(UnpackArchive, StripsTheTopDirectoryAndKeepsFilesLinksAndModes) {
  ScratchDir scratch;
  const auto archive = scratch / "update.tar.gz";
  // The top "kestrova/" is stripped from every name. notes.txt has no directory entry, so its
  // parent must be created. "./kestrova/./empty" lands as `empty`, and the hard link's target is
  // named with the top directory.
  write_archive(archive, {
                             {"kestrova/", Entry::directory, "", 0755},
                             {"kestrova/bin/", Entry::directory, "", 0750},
                             {"kestrova/bin/kestrova", Entry::file, "#!/bin/sh\necho new\n", 0755},
                             {"kestrova/share/notes.txt", Entry::file, "notes", 0640},  // no directory entry
                             {"kestrova/lib/libx.so.1", Entry::file, "lib", 0644},
                             {"kestrova/lib/libx.so", Entry::symlink, "libx.so.1"},
                             {"kestrova/lib/libx.so.0", Entry::symlink, "libx.so"},  // a chain of links
                             {"kestrova/share/lib", Entry::symlink, "../lib"},
                             {"kestrova/bin/same", Entry::hardlink, "kestrova/bin/kestrova"},
                             {"./kestrova/./empty", Entry::file, "", 0600},
                         });
  const auto into = scratch / "into";
  fs::create_directory(into);
  const auto unpacked = unpack_archive(archive, into, options());
  ASSERT_TRUE(unpacked) << unpacked.error().message;

  EXPECT_EQ(read_file(into / "bin/kestrova"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(perms_of(into / "bin/kestrova"), static_cast<fs::perms>(0755));
  EXPECT_EQ(perms_of(into / "bin"), static_cast<fs::perms>(0750));
  EXPECT_EQ(perms_of(into / "share/notes.txt"), static_cast<fs::perms>(0640));
  EXPECT_EQ(fs::read_symlink(into / "lib/libx.so"), "libx.so.1");
  // share/lib points to ../lib, which resolves inside the target; reading through it shows the
  // chain of links works.
  EXPECT_EQ(read_file(into / "share/lib/libx.so"), "lib");
  EXPECT_EQ(read_file(into / "lib/libx.so.0"), "lib");
  EXPECT_TRUE(fs::equivalent(into / "bin/same", into / "bin/kestrova"));
  EXPECT_EQ(fs::file_size(into / "empty"), 0u);
  // Nothing is kept under the stripped top directory's name.
  EXPECT_FALSE(fs::exists(into / "kestrova"));
}

TEST_P(UnpackArchive, RefusesEntriesThatReachOutside) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string refusal;
    // Left at the defaults except in the two bound cases at the end.
    UnpackOptions bounds = {};
  };
  // The stacked-link cases pass each link's own text check and fail only once combined, in either
  // archive order. Two 600 KiB files are 614400 bytes each, 1228800 in all, above the 1048576
  // bound, although each alone fits. The top directory counts toward the entry limit, making three
  // entries against a limit of two.
  const Case cases[] = {
      {"absolute path", {{"/tmp/veyra-evil", Entry::file, "x"}}, "`/tmp/veyra-evil` has an absolute path"},
      {"dot-dot", {{"kestrova/../../outside", Entry::file, "x"}}, "`kestrova/../../outside` climbs out"},
      {"dot-dot inside", {{"kestrova/bin/../../x", Entry::file, "x"}}, "climbs out of the bundle with `..`"},
      {"absolute link",
       {{"kestrova/etc", Entry::symlink, "/etc"}},
       "`kestrova/etc` is a link that points outside"},
      {"link climbing out",
       {{"kestrova/lib/up", Entry::symlink, "../../outside"}},
       "is a link that points outside"},
      {"link climbing out from the top",
       {{"kestrova/up", Entry::symlink, ".."}},
       "is a link that points outside"},
      {"entry through a link",
       {{"kestrova/sub/", Entry::directory, "", 0755},
        {"kestrova/l", Entry::symlink, "sub"},
        {"kestrova/l/file", Entry::file, "x"}},
       "`kestrova/l/file` lies under the link `kestrova/l`"},
      // Each link below stays inside by its own text; only with the one it passes through does it
      // point out, whichever comes first in the archive.
      {"stacked links",
       {{"kestrova/d/l1", Entry::symlink, ".."}, {"kestrova/escape", Entry::symlink, "d/l1/.."}},
       "`kestrova/escape` is a link whose target passes through the link `kestrova/d/l1`"},
      {"stacked links, the outer one first",
       {{"kestrova/escape", Entry::symlink, "d/x/../.."}, {"kestrova/d/x", Entry::symlink, ".."}},
       "`kestrova/escape` is a link whose target passes through the link `kestrova/d/x`"},
      {"a link through a link inside",
       {{"kestrova/sub/file", Entry::file, "x"},
        {"kestrova/l", Entry::symlink, "sub"},
        {"kestrova/m", Entry::symlink, "l/file"}},
       "`kestrova/m` is a link whose target passes through the link `kestrova/l`"},
      {"a link named like a file",
       {{"kestrova/lib/x", Entry::file, "x"}, {"kestrova/lib/x", Entry::symlink, "y"}},
       "cannot create the link `kestrova/lib/x`"},
      {"a link above a later link",
       {{"kestrova/a/b", Entry::symlink, "c"}, {"kestrova/a", Entry::symlink, "d"}},
       "`kestrova/a/b` lies under a link"},
      // A hard link to a link inside would carry its target text to another directory.
      {"hard link to a link",
       {{"kestrova/d/e/up", Entry::symlink, "../.."}, {"kestrova/top", Entry::hardlink, "kestrova/d/e/up"}},
       "`kestrova/top` is a hard link to a link"},
      {"hard link out", {{"kestrova/passwd", Entry::hardlink, "../outside"}}, "climbs out of the bundle"},
      {"hard link to an absolute path",
       {{"kestrova/passwd", Entry::hardlink, "/etc/passwd"}},
       "has an absolute path"},
      {"fifo", {{"kestrova/pipe", Entry::fifo, ""}}, "`kestrova/pipe` is a device file, a pipe or a socket"},
      {"device", {{"kestrova/null", Entry::device, ""}}, "is a device file, a pipe or a socket"},
      {"setuid",
       {{"kestrova/bin/su", Entry::file, "x", 04755}},
       "`kestrova/bin/su` has the setuid or setgid bit"},
      {"setgid directory", {{"kestrova/d/", Entry::directory, "", 02755}}, "has the setuid or setgid bit"},
      {"a file twice",
       {{"kestrova/a", Entry::file, "1"}, {"kestrova/a", Entry::file, "2"}},
       "cannot create `kestrova/a`"},
      {"a bomb past the unpacked bound",
       {{"kestrova/a", Entry::file, std::string(600 << 10, '\0')},
        {"kestrova/b", Entry::file, std::string(600 << 10, '\0')}},
       "the update archive unpacks to more than 1048576 bytes",
       {.max_bytes = 1 << 20}},
      {"too many entries",
       {{"kestrova/", Entry::directory, "", 0755},
        {"kestrova/a", Entry::file, ""},
        {"kestrova/b", Entry::file, ""}},
       "the update archive holds more than 2 entries",
       {.max_entries = 2}},
  };
  for (const auto& c : cases) {
    ScratchDir scratch;
    const auto archive = scratch / "update.tar.gz";
    write_archive(archive, c.entries);
    const auto into = scratch / "into";
    fs::create_directory(into);
    // The cases carry only bounds, so the resolve mode is added to a copy.
    UnpackOptions bounded = c.bounds;
    bounded.resolve = GetParam();
    const auto unpacked = unpack_archive(archive, into, bounded);
    ASSERT_FALSE(unpacked) << c.name;
    EXPECT_NE(unpacked.error().message.find(c.refusal), std::string::npos)
        << c.name << ": " << unpacked.error().message;
    // Nothing landed beside the target.
    std::vector<std::string> beside;
    // After any refusal, scratch must hold only the target and the archive: nothing was written
    // beside the target.
    for (const auto& entry : fs::directory_iterator(scratch.path()))
      beside.push_back(entry.path().filename());
    std::ranges::sort(beside);
    EXPECT_EQ(beside, (std::vector<std::string>{"into", "update.tar.gz"})) << c.name;
  }
  // The absolute-path case must not have written outside the scratch directory.
  EXPECT_FALSE(fs::exists("/tmp/veyra-evil"));
}

// The bounds refuse only "more than": exactly 1000 bytes and 2 entries unpack.
TEST_P(UnpackArchive, KeepsToItsBoundsExactly) {
  ScratchDir scratch;
  write_archive(scratch / "update.tar.gz", {{"kestrova/", Entry::directory, "", 0755},
                                            {"kestrova/a", Entry::file, std::string(1000, 'a')}});
  fs::create_directory(scratch / "into");
  const auto unpacked = unpack_archive(scratch / "update.tar.gz", scratch / "into",
                                       {.max_bytes = 1000, .max_entries = 2, .resolve = GetParam()});
  EXPECT_TRUE(unpacked) << unpacked.error().message;
}

TEST(UnpackArchiveInput, RefusesWhatIsNoGzipTarArchive) {
  ScratchDir scratch;
  // 1000 bytes that form no gzip tar archive.
  testing::write_file(scratch / "update.tar.gz", std::string(1000, '\x1f'));
  fs::create_directory(scratch / "into");
  const auto unpacked = unpack_archive(scratch / "update.tar.gz", scratch / "into");
  ASSERT_FALSE(unpacked);
  EXPECT_TRUE(unpacked.error().message.starts_with("the update archive cannot be read"))
      << unpacked.error().message;
  // A missing archive fails too; its message is not checked.
  EXPECT_FALSE(unpack_archive(scratch / "missing.tar.gz", scratch / "into"));
}

// The name generator gives the two runs readable suffixes.
INSTANTIATE_TEST_SUITE_P(Paths, UnpackArchive, ::testing::Values(Resolve::kernel, Resolve::per_component),
                         [](const auto& param_info) {
                           return param_info.param == Resolve::kernel ? "Openat2" : "PerComponent";
                         });

}  // namespace
}  // namespace veyra::updater
