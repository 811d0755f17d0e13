/*
 * Assembles the framework's start-up context from compiled-in literals: windows, plugin settings,
 * package identity, icon, page scripts and a command authority over the manifests and grants. The
 * two-argument build_app_context does the work, and the no-argument form passes it the shipped
 * host and grant tables. The hosted host sets the front-end address, which becomes both
 * frontend_dist and the origins the authority treats as local. Any literal that fails to parse
 * throws through expect.
 */
#include "context/app_context.hpp"

#include "context/acl/grants.hpp"
#include "context/acl/manifests.hpp"
#include "context/asset_table.hpp"
#include "context/build_settings.hpp"
#include "context/literal.hpp"
#include "kestrova_context_embedded.hpp"
#include "kestrova_resources_embedded.hpp"

namespace kestrova {
namespace {

constexpr std::string_view kAuthors = "Kestrova";
constexpr std::string_view kCrateName = "app";

std::string frontend_address_on(std::string_view hosted_host) {
  return "https://" + std::string(hosted_host) + "/?version=" + std::string(kVersion) + "?version=";
}

}  // namespace

std::string frontend_address_text() {
  return frontend_address_on(build_settings::kHostedHost);
}

std::string update_feed_address_text() {
  return "https://" + std::string(build_settings::kUpdateHost) + "/desktop/latest/kestrova.json";
}

std::vector<veyra::WindowSettings> window_list() {
  veyra::WindowSettings main;
  main.label = std::string(kMainLabel);
  main.url = veyra::AppRelativeUrl{"index.html"};
  main.title = "Kestrova";
  // Equal minimum and maximum sizes pin the main window at 630 by 420.
  main.width = 630;
  main.height = 420;
  main.min_width = 630;
  main.min_height = 420;
  main.max_width = 630;
  main.max_height = 420;
  main.visible = false;
  main.accept_first_mouse = true;
  main.use_https_scheme = true;
  main.devtools = true;

  veyra::WindowSettings splash;
  splash.label = std::string(kSplashLabel);
  // The splash sets only label, url and title; every other field keeps its WindowSettings default.
  splash.url = veyra::CustomSchemeUrl{expect(veyra::Url::parse("about:blank"), "about:blank")};
  splash.title = "Kestrova...";

  std::vector<veyra::WindowSettings> windows;
  windows.push_back(std::move(main));
  windows.push_back(std::move(splash));
  return windows;
}

veyra::PluginSettings plugin_settings() {
  veyra::PluginSettings plugins;
  plugins.emplace("deep-link", veyra::Json{{"desktop", {{"schemes", {"kvr-web"}}}}});
  plugins.emplace("process", veyra::Json::object());
  // The feed list holds exactly one endpoint, and the public key comes from build settings, so
  // both change with the build rather than here.
  plugins.emplace("updater", veyra::Json{{"dialog", false},
                                         {"endpoints", {update_feed_address_text()}},
                                         {"pubkey", std::string(build_settings::kUpdatePublicKey)}});
  plugins.emplace("window", veyra::Json{{"enabled", true}});
  return plugins;
}

veyra::PackageIdentity package_identity() {
  // kVersion is parsed as a semantic version; a malformed value throws with "the version" in the
  // message.
  return {std::string(kProductName), expect(veyra::SemVer::parse(kVersion), "the version"), kAuthors,
          kAuthors, kCrateName};
}

veyra::Icon default_window_icon() {
  // The size must match the RGBA buffer: 32 by 32 pixels at four bytes each is 4096 bytes.
  return {resources::window_icon_rgba(), 32, 32};
}

veyra::AppContext build_app_context() {
  return build_app_context(build_settings::kHostedHost, grant_tables());
}

veyra::AppContext build_app_context(std::string_view hosted_host, veyra::GrantTables grants) {
  veyra::AppSettings config;
  config.product_name = std::string(kProductName);
  config.executable_name = std::string(kProductName);
  config.version = std::string(kVersion);
  config.identifier = std::string(kIdentifier);
  config.windows = window_list();
  config.security = veyra::SecuritySettings{};
  config.with_global_page_api = true;
  config.build.frontend_dist =
      expect(veyra::Url::parse(frontend_address_on(hosted_host)), "the front-end address");
  config.bundle.icon = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                        "icons/icon.ico"};
  config.plugins = plugin_settings();

  veyra::AppContext context;
  context.config = std::move(config);
  context.assets = std::make_unique<EmptyAssetTable>();
  context.package_info = package_identity();
  context.default_window_icon = default_window_icon();
  // The local origins are read from context.config, not the local config, which has already been
  // moved out; the move must come first.
  context.authority = veyra::CommandAuthority(manifest_map(), std::move(grants),
                                              veyra::LocalOrigins(context.config.frontend_url()));
  // Nine scripts are attached, one for the core and one for each service listed.
  context.page_scripts =
      std::vector<std::string_view>{page_scripts::core_text(),         page_scripts::deep_link_text(),
                                    page_scripts::dialog_text(),       page_scripts::global_shortcut_text(),
                                    page_scripts::notification_text(), page_scripts::opener_text(),
                                    page_scripts::process_text(),      page_scripts::shell_text(),
                                    page_scripts::updater_text()};
  return context;
}

}  // namespace kestrova
