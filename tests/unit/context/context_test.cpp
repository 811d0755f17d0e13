// The compiled-in context: the values that the rest of the client and the framework rely on.

#include <gtest/gtest.h>

#include "context/acl/grants.hpp"
#include "context/app_context.hpp"
#include "context/build_settings.hpp"
#include "veyra/services/updater/settings.hpp"

namespace kestrova {
namespace {

// Building twice and comparing the parts that have equality shows the build carries no hidden
// state or randomness that would make two calls disagree.
TEST(Context, TwoBuildsAreEqual) {
  const auto a = build_app_context();
  const auto b = build_app_context();
  EXPECT_EQ(a.config, b.config);
  EXPECT_EQ(a.package_info, b.package_info);
  EXPECT_EQ(a.default_window_icon, b.default_window_icon);
  EXPECT_EQ(a.page_scripts, b.page_scripts);
}

// The version is checked both as text and parsed. Its round trip through to_string must give back
// the same "0.3.1".
TEST(Context, IdentityAndPackage) {
  const auto context = build_app_context();
  const auto& config = context.config;
  EXPECT_EQ(config.product_name, "kestrova");
  EXPECT_EQ(config.executable_name, "kestrova");
  EXPECT_EQ(config.version, "0.3.1");
  EXPECT_EQ(config.identifier, "com.tarnwick");
  EXPECT_TRUE(config.with_global_page_api);

  const auto& package = context.package_info;
  EXPECT_EQ(package.name, "kestrova");
  EXPECT_EQ(package.version, *veyra::SemVer::parse("0.3.1"));
  EXPECT_EQ(package.version.to_string(), "0.3.1");
  EXPECT_EQ(package.authors, "Kestrova");
  EXPECT_EQ(package.description, "Kestrova");
  EXPECT_EQ(package.crate_name, "app");

  EXPECT_FALSE(context.app_icon);
  // ASSERT rather than EXPECT, because the lines after it dereference the icon.
  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->width, 32u);
  EXPECT_EQ(context.default_window_icon->height, 32u);
  // 4096 bytes is 32 × 32 pixels at four RGBA bytes each, so the buffer matches the stated width
  // and height.
  EXPECT_EQ(context.default_window_icon->rgba.size(), 4096u);

