// The compiled-in manifests and grant tables. Every row, in order, is compared with the expected
// tables kept as data beside this file (tables/), so that a swapped order, a misspelled command or a
// grant moved to another window set shows as the first row that differs. The rules that tie the
// tables together are checked on the data itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "context/acl/grants.hpp"
#include "context/acl/manifests.hpp"

namespace kestrova {
namespace {

using veyra::GrantValue;

// --- the tables as rows of text ---------------------------------------------------------------------

std::string joined(const std::vector<std::string>& words, std::string_view separator = " ") {
  // Puts the separator only between words: {"a", "b"} with ", " gives "a, b", and no words give
  // "".
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : std::string(separator)) + word;
  return text;
}

// Writes each value as dumped JSON inside brackets, or "[]" when empty. A value that will not
// convert leaves a marker with the error text instead of failing, so the row can still be
// compared.
std::string values(const std::vector<GrantValue>& list) {
  std::vector<std::string> texts;
  for (const auto& value : list) {
    auto json = value.to_json();
    texts.push_back(json ? json->dump() : "<not JSON: " + json.error().message + ">");
  }
  return "[" + joined(texts, ", ") + "]";
}

// A set row reads manifest | kind identifier "description" | members, with "(none)" for no
// members, so global-shortcut's default set ends in "| (none)".
std::string set_row(const std::string& manifest, std::string_view kind,
                    const veyra::ManifestPermissionSet& set) {
  return manifest + " | " + std::string(kind) + " " + set.identifier + " \"" + set.description + "\" | " +
         (set.members.empty() ? "(none)" : joined(set.members));
}

// A permission writes only what it has; absent and empty scope lists stay apart.
std::string permission_row(const std::string& manifest, const std::string& key,
                           const veyra::ManifestPermission& permission) {
  // Fields appear only when set, so core:event's "deny-emit-to" becomes "core:event | deny-emit-to
  // | deny emit_to".
  std::vector<std::string> fields{manifest, key};
  // The identifier is written only when it differs from its map key.
  if (permission.identifier != key) fields.push_back("identifier " + permission.identifier);
  if (!permission.commands.allow.empty()) fields.push_back("allow " + joined(permission.commands.allow));
  if (!permission.commands.deny.empty()) fields.push_back("deny " + joined(permission.commands.deny));
  // An absent scope list writes nothing, while a present but empty one writes "scope-allow []".
  if (permission.scope.allow) fields.push_back("scope-allow " + values(*permission.scope.allow));
  if (permission.scope.deny) fields.push_back("scope-deny " + values(*permission.scope.deny));
  if (permission.description) fields.push_back("description \"" + *permission.description + "\"");
  if (permission.platforms) {
    std::vector<std::string> codes;
    for (const auto code : *permission.platforms) codes.push_back(std::to_string(code));
    fields.push_back("platforms " + joined(codes));
  }
  if (permission.version) fields.push_back("version " + std::to_string(*permission.version));
  return joined(fields, " | ");
}

// Rows per manifest, in map order: the default set, then permissions in key order, then named
// sets, with the scope schema last.
std::vector<std::string> manifest_rows() {
  std::vector<std::string> rows;
  for (const auto& [name, manifest] : manifest_map()) {
    if (manifest.default_set) rows.push_back(set_row(name, "default-set", *manifest.default_set));
    for (const auto& [key, permission] : manifest.permissions)
      rows.push_back(permission_row(name, key, permission));
    for (const auto& [key, set] : manifest.sets) rows.push_back(set_row(name, "set " + key, set));
    if (manifest.scope_schema) rows.push_back(name + " | scope-schema | " + manifest.scope_schema->dump());
  }
  return rows;
}

std::string patterns(std::string_view kind, const std::vector<veyra::LabelPattern>& list) {
  std::vector<std::string> sources;
  for (const auto& pattern : list) sources.push_back(pattern.source());
  return std::string(kind) + " " + joined(sources);
}

// One row per grant, allowed before denied, such as "allowed | plugin:opener|open_url | local |
// windows main | scope 1". The key's own bar has no spaces, so it stays distinct from the " | "
// separators.
std::vector<std::string> grant_rows() {
  const auto tables = grant_tables();
  std::vector<std::string> rows;
  for (const auto& [table, grants] :
       {std::pair{"allowed", &tables.allowed_grants}, {"denied", &tables.denied_grants}})
    for (const auto& [key, entries] : *grants)
      for (const auto& grant : entries) {
        const auto* remote = std::get_if<veyra::grant_context::Remote>(&grant.context);
        // A remote grant writes the source of its URL pattern, while a local one writes "local".
        std::vector<std::string> fields{table, key, remote ? "remote " + remote->url.source() : "local",
                                        patterns("windows", grant.window_patterns)};
        // Webview patterns and the scope id appear only when present.
        if (!grant.webview_patterns.empty()) fields.push_back(patterns("webviews", grant.webview_patterns));
        if (grant.scope_id) fields.push_back("scope " + std::to_string(*grant.scope_id));
        rows.push_back(joined(fields, " | "));
      }
  return rows;
}

// Command scopes by id come first, then global scopes by service, then one yes-or-no line for
// client-command checking.
std::vector<std::string> scope_rows() {
  const auto tables = grant_tables();
  std::vector<std::string> rows;
  for (const auto& [id, scope] : tables.command_scopes)
    rows.push_back("command-scope " + std::to_string(id) + " | allow " + values(scope.allow) + " | deny " +
                   values(scope.deny));
  for (const auto& [service, scope] : tables.global_scopes)
    rows.push_back("global-scope " + service + " | allow " + values(scope.allow) + " | deny " +
                   values(scope.deny));
  rows.push_back(std::string("client commands judged by the tables | ") +
                 (tables.checks_client_commands ? "yes" : "no"));
  return rows;
}

// --- the comparison ---------------------------------------------------------------------------------

struct ExpectedRow {
  // The 1-based line in the data file; skipped lines make it differ from the row index.
  std::size_t line;
  std::string text;
};

// The rows of a data file: every line but blank ones and comments ("#").
std::vector<ExpectedRow> read_rows(const std::filesystem::path& file) {
  std::ifstream in(file);
  // A missing file throws, which fails the test with the file's path.
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::vector<ExpectedRow> rows;
  std::string text;
  for (std::size_t line = 1; std::getline(in, text); ++line)
    if (!text.empty() && !text.starts_with('#')) rows.push_back({line, text});
  return rows;
}

// One table under test: the suffix for its test name, its data file under KESTROVA_ACL_TABLES_DIR,
// and the function that renders its rows.
struct CompiledTable {
  const char* name;
  const char* file;
  std::vector<std::string> (*rows)();
};
// Lets gtest print a parameter by its name in messages rather than as raw bytes.
void PrintTo(const CompiledTable& table, std::ostream* out) {
  *out << table.name;
}

class ContextTable : public ::testing::TestWithParam<CompiledTable> {};

TEST_P(ContextTable, EveryRowMatchesItsExpectedRowInOrder) {
  const CompiledTable& table = GetParam();
  const std::filesystem::path file = std::filesystem::path(KESTROVA_ACL_TABLES_DIR) / table.file;
  const auto expected = read_rows(file);
  const auto actual = table.rows();
  // An empty data file would otherwise pass against an empty table, so zero expected rows fails
  // outright.
  ASSERT_FALSE(expected.empty()) << file;
  // Runs to the longer list. Each FAIL returns from the test, so only the first difference is
  // reported: with 3 expected rows and 2 actual, i = 2 reports the missing third row.
  for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
    // Both length checks come before the comparison, so neither list is indexed past its end.
    if (i == actual.size())
      FAIL() << file.string() << ":" << expected[i].line << ": the table ends before the row\n  "
             << expected[i].text;
    if (i == expected.size())
      FAIL() << file.string() << ": the table has more rows than expected, the first of them\n  "
             << actual[i];
    if (expected[i].text != actual[i])
      FAIL() << file.string() << ":" << expected[i].line
             << ": the first row that differs\n  expected: " << expected[i].text
             << "\n  actual:   " << actual[i];
  }
}

