#pragma once
// What the crash-report tests share: a private temporary directory, a certificate authority made for
// the test run (the unit suites' own), and a loopback HTTPS receiver that plays the crash-report service.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/support/https_server.hpp"

namespace veyra::crash::testing {

// The endpoint's host; the receiver's certificate is made out to it, the client connects to loopback.
inline constexpr std::string_view kServiceHost = "crash.kestrova.test";
inline constexpr std::string_view kPublicKey = "0123456789abcdef0123456789abcdef";
inline constexpr std::string_view kEndpoint =
    "https://0123456789abcdef0123456789abcdef@crash.kestrova.test/42";

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

using veyra::testing::closed_address;
using veyra::testing::ReceivedRequest;
using veyra::testing::TestCertificates;

// Plays the crash-report service: `status_for(n)` answers the n-th request (from 0) with that status
// and "{}"; 0 means: read the request and never answer it.
class HttpsReceiver : public veyra::testing::HttpsServer {
 public:
  explicit HttpsReceiver(std::function<int(std::size_t)> status_for = [](std::size_t) { return 200; });
};

// The files in a spool directory, oldest first, and their text.
std::vector<std::filesystem::path> spool_files(const std::filesystem::path& spool);
std::string read_file(const std::filesystem::path& file);

}  // namespace veyra::crash::testing
