/*
 * Implements the out-of-line readers and the refusal wording that the header declares. Plain
 * readers check the JSON type and copy the value. Unsigned limits and ids go through whole_number,
 * which accepts both the unsigned and the non-negative signed integer forms. at_most_in and
 * read_id build on at_most and whole_number. describe and invalid_type turn a Refusal into the
 * text a page sees.
 */
#include "veyra/base/value_reader.hpp"

namespace veyra {

std::string shown(const Json& value) {
  // The -1 indent keeps any value on one line, and ensure_ascii is off so readable text is not
  // escaped.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string invalid_type(const Json& found, std::string_view expected) {
  std::string kind;
  // Scalars are printed through dump inside backticks, strings through shown so they keep their
  // JSON quotes, and sequences and maps are only named, never printed.
  switch (found.type()) {
    case Json::value_t::null:
      kind = "null";
      break;
    case Json::value_t::boolean:
      kind = "boolean `" + found.dump() + "`";
      break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      kind = "integer `" + found.dump() + "`";
      break;
    case Json::value_t::number_float:
      kind = "floating point `" + found.dump() + "`";
      break;
    case Json::value_t::string:
      kind = "string " + shown(found);
      break;
    case Json::value_t::array:
      kind = "sequence";
      break;
    case Json::value_t::object:
      kind = "map";
      break;
    default:
      kind = "value";
      break;
  }
  return "invalid type: " + kind + ", expected " + std::string(expected);
}

std::string describe(const Refusal& refusal, const Json& found) {
  // An empty `expected` marks a value refusal, or one that refused_in has already placed inside a
  // part, so its own detail is used as it stands.
  return refusal.expected.empty() ? refusal.detail : invalid_type(found, refusal.expected);
}

std::optional<std::uint64_t> whole_number(const Json& value, std::uint64_t max) {
  std::uint64_t number = 0;
  // Either integer encoding is accepted; floats, negatives and non-numbers give none. For example,
  // with max 255, 256 or -1 gives none and 200 gives 200.
  if (value.is_number_unsigned())
    number = value.get<std::uint64_t>();
  else if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    number = static_cast<std::uint64_t>(value.get<std::int64_t>());
  else
    return std::nullopt;
  if (number > max) return std::nullopt;
  return number;
}

Read read_value(const Json& value, bool& out) {
  if (!value.is_boolean()) return wrong_type("a boolean");
  out = value.get<bool>();
  return {};
}

Read read_value(const Json& value, double& out) {
  if (!value.is_number()) return wrong_type("a number");
  out = value.get<double>();
  return {};
}

Read read_value(const Json& value, std::string& out) {
  if (!value.is_string()) return wrong_type("a string");
  out = value.get<std::string>();
  return {};
}

Read read_value(const Json& value, Json& out) {
  out = value;
  return {};
}

Read at_most(std::size_t count, std::size_t max, std::string_view what) {
  if (count <= max) return {};
  return bad_value("expected at most " + std::to_string(max) + " " + std::string(what) + ", got " +
                   std::to_string(count));
}

Read at_most_in(const Json& record, std::string_view key, std::size_t max, std::string_view what) {
  // A missing, non-array or non-object value is not refused here; the record's own reader refuses
  // it later.
  if (!record.is_object()) return {};
  const auto& members = record.get_ref<const Json::object_t&>();
  const auto member = members.find(std::string(key));
  if (member == members.end() || !member->second.is_array()) return {};
  return refused_in(at_most(member->second.size(), max, what), "in `" + std::string(key) + "`");
}

Read read_id(const Json& value, std::uint64_t& out, std::uint64_t max, std::string_view what) {
  // Zero passes whole_number but is rejected below, so accepted ids run from 1 to max.
  const auto id = whole_number(value, max);
  // Refused as a type error whatever the number: to a page, an id is its own kind of value.
  if (!id || *id == 0) return wrong_type(std::string(what));
  out = *id;
  return {};
}

}  // namespace veyra