// The generator names each case by its table, ending in "/Manifests", "/Grants" or "/Scopes".
INSTANTIATE_TEST_SUITE_P(Context, ContextTable,
                         ::testing::Values(CompiledTable{"Manifests", "manifests.txt", manifest_rows},
                                           CompiledTable{"Grants", "grants.txt", grant_rows},
                                           CompiledTable{"Scopes", "scopes.txt", scope_rows}),
                         [](const auto& table) { return std::string(table.param.name); });

// --- rules on the data ------------------------------------------------------------------------------

std::string hyphenated(std::string command) {
  // "stdin_write" becomes "stdin-write", the form that permission identifiers use.
  std::ranges::replace(command, '_', '-');
  return command;
}

// Every permission but the opener's scope-only one is the allow or the deny half of one command, and
// every default set names permissions that exist.
TEST(Manifests, EveryPermissionFollowsTheAllowDenyRule) {
  // Checks the rules tying each manifest together: no named sets or schema, one "default" set with
  // an empty description, and no repeated members.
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
        ASSERT_TRUE(member.ends_with(":default")) << member;
        // Members of "core"'s default set are other manifests' defaults: dropping the 8-character
        // ":default" from "core:tray:default" leaves "core:tray".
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
      // allow-default-urls carries a scope and no command, so it skips the command rules.
      if (identifier == "allow-default-urls") continue;
      EXPECT_FALSE(permission.scope.allow) << identifier;
      const bool allows = identifier.starts_with("allow-");
      const auto& named = allows ? permission.commands.allow : permission.commands.deny;
      const auto& other = allows ? permission.commands.deny : permission.commands.allow;
      // The prefix picks the side: an allow- permission names one allowed command and no denied
      // one, and its identifier is that command hyphenated.
      ASSERT_EQ(named.size(), 1u) << name << " " << identifier;
      EXPECT_TRUE(other.empty()) << identifier;
      EXPECT_EQ(identifier, (allows ? "allow-" : "deny-") + hyphenated(named[0]));
      // Each half needs its twin: "deny-emit-to" drops 5 characters and needs "allow-emit-to".
      const std::string twin = (allows ? "deny-" : "allow-") + identifier.substr(allows ? 6 : 5);
      EXPECT_TRUE(manifest.permissions.contains(twin)) << name << " lacks " << twin;
    }
  }
}

