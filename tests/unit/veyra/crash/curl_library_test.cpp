// libcurl, and the TLS library it brings, load with the first report to send, not with the process.

#include "veyra/crash/curl_library.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace veyra::crash {
namespace {

bool maps_libcurl() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("/libcurl.so") != std::string::npos) return true;
  return false;
}

// Before any test of this program has run.
const bool mapped_at_start = maps_libcurl();

TEST(CurlLibrary, LoadsWithItsFirstUse) {
  EXPECT_FALSE(mapped_at_start);
  const auto library = curl_library();
  ASSERT_TRUE(library) << library.error().message;
  EXPECT_TRUE(maps_libcurl());
  EXPECT_EQ(curl_library().value(), *library);
  EXPECT_STREQ((*library)->easy_strerror(CURLE_OK), "No error");
}

}  // namespace
}  // namespace veyra::crash
