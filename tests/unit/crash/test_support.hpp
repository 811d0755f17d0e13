#pragma once
// What the crash-report tests share: a private temporary directory, a certificate authority made for
// the test run, and a loopback HTTPS receiver that plays the crash-report service.

#include <openssl/ssl.h>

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

// A CA and a server certificate for kServiceHost signed by it, made once per test program.
struct TestCertificates {
  std::filesystem::path ca_file;
  std::filesystem::path certificate_file;
  std::filesystem::path key_file;

  static const TestCertificates& get();
};

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Serves one connection at a time on 127.0.0.1. `status_for(n)` answers the n-th request (from 0);
// 0 means: read the request and never answer it.
class HttpsReceiver {
 public:
  explicit HttpsReceiver(std::function<int(std::size_t)> status_for = [](std::size_t) { return 200; });
  ~HttpsReceiver();
  HttpsReceiver(const HttpsReceiver&) = delete;
  HttpsReceiver& operator=(const HttpsReceiver&) = delete;

  std::string address() const;  // "127.0.0.1:<port>"
  std::vector<ReceivedRequest> requests() const;
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  void serve();
  void serve_connection(int fd);

  std::function<int(std::size_t)> status_for_;
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<ReceivedRequest> requests_;
  std::thread thread_;
};

// A loopback address where nothing listens.
std::string closed_address();

// The files in a spool directory, oldest first, and their text.
std::vector<std::filesystem::path> spool_files(const std::filesystem::path& spool);
std::string read_file(const std::filesystem::path& file);

}  // namespace veyra::crash::testing
