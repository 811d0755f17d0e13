#pragma once
// A stream of JSON items from native code to one handler of the page that made the call. The page
// passes its channel as a command argument "__CHANNEL__:<id>", the id being one of its callbacks; each
// item reaches the handler as {message, index}, and closing sends {end: true, index} with the index
// after the last message. Items may be sent from any thread; the page puts them back in index order.

#include <cstdint>
#include <memory>
#include <string_view>

#include "veyra/base/json.hpp"
#include "veyra/base/result.hpp"
#include "veyra/core/invoke.hpp"

namespace veyra {

class AppHandle;

namespace detail {
class AppCore;
}

// Copies share one stream. When the last copy goes, the stream is closed, so that the page gives up
// its callback.
class Channel {
 public:
  // The channel that the call passes under `key`, bound to the calling page.
  static Result<Channel> from_arg(const AppHandle& app, const Invoke& invoke, std::string_view key);

  std::uint32_t id() const;
  // Fails once the channel is closed or its page has gone.
  Result<void> send(Json message) const;
  // Sends the end item once; later sends fail.
  void close() const;

 private:
  struct Stream;
  explicit Channel(std::shared_ptr<Stream> stream) : stream_(std::move(stream)) {}
  std::shared_ptr<Stream> stream_;
};

}  // namespace veyra
