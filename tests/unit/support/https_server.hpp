#pragma once
// A loopback HTTPS server for the unit suites, with a certificate authority made for the test run: it
// answers each request with what the test's handler makes of it and keeps every request it read.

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
#include <utility>
#include <vector>

namespace veyra::testing {

// A CA and a server certificate signed by it, for 127.0.0.1, localhost and crash.kestrova.test (the
// crash-report service's host; no other *.kestrova.test name), made once per test program.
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

struct HttpReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Sent in chunks of this size with chunked transfer coding, so the answer has no Content-Length;
  // 0: in one piece with a Content-Length.
  std::size_t chunk_size = 0;
  // With chunks: the pause before each, for a peer that trickles.
  std::chrono::milliseconds chunk_delay{0};
  // Read the request and never answer it.
  bool hold = false;
};

// Serves one connection at a time on 127.0.0.1; `reply(request, n)` answers the n-th request (from 0).
class HttpsServer {
 public:
  using Handler = std::function<HttpReply(const ReceivedRequest& request, std::size_t index)>;
  explicit HttpsServer(Handler reply);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::string address() const;  // "127.0.0.1:<port>"
  std::vector<ReceivedRequest> requests() const;
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  void serve();
  void serve_connection(int fd);

  Handler reply_;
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

}  // namespace veyra::testing