// Identifiers that extend another must still resolve to their own command, and no shorter prefix
// such as "allow-set" exists.
TEST(Manifests, LookupsAreExactAndPerManifest) {
  const auto manifests = manifest_map();
  const auto& window = manifests.at("core:window").permissions;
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

  // global-shortcut keeps a default set even though it has no members.
  const auto& shortcuts = manifests.at("global-shortcut").default_set;
  ASSERT_TRUE(shortcuts);
  EXPECT_TRUE(shortcuts->members.empty());
}

// --- grant tables ----------------------------------------------------------------------------------

// The tables are written apart from the manifests; they must still agree with them.
TEST(Grants, GrantOnlyCommandsThatTheirManifestAllows) {
  // Every granted key must map to a manifest and to an allow- permission for its command;
  // "plugin:window|set_title" needs "allow-set-title" in "core:window".
  const auto manifests = manifest_map();
  const std::set<std::string> core = {"app",       "event", "image",   "menu",  "path",
                                      "resources", "tray",  "webview", "window"};
  std::map<std::string, std::set<std::string>> granted;  // manifest -> granted commands
  for (const auto& [key, row] : allowed_grants()) {
    const std::string rest = key.substr(std::string("plugin:").size());
    const std::string service = rest.substr(0, rest.find('|'));
    const std::string command = rest.substr(rest.find('|') + 1);
    // The nine core services live under "core:", while the others use their own name.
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
  // For each core area, the granted commands must equal its default members' commands plus, for
  // webview and window, the listed extras. A grant added or dropped in any core area therefore
  // fails the test.
  for (const auto& service : core) {
    const std::string name = "core:" + service;
    const auto& manifest = manifests.at(name);
    std::set<std::string> expected;
    for (const auto& member : manifest.default_set->members)
      expected.insert(manifest.permissions.at(member).commands.allow.at(0));
    if (const auto more = beyond_default.find(name); more != beyond_default.end())
      expected.insert(more->second.begin(), more->second.end());
    // granted[name] is empty for an area with no grants, and only an empty expectation matches it.
    EXPECT_EQ(granted[name], expected) << name;
  }
}

}  // namespace
}  // namespace kestrova
