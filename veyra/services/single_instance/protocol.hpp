#pragma once
// What two instances of an application say to each other over the later-launch socket, and what a
// launch decides after trying to reach a running instance. No I/O here: transport.hpp does that.
//
// A message, one per connection, ended by the end of the stream:
//   working directory (UTF-8) | NUL NUL | arguments (UTF-8, program path first), one NUL between each

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veyra::single_instance {

// "/tmp/" + the identifier with every "." and "-" as "_" + "_si.sock"
std::string socket_path(std::string_view identifier);

struct LaunchMessage {
  std::string cwd;
  std::vector<std::string> args;

  bool operator==(const LaunchMessage&) const = default;
};

// A later launch writes everything at once and closes, so a real message is far inside these. They
// keep a peer that sends without end, or never closes, from holding up the launches behind it.
inline constexpr std::size_t kMaxMessageBytes = 4 * 1024 * 1024;
inline constexpr std::chrono::seconds kMessageTimeout{2};

// The bytes a later launch sends. A directory that is not UTF-8 goes as empty text; an argument that
// is not has U+FFFD in place of its bad bytes, so the launch is still heard rather than dropped whole.
std::string encode_message(std::string_view cwd, const std::vector<std::string>& args);

// The launch a received message stands for; none when the message is not UTF-8. Without the double
// NUL the directory and the argument text are both empty, and an empty argument text is one empty
// argument.
std::optional<LaunchMessage> decode_message(std::string_view bytes);

// How this launch goes on after trying to connect.
enum class Role {
  kHandOver,  // an instance of this user listens: send it the launch and end
  kListen,    // nobody listens: take over the socket path and become the running instance
  kRunAlone,  // the socket cannot be used: run without handing over and without listening
};

// `connect_errno` is the system's error of connecting to the socket path, 0 when connected;
// `peer_is_own_user` says, for a connection that was made, whether the listener runs as this
// process's user. Another user's listener is never told this user's arguments.
Role choose_role(int connect_errno, bool peer_is_own_user);

}  // namespace veyra::single_instance
