#pragma once
// A loopback HTTP proxy that takes CONNECT requests only, for the suites that check a proxy is used:
// it connects every tunnel to one address, whatever host the client named, and keeps the targets.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veyra::testing {

class ConnectProxy {
 public:
  // Tunnels go to `upstream` ("127.0.0.1:<port>").
  explicit ConnectProxy(std::string upstream);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::string url() const;                   // "http://127.0.0.1:<port>"
  std::vector<std::string> targets() const;  // the "host:port" of each CONNECT, in order

 private:
  void serve();
  void tunnel(int client);

  std::string upstream_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::vector<std::thread> tunnels_;
  std::thread thread_;
};

}  // namespace veyra::testing
