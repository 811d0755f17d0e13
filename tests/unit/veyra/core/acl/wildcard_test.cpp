/*
 * Checks the wildcard matcher: Wildcard::compile turns a pattern into an object whose matches()
 * must accept the whole text and whose source() gives the pattern back, or returns an error naming
 * a pattern it cannot parse. The table shows `*` taking any run, even an empty one, and `?` taking
 * exactly one code point. It also shows bracket sets with ranges and `!` negation, a leading `]`
 * or trailing `-` read as a literal, and matching that is case-sensitive.
 */
#include "veyra/core/acl/wildcard.hpp"

#include <gtest/gtest.h>

namespace veyra {
namespace {

struct MatchCase {
  const char* pattern;
  const char* text;
  bool matches;
};

TEST(Wildcard, MatchesTheWholeTextByItsRules) {
  const MatchCase cases[] = {
      {"main", "main", true},
      {"main", "mai", false},
      {"main", "main2", false},
      {"main", "Main", false},
      {"child-window*", "child-window", true},
      {"child-window*", "child-window-2", true},
      {"child-window*", "Child-window1", false},
      {"child-window*", "my-child-window", false},
      {"Self::webviews", "Self::webviews", true},
      {"https://*", "https://example.org/a/b?c#d", true},
      {"https://*", "HTTPS://example.org", false},
      {"https://*", " https://example.org", false},
      {"bitcoin*", "bitcoin", true},
      {"bitcoin*", "bitcoins", true},
      {"*", "", true},
      {"", "", true},
      {"", "x", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*.txt", "a.txt.txt", true},
      {"?", "", false},
      {"?", "é", true},  // one code point, two bytes
      {"??", "é", false},
      {"a?c", "abc", true},
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "bx", true},
      {"[!a-c]x", "bx", false},
      {"[!a-c]x", "dx", true},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"[é-ë]", "ê", true},
      {"*[0-9]", "version2", true},
      {"*[0-9]", "version", false},
  };
  for (const auto& c : cases) {
    auto pattern = Wildcard::compile(c.pattern);
    // ASSERT stops at a failed compile, so `pattern->` is never used on an error value.
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(pattern->matches(c.text), c.matches) << c.pattern << " against " << c.text;
    EXPECT_EQ(pattern->source(), c.pattern);
  }
}

TEST(Wildcard, RefusesPatternsItCannotRead) {
  // Unclosed sets ("[]" counts, since a leading `]` is a member) and a range with its ends
  // reversed.
  for (const char* bad : {"[abc", "a[!", "[]", "[z-a]"}) {
    auto pattern = Wildcard::compile(bad);
    ASSERT_FALSE(pattern) << bad;
    // The error message must quote the pattern it refused.
    EXPECT_NE(pattern.error().message.find(bad), std::string::npos) << pattern.error().message;
  }
}

}  // namespace
}  // namespace veyra
