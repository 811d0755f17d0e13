#pragma once
// The framework's HTTP client, on the web engine's own stack (libsoup over GLib's TLS): trust from
// GLib's TLS database and proxies from GLib's resolver (the desktop's settings and the environment),
// as the engine has them. Every request runs on the client's own thread, on a main context of its
// own, so a peer that never answers holds up nothing but its own request.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "veyra/base/result.hpp"
#include "veyra/base/url.hpp"

namespace veyra::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

inline constexpr int kMaxRedirects = 10;

struct Request {
  std::string method = "GET";
  Url url;
  Headers headers;         // sent to every address the request goes to
  Headers origin_headers;  // sent only while the request stays on the origin of `url`
  std::string body;        // with `content_type`, when not empty
  std::string content_type;
  // Connecting, and every later wait for the peer, ends after `connect_timeout`; the whole request,
  // redirects and body included, after `timeout`.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  bool allow_http = false;           // plain http besides https, redirects included
  std::optional<std::string> proxy;  // none: GLib's default resolver
  std::filesystem::path ca_file;     // empty: GLib's default TLS database, the engine's
  std::string connect_to;            // "address:port" in place of the address's host (test variants)
};

// Called on the client's thread, each at most once but `body`, in this order. An error from `head`
// or `body` ends the request, and `done` gets it.
struct Receiver {
  // The final answer (after redirects) has begun, with its "Content-Length" if it gave one.
  std::function<Result<void>(int status, std::optional<std::uint64_t> content_length)> head;
  std::function<Result<void>(std::span<const std::uint8_t> piece)> body;
  // The status of the final answer once its body is read, or why the request failed.
  std::function<void(Result<int> status)> done;
};

// A request under way; its receiver is called until `done`, or until `cancel()`, after which `done`
// comes with an error.
class Call {
 public:
  virtual ~Call() = default;
  // Any thread.
  virtual void cancel() = 0;
};

// Any thread. The receiver is called on the client's thread, never on the caller's.
std::shared_ptr<Call> start(Request request, Receiver receiver);

struct Response {
  int status = 0;
  std::string body;
};

// The whole answer of `request`, at most `body_limit` bytes of body, for a thread that may wait (never
// one of the runtime's). Ends early with an error once `cancel` is set.
Result<Response> fetch(Request request, std::size_t body_limit, const std::atomic<bool>* cancel = nullptr);

// A receiver that keeps the body, refusing one of more than `body_limit` bytes.
Receiver collect(std::size_t body_limit, std::function<void(Result<Response>)> done);

}  // namespace veyra::http
