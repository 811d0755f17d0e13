// The spool on its own: the hold that keeps two processes (a later launch starts the client too)
// from sending one report twice.

#include "veyra/crash/spool.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/unit/support/crash_support.hpp"

namespace veyra::crash {
namespace {

TEST(Spool, AReportIsHeldByOneSenderAtATimeAndGoneOnceDelivered) {
  testing::TempDir dir;
  auto spool = Spool::open(dir.path() / "spool", 1 << 20);
  ASSERT_TRUE(spool) << spool.error().message;
  const auto file = spool->store(R"({"message":"once"})");
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(spool->pending(), std::vector<std::filesystem::path>{*file});

  {
    auto first = ClaimedReport::claim(*file);
    ASSERT_TRUE(first);
    EXPECT_FALSE(ClaimedReport::claim(*file)) << "held by the first sender";
  }
  // A sender that gave up leaves the report to the next one.
  auto second = ClaimedReport::claim(*file);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->read().value_or(""), R"({"message":"once"})");
  second->remove();
  EXPECT_FALSE(ClaimedReport::claim(*file));
  EXPECT_TRUE(spool->pending().empty());
}

TEST(Spool, PendingReportsAreTheCompleteOnesOldestFirst) {
  testing::TempDir dir;
  auto spool = Spool::open(dir.path() / "spool", 1 << 20);
  ASSERT_TRUE(spool);
  std::vector<std::filesystem::path> stored;
  for (int i = 0; i < 3; ++i) stored.push_back(spool->store("{}").value());
  // What a process that died while writing left behind.
  std::ofstream(dir.path() / "spool" / "00000000000000000001-1-0.json.partial") << "{\"mess";
  EXPECT_EQ(spool->pending(), stored);
}

}  // namespace
}  // namespace veyra::crash