  // The asset set exists but is empty: no index.html and no paths at all.
  ASSERT_TRUE(context.assets);
  EXPECT_FALSE(context.assets->get("index.html"));
  EXPECT_TRUE(context.assets->paths().empty());
  // The nine scripts of the global page API, the core one first: it makes the object the others extend.
  ASSERT_TRUE(context.page_scripts.has_value());
  ASSERT_EQ(context.page_scripts->size(), 9u);
  EXPECT_NE(context.page_scripts->front().find("__VEYRA__"), std::string_view::npos);
  // Each script must hold text; an empty entry would still count toward the nine.
  for (const auto script : *context.page_scripts) EXPECT_FALSE(script.empty());
}

// The expected address is built from the host setting, so the test follows whatever host the build
// is configured with.
TEST(Context, TheFrontEndAddressCarriesTheVersionTwice) {
  const auto context = build_app_context();
  const auto front = context.config.frontend_url();
  ASSERT_TRUE(front);
  const std::string expected =
      "https://" + std::string(build_settings::kHostedHost) + "/?version=0.3.1?version=";
  EXPECT_EQ(front->str(), expected);
  EXPECT_EQ(front->path(), "/");
  // The query is everything after the first '?', so the second "?version=" stays inside it rather
  // than starting a new query.
  EXPECT_EQ(front->query(), "version=0.3.1?version=");
  // No development address is set.
  EXPECT_FALSE(context.config.build.dev_url);
  // The main window loads that address itself, not with "/index.html" appended.
  EXPECT_EQ(veyra::resolve_window_url(context.config.windows[0].url, front)->str(), expected);
}

// A client pointed at a stand-in host must treat that host's pages, and only those, as its own.
TEST(Context, ABuildForAnotherHostMovesTheFrontEndAndTheLocalPagesWithIt) {
  // This build takes the host with its port and the grant tables.
  const auto context = build_app_context("127.0.0.1:43117", grant_tables());
  ASSERT_TRUE(context.config.frontend_url());
  EXPECT_EQ(context.config.frontend_url()->str(), "https://127.0.0.1:43117/?version=0.3.1?version=");

  // Asks the authority whether the main window, showing the given page, may call the event-listen
  // command. A resolved value means it is allowed.
  const auto judged = [&](std::string_view address) {
    const auto page = veyra::Url::parse(address);
    return context.authority.resolve("plugin:event|listen", {"main", "main", *page}).has_value();
  };
  EXPECT_TRUE(judged("https://127.0.0.1:43117/any/page"));
  // Same host but a different port is refused, so the port is part of the match.
  EXPECT_FALSE(judged("https://127.0.0.1:43118/"));
  // The configured host is refused too. The local pages move to the new host rather than being
  // added alongside the old ones.
  EXPECT_FALSE(judged("https://" + std::string(build_settings::kHostedHost) + "/"));
}

// A mis-set host build setting stops the context thread instead of starting a client that loads nothing.
TEST(Context, AHostThatTheUrlRulesRefuseStopsTheBuild) {
  // Each host holds something the URL rules refuse: a space, a percent escape or a pipe.
  for (const char* host : {"bad host", "bad%20host", "app|test"}) {
    SCOPED_TRACE(host);
    try {
      build_app_context(host, grant_tables());
      // This is reached only if nothing was thrown. ADD_FAILURE lets the loop go on to the
      // remaining hosts.
      ADD_FAILURE() << "the context was built";
    } catch (const std::runtime_error& error) {
      // Only the prefix is checked, since the parser's own reason follows it.
      EXPECT_TRUE(std::string_view(error.what()).starts_with("failed to parse the front-end address: "))
          << error.what();
    }
  }
}

// window_list gives main first and splash second.
TEST(Context, TheTwoWindowsDifferOnlyWhereTheyShould) {
  const auto windows = window_list();
  ASSERT_EQ(windows.size(), 2u);
  const auto& main = windows[0];
  const auto& splash = windows[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(splash.label, "splash");
  EXPECT_EQ(main.url, veyra::WindowUrl(veyra::AppRelativeUrl{"index.html"}));
  EXPECT_EQ(splash.url, veyra::WindowUrl(veyra::CustomSchemeUrl{*veyra::Url::parse("about:blank")}));
  EXPECT_EQ(main.title, "Kestrova");
  EXPECT_EQ(splash.title, "Kestrova...");
  // Main has a fixed size: its width and height equal both its minimum and maximum, 630 by 420.
  // The optionals are dereferenced, so all four must be set.
  EXPECT_EQ((std::array{main.width, main.height, *main.min_width, *main.min_height, *main.max_width,
                        *main.max_height}),
            (std::array{630.0, 420.0, 630.0, 420.0, 630.0, 420.0}));
  EXPECT_EQ((std::array{splash.width, splash.height}), (std::array{800.0, 600.0}));
  EXPECT_FALSE(main.visible);
  EXPECT_TRUE(splash.visible);
  // devtools is an optional bool. Comparing with true needs it set and true, while the splash
  // leaves it unset.
  EXPECT_TRUE(main.accept_first_mouse && main.use_https_scheme && main.devtools == true);
  EXPECT_FALSE(splash.accept_first_mouse || splash.use_https_scheme || splash.devtools.has_value());

  // Apart from the settings above, the two records are the same as a record left at its defaults.
  auto normalised = [](veyra::WindowSettings w) {
    // Each field checked above is reset to a default record's value; the four size limits are
    // cleared straight to nullopt.
    const veyra::WindowSettings defaults;
    w.label = defaults.label;
    w.url = defaults.url;
    w.title = defaults.title;
    w.width = defaults.width;
    w.height = defaults.height;
    w.min_width = w.min_height = w.max_width = w.max_height = std::nullopt;
    w.visible = defaults.visible;
    w.accept_first_mouse = defaults.accept_first_mouse;
    w.use_https_scheme = defaults.use_https_scheme;
    w.devtools = defaults.devtools;
    return w;
  };
  // A field set by the builder but not reset above would make this differ from a default record.
  EXPECT_EQ(normalised(main), veyra::WindowSettings{});
  EXPECT_EQ(normalised(splash), veyra::WindowSettings{});
}

// dump() compares the JSON text exactly, key order and spacing included.
TEST(Context, PluginSettings) {
  const auto plugins = plugin_settings();
  ASSERT_EQ(plugins.size(), 4u);
  EXPECT_EQ(plugins.at("deep-link").dump(), R"({"desktop":{"schemes":["kvr-web"]}})");
  EXPECT_EQ(plugins.at("process").dump(), "{}");
  EXPECT_EQ(plugins.at("window").dump(), R"({"enabled":true})");
  const auto& updater = plugins.at("updater");
  EXPECT_EQ(updater.at("dialog"), false);
  EXPECT_EQ(updater.at("endpoints"),
            veyra::Json::array(
                {"https://" + std::string(build_settings::kUpdateHost) + "/desktop/latest/kestrova.json"}));
  EXPECT_EQ(updater.at("pubkey"), std::string(build_settings::kUpdatePublicKey));
  // The updater entry holds exactly three keys: dialog off, one feed endpoint on the update host,
  // and the public key.
  EXPECT_EQ(updater.size(), 3u);
}

TEST(Context, TheUpdateServiceAcceptsItsEntry) {
  // The key is the base64 of a minisign public-key file, 152 characters, not random bytes.
  EXPECT_EQ(build_settings::kUpdatePublicKey.size(), 152u);
  // The entry goes through the update service's own reader, so it must have the shape that service
  // accepts.
  const auto settings = veyra::updater::read_updater_settings(plugin_settings().at("updater"));
  // On failure the reader's message is printed.
  ASSERT_TRUE(settings) << settings.error().message;
  EXPECT_TRUE(settings->pubkey.has_value());
  ASSERT_EQ(settings->endpoints.size(), 1u);
  // The parsed endpoint must print the same as update_feed_address_text().
  EXPECT_EQ(settings->endpoints[0].str(), update_feed_address_text());
}

}  // namespace
}  // namespace kestrova
