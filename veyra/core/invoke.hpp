#pragma once
// A command that a page sent: its message, the means to answer it, and what admitted it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "veyra/base/json.hpp"
#include "veyra/base/result.hpp"
#include "veyra/base/url.hpp"
#include "veyra/base/value_reader.hpp"
#include "veyra/core/acl/authority.hpp"

namespace veyra {

using Bytes = std::vector<std::uint8_t>;
using InvokeBody = std::variant<Json, Bytes>;

// A window and its web view, as the backend knows them.
using NativeId = std::uint64_t;

// One document of one web view. A web view that navigates shows a new document, and what the old one
// registered with native code (listeners, channels, resources) goes with it.
struct PageRef {
  NativeId webview = 0;
  std::uint64_t document = 0;
  bool operator==(const PageRef&) const = default;
};

struct InvokeMessage {
  std::string command;
  InvokeBody body = Json::object();
  std::string webview_label;
  std::string window_label;
  // The address of the calling web view's top-level document, as the engine reports it.
  Url page_url;
  // The calling page; the core fills it in when the call arrives.
  PageRef page = {};
};

// What a call is answered with: a JSON value, raw bytes, or an error text.
struct InvokeResponse {
  std::variant<Json, Bytes, std::string> value;

  static InvokeResponse json(Json v) { return {decltype(value)(std::in_place_index<0>, std::move(v))}; }
  static InvokeResponse bytes(Bytes v) { return {decltype(value)(std::in_place_index<1>, std::move(v))}; }
  static InvokeResponse error(std::string v) {
    return {decltype(value)(std::in_place_index<2>, std::move(v))};
  }
  bool ok() const { return value.index() != 2; }
};

// Answers one call, once, from any thread. A call dropped without an answer is rejected, so a page's
// promise never waits forever.
class InvokeResolver {
 public:
  using Respond = std::function<void(InvokeResponse)>;

  InvokeResolver(std::string command, Respond respond);

  void resolve(Json value) const;
  void resolve_bytes(Bytes value) const;
  void reject(std::string error) const;
  bool answered() const;

 private:
  // Copies share one answer; the last copy to go rejects a call that nobody answered.
  struct Shared {
    std::string command;
    Respond respond;
    std::atomic<bool> answered{false};
    ~Shared();
  };
  void answer(InvokeResponse response) const;
  std::shared_ptr<Shared> shared_;
};

// The argument errors of a command whose arguments do not fit, word for word as pages see them. Cold:
// built for size, and the callers' paths to them are laid out as the unlikely ones.
[[gnu::cold]] std::string invalid_args(std::string_view command, std::string_view key,
                                       std::string_view reason);
[[gnu::cold]] std::string missing_key(std::string_view command, std::string_view key);
[[gnu::cold]] std::string bytes_payload(std::string_view command, std::string_view key);

class Invoke {
 public:
  Invoke(InvokeMessage message, InvokeResolver resolver, Admission admission = {});
  // Calls are moved, not copied; the copy is cold and out of line, so that each std::function that
  // holds a call carries a call of it rather than the copy of every member.
  [[gnu::cold]] Invoke(const Invoke& other);
  Invoke(Invoke&&) = default;
  Invoke& operator=(const Invoke&) = default;
  Invoke& operator=(Invoke&&) = default;
  ~Invoke() = default;

  const InvokeMessage& message() const { return message_; }
  const InvokeResolver& resolver() const { return resolver_; }
  // The grant entries that admitted the call and its scopes; empty for a call no table judged.
  const Admission& admission() const { return admission_; }

  // The argument under `key` read as a T (see value_reader.hpp), or the argument error for a missing
  // key, a bytes body or a value that a T cannot hold.
  template <class T = Json>
  Result<T> arg(std::string_view key) const {
    auto value = find_arg(key, true);
    if (!value) return std::unexpected(value.error());
    return read_arg<T>(key, **value);
  }
  // As arg, where an absent key and null both mean none.
  template <class T>
  Result<std::optional<T>> optional_arg(std::string_view key) const {
    auto value = find_arg(key, false);
    if (!value) return std::unexpected(value.error());
    if (*value == nullptr || (*value)->is_null()) return std::optional<T>();
    auto read = read_arg<T>(key, **value);
    if (!read) return std::unexpected(read.error());
    return std::optional<T>(std::move(*read));
  }

 private:
  // The value under `key`; null when it is absent and not `required`.
  Result<const Json*> find_arg(std::string_view key, bool required) const;
  template <class T>
  Result<T> read_arg(std::string_view key, const Json& value) const {
    T out{};
    if (auto read = read_value(value, out); !read)
      return fail(invalid_args(message_.command, key, describe(read.error(), value)));
    return out;
  }

  InvokeMessage message_;
  InvokeResolver resolver_;
  Admission admission_;
};

}  // namespace veyra
