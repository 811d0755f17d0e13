// The report text that both the capturing threads and the fatal-signal handler write.

#include "veyra/crash/report.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <vector>

namespace veyra::crash {
namespace {

std::string as_json_string(std::string_view text, std::size_t limit = kMaxMessageBytes) {
  std::vector<char> storage(64 * 1024);
  TextBuffer out(storage.data(), storage.size());
  EXPECT_TRUE(out.append_json_string(text, limit));
  return nlohmann::json::parse(out.view()).get<std::string>();
}

struct Escaping {
  const char* name;
  std::string input;
  std::size_t limit;
  std::string decoded;  // what a JSON reader makes of the output
};
void PrintTo(const Escaping& escaping, std::ostream* out) {
  *out << ::testing::PrintToString(escaping.input);
}

class JsonString : public ::testing::TestWithParam<Escaping> {};

TEST_P(JsonString, IsValidJsonThatReadsBackAsExpected) {
  EXPECT_EQ(as_json_string(GetParam().input, GetParam().limit), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonString,
    ::testing::Values(
        Escaping{"Plain", "invalid task completed!", kMaxMessageBytes, "invalid task completed!"},
        Escaping{"QuotesAndBackslash", "say \"hi\" \\ bye", kMaxMessageBytes, "say \"hi\" \\ bye"},
        Escaping{"ControlCharacters", std::string("a\nb\tc\rd\x01\x1f\x7f", 10), kMaxMessageBytes,
                 std::string("a\nb\tc\rd\x01\x1f\x7f", 10)},
        Escaping{"NonAscii", "Grüße, 日本, 🦊", kMaxMessageBytes, "Grüße, 日本, 🦊"},
        // Invalid UTF-8 would make the whole report unreadable; it becomes U+FFFD.
        Escaping{"InvalidByte", "bad \xff byte", kMaxMessageBytes, "bad \xef\xbf\xbd byte"},
        Escaping{"Overlong", "overlong \xc0\x80", kMaxMessageBytes, "overlong \xef\xbf\xbd\xef\xbf\xbd"},
        Escaping{"Surrogate", "surrogate \xed\xa0\x80", kMaxMessageBytes,
                 "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        // A limit that falls inside a character cuts the character, not the report.
        Escaping{"LimitInsideACharacter", "ab\xc3\xbc", 3, "ab\xef\xbf\xbd"},
        Escaping{"LimitCutsText", "abcdef", 3, "abc"}),
    [](const auto& escaping) { return std::string(escaping.param.name); });

TEST(JsonString, ThatDoesNotFitWritesNothing) {
  std::array<char, 8> storage{};
  TextBuffer out(storage.data(), storage.size());
  ASSERT_TRUE(out.append("[1,"));
  EXPECT_FALSE(out.append_json_string("far too long"));
  EXPECT_EQ(out.view(), "[1,");
}

TEST(UtcTime, FormatsCivilDates) {
  struct Case {
    timespec time;
    const char* text;
  };
  for (const Case& c :
       {Case{{0, 0}, "1970-01-01T00:00:00.000Z"}, Case{{951782400, 5000000}, "2000-02-29T00:00:00.005Z"},
        Case{{1709251199, 999999999}, "2024-02-29T23:59:59.999Z"},
        Case{{4102444799, 0}, "2099-12-31T23:59:59.000Z"}}) {
    std::array<char, 64> storage{};
    TextBuffer out(storage.data(), storage.size());
    ASSERT_TRUE(append_utc_time(out, c.time));
    EXPECT_EQ(out.view(), c.text);
  }
}

Frame fake_resolve(std::uintptr_t address) {
  return {address, "/usr/lib/libfake.so", address - 0x1000};
}

TEST(Report, DropsFramesThatDoNotFitAndStaysReadable) {
  std::array<char, kContextCapacity> context_storage{};
  TextBuffer context(context_storage.data(), context_storage.size());
  const std::string_view release = "1.2.3";
  ASSERT_TRUE(format_context(context, "staging", &release));

  std::vector<std::uintptr_t> stack(kMaxFrames + 10);
  for (std::size_t i = 0; i < stack.size(); ++i) stack[i] = 0x1000 + i;
  ReportFields fields;
  fields.level = "error";
  fields.message = "boom";
  fields.thread = "veyra-worker";
  fields.context = context.view();
  fields.stack = stack;
  fields.resolve = fake_resolve;

  for (const std::size_t capacity : {kReportCapacity, context.size() + 600}) {
    std::vector<char> storage(capacity);
    TextBuffer out(storage.data(), storage.size());
    ASSERT_TRUE(write_report(out, fields)) << capacity;
    const auto report = nlohmann::json::parse(out.view());
    EXPECT_EQ(report["message"], "boom");
    EXPECT_EQ(report["environment"], "staging");
    EXPECT_EQ(report["release"], "1.2.3");
    const auto& frames = report["stacktrace"];
    if (capacity == kReportCapacity) {
      ASSERT_EQ(frames.size(), kMaxFrames);
      EXPECT_EQ(frames[1], (nlohmann::json{
                               {"address", "0x1001"}, {"module", "/usr/lib/libfake.so"}, {"offset", "0x1"}}));
    } else {
      EXPECT_LT(frames.size(), kMaxFrames);
    }
  }
}

Frame resolve_under_home(std::uintptr_t address) {
  return {address, "/home/ann/.local/opt/kestrova/bin/kestrova", address};
}

TEST(Report, WritesTheHomeDirectoryAsATildeInItsMessageAndModules) {
  struct Case {
    std::string_view message;
    std::string_view written;
  };
  const Case cases[] = {
      {"cannot bind /home/ann/x.sock: refused", "cannot bind ~/x.sock: refused"},
      {"/home/ann", "~"},
      {"from /home/ann: to /home/ann.", "from ~: to ~."},
      {"/home/anna/x and /home/ann_b and /home/annë", "/home/anna/x and /home/ann_b and /home/annë"},
      {"/home/ann/a and /home/ann/b", "~/a and ~/b"},
  };
  const std::uintptr_t stack[] = {0x10};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ReportFields fields;
    fields.level = "fatal";
    fields.message = c.message;
    fields.context = R"("environment":"production")";
    fields.stack = stack;
    fields.resolve = resolve_under_home;
    fields.home = home_directory_of("/home/ann//");
    std::vector<char> storage(kReportCapacity);
    TextBuffer out(storage.data(), storage.size());
    ASSERT_TRUE(write_report(out, fields));
    const auto report = nlohmann::json::parse(out.view());
    EXPECT_EQ(report["message"], c.written);
    EXPECT_EQ(report["stacktrace"][0]["module"], "~/.local/opt/kestrova/bin/kestrova");
  }
  // No home, or one that would match every path, is left alone.
  for (const std::string_view variable : {"", "/", "//", "relative/home"})
    EXPECT_EQ(home_directory_of(variable), "");
}

}  // namespace
}  // namespace veyra::crash
