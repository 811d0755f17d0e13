#include "veyra/core/acl/wildcard.hpp"

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace veyra {
namespace {

// One code point from `text` at `pos`, advancing `pos`. A byte that starts no valid sequence counts
// as one character of its own, so any text can be matched.
char32_t next_char(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 1;
  char32_t value = lead;
  if (lead >= 0xF0 && lead < 0xF8) {
    length = 4;
    value = lead & 0x07u;
  } else if (lead >= 0xE0) {
    length = 3;
    value = lead & 0x0Fu;
  } else if (lead >= 0xC0) {
    length = 2;
    value = lead & 0x1Fu;
  }
  if (length > 1) {
    if (pos + length > text.size()) length = 1;
    for (std::size_t i = 1; i < length; ++i) {
      const auto byte = static_cast<unsigned char>(text[pos + i]);
      if ((byte & 0xC0u) != 0x80u) {
        length = 1;
        break;
      }
      value = (value << 6) | (byte & 0x3Fu);
    }
    if (length == 1) value = lead;
  }
  pos += length;
  return value;
}

struct Literal {
  std::string text;
};
struct AnyChar {};
struct AnyRun {};
struct CharClass {
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;

  bool contains(char32_t c) const {
    bool found = false;
    for (const auto& [low, high] : ranges)
      if (low <= c && c <= high) found = true;
    return found != negated;
  }
};
using Token = std::variant<Literal, AnyChar, AnyRun, CharClass>;

// Reads the class that starts after the "[" at `pos`; `pos` ends after its "]".
Result<CharClass> read_class(std::string_view pattern, std::size_t& pos) {
  CharClass result;
  if (pos < pattern.size() && pattern[pos] == '!') {
    result.negated = true;
    ++pos;
  }
  bool first = true;
  while (pos < pattern.size()) {
    // A "]" right at the start is a member, so "[]]" and "[!]]" can name it.
    if (pattern[pos] == ']' && !first) {
      ++pos;
      return result;
    }
    first = false;
    const char32_t low = next_char(pattern, pos);
    char32_t high = low;
    if (pos + 1 < pattern.size() && pattern[pos] == '-' && pattern[pos + 1] != ']') {
      ++pos;
      high = next_char(pattern, pos);
      if (high < low) return fail("a range runs backwards");
    }
    result.ranges.emplace_back(low, high);
  }
  return fail("a \"[\" has no closing \"]\"");
}

}  // namespace

struct Wildcard::Compiled {
  std::string source;
  std::vector<Token> tokens;

  bool matches(std::string_view text) const;
};

// Cold: the tables' patterns are compiled once, at start; only matching is on a call's path.
[[gnu::cold]] Result<Wildcard> Wildcard::compile(std::string_view pattern) {
  auto compiled = std::make_shared<Compiled>();
  compiled->source = std::string(pattern);
  auto& tokens = compiled->tokens;
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    const char c = pattern[pos];
    if (c == '*') {
      ++pos;
      if (tokens.empty() || !std::holds_alternative<AnyRun>(tokens.back())) tokens.emplace_back(AnyRun{});
    } else if (c == '?') {
      ++pos;
      tokens.emplace_back(AnyChar{});
    } else if (c == '[') {
      ++pos;
      auto members = read_class(pattern, pos);
      if (!members)
        return fail("invalid wildcard `" + std::string(pattern) + "`: " + members.error().message);
      tokens.emplace_back(std::move(*members));
    } else {
      const std::size_t start = pos;
      while (pos < pattern.size() && pattern[pos] != '*' && pattern[pos] != '?' && pattern[pos] != '[') ++pos;
      tokens.emplace_back(Literal{std::string(pattern.substr(start, pos - start))});
    }
  }
  return Wildcard(std::move(compiled));
}

bool Wildcard::matches(std::string_view text) const {
  return compiled_->matches(text);
}
const std::string& Wildcard::source() const {
  return compiled_->source;
}

// Every token but "*" has a fixed length, so on a mismatch it is enough to let the last "*" take one
// more character and go on from there; earlier stars never need to take back what they took.
bool Wildcard::Compiled::matches(std::string_view text) const {
  std::size_t token = 0;
  std::size_t pos = 0;
  std::optional<std::pair<std::size_t, std::size_t>> last_star;  // token after it, text position
  for (;;) {
    if (token < tokens.size()) {
      const Token& current = tokens[token];
      if (std::holds_alternative<AnyRun>(current)) {
        last_star.emplace(++token, pos);
        continue;
      }
      bool step = false;
      if (const auto* literal = std::get_if<Literal>(&current)) {
        step = text.substr(pos).starts_with(literal->text);
        if (step) pos += literal->text.size();
      } else if (pos < text.size()) {
        const char32_t c = next_char(text, pos);
        const auto* members = std::get_if<CharClass>(&current);
        step = members == nullptr || members->contains(c);
      }
      if (step) {
        ++token;
        continue;
      }
    } else if (pos == text.size()) {
      return true;
    }
    if (!last_star || last_star->second >= text.size()) return false;
    next_char(text, last_star->second);
    token = last_star->first;
    pos = last_star->second;
  }
}

}  // namespace veyra
