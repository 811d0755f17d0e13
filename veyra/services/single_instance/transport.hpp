#pragma once
// The later-launch socket: the later launch's side (hand the launch over) and the running instance's
// side (listen, then serve the connections, each within its own bounds). The decisions are protocol.hpp's.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "veyra/base/result.hpp"
#include "veyra/services/single_instance/protocol.hpp"

namespace veyra::single_instance {

using Acceptor = asio::local::stream_protocol::acceptor;

// Connects to `path` and, when a listener of this user answers, sends it `message` and closes. The
// role this launch takes afterwards; kHandOver means that the message went out whole. Blocks the
// calling thread; `executor` only owns the socket.
Role hand_over(asio::any_io_executor executor, const std::string& path, std::string_view message);

// Removes whatever socket file stands at `path`; a failure is ignored (the bind that follows tells).
void remove_socket_file(const std::string& path);

// A listening socket at `path`, whose file only its owner may open.
Result<std::shared_ptr<Acceptor>> listen_on(asio::any_io_executor executor, const std::string& path);

// Serves `acceptor`, which must run on a strand, until it is closed: reads each connection to its end
// within the bounds of one message while it accepts the next, so a peer that holds its connection open
// delays no other, and hands the launches to `deliver` one at a time, in the order in which their
// messages were complete. Connections of other users, messages that break the bounds and messages
// that are not UTF-8 are dropped. A `deliver` that throws is reported and the serving goes on. Ends
// once the connections still being read are closed, delivering none of them.
asio::awaitable<void> serve(std::shared_ptr<Acceptor> acceptor, std::function<void(LaunchMessage)> deliver);

}  // namespace veyra::single_instance
