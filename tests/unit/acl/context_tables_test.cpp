// The compiled-in manifests and grant tables: the counts and orders that a slip in the data would break.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "context/acl/grants.hpp"
#include "context/acl/manifests.hpp"

namespace kestrova {
namespace {

using veyra::GrantValue;

// Wraps url_scope_value so that expected scope lists read as plain patterns.
GrantValue url(const char* pattern) {
  return url_scope_value(pattern);
}

// Turns a command name into its permission suffix: "set_size" becomes "set-size".
std::string hyphenated(std::string command) {
  std::ranges::replace(command, '_', '-');
  return command;
}

// manifest_map yields manifests in byte order, so "core" precedes "core:app" and "core:window"
// precedes "deep-link". Each row fixes a name, its permission count and its default-set size.
TEST(Manifests, EighteenInByteOrderWithTheirPermissionAndDefaultCounts) {
  struct Row {
    const char* name;
    std::size_t permissions;
    std::size_t default_members;
  };
  const Row expected[] = {
      {"core", 0, 9},
      {"core:app", 28, 7},
      {"core:event", 8, 4},
      {"core:image", 10, 5},
      {"core:menu", 44, 22},
      {"core:path", 16, 8},
      {"core:resources", 2, 1},
      {"core:tray", 22, 11},
      {"core:webview", 36, 4},
      {"core:window", 152, 26},
      {"deep-link", 8, 1},
      {"dialog", 10, 5},
      {"global-shortcut", 10, 0},
      {"notification", 32, 16},
      {"opener", 7, 3},
      {"process", 4, 2},
      {"shell", 10, 1},
      {"updater", 8, 4},
  };
  const auto manifests = manifest_map();
  // Checking the size first keeps the iterator below from running past the end.
  ASSERT_EQ(manifests.size(), std::size(expected));
  std::size_t total = 0;
  auto it = manifests.begin();
  for (const auto& row : expected) {
    const auto& [name, manifest] = *it++;
    EXPECT_EQ(name, row.name);
    EXPECT_EQ(manifest.permissions.size(), row.permissions) << name;
    // ASSERT stops the test before a missing default set would be dereferenced.
    ASSERT_TRUE(manifest.default_set) << name;
    EXPECT_EQ(manifest.default_set->members.size(), row.default_members) << name;
    total += manifest.permissions.size();
  }
  // The permission column summed over all eighteen rows: 28 + 8 + 10 + … + 8 = 407.
  EXPECT_EQ(total, 407u);
  // Names match exactly: a lookup fails without the "core:" prefix or with a different case.
  EXPECT_FALSE(manifests.contains("window"));
  EXPECT_FALSE(manifests.contains("core:Window"));
}

// Every permission but the opener's scope-only one is the allow or the deny half of one command, and
// every default set names permissions that exist.
TEST(Manifests, EveryPermissionFollowsTheAllowDenyRule) {
  // Each manifest has only its default set and no schema. That set is named "default", has an
  // empty description and repeats no member.
  const auto manifests = manifest_map();
  for (const auto& [name, manifest] : manifests) {
    EXPECT_TRUE(manifest.sets.empty()) << name;
    EXPECT_FALSE(manifest.scope_schema) << name;
    EXPECT_EQ(manifest.default_set->identifier, "default");
    EXPECT_EQ(manifest.default_set->description, "");
    const auto& members = manifest.default_set->members;
    EXPECT_EQ(std::set<std::string>(members.begin(), members.end()).size(), members.size())
        << name << " repeats";
    for (const auto& member : members) {
      if (name == "core") {
        // The "core" manifest's default set names other manifests' defaults: "core:app:default"
        // less its 8-character ":default" is "core:app", which must exist.
        ASSERT_TRUE(member.ends_with(":default")) << member;
        EXPECT_TRUE(manifests.contains(member.substr(0, member.size() - 8))) << member;
      } else {
        EXPECT_TRUE(member.starts_with("allow-") && manifest.permissions.contains(member))
            << name << " " << member;
      }
    }
    for (const auto& [identifier, permission] : manifest.permissions) {
      EXPECT_EQ(permission.identifier, identifier);
      EXPECT_FALSE(permission.description) << identifier;
      EXPECT_FALSE(permission.platforms) << identifier;
      EXPECT_FALSE(permission.version) << identifier;
      EXPECT_FALSE(permission.scope.deny) << identifier;
      // The opener's scope-only permission names no command, so the command rules below do not
      // apply to it.
      if (identifier == "allow-default-urls") continue;
      EXPECT_FALSE(permission.scope.allow) << identifier;
      const bool allows = identifier.starts_with("allow-");
      const auto& named = allows ? permission.commands.allow : permission.commands.deny;
      const auto& other = allows ? permission.commands.deny : permission.commands.allow;
      // A permission names exactly one command, on the side its prefix says. "deny-emit-to" has
      // deny {"emit_to"} and an empty allow list, and it rebuilds as "deny-" + "emit-to".
      ASSERT_EQ(named.size(), 1u) << name << " " << identifier;
      EXPECT_TRUE(other.empty()) << identifier;
      EXPECT_EQ(identifier, (allows ? "allow-" : "deny-") + hyphenated(named[0]));
      // The twin swaps the prefix, dropping 6 characters for "allow-" or 5 for "deny-":
      // "allow-set-size" needs "deny-set-size".
      const std::string twin = (allows ? "deny-" : "allow-") + identifier.substr(allows ? 6 : 5);
      EXPECT_TRUE(manifest.permissions.contains(twin)) << name << " lacks " << twin;
    }
  }
}

// Identifiers are ordered as bytes, so the 14 allow- entries fill indexes 0 to 13 before the 14
// deny- ones.
TEST(Manifests, IterateAllowsBeforeDeniesInByteOrder) {
  const auto manifests = manifest_map();
  const auto& app = manifests.at("core:app").permissions;
  std::vector<std::string> identifiers;
  for (const auto& entry : app) identifiers.push_back(entry.first);
  ASSERT_EQ(identifiers.size(), 28u);
  EXPECT_EQ(identifiers.front(), "allow-app-hide");
  // "allow-version" sorts before "allow-veyra-version" because, after the shared "ve", 'r'
  // precedes 'y'.
  EXPECT_EQ(identifiers[13], "allow-veyra-version");
  EXPECT_EQ(identifiers[12], "allow-version");
  EXPECT_EQ(identifiers[14], "deny-app-hide");
  EXPECT_EQ(identifiers.back(), "deny-veyra-version");
  // The identifier's hyphens map back to the command's underscores.
  EXPECT_EQ(app.at("allow-fetch-data-store-identifiers").commands.allow,
            std::vector<std::string>{"fetch_data_store_identifiers"});
}

TEST(Manifests, LookupsAreExactAndPerManifest) {
  const auto manifests = manifest_map();
  const auto& window = manifests.at("core:window").permissions;
  // Pairs whose identifiers share a prefix; each must resolve to its own command, so no lookup may
  // match by prefix.
  const std::pair<const char*, const char*> distinct[] = {
      {"allow-set-size", "set_size"},
      {"allow-set-size-constraints", "set_size_constraints"},
      {"allow-set-title", "set_title"},
      {"allow-set-title-bar-style", "set_title_bar_style"},
      {"allow-start-dragging", "start_dragging"},
      {"allow-start-resize-dragging", "start_resize_dragging"},
      {"allow-set-focus", "set_focus"},
      {"allow-set-focusable", "set_focusable"},
      {"allow-toggle-maximize", "toggle_maximize"},
      {"allow-internal-toggle-maximize", "internal_toggle_maximize"},
  };
  for (const auto& [identifier, command] : distinct)
    EXPECT_EQ(window.at(identifier).commands.allow, std::vector<std::string>{command});
  // No permission exists for the bare shared prefix.
  EXPECT_FALSE(window.contains("allow-set"));
  EXPECT_EQ(manifests.at("core:window").default_set->members.back(), "allow-internal-toggle-maximize");

  EXPECT_EQ(manifests.at("dialog").permissions.at("allow-open").commands.allow,
            std::vector<std::string>{"open"});
  EXPECT_EQ(manifests.at("shell").permissions.at("allow-stdin-write").commands.allow,
            std::vector<std::string>{"stdin_write"});
  const auto& deny_emit_to = manifests.at("core:event").permissions.at("deny-emit-to");
  EXPECT_TRUE(deny_emit_to.commands.allow.empty());
  EXPECT_EQ(deny_emit_to.commands.deny, std::vector<std::string>{"emit_to"});
  EXPECT_EQ(manifests.at("core:resources").default_set->members, std::vector<std::string>{"allow-close"});

  // global-shortcut has a default set, but it is empty.
  const auto& shortcuts = manifests.at("global-shortcut").default_set;
  ASSERT_TRUE(shortcuts);
  EXPECT_TRUE(shortcuts->members.empty());
}

TEST(Manifests, OpenerHasOneScopeOnlyPermission) {
  const auto manifests = manifest_map();
  const auto& opener = manifests.at("opener");
  const auto& urls = opener.permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.commands.allow.empty());
  EXPECT_TRUE(urls.commands.deny.empty());
  // The order of the four patterns is part of what is checked.
  EXPECT_EQ(urls.scope.allow,
            (std::vector<GrantValue>{url("mailto:*"), url("tel:*"), url("http://*"), url("https://*")}));
  // The scope-only permission is a default member alongside two allow- permissions.
  EXPECT_EQ(opener.default_set->members,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
}

// --- grant tables ----------------------------------------------------------------------------------

bool is_set_a(const veyra::CommandGrant& grant) {
  // Set A is exactly these four window patterns in this order, while set B is "main" alone.
  std::vector<std::string> sources;
  for (const auto& pattern : grant.window_patterns) sources.push_back(pattern.source());
  return sources == std::vector<std::string>{"Self::webviews", "child-window*", "main", "splash"};
}
bool is_set_b(const veyra::CommandGrant& grant) {
  return grant.window_patterns.size() == 1 && grant.window_patterns[0].source() == "main";
}

// 145 keys hold 165 grants. Every grant is local, has no webview patterns and belongs to set A or
// set B, since 160 + 5 = 165 and no grant fits both. Only open_url grants may carry a scope id.
TEST(Grants, HoldTheirKeysAndEntriesInByteOrder) {
  const auto grants = allowed_grants();
  ASSERT_EQ(grants.size(), 145u);
  std::size_t entries = 0, set_a = 0, set_b = 0;
  for (const auto& [key, row] : grants) {
    ASSERT_FALSE(row.empty()) << key;
    for (const auto& grant : row) {
      ++entries;
      EXPECT_TRUE(std::holds_alternative<veyra::grant_context::Local>(grant.context)) << key;
      EXPECT_TRUE(grant.webview_patterns.empty()) << key;
      set_a += is_set_a(grant);
      set_b += is_set_b(grant);
      if (key != "plugin:opener|open_url") {
        EXPECT_FALSE(grant.scope_id) << key;
      }
    }
  }
  EXPECT_EQ(entries, 165u);
  EXPECT_EQ(set_a, 160u);
  EXPECT_EQ(set_b, 5u);
  // In byte order, "plugin:app|bundle_type" comes first and "plugin:window|unminimize" comes last.
  EXPECT_EQ(grants.begin()->first, "plugin:app|bundle_type");
  EXPECT_EQ(grants.rbegin()->first, "plugin:window|unminimize");
  // The same byte order as for the manifests puts "version" before "veyra_version".
  EXPECT_LT(std::distance(grants.begin(), grants.find("plugin:app|version")),
            std::distance(grants.begin(), grants.find("plugin:app|veyra_version")));

  // open_url has three grants: set B with scope 1, set A with none, and set A with scope 2. The
  // ids refer to the command scopes checked at the end.
  const auto& open_url = grants.at("plugin:opener|open_url");
  ASSERT_EQ(open_url.size(), 3u);
  EXPECT_TRUE(is_set_b(open_url[0]));
  EXPECT_EQ(open_url[0].scope_id, 1u);
  EXPECT_TRUE(is_set_a(open_url[1]));
  EXPECT_FALSE(open_url[1].scope_id);
  EXPECT_TRUE(is_set_a(open_url[2]));
  EXPECT_EQ(open_url[2].scope_id, 2u);
  // A key may list the same window set twice, as here: A, B, A.
  const auto& get_current = grants.at("plugin:deep-link|get_current");
  ASSERT_EQ(get_current.size(), 3u);
  EXPECT_TRUE(is_set_a(get_current[0]) && is_set_b(get_current[1]) && is_set_a(get_current[2]));
}

// Per-service counts. The key column sums to 145 and the entry column to 165, matching the totals
// above.
TEST(Grants, RowsPerServiceMatchTheirCounts) {
  struct Row {
    const char* service;
    std::size_t keys;
    std::size_t entries;
  };
  const Row expected[] = {
      {"app", 7, 7},     {"deep-link", 1, 3},       {"dialog", 5, 11},
      {"event", 4, 9},   {"global-shortcut", 3, 3}, {"image", 5, 5},
      {"menu", 22, 22},  {"notification", 5, 5},    {"opener", 2, 4},
      {"path", 8, 8},    {"process", 1, 1},         {"resources", 1, 1},
      {"shell", 1, 2},   {"tray", 11, 11},          {"updater", 4, 8},
      {"webview", 6, 6}, {"window", 59, 59},
  };
  const auto grants = allowed_grants();
  for (const auto& row : expected) {
    // The trailing bar keeps a service's prefix from matching a longer service name that starts
    // with it.
    const std::string prefix = "plugin:" + std::string(row.service) + "|";
    std::size_t keys = 0, entries = 0;
    for (const auto& [key, list] : grants) {
      if (!key.starts_with(prefix)) continue;
      ++keys;
      entries += list.size();
    }
    EXPECT_EQ(keys, row.keys) << row.service;
    EXPECT_EQ(entries, row.entries) << row.service;
  }
}

// The tables are written apart from the manifests; they must still agree with them.
TEST(Grants, GrantOnlyCommandsThatTheirManifestAllows) {
  // A key such as "plugin:window|set_title" splits into service "window" and command "set_title".
  // Core services map to "core:window", which must hold "allow-set-title".
  const auto manifests = manifest_map();
  const std::set<std::string> core = {"app",       "event", "image",   "menu",  "path",
                                      "resources", "tray",  "webview", "window"};
  std::map<std::string, std::set<std::string>> granted;  // manifest -> granted commands
  for (const auto& [key, row] : allowed_grants()) {
    const std::string rest = key.substr(std::string("plugin:").size());
    const std::string service = rest.substr(0, rest.find('|'));
    const std::string command = rest.substr(rest.find('|') + 1);
    // Only these nine services live under "core:"; the others are their own manifests.
    const std::string manifest = core.contains(service) ? "core:" + service : service;
    ASSERT_TRUE(manifests.contains(manifest)) << key;
    EXPECT_TRUE(manifests.at(manifest).permissions.contains("allow-" + hyphenated(command))) << key;
    granted[manifest].insert(command);
  }
  // The core areas grant exactly what their default sets allow, "webview" and "window" more.
  const std::map<std::string, std::set<std::string>> beyond_default = {
      {"core:webview", {"create_webview_window", "print"}},
      {"core:window",
       {"center",
        "close",
        "create",
        "destroy",
        "hide",
        "maximize",
        "minimize",
        "request_user_attention",
        "set_always_on_top",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_focus",
        "set_fullscreen",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
        "set_position",
        "set_resizable",
        "set_size",
        "set_skip_taskbar",
        "set_title",
        "show",
        "start_dragging",
        "unmaximize",
        "unminimize"}}};
  for (const auto& service : core) {
    const std::string name = "core:" + service;
    const auto& manifest = manifests.at(name);
    std::set<std::string> expected;
    // The expected grants of a core area start from its default members, each read as its single
    // allowed command; at(0) throws for a member that allows none.
    for (const auto& member : manifest.default_set->members)
      expected.insert(manifest.permissions.at(member).commands.allow.at(0));
    if (const auto more = beyond_default.find(name); more != beyond_default.end())
      expected.insert(more->second.begin(), more->second.end());
    // operator[] yields an empty set for an area with no grants, and only an empty expectation
    // matches that.
    EXPECT_EQ(granted[name], expected) << name;
  }
}

// There are no denied grants and no checking of client commands. Command scopes 1 and 2 both allow
// one pattern, and the opener's global scope repeats the allow-default-urls list.
TEST(Grants, ScopeTablesAndTheRest) {
  const auto tables = grant_tables();
  EXPECT_TRUE(tables.denied_grants.empty());
  EXPECT_FALSE(tables.checks_client_commands);

  ASSERT_EQ(tables.command_scopes.size(), 2u);
  for (const std::uint64_t id : {1u, 2u}) {
    EXPECT_EQ(tables.command_scopes.at(id).allow, std::vector<GrantValue>{url("bitcoin*")}) << id;
    EXPECT_TRUE(tables.command_scopes.at(id).deny.empty());
  }
  ASSERT_EQ(tables.global_scopes.size(), 1u);
  const auto& opener = tables.global_scopes.at("opener");
  EXPECT_EQ(opener.allow, manifest_map().at("opener").permissions.at("allow-default-urls").scope.allow);
  EXPECT_TRUE(opener.deny.empty());
}

}  // namespace
}  // namespace kestrova
