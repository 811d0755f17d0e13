/*
 * Runs a loopback proxy that accepts connections on a background thread and starts one tunnel
 * thread for each client. A tunnel reads the request head, records the CONNECT target under the
 * mutex, connects to the fixed upstream port and relays bytes in both directions. Every loop polls
 * for 50 ms, so the destructor's stopping_ flag is seen within that time.
 */
#include "tests/unit/support/connect_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace veyra::testing {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port and address must be in network byte order.
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// send may write only part of the bytes, so it loops. MSG_NOSIGNAL makes a closed peer return an
// error instead of raising SIGPIPE.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

ConnectProxy::ConnectProxy(std::string upstream) : upstream_(std::move(upstream)) {
  // Binding port 0 lets the kernel choose a free port, and getsockname reads it back. The serving
  // thread starts only after port_ is known.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("the proxy cannot listen");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

ConnectProxy::~ConnectProxy() {
  // Serve is joined first, so no tunnel is added to tunnels_ while they are joined; the listener
  // is closed after both.
  stopping_ = true;
  thread_.join();
  for (auto& tunnel : tunnels_) tunnel.join();
  ::close(listener_);
}

std::string ConnectProxy::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> ConnectProxy::targets() const {
  // Returns a copy, because tunnel threads append under the same mutex.
  std::lock_guard lock(mutex_);
  return targets_;
}

void ConnectProxy::serve() {
  while (!stopping_) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, 50) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    tunnels_.emplace_back([this, client] {
      // The tunnel thread closes the client socket when tunnel() returns, on every path.
      tunnel(client);
      ::close(client);
    });
  }
}

void ConnectProxy::tunnel(int client) {
  std::string head;
  char buffer[16384];
  // Reads until the blank line that ends the request head.
  while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
    pollfd ready{client, POLLIN, 0};
    if (::poll(&ready, 1, 50) <= 0) continue;
    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  if (!head.starts_with("CONNECT ")) {
    send_all(client, "HTTP/1.1 405 Only CONNECT\r\nConnection: close\r\n\r\n");
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // 8 is the length of "CONNECT ". For "CONNECT crash.kestrova.test:443 HTTP/1.1" the stored
    // target is "crash.kestrova.test:443".
    targets_.push_back(head.substr(8, head.find(' ', 8) - 8));
  }
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address =
      loopback(static_cast<std::uint16_t>(std::stoi(upstream_.substr(upstream_.find(':') + 1))));
  if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      !send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n")) {
    ::close(server);
    return;
  }
  pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  while (!stopping_) {
    if (::poll(ends, 2, 50) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up or an error also triggers recv, which then returns 0 or less and ends the
      // tunnel.
      if ((ends[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t got = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
      if (got <= 0 || !send_all(ends[1 - i].fd, {buffer, static_cast<std::size_t>(got)})) {
        ::close(server);
        return;
      }
    }
  }
  ::close(server);
}

}  // namespace veyra::testing
