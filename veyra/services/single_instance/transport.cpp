#include "veyra/services/single_instance/transport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "veyra/runtime/runtime.hpp"

namespace veyra::single_instance {
namespace {

using Endpoint = asio::local::stream_protocol::endpoint;
using Socket = asio::local::stream_protocol::socket;

// A failed accept (out of descriptors, say) is waited out rather than retried at once in a tight loop.
constexpr std::chrono::milliseconds kAcceptRetryPause{100};
// Connections accepted and not yet delivered; a further one waits to be accepted until one of these
// ends, which takes at most the bound of one message.
constexpr std::size_t kMaxOpenConnections = 32;

// None when the path does not fit a socket address.
std::optional<Endpoint> endpoint_at(const std::string& path) {
  try {
    return Endpoint(path);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

bool peer_is_own_user(Socket& socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == ::geteuid();
}

// The whole stream, or none when the peer sends more than one message may hold or the read fails.
asio::awaitable<std::optional<std::string>> read_to_end(Socket& peer) {
  std::string message;
  std::array<char, 16 * 1024> chunk{};
  for (;;) {
    std::error_code error;
    const std::size_t count =
        co_await peer.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, error));
    if (message.size() + count > kMaxMessageBytes) co_return std::nullopt;
    message.append(chunk.data(), count);
    if (error == asio::error::eof) co_return message;
    if (error) co_return std::nullopt;
  }
}

asio::awaitable<std::optional<std::string>> read_message(Socket& peer) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer deadline(co_await asio::this_coro::executor, kMessageTimeout);
  auto finished = co_await (read_to_end(peer) || deadline.async_wait(asio::use_awaitable));
  if (finished.index() != 0) co_return std::nullopt;
  co_return std::get<0>(std::move(finished));
}

}  // namespace

Role hand_over(asio::any_io_executor executor, const std::string& path, std::string_view message) {
  const auto endpoint = endpoint_at(path);
  if (!endpoint) return Role::kRunAlone;
  Socket socket(executor);
  std::error_code error;
  socket.connect(*endpoint, error);
  // Asio reports the system's errors in a category of its own, with the system's numbers.
  const Role role = choose_role(error.value(), !error && peer_is_own_user(socket));
  if (role != Role::kHandOver) return role;
  asio::write(socket, asio::buffer(message), error);
  if (error) return Role::kRunAlone;
  socket.shutdown(Socket::shutdown_send, error);
  socket.close(error);
  return Role::kHandOver;
}

