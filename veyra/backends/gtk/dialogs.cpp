// Message dialogs and the desktop's file chooser, shown without running a nested loop: each answers
// through its response signal, and a dialog whose window goes answers as dismissed.
#include <filesystem>
#include <memory>

#include "veyra/backends/gtk/desktop.hpp"

namespace veyra::gtk {
namespace {

// A window group of its own, so that a modal dialog on this window blocks this window alone.
void own_group(GtkWindow* window) {
  if (window == nullptr || gtk_window_has_group(window)) return;
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, window);
  g_object_unref(group);
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::info:
      return GTK_MESSAGE_INFO;
    case MessageKind::warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::error:
      return GTK_MESSAGE_ERROR;
  }
  return GTK_MESSAGE_INFO;
}

// GTK 3's message dialogs show no image of their type; the window's icon carries it.
const char* message_icon(MessageKind kind) {
  switch (kind) {
    case MessageKind::info:
      return "dialog-information";
    case MessageKind::warning:
      return "dialog-warning";
    case MessageKind::error:
      return "dialog-error";
  }
  return "dialog-information";
}

struct MessageState {
  Desktop::MessageAnswer answer;
  // Answers once: with the button chosen, or as dismissed when the dialog goes without one.
  void settle(std::optional<std::size_t> button) {
    if (auto done = std::exchange(answer, nullptr)) done(button);
  }
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<MessageState*>(data);
  state->settle(response >= 0 ? std::optional<std::size_t>(std::size_t(response)) : std::nullopt);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_message_destroy(GtkWidget*, gpointer data) {
  static_cast<MessageState*>(data)->settle(std::nullopt);
}

// "*.png" that also takes "*.PNG": GTK 3's patterns tell case apart.
std::string any_case_pattern(const std::string& extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (const char c : extension) {
    const char upper = g_ascii_toupper(c), lower = g_ascii_tolower(c);
    if (upper == lower)
      pattern +=
          c == '[' || c == ']' || c == '*' || c == '?' ? std::string("[") + c + "]" : std::string(1, c);
    else
      pattern += std::string("[") + lower + upper + "]";
  }
  return pattern;
}

// Where the service decided the dialog starts; nothing here asks the file system.
void start_in(GtkFileChooser* chooser, const FileDialog& dialog) {
  if (dialog.folder) gtk_file_chooser_set_current_folder(chooser, dialog.folder->c_str());
  if (!dialog.file_name) return;
  if (dialog.mode == FileDialogMode::save)
    gtk_file_chooser_set_current_name(chooser, dialog.file_name->c_str());
  else if (dialog.folder)
    gtk_file_chooser_set_filename(chooser,
                                  (std::filesystem::path(*dialog.folder) / *dialog.file_name).c_str());
}

struct FileState {
  GtkFileChooserNative* chooser;
  GtkWindow* parent;
  gulong parent_destroy = 0;
  gulong response = 0;
  Desktop::FileAnswer answer;

  // Answers once and lets the chooser go.
  void finish(std::optional<std::vector<std::string>> paths) {
    if (parent_destroy != 0) g_signal_handler_disconnect(parent, parent_destroy);
    // Hiding or destroying a chooser that is showing may answer it once more.
    g_signal_handler_disconnect(chooser, response);
    auto done = std::exchange(answer, nullptr);
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser));
    release_later(chooser);
    const std::unique_ptr<FileState> self(this);
    if (done) done(std::move(paths));
  }

  // GTK's own file chooser arms a timeout of its own whenever its name entry changes, and runs it even
  // on a chooser that has been destroyed (Gtk-CRITICAL gtk_tree_view_get_selection): a chooser
  // dismissed as soon as it showed is destroyed only once that timeout has long passed, hidden till then.
  static void release_later(GtkFileChooserNative* chooser) {
    constexpr guint kReleaseDelaySeconds = 2;
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, kReleaseDelaySeconds,
        [](gpointer data) {
          gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(data));
          return G_SOURCE_REMOVE;
        },
        chooser, g_object_unref);
  }
};

void on_file_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* state = static_cast<FileState*>(data);
  if (response != GTK_RESPONSE_ACCEPT) return state->finish(std::nullopt);
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
  for (GSList* item = files; item != nullptr; item = item->next)
    paths.emplace_back(static_cast<char*>(item->data));
  g_slist_free_full(files, g_free);
  state->finish(std::move(paths));
}

void on_file_parent_destroy(GtkWidget*, gpointer data) {
  auto* state = static_cast<FileState*>(data);
  state->parent_destroy = 0;  // the handler goes with the window
  state->finish(std::nullopt);
}

// A dialog for a window that has gone answers as dismissed, after the call as every answer does.
void dismiss_later(std::function<void()> answer) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(answer)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

GtkDesktop::GtkDesktop(FindWindow find_window) : find_window_(std::move(find_window)) {}

GtkDesktop::~GtkDesktop() {
  if (filtered_root_ != nullptr) gdk_window_remove_filter(filtered_root_, &GtkDesktop::on_x_event, this);
}

void GtkDesktop::show_message(NativeId window, const MessageDialog& dialog, MessageAnswer answer) {
  GtkWindow* parent = find_window_(window);
  if (parent == nullptr) return dismiss_later([answer = std::move(answer)] { answer(std::nullopt); });
  own_group(parent);
  GtkWidget* widget =
      gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             message_type(dialog.kind), GTK_BUTTONS_NONE, "%s", dialog.message.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
  gtk_window_set_icon_name(GTK_WINDOW(widget), message_icon(dialog.kind));
  for (std::size_t i = 0; i < dialog.buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(widget), dialog.buttons[i].c_str(), gint(i));
  if (!dialog.buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(widget), 0);
  auto* state = new MessageState{std::move(answer)};
  g_signal_connect(widget, "response", G_CALLBACK(on_message_response), state);
  g_signal_connect_data(
      widget, "destroy", G_CALLBACK(on_message_destroy), state,
      [](gpointer data, GClosure*) { delete static_cast<MessageState*>(data); }, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(widget));
}

void GtkDesktop::choose_files(NativeId window, const FileDialog& dialog, FileAnswer answer) {
  GtkWindow* parent = find_window_(window);
  if (parent == nullptr) return dismiss_later([answer = std::move(answer)] { answer(std::nullopt); });
  own_group(parent);
  const GtkFileChooserAction action = dialog.mode == FileDialogMode::save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : dialog.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                         : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      dialog.title.empty() ? nullptr : dialog.title.c_str(), parent, action, nullptr, nullptr);
  auto* file_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(file_chooser, dialog.multiple && dialog.mode == FileDialogMode::open);
  gtk_file_chooser_set_create_folders(file_chooser, dialog.can_create_directories);
  gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
  gtk_file_chooser_set_local_only(file_chooser, TRUE);
  for (const auto& filter : dialog.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions)
      gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
    gtk_file_chooser_add_filter(file_chooser, gtk_filter);  // takes the floating reference
  }
  start_in(file_chooser, dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);

  auto* state = new FileState{chooser, parent, 0, 0, std::move(answer)};
  state->parent_destroy = g_signal_connect(parent, "destroy", G_CALLBACK(on_file_parent_destroy), state);
  state->response = g_signal_connect(chooser, "response", G_CALLBACK(on_file_response), state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace veyra::gtk
