/*
 * Converts a scope value into JSON recursively, one visitor arm per stored kind; a failure
 * anywhere inside a list or map stops the conversion and is returned as it is.
 */
#include "veyra/core/acl/grant_value.hpp"

#include <cmath>

namespace veyra {
namespace {

// Merges the lambdas below into one visitor carrying all their call operators.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace

Result<Json> GrantValue::to_json() const {
  return std::visit(Overload{
                        [](std::nullptr_t) -> Result<Json> { return Json(nullptr); },
                        [](bool b) -> Result<Json> { return Json(b); },
                        [](const Number& n) -> Result<Json> {
                          // Integers pass through unchanged; only the double form is checked.
                          if (const auto* i = std::get_if<std::int64_t>(&n)) return Json(*i);
                          const double d = std::get<double>(n);
                          // NaN and infinities are refused; the message is built with
                          // std::to_string, so it shows text such as "inf" or "nan".
                          if (!std::isfinite(d))
                            return fail("the scope value " + std::to_string(d) + " has no JSON form");
                          return Json(d);
                        },
                        [](const std::string& s) -> Result<Json> { return Json(s); },
                        [](const List& list) -> Result<Json> {
                          Json out = Json::array();
                          for (const auto& item : list) {
                            auto converted = item.to_json();
                            if (!converted) return converted;
                            out.push_back(std::move(*converted));
                          }
                          return out;
                        },
                        [](const Map& map) -> Result<Json> {
                          Json out = Json::object();
                          for (const auto& [key, item] : map) {
                            auto converted = item.to_json();
                            if (!converted) return converted;
                            // Entries are visited in the map's byte order of keys, each key once.
                            out[key] = std::move(*converted);
                          }
                          return out;
                        },
                    },
                    value_);
}

}  // namespace veyra
