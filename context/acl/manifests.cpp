/*
 * Builds one permission manifest for each entry of kManifests and returns them keyed by manifest
 * name. Each manifest gets a default set named "default", holding its listed member identifiers in
 * their stored order. It also gets an "allow-" and a "deny-" permission for every command, whose
 * identifier is the command with underscores turned into hyphens. The opener manifest alone also
 * gets a scope-only "allow-default-urls" permission, whose values come from url_scope_value, the
 * helper grants.cpp uses for its URL scopes. Nothing is cached: manifest_map builds every manifest
 * again on each call.
 */
#include "context/acl/manifests.hpp"

#include <span>

namespace kestrova {
namespace {

using Names = std::span<const std::string_view>;

// A manifest as written: its commands, each of which gives an "allow-" and a "deny-" permission, and
// the members of its default set in their stored order.
struct ManifestSpec {
  // The key under which manifest_map stores the manifest; kCoreDefault refers to the "core:"
  // manifests' default sets through these names.
  std::string_view name;
  // Raw command names with underscores; each yields two permissions, so n commands make 2n entries
  // in the manifest's permission map.
  Names commands;
  // Copied verbatim into the default set. Nothing here checks that a member matches a permission
  // built for this manifest, and the "core" manifest's members are other manifests' default sets.
  Names default_members;
  // The patterns of a scope-only "allow-default-urls" permission, for the one manifest that has it.
  Names default_urls = {};
};

// The "core" manifest has no commands, so it gets no permissions. Its default set only names nine
// other manifests' default sets, in this order, which is not the order of kManifests.
constexpr std::string_view kCoreDefault[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default"};

// Fourteen commands, so 28 permissions. app_hide, app_show, default_window_icon,
// fetch_data_store_identifiers, remove_data_store, set_app_theme and set_dock_visibility get
// permissions but stay out of the default set.
constexpr std::string_view kAppCommands[] = {"app_hide",
                                             "app_show",
                                             "bundle_type",
                                             "default_window_icon",
                                             "fetch_data_store_identifiers",
                                             "identifier",
                                             "name",
                                             "register_listener",
                                             "remove_data_store",
                                             "remove_listener",
                                             "set_app_theme",
                                             "set_dock_visibility",
                                             "version",
                                             "veyra_version"};
// Members are written as the identifiers that permission_identifier makes: "veyra_version" becomes
// "allow-veyra-version". A member spelt with an underscore would match no permission built here.
constexpr std::string_view kAppDefault[] = {"allow-version",        "allow-name",
                                            "allow-veyra-version",  "allow-identifier",
                                            "allow-bundle-type",    "allow-register-listener",
                                            "allow-remove-listener"};

constexpr std::string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
// All four event commands are in the default set, in an order that differs from the command list.
constexpr std::string_view kEventDefault[] = {"allow-listen", "allow-unlisten", "allow-emit",
                                              "allow-emit-to"};

constexpr std::string_view kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view kImageDefault[] = {"allow-new", "allow-from-bytes", "allow-from-path",
                                              "allow-rgba", "allow-size"};

constexpr std::string_view kMenuCommands[] = {"append",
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
// Covers all 22 menu commands in an order of its own, and build keeps that order in the default
// set.
constexpr std::string_view kMenuDefault[] = {"allow-new",
                                             "allow-append",
                                             "allow-prepend",
                                             "allow-insert",
                                             "allow-remove",
                                             "allow-remove-at",
                                             "allow-items",
                                             "allow-get",
                                             "allow-popup",
                                             "allow-create-default",
                                             "allow-set-as-app-menu",
                                             "allow-set-as-window-menu",
                                             "allow-text",
                                             "allow-set-text",
                                             "allow-is-enabled",
                                             "allow-set-enabled",
                                             "allow-set-accelerator",
                                             "allow-set-as-windows-menu-for-nsapp",
                                             "allow-set-as-help-menu-for-nsapp",
                                             "allow-is-checked",
                                             "allow-set-checked",
                                             "allow-set-icon"};

constexpr std::string_view kPathCommands[] = {"basename", "dirname",   "extname", "is_absolute",
                                              "join",     "normalize", "resolve", "resolve_directory"};
// All eight path commands, listed in their own order.
constexpr std::string_view kPathDefault[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname",           "allow-extname", "allow-basename",  "allow-is-absolute"};

constexpr std::string_view kResourcesCommands[] = {"close"};
// The resources manifest has one command, so two permissions, and the default set holds the
// allowing one.
constexpr std::string_view kResourcesDefault[] = {"allow-close"};

constexpr std::string_view kTrayCommands[] = {"get_by_id",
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
// All eleven tray commands, in an order that differs from kTrayCommands.
constexpr std::string_view kTrayDefault[] = {"allow-new",
                                             "allow-get-by-id",
                                             "allow-remove-by-id",
                                             "allow-set-icon",
                                             "allow-set-menu",
                                             "allow-set-tooltip",
                                             "allow-set-title",
                                             "allow-set-visible",
                                             "allow-set-temp-dir-path",
                                             "allow-set-icon-as-template",
                                             "allow-set-show-menu-on-left-click"};

// Eighteen commands, so 36 permissions, though the default set below names only four of them.
constexpr std::string_view kWebviewCommands[] = {"clear_all_browsing_data",
                                                 "create_webview",
                                                 "create_webview_window",
                                                 "get_all_webviews",
                                                 "internal_toggle_devtools",
                                                 "print",
                                                 "reparent",
                                                 "set_webview_auto_resize",
                                                 "set_webview_background_color",
                                                 "set_webview_focus",
                                                 "set_webview_position",
                                                 "set_webview_size",
                                                 "set_webview_zoom",
                                                 "webview_close",
                                                 "webview_hide",
                                                 "webview_position",
                                                 "webview_show",
                                                 "webview_size"};
// Only these four allow permissions are default members; the other fourteen webview commands get
// permissions that no default set names.
constexpr std::string_view kWebviewDefault[] = {"allow-get-all-webviews", "allow-webview-position",
                                                "allow-webview-size", "allow-internal-toggle-devtools"};

// Longer than the window list in grants.cpp: set_always_on_bottom, set_badge_count and others get
// permissions here without any grant entry there.
constexpr std::string_view kWindowCommands[] = {"available_monitors",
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
                                                "set_always_on_bottom",
                                                "set_always_on_top",
                                                "set_background_color",
                                                "set_badge_count",
                                                "set_badge_label",
                                                "set_closable",
                                                "set_content_protected",
                                                "set_cursor_grab",
                                                "set_cursor_icon",
                                                "set_cursor_position",
                                                "set_cursor_visible",
                                                "set_decorations",
                                                "set_effects",
                                                "set_enabled",
                                                "set_focus",
                                                "set_focusable",
                                                "set_fullscreen",
                                                "set_icon",
                                                "set_ignore_cursor_events",
                                                "set_max_size",
                                                "set_maximizable",
                                                "set_min_size",
                                                "set_minimizable",
                                                "set_overlay_icon",
                                                "set_position",
                                                "set_progress_bar",
                                                "set_resizable",
                                                "set_shadow",
                                                "set_simple_fullscreen",
                                                "set_size",
                                                "set_size_constraints",
                                                "set_skip_taskbar",
                                                "set_theme",
                                                "set_title",
                                                "set_title_bar_style",
                                                "set_visible_on_all_workspaces",
                                                "show",
                                                "start_dragging",
                                                "start_resize_dragging",
                                                "theme",
                                                "title",
                                                "toggle_maximize",
                                                "unmaximize",
                                                "unminimize"};
// Example of the naming rule: "internal_toggle_maximize" turns into
// "allow-internal-toggle-maximize". Window commands left out of this list still get allow and deny
// permissions, just no default membership.
constexpr std::string_view kWindowDefault[] = {"allow-get-all-windows",    "allow-scale-factor",
                                               "allow-inner-position",     "allow-outer-position",
                                               "allow-inner-size",         "allow-outer-size",
                                               "allow-is-fullscreen",      "allow-is-minimized",
                                               "allow-is-maximized",       "allow-is-focused",
                                               "allow-is-decorated",       "allow-is-resizable",
                                               "allow-is-maximizable",     "allow-is-minimizable",
                                               "allow-is-closable",        "allow-is-visible",
                                               "allow-is-enabled",         "allow-title",
                                               "allow-current-monitor",    "allow-primary-monitor",
                                               "allow-monitor-from-point", "allow-available-monitors",
                                               "allow-cursor-position",    "allow-theme",
                                               "allow-is-always-on-top",   "allow-internal-toggle-maximize"};

constexpr std::string_view kDeepLinkCommands[] = {"get_current", "is_registered", "register", "unregister"};
// Four commands but one default member: only get_current is in the default set.
constexpr std::string_view kDeepLinkDefault[] = {"allow-get-current"};

constexpr std::string_view kDialogCommands[] = {"ask", "confirm", "message", "open", "save"};
constexpr std::string_view kDialogDefault[] = {"allow-ask", "allow-confirm", "allow-message", "allow-save",
                                               "allow-open"};

// No default list: the spec passes {}, so the global-shortcut default set has zero members while
// its five commands still get ten permissions.
constexpr std::string_view kGlobalShortcutCommands[] = {"is_registered", "register", "register_all",
                                                        "unregister", "unregister_all"};

constexpr std::string_view kNotificationCommands[] = {"batch",
                                                      "cancel",
                                                      "check_permissions",
                                                      "create_channel",
                                                      "delete_channel",
                                                      "get_active",
                                                      "get_pending",
                                                      "is_permission_granted",
                                                      "list_channels",
                                                      "notify",
                                                      "permission_state",
                                                      "register_action_types",
                                                      "register_listener",
                                                      "remove_active",
                                                      "request_permission",
                                                      "show"};
// All sixteen notification commands are members, in an order of their own.
constexpr std::string_view kNotificationDefault[] = {"allow-is-permission-granted",
                                                     "allow-request-permission",
                                                     "allow-notify",
                                                     "allow-register-action-types",
                                                     "allow-register-listener",
                                                     "allow-cancel",
                                                     "allow-get-pending",
                                                     "allow-remove-active",
                                                     "allow-get-active",
                                                     "allow-check-permissions",
                                                     "allow-show",
                                                     "allow-batch",
                                                     "allow-list-channels",
                                                     "allow-delete-channel",
                                                     "allow-create-channel",
                                                     "allow-permission-state"};

constexpr std::string_view kOpenerCommands[] = {"open_path", "open_url", "reveal_item_in_dir"};
// "allow-default-urls" comes from no command but from the spec's default_urls, and build adds it
// after the command permissions. "allow-open-path" exists but is not a default member.
constexpr std::string_view kOpenerDefault[] = {"allow-open-url", "allow-reveal-item-in-dir",
                                               "allow-default-urls"};

constexpr std::string_view kProcessCommands[] = {"exit", "restart"};
// Both process commands are default members here, although grants.cpp gives only restart any
// entry.
constexpr std::string_view kProcessDefault[] = {"allow-exit", "allow-restart"};

constexpr std::string_view kShellCommands[] = {"execute", "kill", "open", "spawn", "stdin_write"};
// Of the five shell commands, only open is a default member.
constexpr std::string_view kShellDefault[] = {"allow-open"};

constexpr std::string_view kUpdaterCommands[] = {"check", "download", "download_and_install", "install"};
// All four updater commands are default members.
constexpr std::string_view kUpdaterDefault[] = {"allow-check", "allow-download", "allow-install",
                                                "allow-download-and-install"};

// Only opener passes a fourth member; every other spec leaves default_urls empty, so build adds no
// URL permission for it. Names are distinct, so insert_or_assign in manifest_map never replaces
// one manifest with another.
constexpr ManifestSpec kManifests[] = {
    {"core", {}, kCoreDefault},
    {"core:app", kAppCommands, kAppDefault},
    {"core:event", kEventCommands, kEventDefault},
    {"core:image", kImageCommands, kImageDefault},
    {"core:menu", kMenuCommands, kMenuDefault},
    {"core:path", kPathCommands, kPathDefault},
    {"core:resources", kResourcesCommands, kResourcesDefault},
    {"core:tray", kTrayCommands, kTrayDefault},
    {"core:webview", kWebviewCommands, kWebviewDefault},
    {"core:window", kWindowCommands, kWindowDefault},
    {"deep-link", kDeepLinkCommands, kDeepLinkDefault},
    {"dialog", kDialogCommands, kDialogDefault},
    {"global-shortcut", kGlobalShortcutCommands, {}},
    {"notification", kNotificationCommands, kNotificationDefault},
    {"opener", kOpenerCommands, kOpenerDefault, kOpenerDefaultUrls},
    {"process", kProcessCommands, kProcessDefault},
    {"shell", kShellCommands, kShellDefault},
    {"updater", kUpdaterCommands, kUpdaterDefault},
};

// "allow-" or "deny-" and the command with every "_" written "-".
std::string permission_identifier(std::string_view prefix, std::string_view command) {
  // Example: prefix "allow-" and command "remove_at" give "allow-remove-at".
  std::string identifier(prefix);
  // Only '_' is rewritten; letters, digits and any other characters pass through, and an empty
  // command gives just the prefix.
  for (const char c : command) identifier += c == '_' ? '-' : c;
  return identifier;
}

void insert(veyra::PermissionManifest& manifest, veyra::ManifestPermission permission) {
  // The key is taken as its own copy, so it stays valid whatever moving permission into the map
  // does to permission.identifier.
  std::string key = permission.identifier;
  // A repeated identifier overwrites the earlier permission instead of adding a second one. That
  // happens if two commands differ only by '_' against '-', or if opener had a command named
  // default_urls, whose allow permission the later URL one would replace.
  manifest.permissions.insert_or_assign(std::move(key), std::move(permission));
}

veyra::PermissionManifest build(const ManifestSpec& spec) {
  veyra::PermissionManifest manifest;
  // The second field is left empty. The members are copied into std::string, so the manifest owns
  // them instead of viewing the constant arrays.
  manifest.default_set = veyra::ManifestPermissionSet{
      "default", "", std::vector<std::string>(spec.default_members.begin(), spec.default_members.end())};
  for (const auto command : spec.commands) {
    veyra::ManifestPermission allow;
    allow.identifier = permission_identifier("allow-", command);
    // The permission lists the raw command name with its underscores; only the identifier is
    // hyphenated. Example: "emit_to" gives "allow-emit-to", which allows "emit_to".
    allow.commands.allow = {std::string(command)};
    insert(manifest, std::move(allow));

    veyra::ManifestPermission deny;
    deny.identifier = permission_identifier("deny-", command);
    // Mirror of the allow permission: the same command, placed in the deny list.
    deny.commands.deny = {std::string(command)};
    insert(manifest, std::move(deny));
  }
  // Only the opener spec reaches this branch. The permission built here lists no commands, only
  // scope values.
  if (!spec.default_urls.empty()) {
    veyra::ManifestPermission urls;
    urls.identifier = "allow-default-urls";
    // scope.allow is optional; emplace makes it present and empty, so dereferencing it in the loop
    // below is valid.
    urls.scope.allow.emplace();
    for (const auto pattern : spec.default_urls) urls.scope.allow->push_back(url_scope_value(pattern));
    // For opener: three commands make six permissions, and this one makes seven.
    insert(manifest, std::move(urls));
  }
  return manifest;
}

}  // namespace

// Every URL scope value has this shape, a one-key map {"url": pattern}. The pattern text is stored
// as given, with no check or compilation here.
veyra::GrantValue url_scope_value(std::string_view pattern) {
  veyra::GrantValue::Map entry;
  entry.emplace("url", veyra::GrantValue::text(std::string(pattern)));
  return veyra::GrantValue::map(std::move(entry));
}

veyra::ManifestMap manifest_map() {
  veyra::ManifestMap manifests;
  // Each manifest is built anew on every call and stored under the spec's name, for example
  // "core:window".
  for (const auto& spec : kManifests) manifests.insert_or_assign(std::string(spec.name), build(spec));
  return manifests;
}

}  // namespace kestrova
