// What a diagnostic line makes of outside text: nothing in it can end the line or turn it around.

#include "veyra/base/lines.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veyra {
namespace {

using namespace std::string_literals;

TEST(LineText, EscapesBackslashControlSeparatorAndDirectionCharactersOnly) {
  struct Case {
    std::string text;
    std::string line;
  };
  const Case cases[] = {
      {"kvr-web://a?b=c \"q\" it's", "kvr-web://a?b=c \"q\" it's"},
      // The two characters "\n" and a real line feed print differently.
      {"a\\nb\\\\c", R"(a\\nb\\\\c)"},
      {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80 e\xcc\x81",
       "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80 e\xcc\x81"},
      {"a\tb\rc\nd\0e"s, R"(a\tb\rc\nd\0e)"},
      {"\x1b[2J\x7f\xc2\x9b", R"(\u{1b}[2J\u{7f}\u{9b})"},  // ESC, DEL and the C1 CSI
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       R"(a\u{2028}b\u{2029})"},
      {"\xe2\x80\xae"
       "gpj.exe \xe2\x80\xaa\xe2\x80\xac\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8f\xd8\x9c",
       R"(\u{202e}gpj.exe \u{202a}\u{202c}\u{2066}\u{2069}\u{200f}\u{61c})"},
      {"a\xff"
       "b\xe2\x80",
       "a\xef\xbf\xbd"
       "b\xef\xbf\xbd\xef\xbf\xbd"},  // bytes that are not UTF-8, a character cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(line_text(c.text), c.line);
  }
}

TEST(LineText, EveryLineIsOneLine) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  out_line("Task completed: x\nTask completed: frontend");
  out_quoted_line("New instance args: [\"a\\\\b\\\"\nc\"]");
  err_line("Did not open the link a\r\nb");
  // A quoted line's backslashes are its escapes already; its line feed is escaped all the same.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Task completed: x\\nTask completed: frontend\n"
            "New instance args: [\"a\\\\b\\\"\\nc\"]\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Did not open the link a\\r\\nb\n");
}

}  // namespace
}  // namespace veyra
