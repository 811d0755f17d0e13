#pragma once
// The later-launch socket: the later launch's side (hand the launch over) and the running instance's
// side (listen, then serve the connections, each within its own bounds). The decisions are protocol.hpp's.

#include <sys/types.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "veyra/base/result.hpp"
#include "veyra/services/single_instance/protocol.hpp"

namespace veyra::single_instance {

using Acceptor = asio::local::stream_protocol::acceptor;

// Connects to `path` and, when a listener of this user answers, sends it `message` and closes. The
// role this launch takes afterwards; kHandOver means that the message went out whole. Blocks the
// calling thread; `executor` only owns the socket. Takes no lock: claim_socket is a launch's way in.
Role hand_over(asio::any_io_executor executor, const std::string& path, std::string_view message);

// The socket file that an instance bound, told apart from a later file at the same path.
struct SocketFileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const SocketFileId&) const = default;
};

// A socket bound and listening at the later-launch path, whose file only its owner may open. Launches
// that connect before it is served wait in its backlog.
class ListeningSocket {
 public:
  ListeningSocket(int descriptor, SocketFileId file) : descriptor_(descriptor), file_(file) {}
  ListeningSocket(ListeningSocket&& other) noexcept;
  ListeningSocket& operator=(ListeningSocket&& other) noexcept;
  ~ListeningSocket();

  const SocketFileId& file() const { return file_; }
  // An acceptor on `executor` that owns the socket from now on.
  Result<std::shared_ptr<Acceptor>> serve_on(asio::any_io_executor executor);

 private:
  int descriptor_;
  SocketFileId file_;
};

struct Claim {
  Role role = Role::kRunAlone;
  std::optional<ListeningSocket> listener;  // with kListen
};

// What a launch does at start, decided under a lock that this user's launches share, so that of
// launches made together exactly one listens and the others hand over to it: connects to `path` and
// hands `message` over to a listener of this user; when nobody listens there, replaces the file left
// at `path` with a socket of its own, listening before the lock is released. Blocks the calling thread.
Claim claim_socket(const std::string& path, std::string_view message);

// Removes the socket file at `path` if it is still `file`, under the launches' lock: a file that
// another instance put there meanwhile stays.
void remove_own_socket_file(const std::string& path, const SocketFileId& file);

// Serves `acceptor`, which must run on a strand, until it is closed: reads each connection to its end
// within the bounds of one message while it accepts the next, so a peer that holds its connection open
// delays no other, and hands the launches to `deliver` one at a time, in the order in which their
// messages were complete. Connections of other users, messages that break the bounds and messages
// that are not UTF-8 are dropped. A `deliver` that throws is reported and the serving goes on. Ends
// once the connections still being read are closed, delivering none of them.
asio::awaitable<void> serve(std::shared_ptr<Acceptor> acceptor, std::function<void(LaunchMessage)> deliver);

}  // namespace veyra::single_instance
