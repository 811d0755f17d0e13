#pragma once
// Errors as values: every fallible framework operation answers std::expected with an Error that says
// what failed, in words fit for a diagnostic line or a page's rejected promise.

#include <expected>
#include <string>
#include <utility>

namespace veyra {

struct Error {
  std::string message;
  // The outside value that the message is about (a display's name, a path), kept apart so that a
  // crash report can leave it out; a diagnostic line shows it with the message (text()).
  std::string detail;

  Error() = default;
  explicit Error(std::string text) : message(std::move(text)) {}
  Error(std::string text, std::string outside_value)
      : message(std::move(text)), detail(std::move(outside_value)) {}
  bool operator==(const Error&) const = default;

  std::string text() const { return detail.empty() ? message : message + " (" + detail + ")"; }
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(std::move(message));
}
inline std::unexpected<Error> fail(std::string message, std::string detail) {
  return std::unexpected<Error>(std::in_place, std::move(message), std::move(detail));
}

}  // namespace veyra
