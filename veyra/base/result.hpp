#pragma once
// Errors as values: every fallible framework operation answers std::expected with an Error that says
// what failed, in words fit for a diagnostic line or a page's rejected promise.

#include <expected>
#include <string>
#include <utility>

namespace veyra {

struct Error {
  std::string message;

  Error() = default;
  explicit Error(std::string text) : message(std::move(text)) {}
  bool operator==(const Error&) const = default;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(std::move(message));
}

}  // namespace veyra
