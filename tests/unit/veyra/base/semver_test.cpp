/*
 * Tests SemVer::parse, to_string and the ordering of parsed versions. Only three numeric parts are
 * accepted, with an optional pre-release after "-" and optional build text after "+"; leading
 * zeros, a "v" prefix and empty identifiers are refused. The text read is printed back unchanged.
 * A pre-release sorts below its release, and in these cases build text sorts strictly above it.
 */
#include "veyra/base/semver.hpp"

#include <gtest/gtest.h>

namespace veyra {
namespace {

TEST(SemVer, ReadsAndPrints) {
  const auto v = SemVer::parse("0.3.1");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->minor, 3u);
  EXPECT_EQ(v->patch, 1u);
  EXPECT_EQ(v->to_string(), "0.3.1");
  EXPECT_EQ(SemVer::parse("1.2.3-rc.1+build.5")->to_string(), "1.2.3-rc.1+build.5");
}

TEST(SemVer, RefusesMalformedVersions) {
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "v1.2.3", "1.2.3-", "1.2.3-a..b", "1.2.3+"})
    EXPECT_FALSE(SemVer::parse(text)) << text;
}

TEST(SemVer, OrdersByPrecedence) {
  // Each version sorts strictly below the next.
  const char* ascending[] = {"0.3.0",         "0.3.1-alpha",   "0.3.1-alpha.1", "0.3.1-alpha.beta",
                             "0.3.1-beta.2",  "0.3.1-beta.11", "0.3.1-rc.1",    "0.3.1",
                             "0.3.1+build.1", "0.3.2",         "0.10.0",        "1.0.0"};
  // Only neighbouring pairs are compared. "beta.2" before "beta.11" shows numeric identifiers
  // compare as numbers, and "0.3.2" before "0.10.0" shows minor parts do too.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
    EXPECT_LT(*SemVer::parse(ascending[i]), *SemVer::parse(ascending[i + 1]))
        << ascending[i] << " < " << ascending[i + 1];
  EXPECT_EQ(*SemVer::parse("0.3.1"), *SemVer::parse("0.3.1"));
}

}  // namespace
}  // namespace veyra
