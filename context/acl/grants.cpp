/*
 * Builds the command-grant tables from constant rows. Each row names a service, some of its
 * commands and a list of entry specs. allowed_grants turns every command of every row into the key
 * "plugin:<service>|<command>", mapped to freshly built grants: one per spec, each with its own
 * window-label patterns compiled from that spec. command_scopes gives scope ids 1 and 2 the same
 * URL value, and global_scopes gives the "opener" service every pattern of kOpenerDefaultUrls,
 * with url_scope_value shaping both. grant_tables calls the three builders on each call, so every
 * pattern is compiled again and every map rebuilt.
 */
#include "context/acl/grants.hpp"

#include <optional>
#include <span>
#include <string_view>

#include "context/acl/manifests.hpp"
#include "context/literal.hpp"

namespace kestrova {
namespace {

using Names = std::span<const std::string_view>;

// The two window-pattern lists that grant entries use.
constexpr std::string_view kEveryWindow[] = {"Self::webviews", "child-window*", "main", "splash"};
// The single-pattern list. For the global-shortcut commands it is the only list, while open_url
// and deep-link's get_current mix it with kEveryWindow entries.
constexpr std::string_view kMainWindow[] = {"main"};

// One entry as written: local pages of the windows that its pattern set names.
struct EntrySpec {
  // The labels this entry's grant compiles, one LabelPattern per string, in this order. The span
  // views one of the two constant lists above rather than owning its strings.
  Names windows;
  // Copied into the grant unchanged and set only in kOpenUrl. Ids 1 and 2 are the ones
  // command_scopes fills, so an id used here has scope values only if command_scopes also inserts
  // it.
  std::optional<std::uint64_t> scope_id = std::nullopt;
};

// A command's entries, in order: how many there are and which windows each names.
constexpr EntrySpec kEveryWindowOnce[] = {{kEveryWindow}};
// These arrays differ only in length and in which window list each position uses. A row copies one
// of them whole, so an entry's position in a command's grant vector is its position here.
constexpr EntrySpec kEveryWindowTwice[] = {{kEveryWindow}, {kEveryWindow}};
constexpr EntrySpec kEveryWindowThrice[] = {{kEveryWindow}, {kEveryWindow}, {kEveryWindow}};
constexpr EntrySpec kMainWindowOnce[] = {{kMainWindow}};
constexpr EntrySpec kEveryThenMainThenEvery[] = {{kEveryWindow}, {kMainWindow}, {kEveryWindow}};
// open_url's entries, in order: "main" only with scope id 1, then every window with no scope, then
// every window with scope id 2.
constexpr EntrySpec kOpenUrl[] = {{kMainWindow, 1}, {kEveryWindow}, {kEveryWindow, 2}};

// Commands of one service that share the same entries.
struct RowGroup {
  // Joined with each command into "plugin:<service>|<command>". Several rows may share a service
  // when their commands need different entries, as dialog, event and opener do.
  std::string_view service;
  Names commands;
  // Every command of the row gets its own copy of all these entries, built anew by make_grant.
  std::span<const EntrySpec> entries;
};

// Command names are written with underscores, as the keys use them, unlike the hyphenated
// permission identifiers in manifests.cpp.
constexpr std::string_view kApp[] = {"bundle_type",     "identifier", "name",         "register_listener",
                                     "remove_listener", "version",    "veyra_version"};
constexpr std::string_view kDeepLink[] = {"get_current"};
constexpr std::string_view kDialogAsk[] = {"ask"};
constexpr std::string_view kDialog[] = {"confirm", "message", "open", "save"};
constexpr std::string_view kEventEmit[] = {"emit", "emit_to"};
constexpr std::string_view kEventListen[] = {"listen"};
constexpr std::string_view kEventUnlisten[] = {"unlisten"};
constexpr std::string_view kGlobalShortcut[] = {"is_registered", "register", "unregister"};
constexpr std::string_view kImage[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view kMenu[] = {"append",
                                      "create_default",
                                      "get",
                                      "insert",
                                      "is_checked",
                                      "is_enabled",
                                      "items",
                                      "new",
                                      "popup",
                                      "prepend",
                                      "remove",
                                      "remove_at",
                                      "set_accelerator",
                                      "set_as_app_menu",
                                      "set_as_help_menu_for_nsapp",
                                      "set_as_window_menu",
                                      "set_as_windows_menu_for_nsapp",
                                      "set_checked",
                                      "set_enabled",
                                      "set_icon",
                                      "set_text",
                                      "text"};
constexpr std::string_view kNotification[] = {"check_permissions", "is_permission_granted", "notify",
                                              "request_permission", "show"};
// open_path and open_url sit in separate lists only because open_url takes the scoped kOpenUrl
// entries.
constexpr std::string_view kOpenPath[] = {"open_path"};
constexpr std::string_view kOpenUrlCommand[] = {"open_url"};
constexpr std::string_view kPath[] = {"basename", "dirname",   "extname", "is_absolute",
                                      "join",     "normalize", "resolve", "resolve_directory"};
// Only restart is listed, so no key "plugin:process|exit" is made and allowed_grants holds nothing
// for that command.
constexpr std::string_view kProcess[] = {"restart"};
constexpr std::string_view kResources[] = {"close"};
constexpr std::string_view kShell[] = {"open"};
constexpr std::string_view kTray[] = {"get_by_id",
                                      "new",
                                      "remove_by_id",
                                      "set_icon",
                                      "set_icon_as_template",
                                      "set_menu",
                                      "set_show_menu_on_left_click",
                                      "set_temp_dir_path",
                                      "set_title",
                                      "set_tooltip",
                                      "set_visible"};
constexpr std::string_view kUpdater[] = {"check", "download", "download_and_install", "install"};
constexpr std::string_view kWebview[] = {"create_webview_window",    "get_all_webviews",
                                         "internal_toggle_devtools", "print",
                                         "webview_position",         "webview_size"};
constexpr std::string_view kWindow[] = {"available_monitors",
                                        "center",
                                        "close",
                                        "create",
                                        "current_monitor",
                                        "cursor_position",
                                        "destroy",
                                        "get_all_windows",
                                        "hide",
                                        "inner_position",
                                        "inner_size",
                                        "internal_toggle_maximize",
                                        "is_always_on_top",
                                        "is_closable",
                                        "is_decorated",
                                        "is_enabled",
                                        "is_focused",
                                        "is_fullscreen",
                                        "is_maximizable",
                                        "is_maximized",
                                        "is_minimizable",
                                        "is_minimized",
                                        "is_resizable",
                                        "is_visible",
                                        "maximize",
                                        "minimize",
                                        "monitor_from_point",
                                        "outer_position",
                                        "outer_size",
                                        "primary_monitor",
                                        "request_user_attention",
                                        "scale_factor",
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
                                        "theme",
                                        "title",
                                        "unmaximize",
                                        "unminimize"};

// Row order only sets the order of insertion. A command repeated under the same service in a later
// row would replace the earlier row's entries through insert_or_assign; none is repeated. Example:
// the event emit row gives "plugin:event|emit" and "plugin:event|emit_to" two every-window grants
// each.
constexpr RowGroup kRows[] = {
    {"app", kApp, kEveryWindowOnce},
    {"deep-link", kDeepLink, kEveryThenMainThenEvery},
    {"dialog", kDialogAsk, kEveryWindowThrice},
    {"dialog", kDialog, kEveryWindowTwice},
    {"event", kEventEmit, kEveryWindowTwice},
    {"event", kEventListen, kEveryWindowThrice},
    {"event", kEventUnlisten, kEveryWindowTwice},
    {"global-shortcut", kGlobalShortcut, kMainWindowOnce},
    {"image", kImage, kEveryWindowOnce},
    {"menu", kMenu, kEveryWindowOnce},
    {"notification", kNotification, kEveryWindowOnce},
    {"opener", kOpenPath, kEveryWindowOnce},
    {"opener", kOpenUrlCommand, kOpenUrl},
    {"path", kPath, kEveryWindowOnce},
    {"process", kProcess, kEveryWindowOnce},
    {"resources", kResources, kEveryWindowOnce},
    {"shell", kShell, kEveryWindowTwice},
    {"tray", kTray, kEveryWindowOnce},
    {"updater", kUpdater, kEveryWindowTwice},
    {"webview", kWebview, kEveryWindowOnce},
    {"window", kWindow, kEveryWindowOnce},
};

// The value that command scopes 1 and 2 both allow.
constexpr std::string_view kBitcoinUrls = "bitcoin*";

// Every entry compiles its own patterns.
veyra::CommandGrant make_grant(const EntrySpec& spec) {
  // The grant starts with a local context, the spec's scope id and both middle members
  // value-initialised; window_patterns is filled below.
  veyra::CommandGrant grant{veyra::grant_context::Local{}, {}, {}, spec.scope_id};
  // Sized once, since the count is known: four patterns for kEveryWindow, one for kMainWindow.
  grant.window_patterns.reserve(spec.windows.size());
  // A label that fails to compile is not skipped: it is handed to expect with a message naming
  // that label.
  for (const auto label : spec.windows)
    grant.window_patterns.push_back(
        expect(veyra::LabelPattern::compile(label), "the label pattern " + std::string(label)));
  return grant;
}

}  // namespace

veyra::GrantMap allowed_grants() {
  veyra::GrantMap grants;
  for (const auto& group : kRows) {
    for (const auto command : group.commands) {
      // A fresh vector per command, so two commands of one row never share grant objects; for
      // open_url it holds three grants in kOpenUrl's order.
      std::vector<veyra::CommandGrant> entries;
      entries.reserve(group.entries.size());
      for (const auto& entry : group.entries) entries.push_back(make_grant(entry));
      // Example: service "opener" and command "open_url" give the key "plugin:opener|open_url".
      grants.insert_or_assign("plugin:" + std::string(group.service) + "|" + std::string(command),
                              std::move(entries));
    }
  }
  return grants;
}

std::map<std::uint64_t, veyra::ScopeGrant> command_scopes() {
  std::map<std::uint64_t, veyra::ScopeGrant> scopes;
  // Both ids get an identical grant: one value, the map {"url": "bitcoin*"}, and an empty second
  // list. The literals 1u and 2u widen to std::uint64_t.
  for (const std::uint64_t id : {1u, 2u})
    scopes.insert_or_assign(id, veyra::ScopeGrant{{url_scope_value(kBitcoinUrls)}, {}});
  return scopes;
}

std::map<std::string, veyra::ScopeGrant, std::less<>> global_scopes() {
  veyra::ScopeGrant opener;
  // Same url-map shape and same source list as the manifest's "allow-default-urls" permission, so
  // a change to kOpenerDefaultUrls reaches both.
  for (const auto pattern : kOpenerDefaultUrls) opener.allow.push_back(url_scope_value(pattern));
  std::map<std::string, veyra::ScopeGrant, std::less<>> scopes;
  // Keyed by the bare service name, not by a "plugin:" command key, so it applies to the service
  // as a whole.
  scopes.insert_or_assign("opener", std::move(opener));
  return scopes;
}

veyra::GrantTables grant_tables() {
  // The second table is left empty and the flag false. Every builder runs again on each call, so a
  // caller that keeps the result avoids compiling the patterns twice.
  return veyra::GrantTables{allowed_grants(), {}, command_scopes(), global_scopes(), false};
}

}  // namespace kestrova
