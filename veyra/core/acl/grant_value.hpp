#pragma once
// Scope values: the data that a grant hands to a service so it can restrict its own arguments. A
// service reads one in its JSON form.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "veyra/base/json.hpp"
#include "veyra/base/result.hpp"

namespace veyra {

class GrantValue {
 public:
  using Number = std::variant<std::int64_t, double>;  // the form it was written in is kept
  using List = std::vector<GrantValue>;
  using Map = std::map<std::string, GrantValue, std::less<>>;
  using Value = std::variant<std::nullptr_t, bool, Number, std::string, List, Map>;

  GrantValue() = default;
  template <class T>
  GrantValue(std::in_place_type_t<T> kind, T value) : value_(kind, std::move(value)) {}
  static GrantValue text(std::string text) { return {std::in_place_type<std::string>, std::move(text)}; }
  static GrantValue map(Map entries) { return {std::in_place_type<Map>, std::move(entries)}; }

  const Value& value() const { return value_; }

  // Fails only for a floating-point number that is not finite, which JSON cannot hold.
  Result<Json> to_json() const;

  bool operator==(const GrantValue&) const = default;

 private:
  Value value_ = nullptr;
};

}  // namespace veyra
