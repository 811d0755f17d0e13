#pragma once
// Typed readers of JSON values, shared by everything that reads outside JSON into native types: a
// command's arguments, a window description, a service's settings. Each reader knows one value type
// and says why it refused a value; the caller words the refusal for its own audience.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "veyra/base/json.hpp"

namespace veyra {

// Why a value was refused: of the wrong JSON type, or of the right type with a value that is not
// accepted. `detail` says it in words ("expected a string", "unknown member `x`"); for a type refusal
// of the value itself (not of a part of it) `expected` names what was expected ("a string").
struct Refusal {
  enum class Kind { type, value } kind;
  std::string detail;
  std::string expected;
};
using Read = std::expected<void, Refusal>;

// Refusals are the exception: what makes and words them is cold, built for size, and the readers'
// paths to it are laid out as the unlikely ones.
[[gnu::cold]] inline std::unexpected<Refusal> wrong_type(std::string expected) {
  return std::unexpected(Refusal{Refusal::Kind::type, "expected " + expected, std::move(expected)});
}
[[gnu::cold]] inline std::unexpected<Refusal> bad_value(std::string detail) {
  return std::unexpected(Refusal{Refusal::Kind::value, std::move(detail), {}});
}
// The refusal of a part of a value: `where` names the part ("in `width`", "in element 2").
inline Read refused_in(Read read, const std::string& where) {
  if (!read) {
    read.error().detail = where + ": " + read.error().detail;
    read.error().expected.clear();
  }
  return read;
}

// `value` as a refusal shows it. Values built in code may hold text that is not UTF-8: it shows as
// U+FFFD rather than making the reader throw.
[[gnu::cold]] std::string shown(const Json& value);
// "invalid type: integer `5`, expected a string"
[[gnu::cold]] std::string invalid_type(const Json& found, std::string_view expected);
// The refusal as a page reads it: the type error in the JSON reader's words, or the value's reason.
[[gnu::cold]] std::string describe(const Refusal& refusal, const Json& found);

// `value` as a whole number of at most `max`: parsed JSON holds such numbers unsigned, JSON built in
// native code signed.
std::optional<std::uint64_t> whole_number(const Json& value, std::uint64_t max);

// --- Readers of plain values. ---

Read read_value(const Json& value, bool& out);
Read read_value(const Json& value, double& out);
Read read_value(const Json& value, std::string& out);
// Any value, as it came.
Read read_value(const Json& value, Json& out);

template <std::integral T>
requires(!std::same_as<T, bool>) Read read_value(const Json& value, T& out) {
  if (!value.is_number_integer()) return wrong_type("an integer");
  if constexpr (std::is_signed_v<T>) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<T>::max()))
      return bad_value("expected an integer of at most " + std::to_string(std::numeric_limits<T>::max()) +
                       ", got " + value.dump());
    const auto number = value.get<std::int64_t>();
    if (number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max())
      return bad_value("expected an integer from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
                       std::to_string(std::numeric_limits<T>::max()) + ", got " + value.dump());
    out = static_cast<T>(number);
  } else {
    const auto number = whole_number(value, std::numeric_limits<T>::max());
    if (!number)
      return bad_value("expected an integer from 0 to " + std::to_string(std::numeric_limits<T>::max()) +
                       ", got " + value.dump());
    out = static_cast<T>(*number);
  }
  return {};
}

// Refuses a count above `max`, as "expected at most 100 filters, got 10000"; `what` names the unit.
Read at_most(std::size_t count, std::size_t max, std::string_view what);

// A text of at most `Max` bytes: what a page asks the native side to show, bounded so that laying it
// out cannot hold the main thread.
template <std::size_t Max>
struct BoundedText {
  std::string text;
};

// Refused before the text is copied.
template <std::size_t Max>
Read read_value(const Json& value, BoundedText<Max>& out) {
  if (value.is_string()) {
    if (auto within = at_most(value.get_ref<const std::string&>().size(), Max, "bytes"); !within)
      return within;
  }
  return read_value(value, out.text);
}

// Refuses a record whose member `key` is a list of more than `max` elements before any is read;
// `what` names them ("filters").
Read at_most_in(const Json& record, std::string_view key, std::size_t max, std::string_view what);

// An id that a page passes back: a whole number from 1 to `Max`. `what` words the refusal, as in
// "expected a callback id".
Read read_id(const Json& value, std::uint64_t& out, std::uint64_t max, std::string_view what);

// Exactly N bytes, as an array of numbers from 0 to 255.
template <std::size_t N>
Read read_value(const Json& value, std::array<std::uint8_t, N>& out) {
  if (!value.is_array()) return wrong_type("an array of " + std::to_string(N) + " bytes");
  if (value.size() != N)
    return bad_value("expected " + std::to_string(N) + " bytes, got " + std::to_string(value.size()));
  for (std::size_t i = 0; i < N; ++i) {
    const auto byte = value[i].is_number_integer() ? whole_number(value[i], 255) : std::nullopt;
    if (!byte) return bad_value("element " + shown(value[i]) + " is not a byte");
    out[i] = static_cast<std::uint8_t>(*byte);
  }
  return {};
}

template <class T>
constexpr bool is_optional = false;
template <class T>
constexpr bool is_optional<std::optional<T>> = true;

// Null is none; anything else is read as a T.
template <class T>
Read read_value(const Json& value, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  T read{};
  if (auto done = read_value(value, read); !done) return done;
  out = std::move(read);
  return {};
}

template <class T>
Read read_value(const Json& value, std::vector<T>& out) {
  if (!value.is_array()) return wrong_type("a sequence");
  std::vector<T> items;
  items.reserve(value.size());
  for (const auto& element : value) {
    T item{};
    if (auto done = read_value(element, item); !done)
      return refused_in(std::move(done), "in element " + std::to_string(items.size()));
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return {};
}

// --- Records, read strictly: every member is named, unknown members are refused. ---

struct MemberReader {
  std::string_view name;
  bool required;
  Read (*read)(const Json& value, void* record);
};

// Binds member `Member` of `Record` to the reader of its type. An optional member also takes an
// explicit null for "none".
template <auto Member, class Record>
Read read_member(const Json& value, void* record) {
  return read_value(value, static_cast<Record*>(record)->*Member);
}

template <class Record>
Read read_record(const Json& value, Record& out, std::span<const MemberReader> members) {
  if (!value.is_object()) return wrong_type("an object");
  Record record{};
  for (const auto& [name, member] : value.items()) {
    const auto reader = std::ranges::find(members, name, &MemberReader::name);
    if (reader == members.end()) return bad_value("unknown member `" + name + "`");
    if (auto read = reader->read(member, &record); !read)
      return refused_in(std::move(read), "in `" + name + "`");
  }
  for (const auto& member : members) {
    if (member.required && !value.contains(member.name))
      return bad_value("missing member `" + std::string(member.name) + "`");
  }
  out = std::move(record);
  return {};
}

}  // namespace veyra
