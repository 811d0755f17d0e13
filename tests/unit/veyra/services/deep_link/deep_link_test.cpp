// The deep-link service: its settings, which launch arguments are its links, and what pages and
// listeners learn of the links that started the application.

#include <gtest/gtest.h>

#include <future>

#include "veyra/backends/inproc/inproc_backend.hpp"
#include "veyra/core/command_table.hpp"
#include "veyra/services/deep_link/deep_link_service.hpp"
#include "veyra/services/deep_link/schemes.hpp"
#include "veyra/shell/app.hpp"

namespace veyra::deep_link {
namespace {

const Json kClientSettings = Json::parse(R"({"desktop": {"schemes": ["kvr-web"]}})");

// read_schemes lower-cases each scheme ("KVR-Web" becomes "kvr-web") and ignores keys other than
// "desktop". A null document and an empty object both give an empty list rather than an error.
TEST(DeepLinkSettings, ReadsTheDesktopSchemes) {
  EXPECT_EQ(read_schemes(kClientSettings), (std::vector<std::string>{"kvr-web"}));
  EXPECT_EQ(read_schemes(Json::parse(R"({"desktop": {"schemes": ["KVR-Web", "x+y.z"]}, "mobile": []})")),
            (std::vector<std::string>{"kvr-web", "x+y.z"}));
  EXPECT_EQ(read_schemes(Json()), std::vector<std::string>{});
  EXPECT_EQ(read_schemes(Json::object()), std::vector<std::string>{});
}

TEST(DeepLinkSettings, RefusesAWrongForm) {
  // Each form must make read_schemes fail: a top-level array, "desktop" not an object, "desktop"
  // without "schemes", "schemes" not an array, a non-string entry, a space, a leading digit, or an
  // empty scheme. An empty "desktop" object is refused even though a missing "desktop" is
  // accepted.
  for (const char* wrong : {R"([])", R"({"desktop": ["kvr-web"]})", R"({"desktop": {}})",
                            R"({"desktop": {"schemes": "kvr-web"}})", R"({"desktop": {"schemes": [1]}})",
                            R"({"desktop": {"schemes": ["kvr web"]}})",
                            R"({"desktop": {"schemes": ["1kvr"]}})", R"({"desktop": {"schemes": [""]}})"}) {
    SCOPED_TRACE(wrong);
    EXPECT_FALSE(read_schemes(Json::parse(wrong)));
  }
}

TEST(DeepLinkSettings, PicksTheAddressesOfTheSchemesInOrder) {
  // Only arguments that start with a listed scheme followed by "://" are picked. The match ignores
  // case but the argument keeps its own spelling. A path holding the text, a longer scheme
  // "kvr-webx" and a dashed flag are all skipped.
  const std::vector<std::string> args{"kvr-web://a",     "/tmp/kvr-web://x", "https://e.test/",
                                      "KVR-WEB://b?c=d", "kvr-webx://c",     "--kvr-web://d"};
  EXPECT_EQ(deep_links_among(args, {"kvr-web"}),
            (std::vector<std::string>{"kvr-web://a", "KVR-WEB://b?c=d"}));
  // With no schemes, no argument is a link.
  EXPECT_TRUE(deep_links_among(args, {}).empty());
}

// A native listener that is in place before the deep-link service starts, as another service's is.
class Listener final : public Service {
 public:
  // Holds a reference to the test's vector, so the vector must outlive the application that owns
  // this service.
  explicit Listener(std::vector<Json>& heard) : heard_(heard) {}
  std::string_view name() const override { return "listener"; }
  Result<void> initialize(AppHandle& app, const Json&) override {
    // The payload of each new-URL event is recorded as sent, one entry per event.
    app.listen(std::string(kNewUrlEvent), [this](const Json& payload) { heard_.push_back(payload); });
    return {};
  }

 private:
  std::vector<Json>& heard_;
};

// Builds an application with Listener plugged before DeepLinkService, keeping a raw pointer to the
// service that the application owns.
struct Started {
  // Not owning: it stays valid only while `app` holds the service.
  DeepLinkService* service = nullptr;
  // Stays a failure until the builder's result replaces it.
  Result<App> app = fail("not built");
  std::vector<Json> heard;