namespace {

// Held by one of this user's launches at a time: from its try to connect until it listens or knows
// that it will not, and by an instance that is removing its socket file at exit. The lock file stays
// in place for good: removing it would let two launches lock two different files.
class LaunchLock {
 public:
  // Waits for the launch that holds the lock. None when the file beside `socket_path` cannot serve as
  // the lock: a link, or a file of another user, who could otherwise hold this user's launches up.
  static std::optional<LaunchLock> take(const std::string& socket_path) {
    const std::string path = socket_path + ".lock";
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0) return std::nullopt;
    LaunchLock lock(descriptor);
    struct stat file {};
    if (::fstat(descriptor, &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != ::geteuid())
      return std::nullopt;
    int locked = 0;
    do {
      locked = ::flock(descriptor, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return std::nullopt;
    return lock;
  }

  LaunchLock(LaunchLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  LaunchLock& operator=(LaunchLock&&) = delete;
  ~LaunchLock() {
    if (descriptor_ >= 0) ::close(descriptor_);  // releases the lock
  }

 private:
  explicit LaunchLock(int descriptor) : descriptor_(descriptor) {}
  int descriptor_;
};

std::optional<SocketFileId> file_at(const std::string& path) {
  struct stat file {};
  if (::lstat(path.c_str(), &file) != 0) return std::nullopt;
  return SocketFileId{file.st_dev, file.st_ino};
}

// A new socket listening at `path`, where no file stands; none when it cannot be made.
std::optional<ListeningSocket> listen_at(const std::string& path) {
  const auto endpoint = endpoint_at(path);
  if (!endpoint) return std::nullopt;
  // Closed on exec, as every connection it accepts: the engine's helper processes must not inherit them.
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return std::nullopt;
  if (::bind(descriptor, endpoint->data(), static_cast<socklen_t>(endpoint->size())) != 0) {
    ::close(descriptor);
    return std::nullopt;
  }
  const auto file = file_at(path);
  // The file is made private before the socket listens, so no other user ever gets to connect.
  if (!file || ::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(descriptor, SOMAXCONN) != 0) {
    ::unlink(path.c_str());  // the file just bound: the lock is held
    ::close(descriptor);
    return std::nullopt;
  }
  return ListeningSocket(descriptor, *file);
}

}  // namespace

ListeningSocket::ListeningSocket(ListeningSocket&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), file_(other.file_) {}

ListeningSocket& ListeningSocket::operator=(ListeningSocket&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    file_ = other.file_;
  }
  return *this;
}

ListeningSocket::~ListeningSocket() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

Result<std::shared_ptr<Acceptor>> ListeningSocket::serve_on(asio::any_io_executor executor) {
  auto acceptor = std::make_shared<Acceptor>(executor);
  std::error_code error;
  acceptor->assign(asio::local::stream_protocol(), descriptor_, error);
  if (error) return fail("cannot serve the later-launch socket: " + error.message());
  descriptor_ = -1;
  acceptor->non_blocking(true, error);
  if (error) return fail("cannot serve the later-launch socket: " + error.message());
  return acceptor;
}

Claim claim_socket(const std::string& path, std::string_view message) {
  const auto lock = LaunchLock::take(path);
  if (!lock) return {};
  // Nothing runs the context: the hand-over blocks, and the context only owns its socket.
  asio::io_context io;
  const Role role = hand_over(io.get_executor(), path, message);
  if (role != Role::kListen) return {role, std::nullopt};
  // Left by an instance that did not end in order; a failure to remove it shows in the bind.
  ::unlink(path.c_str());
  auto listener = listen_at(path);
  if (!listener) return {};
  return {Role::kListen, std::move(listener)};
}

void remove_own_socket_file(const std::string& path, const SocketFileId& file) {
  const auto lock = LaunchLock::take(path);
  if (lock && file_at(path) == file) ::unlink(path.c_str());
}

namespace {

// The next connection, closed on exec from the moment it exists: a peer held open by a process the
// engine started meanwhile would never see its connection end.
asio::awaitable<Socket> accept_connection(Acceptor& acceptor, std::error_code& error) {
  for (;;) {
    co_await acceptor.async_wait(Acceptor::wait_read, asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return Socket(acceptor.get_executor());
    const int descriptor = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (descriptor >= 0) {
      Socket peer(acceptor.get_executor());
      peer.assign(asio::local::stream_protocol(), descriptor, error);
      co_return peer;
    }
    // Another wake-up took it, or the peer gave up before it was accepted.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
    error = std::error_code(errno, std::system_category());
    co_return Socket(acceptor.get_executor());
  }
}

// Whether the peer has sent all it will: what it sent is in this end's buffer, ready to be read.
bool peer_has_finished(Socket& peer) {
  if (!peer.is_open()) return false;
  pollfd state{peer.native_handle(), POLLRDHUP, 0};
  return ::poll(&state, 1, 0) == 1 && (state.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// The connections accepted and not yet delivered. Everything here runs on the acceptor's strand:
// messages are delivered one at a time, each as soon as it has been read, except that a launch whose
// peer had finished sending is delivered before every later one. Launches made one after the other
// are heard in their order however long each is to read, and a peer that is still sending holds up no
// one behind it.
class Connections {
 public:
  explicit Connections(asio::any_io_executor executor)
      : ended_(executor, asio::steady_timer::time_point::max()) {}

  std::size_t size() const { return accepted_.size(); }

  // Reads `peer` within its own bounds and delivers what it sent.
  void serve(Socket socket, const std::function<void(LaunchMessage)>& deliver) {
    auto peer = std::make_shared<Socket>(std::move(socket));
    const std::uint64_t number = next_number_++;
    accepted_.emplace(number, Connection{peer, std::nullopt});
    asio::co_spawn(ended_.get_executor(), read_and_deliver(number, std::move(peer), deliver), asio::detached);
  }

  // Until one of the connections ends.
  asio::awaitable<void> wait_for_an_end() {
    std::error_code cancelled;
    co_await ended_.async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
  }

  // Ends every connection still being read undelivered, and waits until none is left.
  asio::awaitable<void> close_all() {
    for (const auto& [number, connection] : accepted_) {
      std::error_code ignored;
      if (connection.peer) connection.peer->close(ignored);
    }
    while (!accepted_.empty()) co_await wait_for_an_end();
  }

 private:
  struct Connection {
    std::shared_ptr<Socket> peer;          // while it is read
    std::optional<LaunchMessage> message;  // once read: what it sent, if anything is to be delivered
  };

  asio::awaitable<void> read_and_deliver(std::uint64_t number, std::shared_ptr<Socket> peer,
                                         const std::function<void(LaunchMessage)>& deliver) {
    const auto bytes = co_await read_message(*peer);
    // A connection closed by close_all delivers nothing, whatever it had read.
    auto& connection = accepted_.at(number);
    connection.message = bytes && peer->is_open() ? decode_message(*bytes) : std::nullopt;
    connection.peer.reset();
    deliver_what_is_read(deliver);
  }

  void deliver_what_is_read(const std::function<void(LaunchMessage)>& deliver) {
    for (auto it = accepted_.begin(); it != accepted_.end();) {
      if (it->second.peer) {
        if (peer_has_finished(*it->second.peer)) break;
        ++it;
        continue;
      }
      auto message = std::move(it->second.message);
      it = accepted_.erase(it);
      ended_.cancel();
      if (!message) continue;
      try {
        deliver(std::move(*message));
      } catch (...) {
        Runtime::report_task_failure(std::current_exception());
      }
    }
  }

  std::map<std::uint64_t, Connection> accepted_;  // in the order of acceptance
  std::uint64_t next_number_ = 0;
  asio::steady_timer ended_;  // cancelled whenever a connection leaves
};

}  // namespace

asio::awaitable<void> serve(std::shared_ptr<Acceptor> acceptor, std::function<void(LaunchMessage)> deliver) {
  Connections connections(co_await asio::this_coro::executor);
  for (;;) {
    while (connections.size() >= kMaxOpenConnections) co_await connections.wait_for_an_end();
    std::error_code error;
    Socket peer = co_await accept_connection(*acceptor, error);
    if (!acceptor->is_open()) break;
    if (error) {
      co_await Runtime::sleep(kAcceptRetryPause);
      continue;
    }
    if (peer_is_own_user(peer)) connections.serve(std::move(peer), deliver);
  }
  co_await connections.close_all();
}

}  // namespace veyra::single_instance
