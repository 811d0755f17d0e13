/*
 * Parses a page's channel argument and streams JSON items to that page's callback. from_arg checks
 * the "__CHANNEL__:<id>" text and makes one shared Stream bound to the calling page; send and
 * close both take the Stream's mutex, so each delivered message gets the next index whatever
 * thread sends it. The end item goes at most once, from close or from the Stream's destructor when
 * the last Channel copy drops, and carries the index after the last delivered message. The core is
 * held weakly, so a stream that outlives the application sends nothing.
 */
#include "veyra/core/channel.hpp"

#include <charconv>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include "veyra/core/app_core.hpp"
#include "veyra/core/app_handle.hpp"

namespace veyra {
namespace {

constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

std::optional<std::uint32_t> channel_id(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.get_ref<const std::string&>();
  if (!text.starts_with(kChannelPrefix)) return std::nullopt;
  text.remove_prefix(kChannelPrefix.size());
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // Rejects a non-number, trailing text ("7x"), an empty id and zero, and a value above the uint32
  // range fails in from_chars; "__CHANNEL__:42" gives 42.
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || id == 0)
    return std::nullopt;
  return id;
}

}  // namespace

struct Channel::Stream {
  std::weak_ptr<detail::AppCore> core;
  PageRef page;
  std::uint32_t callback = 0;

  std::mutex mutex;
  std::uint64_t next_index = 0;
  bool closed = false;

  Stream(std::weak_ptr<detail::AppCore> app, PageRef owner, std::uint32_t id)
      : core(std::move(app)), page(owner), callback(id) {}
  ~Stream() {
    std::lock_guard lock(mutex);
    end();
  }

  // Caller holds `mutex`.
  void end() {
    // A second close, or the destructor after a close, does nothing, so the end item goes once.
    if (closed) return;
    closed = true;
    // A page that has gone, or a loop that has ended, has no callback left to free.
    if (auto app = core.lock())
      (void)app->call_page(page, callback, Json{{"end", true}, {"index", next_index}});
  }
};

Result<Channel> Channel::from_arg(const AppHandle& app, const Invoke& invoke, std::string_view key) {
  auto value = invoke.arg(key);
  if (!value) return std::unexpected(value.error());
  const auto id = channel_id(*value);
  if (!id)
    return fail(invalid_args(invoke.message().command, key,
                             "expected a channel \"__CHANNEL__:<id>\", got " + value->dump()));
  return Channel(std::make_shared<Stream>(app.core_, invoke.message().page, *id));
}

std::uint32_t Channel::id() const {
  return stream_->callback;
}

Result<void> Channel::send(Json message) const {
  Stream& stream = *stream_;
  std::lock_guard lock(stream.mutex);
  const std::string name = "channel " + std::to_string(stream.callback);
  if (stream.closed) return fail(name + " is closed");
  auto app = stream.core.lock();
  if (!app || !app->page_is_current(stream.page)) return fail("the page of " + name + " has gone");
  // Sent under the lock, so that items leave in index order whichever threads send them.
  auto sent = app->call_page(stream.page, stream.callback,
                             Json{{"message", std::move(message)}, {"index", stream.next_index}});
  // A failed call leaves next_index unchanged, so the next message is sent with the same index.
  if (!sent) return sent;
  ++stream.next_index;
  return {};
}

void Channel::close() const {
  std::lock_guard lock(stream_->mutex);
  stream_->end();
}

}  // namespace veyra
