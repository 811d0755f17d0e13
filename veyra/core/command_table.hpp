#pragma once
// A service's page commands are rows of a table: the command's name, its handler and the thread it
// runs on. The core finds a command's row once per call and hands the handler one context: the
// application, the call with its typed arguments, and the calling page and window.
//
//   constexpr Command kCommands[] = {
//       {"get_current", handler<&DeepLinkService::get_current>},
//       {"emit", handler<&EventService::emit, "event", "payload">},
//   };
//
// `handler<&S::method, "key"...>` reads each of the method's parameters after the context from the
// argument of that key (a std::optional parameter may be absent or null), and answers the call with
// what the method returns: a Result<T> of something JSON can hold, or Result<void> for null. A method
// that returns void answers the call itself, now or later (through `CommandContext::resolver()`).
// `handler<&function, "key"...>` does the same with a free function, whose row needs no service's
// state: the application's own commands are such rows.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "veyra/core/app_handle.hpp"
#include "veyra/core/channel.hpp"
#include "veyra/core/invoke.hpp"
#include "veyra/core/service.hpp"

namespace veyra {

class CommandContext {
 public:
  CommandContext(AppHandle app, Invoke call) : app_(std::move(app)), call_(std::move(call)) {}
  CommandContext(AppHandle app, InvokeMessage message, InvokeResolver resolver, Admission admission)
      : app_(std::move(app)), call_(std::move(message), std::move(resolver), std::move(admission)) {}

  const AppHandle& app() const { return app_; }
  const Invoke& call() const { return call_; }
  const std::string& command() const { return call_.message().command; }
  const InvokeResolver& resolver() const { return call_.resolver(); }
  const Admission& admission() const { return call_.admission(); }

  // The calling page: its document, and the label of its window.
  const PageRef& page() const { return call_.message().page; }
  const std::string& window_label() const { return call_.message().window_label; }
  // The calling window, while it exists.
  std::optional<WebviewWindow> window() const { return app_.get_webview_window(window_label()); }

  template <class T = Json>
  Result<T> arg(std::string_view key) const {
    return call_.arg<T>(key);
  }
  template <class T>
  Result<std::optional<T>> optional_arg(std::string_view key) const {
    return call_.optional_arg<T>(key);
  }
  // The channel that the page passes under `key`, bound to the calling page.
  Result<Channel> channel(std::string_view key) const { return Channel::from_arg(app_, call_, key); }

 private:
  AppHandle app_;
  Invoke call_;
};

// The key of an argument, as a template argument: handler<&S::f, "label">.
template <std::size_t N>
struct ArgKey {
  char text[N];
  constexpr ArgKey(const char (&key)[N]) { std::copy_n(key, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace detail {

template <class Method>
struct MethodTraits;
template <class S, class R, class... Params>
struct MethodTraits<R (S::*)(CommandContext&, Params...)> {
  using Owner = S;
  using Answer = R;
  using Args = std::tuple<std::remove_cvref_t<Params>...>;
};
template <class S, class R, class... Params>
struct MethodTraits<R (S::*)(CommandContext&, Params...) const>
    : MethodTraits<R (S::*)(CommandContext&, Params...)> {};
// A free function belongs to no service.
template <class R, class... Params>
struct MethodTraits<R (*)(CommandContext&, Params...)> {
  using Owner = void;
  using Answer = R;
  using Args = std::tuple<std::remove_cvref_t<Params>...>;
};

template <class T>
Result<T> read_param(const CommandContext& context, std::string_view key) {
  if constexpr (is_optional<T>)
    return context.optional_arg<typename T::value_type>(key);
  else
    return context.arg<T>(key);
}

template <class Args, ArgKey... Keys, std::size_t... I>
std::optional<Args> read_params(CommandContext& context, std::index_sequence<I...>) {
  Args args;
  bool ok = true;
  // In key order; the first refusal answers the call.
  (
      [&] {
        if (!ok) return;
        auto read = read_param<std::tuple_element_t<I, Args>>(context, Keys.view());
        if (!read) {
          context.resolver().reject(read.error().message);
          ok = false;
          return;
        }
        std::get<I>(args) = std::move(*read);
      }(),
      ...);
  if (!ok) return std::nullopt;
  return args;
}

template <class R>
void settle(const CommandContext& context, R answer) {
  if (!answer) return context.resolver().reject(std::move(answer).error().message);
  if constexpr (std::is_void_v<typename R::value_type>)
    context.resolver().resolve(nullptr);
  else
    context.resolver().resolve(Json(std::move(*answer)));
}

}  // namespace detail

template <auto Method, ArgKey... Keys>
void handler([[maybe_unused]] Service& service, CommandContext& context) {
  using Traits = detail::MethodTraits<decltype(Method)>;
  using Args = typename Traits::Args;
  static_assert(std::tuple_size_v<Args> == sizeof...(Keys), "one argument key for each parameter");
  auto args = detail::read_params<Args, Keys...>(context, std::make_index_sequence<sizeof...(Keys)>());
  if (!args) return;
  auto call = [&](auto&&... params) {
    if constexpr (std::is_void_v<typename Traits::Owner>)
      return Method(context, std::move(params)...);
    else
      return (static_cast<typename Traits::Owner&>(service).*Method)(context, std::move(params)...);
  };
  if constexpr (std::is_void_v<typename Traits::Answer>)
    std::apply(call, std::move(*args));
  else
    detail::settle(context, std::apply(call, std::move(*args)));
}

}  // namespace veyra
