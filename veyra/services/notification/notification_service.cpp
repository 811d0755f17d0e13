/*
 * Shows notifications through the freedesktop notification server over a session-bus connection
 * that each command opens anew, on a worker thread. session_bus_address finds the bus,
 * connect_session_bus opens it within kTimeoutMs, and call_server makes one synchronous call whose
 * D-Bus errors become messages saying whether the server is missing, slow or refusing. notify
 * builds the Notify call from the page's options and the application's settings. The permission
 * commands answer whether GetServerInformation gets a reply, so "permission" here means only that
 * a server is present.
 */
#include "veyra/services/notification/notification_service.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "veyra/core/command_table.hpp"
#include "veyra_services_embedded.hpp"

namespace veyra::notification {
namespace {

constexpr const char* kServer = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// A server that takes longer than this is as good as none: the page's promise must settle.
constexpr int kTimeoutMs = 5000;

// Drops the reference that g_dbus_connection_new_for_address_finish returned.
struct ConnectionDeleter {
  void operator()(GDBusConnection* connection) const { g_object_unref(connection); }
};
using Connection = std::unique_ptr<GDBusConnection, ConnectionDeleter>;

// Frees the error, so the caller must not touch it afterwards.
std::string take_message(GError* error) {
  std::string message = error->message;
  g_error_free(error);
  return message;
}

// The session bus's address. GLib would start a bus of its own when none is set (X11 autolaunch),
// which would leave a stray daemon and answer for no server: the address must be given.
Result<std::string> session_bus_address() {
  // An empty variable counts as unset.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
    return std::string(address);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    // Only a socket counts: with XDG_RUNTIME_DIR=/run/user/1000 and a socket there, the address is
    // unix:path=/run/user/1000/bus.
    if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return "unix:path=" + socket;
  }
  return fail(
      "there is no session bus: DBUS_SESSION_BUS_ADDRESS is not set and $XDG_RUNTIME_DIR/bus does not exist");
}

// Connects in a main context of this thread's own, so that a bus that never answers the handshake
// costs a bounded wait.
Result<Connection> connect_session_bus() {
  auto address = session_bus_address();
  if (!address) return std::unexpected(address.error());
  // Pushed as this thread's default before the async connect starts, so its callback is dispatched
  // in this context by the loop below and not in any other main loop.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  GAsyncResult* done = nullptr;
  // The callback keeps a reference to the result in `done`, and that ends the loop below.
  g_dbus_connection_new_for_address(
      address->c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        *static_cast<GAsyncResult**>(data) = G_ASYNC_RESULT(g_object_ref(result));
      },
      static_cast<gpointer>(&done));
  // When it fires, the timeout cancels the connect, which then completes with an error and still
  // sets `done`, so the wait stays bounded.
  GSource* timeout = g_timeout_source_new(kTimeoutMs);
  g_source_set_callback(
      timeout,
      [](gpointer data) {
        g_cancellable_cancel(G_CANCELLABLE(data));
        return G_SOURCE_REMOVE;
      },
      cancellable, nullptr);
  g_source_attach(timeout, context);
  while (done == nullptr) g_main_context_iteration(context, TRUE);
  g_source_destroy(timeout);
  g_source_unref(timeout);
  GError* error = nullptr;
  // Takes the result that the callback stored; on failure `error` is set and `connection` is null.
  GDBusConnection* connection = g_dbus_connection_new_for_address_finish(done, &error);
  g_object_unref(done);
  // Read before the cancellable is released; it lets the message say "did not answer in time" in
  // place of the cancellation's own text.
  const bool timed_out = g_cancellable_is_cancelled(cancellable);
  g_object_unref(cancellable);
  // Popped and released only once nothing else needs the context.
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (connection == nullptr) {
    const std::string why = take_message(error);
    return fail("cannot reach the session bus at " + *address + ": " +
                (timed_out ? "it did not answer in time" : why));
  }
  return Connection(connection);
}

// The server's reply to `method`, or an error that says there is no server.
Result<GVariant*> call_server(GDBusConnection* bus, const char* method, GVariant* parameters,
                              const GVariantType* reply) {
  GError* error = nullptr;
  // Blocks for at most kTimeoutMs.
  GVariant* answer = g_dbus_connection_call_sync(bus, kServer, kPath, kServer, method, parameters, reply,
                                                 G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error);
  if (answer != nullptr) return answer;
  // An unknown name or one with no owner means no server; a timeout or no reply means a slow one.
  const bool absent = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
  const bool slow = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                    g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
  // Taken before the branches so that the error is freed on every path.
  const std::string why = take_message(error);
  if (absent)
    return fail("no notification server is running on the session bus (" + std::string(kServer) + ")");
  if (slow) return fail("the notification server did not answer in time");
  return fail("the notification server refused the call: " + why);
}

