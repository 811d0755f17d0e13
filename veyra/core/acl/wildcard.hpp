#pragma once
// Shell-style wildcards over a whole text, letter case counting: "*" matches any run of characters
// (the empty run and "/" included), "?" exactly one character, "[...]" one character among those
// listed or within a range "a-z", "[!...]" one character outside them; every other character matches
// itself. Characters are UTF-8 code points.
//
// A pattern is compiled once; copies share the compiled form, so copying grant entries stays cheap.

#include <memory>
#include <string>
#include <string_view>

#include "veyra/base/result.hpp"

namespace veyra {

class Wildcard {
 public:
  // Fails on a "[" without its "]" and on a range that runs backwards.
  static Result<Wildcard> compile(std::string_view pattern);

  bool matches(std::string_view text) const;
  const std::string& source() const;

  bool operator==(const Wildcard& other) const { return source() == other.source(); }

 private:
  struct Compiled;
  explicit Wildcard(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace veyra