  Started(std::vector<std::string> launch_args, Json settings) {
    auto owned = std::make_unique<DeepLinkService>(std::move(launch_args));
    // The pointer is taken before ownership moves into the builder.
    service = owned.get();
    Builder builder(std::make_unique<InprocBackend>());
    builder.worker_threads(1);
    // Listener is plugged first, so its listener is already in place when the deep-link service
    // starts and sends the first launch's links.
    builder.plugin(std::make_unique<Listener>(heard)).plugin(std::move(owned));
    AppContext context;
    // The settings go under the "deep-link" plugin key; a wrong form there makes build fail (see
    // AWrongFormStopsTheStart).
    context.config.plugins.emplace("deep-link", std::move(settings));
    app = builder.build(std::move(context));
  }

  // Calls the service directly with a hand-made context, as if window "main" on an https page had
  // invoked the command. A failure turns into the string "error", so any EXPECT_EQ on it shows a
  // mismatch.
  Json get_current() {
    const std::string command = "plugin:deep-link|get_current";
    CommandContext context(
        app->handle(), Invoke({command, Json::object(), "main", "main", *Url::parse("https://front.test/")},
                              InvokeResolver(command, {})));
    auto links = service->get_current(context);
    return links ? *links : Json("error");
  }
};

TEST(DeepLinkService, TheLinksOfTheFirstLaunchAreSentAndBecomeCurrent) {
  // The first argument is left out of the expected links although it matches the scheme, so it is
  // taken as the program itself.
  Started started({"kvr-web://not-the-program", "--flag", "kvr-web://open/a", "kvr-web://b"},
                  kClientSettings);
  ASSERT_TRUE(started.app) << started.app.error().message;
  const Json links = Json::array({"kvr-web://open/a", "kvr-web://b"});
  // One event is heard, carrying every link of the launch in order as one array.
  EXPECT_EQ(started.heard, std::vector<Json>{links});
  EXPECT_EQ(started.get_current(), links);
}

TEST(DeepLinkService, WithoutALinkNothingIsSentAndNothingIsCurrent) {
  Started started({"/usr/bin/kestrova", "https://e.test/"}, kClientSettings);
  ASSERT_TRUE(started.app) << started.app.error().message;
  EXPECT_TRUE(started.heard.empty());
  // With no link, the current value is JSON null.
  EXPECT_EQ(started.get_current(), Json());
}

// A link opened while the application runs comes as a later launch with the link as its argument.
TEST(DeepLinkService, TheLinksOfALaterLaunchAreSentAndBecomeCurrent) {
  Started started({"/usr/bin/kestrova", "kvr-web://first"}, kClientSettings);
  ASSERT_TRUE(started.app) << started.app.error().message;
  const AppHandle app = started.app->handle();

  app.later_launch({"kvr-web://not-the-program", "kvr-web://later/a", "--flag", "KVR-WEB://b"});
  const Json later = Json::array({"kvr-web://later/a", "KVR-WEB://b"});
  EXPECT_EQ(started.heard, (std::vector<Json>{Json::array({"kvr-web://first"}), later}));
  EXPECT_EQ(started.get_current(), later);

  // A later launch without a link of the schemes leaves everything as it was.
  app.later_launch({"/usr/bin/kestrova", "https://e.test/", "/tmp/kvr-web://x"});
  // An empty argument list is no link either.
  app.later_launch({});
  EXPECT_EQ(started.heard.size(), 2u);
  EXPECT_EQ(started.get_current(), later);
}

TEST(DeepLinkService, AWrongFormStopsTheStart) {
  Started started({"/usr/bin/kestrova"}, Json::parse(R"({"desktop": {"schemes": "kvr-web"}})"));
  ASSERT_FALSE(started.app);
  // The build error names the plugin before the settings error; only that prefix is checked.
  EXPECT_TRUE(started.app.error().message.starts_with("failed to initialize plugin `deep-link`: "))
      << started.app.error().message;
}

}  // namespace
}  // namespace veyra::deep_link
