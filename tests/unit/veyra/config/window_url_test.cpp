#include <gtest/gtest.h>

#include "tests/unit/support/config_support.hpp"
#include "veyra/config/window_settings.hpp"

namespace veyra {
namespace {

using config_test::CaseName;
using config_test::url;

TEST(WindowUrl, TextIsClassifiedByScheme) {
  EXPECT_EQ(window_url_from_text("index.html"), WindowUrl(AppRelativeUrl{"index.html"}));
  EXPECT_EQ(window_url_from_text("pages/a.html?x=1"), WindowUrl(AppRelativeUrl{"pages/a.html?x=1"}));
  EXPECT_EQ(window_url_from_text("https://app.test/x"), WindowUrl(ExternalUrl{url("https://app.test/x")}));
  // The upper-case scheme and host are lowered, and the empty path becomes "/" in the stored
  // address.
  EXPECT_EQ(window_url_from_text("HTTP://App.Test"), WindowUrl(ExternalUrl{url("http://app.test/")}));
  EXPECT_EQ(window_url_from_text("about:blank"), WindowUrl(CustomSchemeUrl{url("about:blank")}));
}

struct ResolveCase {
  const char* name;
  WindowUrl url;
  std::optional<std::string> base;
  std::string expected;
};

class ResolveWindowUrl : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveWindowUrl, LoadsTheExpectedAddress) {
  const auto& c = GetParam();
  // A missing base text gives an empty optional, standing for the case with no front end address.
  const auto base = c.base ? std::optional<Url>(url(*c.base)) : std::nullopt;
  const auto resolved = resolve_window_url(c.url, base);
  ASSERT_TRUE(resolved) << resolved.error().message;
  EXPECT_EQ(resolved->str(), c.expected);
}

// The front end's address keeps its doubled "?version=" and gets no "/index.html" appended.
constexpr const char* kFrontend = "https://app.kestrova.test/?version=0.3.1?version=";

// Joining a path to the front end's address drops its query, as "pages/about.html" shows, while
// "index.html" keeps the base with its doubled "?version=".
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveWindowUrl,
    testing::Values(
        ResolveCase{"IndexIsTheBaseUnchanged", AppRelativeUrl{"index.html"}, kFrontend, kFrontend},
        ResolveCase{"OtherPathIsJoined", AppRelativeUrl{"pages/about.html"}, kFrontend,
                    "https://app.kestrova.test/pages/about.html"},
        ResolveCase{"IndexWithoutFrontEndIsTheLocalOrigin", AppRelativeUrl{"index.html"}, std::nullopt,
                    "veyra://localhost"},
        ResolveCase{"PathWithoutFrontEndIsJoinedToTheLocalOrigin", AppRelativeUrl{"pages/about.html"},
                    std::nullopt, "veyra://localhost/pages/about.html"},
        ResolveCase{"ExternalIsUnchanged", ExternalUrl{url("https://other.test/a?b=c")}, kFrontend,
                    "https://other.test/a?b=c"},
        ResolveCase{"OtherSchemeIsUnchanged", CustomSchemeUrl{url("about:blank")}, kFrontend, "about:blank"}),
    CaseName());

}  // namespace
}  // namespace veyra
