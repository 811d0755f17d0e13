// The command authority over the client's own tables, as build_app_context makes it.
#include "veyra/core/acl/authority.hpp"

#include <gtest/gtest.h>

#include "context/acl/manifests.hpp"
#include "context/app_context.hpp"

namespace veyra {
namespace {

// Host of the front end's address, read once; the tests build local pages and lookalike hosts from
// it.
const std::string kHost = Url::parse(kestrova::frontend_address_text())->host();

std::string front(const std::string& path) {
  return "https://" + kHost + path;
}

// The function-local static builds the client's context on first use, and every test shares its
// authority.
const CommandAuthority& client_authority() {
  static const veyra::AppContext context = kestrova::build_app_context();
  return context.authority;
}

Result<Admission> call(std::string_view key, std::string_view window, const std::string& page) {
  const Url url = *Url::parse(page);
  // The window label fills both label fields of the call, next to the parsed page address.
  return client_authority().resolve(key, {window, window, url});
}

// Lists each admitting grant's scope id in the order the admission holds them, so tests can tell
// which rows admitted a call.
std::vector<std::optional<std::uint64_t>> scope_ids(const Admission& admission) {
  std::vector<std::optional<std::uint64_t>> ids;
  for (const auto& grant : admission.grants()) ids.push_back(grant.scope_id);
  return ids;
}

TEST(LocalOrigins, FollowTheFourRules) {
  const LocalOrigins client(*Url::parse(kestrova::frontend_address_text()));
  const LocalOrigins shell_only;
  const LocalOrigins with_scheme(std::nullopt, {"kvr-asset"});
  struct Case {
    const LocalOrigins& origins;
    std::string page;
    bool local;
  };
  const Case cases[] = {
      {client, "veyra://localhost/index.html", true},
      {client, "veyra://localhost:9000/", true},
      {client, "veyra://elsewhere/", false},
      {client, front("/"), true},
      {client, front("/deep/page?x=1#top"), true},
      {client, "https://" + kHost + ":443/", true},
      {client, "HTTPS://" + kHost + "/", true},
      {client, "https://" + kHost + ":8443/", false},
      {client, "http://" + kHost + "/", false},
      {client, "https://" + kHost + ".evil.test/", false},
      {client, "https://evil.test/" + kHost, false},
      {client, "https://" + kHost + "@evil.test/", false},
      {client, "data:text/html;charset=utf-8,%3Chtml%3E", false},
      {client, "about:blank", false},
      {shell_only, "veyra://localhost/", true},
      {shell_only, front("/"), false},
      {with_scheme, "kvr-asset://anything/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.origins.contains(*Url::parse(c.page)), c.local) << c.page;
}

// The count is the number of grant rows that admitted the call. Label matching is case-sensitive:
// "child-window" may maximize but "Child-window1" may not.
TEST(CommandAuthority, AdmitsByWindowLabelAndOrigin) {
  struct Case {
    const char* key;
    const char* window;
    std::string page;
    std::size_t entries;  // 0: refused
  };
  const std::string local = front("/app");
  const Case cases[] = {
      {"plugin:global-shortcut|register", "main", local, 1},
      {"plugin:global-shortcut|register", "child-window1", local, 0},
      {"plugin:global-shortcut|register", "splash", local, 0},
      {"plugin:dialog|ask", "main", local, 3},
      {"plugin:deep-link|get_current", "main", local, 3},
      {"plugin:deep-link|get_current", "child-window-2", local, 2},
      {"plugin:window|maximize", "child-window", local, 1},
      {"plugin:window|maximize", "Self::webviews", local, 1},
      {"plugin:window|maximize", "splash", local, 1},
      {"plugin:window|maximize", "Child-window1", local, 0},
      {"plugin:window|maximize", "settings", local, 0},
      {"plugin:window|internal_toggle_maximize", "main", local, 1},
      {"plugin:window|toggle_maximize", "main", local, 0},
      {"plugin:webview|create_webview_window", "main", local, 1},
      {"plugin:webview|create_webview", "main", local, 0},
      {"plugin:shell|open", "main", local, 2},
      {"plugin:tray|new", "main", local, 1},
      // Keys match byte for byte.
      {"plugin:App|version", "main", local, 0},
      {"plugin:core:app|version", "main", local, 0},
      {"plugin:app|versio", "main", local, 0},
      {"plugin:app|version ", "main", local, 0},
      // Commands that page scripts can send but no row grants.
      {"plugin:app|app_hide", "main", local, 0},
      {"plugin:notification|list", "main", local, 0},
      {"plugin:process|exit", "main", local, 0},
      {"plugin:shell|execute", "main", local, 0},
      {"plugin:opener|reveal_item_in_dir", "main", local, 0},
      // Remote pages get nothing, "splash" and "main" included.
      {"plugin:app|version", "splash", "data:text/html;charset=utf-8,%3Cp%3E", 0},
      {"plugin:app|version", "main", "https://elsewhere.test/", 0},
      {"plugin:app|version", "main", "https://" + kHost + ":8443/", 0},
      {"plugin:app|version", "main", "http://" + kHost + "/", 0},
      {"plugin:app|version", "main", "veyra://localhost/index.html", 1},
  };
  // A refused call must give the fixed message "Command <key> not allowed by ACL", and an admitted
  // one exactly the expected number of grants.
  for (const auto& c : cases) {
    auto admitted = call(c.key, c.window, c.page);
    const std::string where = std::string(c.key) + " from " + c.window + " at " + c.page;
    if (c.entries == 0) {
      ASSERT_FALSE(admitted) << where;
      EXPECT_EQ(admitted.error().message, "Command " + std::string(c.key) + " not allowed by ACL");
    } else {
      ASSERT_TRUE(admitted) << where << ": " << admitted.error().message;
      EXPECT_EQ(admitted->grants().size(), c.entries) << where;
    }
  }
}

// open_url is admitted by several rows. The command scope gathers the allow values of those rows,
// while the global scope holds the opener's default URL patterns.
TEST(CommandAuthority, OpenUrlTakesTheScopesOfItsAdmittingEntries) {
  const GrantValue bitcoin = kestrova::url_scope_value("bitcoin*");
  std::vector<GrantValue> defaults;
  for (const auto pattern : kestrova::kOpenerDefaultUrls)
    defaults.push_back(kestrova::url_scope_value(pattern));

  auto main = call("plugin:opener|open_url", "main", front("/"));
  ASSERT_TRUE(main);
  // In "main", three rows admit the call, with scope ids 1, none and 2. The command scope lists
  // "bitcoin*" twice, so duplicates are kept.
  EXPECT_EQ(scope_ids(*main), (std::vector<std::optional<std::uint64_t>>{1, std::nullopt, 2}));
  EXPECT_EQ(main->command_scope().allow, (std::vector<GrantValue>{bitcoin, bitcoin}));
  EXPECT_TRUE(main->command_scope().deny.empty());
  EXPECT_EQ(main->global_scope().allow, defaults);

  auto child = call("plugin:opener|open_url", "child-window1", front("/"));
  ASSERT_TRUE(child);
  // From a child window only two rows admit the call, leaving one "bitcoin*"; the global scope is
  // the same as for "main".
  EXPECT_EQ(scope_ids(*child), (std::vector<std::optional<std::uint64_t>>{std::nullopt, 2}));
  EXPECT_EQ(child->command_scope().allow, std::vector<GrantValue>{bitcoin});
  EXPECT_EQ(child->global_scope().allow, defaults);

  auto dialog = call("plugin:dialog|ask", "main", front("/"));
  ASSERT_TRUE(dialog);
  // A command whose admitting rows carry no scopes gets empty command and global scopes.
  EXPECT_EQ(dialog->command_scope(), ScopeGrant{});
  EXPECT_EQ(dialog->global_scope(), ScopeGrant{});
}

TEST(CommandAuthority, DeniedEntriesWinAndRemoteEntriesAdmitOnlyMatchingRemotePages) {
  const auto labels = [](std::initializer_list<const char*> patterns) {
    std::vector<LabelPattern> compiled;
    for (const char* p : patterns) compiled.push_back(*LabelPattern::compile(p));
    return compiled;
  };
  // Hand-built tables hold a local row for every label, a remote row for "main" on partner.test
  // pages, and a denied local row for "splash".
  GrantTables tables;
  tables.allowed_grants["plugin:demo|run"] = {
      {grant_context::Local{}, labels({"*"}), {}, std::nullopt},
      {grant_context::Remote{*Wildcard::compile("https://partner.test/*")},
       labels({"main"}),
       {},
       std::nullopt}};
  tables.denied_grants["plugin:demo|run"] = {{grant_context::Local{}, labels({"splash"}), {}, std::nullopt}};
  // The only local origin is the given front address, and no manifests are passed.
  const CommandAuthority authority({}, std::move(tables), LocalOrigins(*Url::parse("https://front.test/")));

  const auto entries = [&](std::string_view window, const char* page) -> std::optional<std::size_t> {
    const Url url = *Url::parse(page);
    // The first label field is empty here, so admission is decided by the second one together with
    // the page address.
    auto admitted = authority.resolve("plugin:demo|run", {"", window, url});
    if (!admitted) return std::nullopt;
    return admitted->grants().size();
  };
  // A local page admits any label except the denied "splash". A partner page admits only "main",
  // through the remote row, and other remote pages match no row.
  EXPECT_EQ(entries("main", "https://front.test/"), 1u);
  EXPECT_EQ(entries("splash", "https://front.test/"), std::nullopt);
  EXPECT_EQ(entries("main", "https://partner.test/page"), 1u);
  EXPECT_EQ(entries("other", "https://partner.test/page"), std::nullopt);
  EXPECT_EQ(entries("main", "https://elsewhere.test/page"), std::nullopt);
}

// A default-built authority holds no rows, so every command gets the refusal message.
TEST(CommandAuthority, DefaultAuthorityRefusesEverything) {
  const CommandAuthority authority;
  const Url url = *Url::parse("veyra://localhost/");
  auto admitted = authority.resolve("plugin:app|version", {"main", "main", url});
  ASSERT_FALSE(admitted);
  EXPECT_EQ(admitted.error().message, "Command plugin:app|version not allowed by ACL");
  EXPECT_FALSE(authority.checks_client_commands());
  // The client's context carries 18 manifests.
  EXPECT_EQ(client_authority().manifests().size(), 18u);
}

}  // namespace
}  // namespace veyra