// Whether a notification server answers on the session bus.
bool server_available() {
  auto bus = connect_session_bus();
  if (!bus) return false;
  // Any reply of type (ssss) counts as a server being present; its contents are not looked at.
  auto answer = call_server(bus->get(), "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"));
  if (!answer) return false;
  g_variant_unref(*answer);
  return true;
}

// Builds the (iiibii@ay) image structure: width, height, a rowstride of width * 4, alpha, 8 bits
// per sample and 4 channels, then the pixels. A 32-pixel-wide icon has a rowstride of 128.
GVariant* icon_data(const Icon& icon) {
  GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GVariant* data = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, pixels, TRUE);
  g_bytes_unref(pixels);
  return g_variant_new("(iiibii@ay)", gint(icon.width), gint(icon.height), gint(icon.width * 4), TRUE, 8, 4,
                       data);
}

// Every command runs on a worker because each may block for a bus connect and a call, up to
// kTimeoutMs apiece; "notify" and "show" share one handler.
constexpr Command kCommands[] = {
    {"notify", handler<&NotificationService::notify, "options">, RunOn::worker},
    {"show", handler<&NotificationService::notify, "options">, RunOn::worker},
    {"is_permission_granted", handler<&NotificationService::is_permission_granted>, RunOn::worker},
    {"request_permission", handler<&NotificationService::request_permission>, RunOn::worker},
    {"check_permissions", handler<&NotificationService::check_permissions>, RunOn::worker},
};

// A missing key leaves `out` untouched; a present value must read as text, and its error is
// prefixed with the key's name.
Read read_text(const Json& options, std::string_view key, std::optional<std::string>& out) {
  const auto it = options.find(key);
  if (it == options.end()) return {};
  return refused_in(veyra::read_value(*it, out), "in `" + std::string(key) + "`");
}

}  // namespace

Read read_value(const Json& value, NotifyOptions& out) {
  if (!value.is_object()) return wrong_type("an object");
  // Reading into a fresh value means `out` changes only once all three keys have read.
  NotifyOptions options;
  for (auto [key, member] :
       {std::pair{"title", &options.title}, {"body", &options.body}, {"icon", &options.icon}})
    if (auto read = read_text(value, key, *member); !read) return read;
  out = std::move(options);
  return {};
}

std::span<const Command> NotificationService::commands() const {
  return kCommands;
}

std::vector<std::string> NotificationService::page_scripts() const {
  return {std::string(scripts::window_notification_js_text())};
}

Result<void> NotificationService::notify(CommandContext& context, NotifyOptions options) {
  auto bus = connect_session_bus();
  if (!bus) return std::unexpected(bus.error());
  const AppSettings& config = context.app().config();
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // The installed desktop entry is named after the product: servers take the application's icon
  // and name from it.
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(config.product_name.c_str()));
  const auto& window_icon = context.app().default_window_icon();
  // The window icon is sent only when the page names no icon of its own.
  if (!options.icon && window_icon)
    g_variant_builder_add(&hints, "{sv}", "image-data", icon_data(*window_icon));
  const std::string title = options.title.value_or(config.product_name);
  // Notify's arguments: application name, 0 as the id to replace (a new notification), icon,
  // summary, body, no actions, hints, and -1 for the server's default expiry.
  GVariant* parameters =
      g_variant_new("(susssasa{sv}i)", config.product_name.c_str(), 0u, options.icon.value_or("").c_str(),
                    title.c_str(), options.body.value_or("").c_str(), nullptr, &hints, -1);
  // The id that the server returns is discarded.
  auto answer = call_server(bus->get(), "Notify", parameters, G_VARIANT_TYPE("(u)"));
  if (!answer) return std::unexpected(answer.error());
  g_variant_unref(*answer);
  return {};
}

Result<bool> NotificationService::is_permission_granted(CommandContext&) {
  return server_available();
}

Result<std::string> NotificationService::request_permission(CommandContext&) {
  return std::string(server_available() ? "granted" : "denied");
}

Result<std::string> NotificationService::check_permissions(CommandContext& context) {
  // Gives the same answer as request_permission.
  return request_permission(context);
}

}  // namespace veyra::notification
