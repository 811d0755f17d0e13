// Path texts read the POSIX way, with no file system.
#include "veyra/shell/services/path/posix_path.hpp"

#include <gtest/gtest.h>

namespace veyra::path {
namespace {

TEST(PosixPath, NormalizeJoinAndResolve) {
  struct Case {
    std::string in, normal;
  };
  // The empty path becomes "." and a trailing slash survives ("//a//b/" to "/a/b/"). A leading
  // ".." stays on relative paths but is dropped at the root, so "/../a/.." folds to "/".
  for (const auto& [in, normal] : std::vector<Case>{{"", "."},
                                                    {"/", "/"},
                                                    {"//a//b/", "/a/b/"},
                                                    {"a/./b/../c", "a/c"},
                                                    {"../../a", "../../a"},
                                                    {"a/../..", ".."},
                                                    {"/../a/..", "/"},
                                                    {"./", "./"}})
    EXPECT_EQ(normalize(in), normal) << in;

  // Empty parts are skipped and a later "/b/" does not restart from the root: a, /b/, ../c joins
  // to a//b/../c, which folds to a/c.
  EXPECT_EQ(join(std::vector<std::string>{"a", "", "/b/", "../c"}), "a/c");
  EXPECT_EQ(join(std::vector<std::string>{}), ".");
  EXPECT_EQ(join(std::vector<std::string>{"/", ".."}), "/");

  // The last absolute part is the starting point, otherwise the given directory, and the trailing
  // slash is dropped. For example, {"/x", "/y", "z"} gives "/y/z", and going above "/" stays at
  // "/".
  EXPECT_EQ(resolve(std::vector<std::string>{"a", "b/"}, "/work"), "/work/a/b");
  EXPECT_EQ(resolve(std::vector<std::string>{"/x", "/y", "z"}, "/work"), "/y/z");
  EXPECT_EQ(resolve(std::vector<std::string>{}, "/work/"), "/work");
  EXPECT_EQ(resolve(std::vector<std::string>{"../../.."}, "/work"), "/");
}

TEST(PosixPath, PartsOfAPath) {
  struct Case {
    std::string in, base, dir;
    std::optional<std::string> ext;
  };
  // A trailing dot gives an empty extension, and a leading-dot name like .bashrc gives none.
  // basename and dirname ignore a trailing slash, and "//top" has "/" as its directory.
  for (const auto& [in, base, dir, ext] : std::vector<Case>{{"/a/b.tar.gz", "b.tar.gz", "/a", "gz"},
                                                            {"a/b/", "b", "a", std::nullopt},
                                                            {"/", "/", "/", std::nullopt},
                                                            {"", ".", ".", std::nullopt},
                                                            {"file", "file", ".", std::nullopt},
                                                            {"/x/.bashrc", ".bashrc", "/x", std::nullopt},
                                                            {"x.", "x.", ".", ""},
                                                            {"//top", "top", "/", std::nullopt}}) {
    EXPECT_EQ(basename(in), base) << in;
    EXPECT_EQ(dirname(in), dir) << in;
    EXPECT_EQ(extension(in), ext) << in;
  }
  EXPECT_EQ(basename("/a/b.txt", ".txt"), "b");
  EXPECT_EQ(basename("/a/.txt", ".txt"), ".txt");  // never the whole name
  // A suffix that does not end the name leaves it unchanged.
  EXPECT_EQ(basename("/a/b.txt", "png"), "b.txt");
  EXPECT_TRUE(is_absolute("/a"));
  EXPECT_FALSE(is_absolute("a/b"));
  // The empty path counts as relative.
  EXPECT_FALSE(is_absolute(""));
}

}  // namespace
}  // namespace veyra::path
