/*
 * Reads dialog options from page JSON and shows message and file dialogs one at a time per window.
 * Each command builds a dialog and a Show callback; enqueue reserves a turn for the page's webview
 * in the shared DialogQueue and fills it at once, and DialogQueue::next runs the front Show when
 * it is filled and nothing else shows on that window, the `done` callback given to Show starting
 * the next turn. A file dialog with a defaultPath reserves its turn on the main thread, checks the
 * path on a runtime worker and fills the turn back on the main thread, so later dialogs of that
 * window wait behind it. Answers reach the page through each command's resolver.
 */
#include "veyra/services/dialog/dialog_service.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "veyra/core/command_table.hpp"
#include "veyra/runtime/runtime.hpp"

namespace veyra {

Read read_value(const Json& value, MessageKind& out) {
  std::string text;
  if (auto read = read_value(value, text); !read) return read;
  // Only these three lower-case names are accepted; "Info" is refused.
  if (text == "info")
    out = MessageKind::info;
  else if (text == "warning")
    out = MessageKind::warning;
  else if (text == "error")
    out = MessageKind::error;
  else
    return bad_value("unknown kind " + value.dump() + ", expected \"info\", \"warning\" or \"error\"");
  return {};
}

Read read_value(const Json& value, FileFilter& out) {
  static constexpr MemberReader kMembers[] = {
      {"name", true, read_member<&FileFilter::name, FileFilter>},
      {"extensions", true, read_member<&FileFilter::extensions, FileFilter>},
  };
  // The count of extensions is checked on the raw JSON, before read_record reads the list.
  if (auto within = at_most_in(value, "extensions", dialog::kMaxExtensions, "extensions"); !within)
    return within;
  if (auto read = read_record(value, out, kMembers); !read) return read;
  // Byte lengths are checked after reading; refused_in adds which member was too long.
  if (auto within = at_most(out.name.size(), dialog::kMaxLabelBytes, "bytes"); !within)
    return refused_in(std::move(within), "in `name`");
  // Taken by reference: the leading-dot removal below changes the stored extension.
  for (auto& extension : out.extensions) {
    if (auto within = at_most(extension.size(), dialog::kMaxExtensionBytes, "bytes"); !within)
      return refused_in(std::move(within), "in `extensions`");
    // ".png" and "png" are the same filter; a path in an extension is not.
    if (extension.starts_with('.')) extension.erase(0, 1);
    // A lone "." becomes empty here and is refused, as is "tar/gz"; only one dot is stripped, so
    // "..png" is kept as ".png".
    if (extension.empty() || extension.find('/') != std::string::npos)
      return bad_value("in `extensions`: " + shown(Json(extension)) + " is not a file extension");
  }
  return {};
}

}  // namespace veyra

namespace veyra::dialog {

// Takes either the name of a fixed set, e.g. "YesNo", or a one-member object naming a custom set
// with its labels, e.g. {"OkCancelCustom": ["Save", "Discard"]}.
Read read_value(const Json& value, MessageButtons& out) {
  using Set = MessageButtons::Set;
  if (value.is_string()) {
    static constexpr std::pair<std::string_view, Set> kSets[] = {{"Ok", Set::ok},
                                                                 {"OkCancel", Set::ok_cancel},
                                                                 {"YesNo", Set::yes_no},
                                                                 {"YesNoCancel", Set::yes_no_cancel}};
    const auto name = value.get<std::string>();
    const auto found =
        std::ranges::find(kSets, std::string_view(name), &std::pair<std::string_view, Set>::first);
    if (found == std::end(kSets))
      return bad_value("unknown buttons " + value.dump() + ", expected Ok, OkCancel, YesNo or YesNoCancel");
    // Fixed sets carry no custom labels.
    out = {found->second, {}};
    return {};
  }
  if (!value.is_object() || value.size() != 1) return wrong_type("a button set");
  const std::string name = value.begin().key();
  const Json& labels = value.begin().value();
  // Labels each custom set takes; any other key maps to 0 and is refused.
  const std::size_t count = name == "OkCustom"            ? 1
                            : name == "OkCancelCustom"    ? 2
                            : name == "YesNoCancelCustom" ? 3
                                                          : 0;
  if (count == 0) return bad_value("unknown button set `" + name + "`");
  std::vector<Label> custom;
  // OkCustom takes one label, not a list, e.g. {"OkCustom": "Done"}; the others take an array of
  // exactly `count`, so {"YesNoCancelCustom": ["A", "B"]} fails with "takes 3 labels, got 2".
  if (count == 1) {
    Label label;
    if (auto read = veyra::read_value(labels, label); !read)
      return refused_in(std::move(read), "in `" + name + "`");
    custom.push_back(std::move(label));
  } else {
    if (auto read = veyra::read_value(labels, custom); !read)
      return refused_in(std::move(read), "in `" + name + "`");
    if (custom.size() != count)
      return bad_value("`" + name + "` takes " + std::to_string(count) + " labels, got " +
                       std::to_string(custom.size()));
  }
  out = {Set::custom, {}};
  // Only the texts are kept; their bounds were checked when each Label was read.
  for (auto& label : custom) out.custom.push_back(std::move(label.text));
  return {};
}

Read read_value(const Json& value, OpenOptions& out) {
  static constexpr MemberReader kMembers[] = {
      {"title", false, read_member<&OpenOptions::title, OpenOptions>},
      {"defaultPath", false, read_member<&OpenOptions::defaultPath, OpenOptions>},
      {"filters", false, read_member<&OpenOptions::filters, OpenOptions>},
      {"multiple", false, read_member<&OpenOptions::multiple, OpenOptions>},
      {"directory", false, read_member<&OpenOptions::directory, OpenOptions>},
      {"recursive", false, read_member<&OpenOptions::recursive, OpenOptions>},
      {"canCreateDirectories", false, read_member<&OpenOptions::canCreateDirectories, OpenOptions>},
  };
  // As for extensions, the filter count is checked before the list is read.
  if (auto within = at_most_in(value, "filters", kMaxFilters, "filters"); !within) return within;
  return read_record(value, out, kMembers);
}

Read read_value(const Json& value, SaveOptions& out) {
  static constexpr MemberReader kMembers[] = {
      {"title", false, read_member<&SaveOptions::title, SaveOptions>},
      {"defaultPath", false, read_member<&SaveOptions::defaultPath, SaveOptions>},
      {"filters", false, read_member<&SaveOptions::filters, SaveOptions>},
      {"canCreateDirectories", false, read_member<&SaveOptions::canCreateDirectories, SaveOptions>},
  };
  if (auto within = at_most_in(value, "filters", kMaxFilters, "filters"); !within) return within;
  return read_record(value, out, kMembers);
}

// Gives the labels a message dialog shows and, at the same index, the answer each button gives the
// page. Without okButtonLabel the button reads "OK" but answers "Ok"; with okButtonLabel "Done" it
// reads and answers "Done".
MessageChoice message_choice(const std::optional<MessageButtons>& buttons,
                             const std::optional<std::string>& ok_label) {
  using Set = MessageButtons::Set;
  // A relabelled OK button answers with its label, as a custom one does.
  const std::string ok = ok_label.value_or("Ok");
  // No buttons given means a single OK button.
  const Set set = buttons ? buttons->set : Set::ok;
  switch (set) {
    case Set::ok:
      return {{ok_label.value_or("OK")}, {ok}};
    case Set::ok_cancel:
      return {{ok_label.value_or("OK"), "Cancel"}, {ok, "Cancel"}};
    case Set::yes_no:
      return {{"Yes", "No"}, {"Yes", "No"}};
    case Set::yes_no_cancel:
      return {{"Yes", "No", "Cancel"}, {"Yes", "No", "Cancel"}};
    case Set::custom:
      // NOLINTNEXTLINE(bugprone-unchecked-optional-access): only given buttons can be custom ones
      return {buttons->custom, buttons->custom};
  }
  // Reached only for a Set value outside its enumerators.
  return {};
}

// Main thread only. Per window: the dialogs in their turn, and whether one is showing. A dialog that
// is still being prepared off the main thread holds its turn with no `show` yet, so that the dialogs
// of a window show in the order they were asked for.
struct DialogQueue {
  using Show = std::function<void(Desktop&, std::function<void()>)>;
  struct Turn {
    // Unique across all windows, so fill finds its turn by id alone.
    std::uint64_t id;
    // Empty while the dialog is still being prepared; next stops at such a turn.
    Show show;
  };
  struct Window {
    std::deque<Turn> waiting;
    bool showing = false;
  };
  // Set by enqueue and choose before any turn is filled; next dereferences it.
  Desktop* desktop = nullptr;
  // An entry lives while its window has a turn waiting or a dialog showing; next erases it when
  // both are over.
  std::map<NativeId, Window> windows;
  std::uint64_t last_turn = 0;

  // Takes a turn for a dialog that `fill` gives its `show` later.
  std::uint64_t reserve(NativeId window) {
    // operator[] creates the window's entry on its first turn; ids start at 1 and only grow.
    windows[window].waiting.push_back({++last_turn, nullptr});
    return last_turn;
  }

  static void fill(const std::shared_ptr<DialogQueue>& self, NativeId id, std::uint64_t turn, Show show) {
    auto& waiting = self->windows[id].waiting;
    // A turn not found is not filled, but next still runs for the window.
    if (const auto found = std::ranges::find(waiting, turn, &Turn::id); found != waiting.end())
      found->show = std::move(show);
    // The filled turn shows now only if it is at the front and the window is idle.
    next(self, id);
  }

  static void next(const std::shared_ptr<DialogQueue>& self, NativeId id) {
    auto& window = self->windows[id];
    if (window.showing) return;
    if (window.waiting.empty()) {
      // The idle window's entry is dropped so the map holds only windows with work.
      self->windows.erase(id);
      return;
    }
    // Front still being prepared: filled turns behind it wait, so turn 2 filled at once still
    // waits for turn 1 with a defaultPath.
    if (!window.waiting.front().show) return;
    Show show = std::move(window.waiting.front().show);
    // The turn leaves the deque before show runs; `showing` stays true until `done` clears it.
    window.waiting.pop_front();
    window.showing = true;
    // `done` holds the queue weakly: a dialog that closes after the service is gone only ends.
    show(*self->desktop, [weak = std::weak_ptr(self), id] {
      const auto held = weak.lock();
      if (!held) return;
      held->windows[id].showing = false;
      next(held, id);
    });
  }
};

namespace {

// Each handler names the JSON arguments in the order of the method's parameters after the context.
constexpr Command kCommands[] = {
    {"message", handler<&DialogService::message, "message", "title", "kind", "okButtonLabel", "buttons">},
    {"ask", handler<&DialogService::ask, "message", "title", "kind", "yesButtonLabel", "noButtonLabel">},
    {"confirm",
     handler<&DialogService::confirm, "message", "title", "kind", "okButtonLabel", "cancelButtonLabel">},
    {"open", handler<&DialogService::open, "options">},
    {"save", handler<&DialogService::save, "options">},
};

template <std::size_t Max>
std::optional<std::string> text_of(std::optional<BoundedText<Max>> given) {
  if (!given) return std::nullopt;
  return std::move(given->text);
}

}  // namespace

// Shared so that `done` callbacks and workers can hold the queue weakly.
DialogService::DialogService() : queue_(std::make_shared<DialogQueue>()) {}
DialogService::~DialogService() = default;

std::span<const Command> DialogService::commands() const {
  return kCommands;
}

void DialogService::enqueue(CommandContext& context, DialogQueue::Show show) {
  // Recorded on each call so that next has a Desktop to show on.
  queue_->desktop = &context.app().desktop();
  const NativeId window = context.page().webview;
  // Reserving and filling at once puts the dialog at the back of its window's turns.
  DialogQueue::fill(queue_, window, queue_->reserve(window), std::move(show));
}

void DialogService::message(CommandContext& context, MessageText message, std::optional<Title> title,
                            std::optional<MessageKind> kind, std::optional<Label> okButtonLabel,
                            std::optional<MessageButtons> buttons) {
  const auto ok_label = text_of(std::move(okButtonLabel));
  MessageChoice choice = message_choice(buttons, ok_label);
  // The title falls back to the application's package name.
  MessageDialog dialog{text_of(std::move(title)).value_or(context.app().package_info().name),
                       std::move(message.text), kind.value_or(MessageKind::info), choice.labels};
  enqueue(context, [dialog = std::move(dialog), answers = std::move(choice.answers),
                    window = context.page().webview,
                    resolver = context.resolver()](Desktop& desktop, std::function<void()> done) {
    desktop.show_message(window, dialog, [answers, resolver, done](std::optional<std::size_t> button) {
      // The chosen index picks the answer; no button, as when the dialog is closed, or an index
      // past the end gives the last answer: OkCancel closed answers "Cancel", YesNo closed "No",
      // Ok closed "Ok".
      resolver.resolve(answers.at(button && *button < answers.size() ? *button : answers.size() - 1));
      // Called after resolving, so the window's next dialog starts only once this one has
      // answered.
      done();
    });
  });
}

namespace {

// A dialog of two buttons whose first one means yes.
DialogQueue::Show two_button_job(const CommandContext& context, MessageDialog dialog) {
  return [dialog = std::move(dialog), window = context.page().webview, resolver = context.resolver()](
             Desktop& desktop, std::function<void()> done) {
    desktop.show_message(window, dialog, [resolver, done](std::optional<std::size_t> button) {
      // Only the first button answers true; the second, or closing without a choice, answers
      // false.
      resolver.resolve(button == std::size_t(0));
      done();
    });
  };
}

}  // namespace

void DialogService::ask(CommandContext& context, MessageText message, std::optional<Title> title,
                        std::optional<MessageKind> kind, std::optional<Label> yesButtonLabel,
                        std::optional<Label> noButtonLabel) {
  MessageDialog dialog{
      text_of(std::move(title)).value_or(context.app().package_info().name),
      std::move(message.text),
      kind.value_or(MessageKind::info),
      {text_of(std::move(yesButtonLabel)).value_or("Yes"), text_of(std::move(noButtonLabel)).value_or("No")}};
  enqueue(context, two_button_job(context, std::move(dialog)));
}

void DialogService::confirm(CommandContext& context, MessageText message, std::optional<Title> title,
                            std::optional<MessageKind> kind, std::optional<Label> okButtonLabel,
                            std::optional<Label> cancelButtonLabel) {
  MessageDialog dialog{text_of(std::move(title)).value_or(context.app().package_info().name),
                       std::move(message.text),
                       kind.value_or(MessageKind::info),
                       {text_of(std::move(okButtonLabel)).value_or("OK"),
                        text_of(std::move(cancelButtonLabel)).value_or("Cancel")}};
  enqueue(context, two_button_job(context, std::move(dialog)));
}

namespace {

DialogQueue::Show file_job(NativeId window, InvokeResolver resolver, FileDialog dialog, bool answer_list) {
  return [dialog = std::move(dialog), window, resolver = std::move(resolver), answer_list](
             Desktop& desktop, std::function<void()> done) {
    desktop.choose_files(window, dialog,
                         [resolver, done, answer_list](std::optional<std::vector<std::string>> paths) {
                           // A cancelled or empty choice answers null; a list is sent only when
                           // `answer_list` is set, otherwise just the first path.
                           if (!paths || paths->empty())
                             resolver.resolve(nullptr);
                           else if (answer_list)
                             resolver.resolve(Json(*paths));
                           else
                             resolver.resolve(paths->front());
                           done();
                         });
  };
}

// Where a dialog given `defaultPath` starts: in the folder it names, or beside the file it names,
// which an open dialog selects and a save dialog suggests. A path that does not exist yet names a file
// to create. Worker thread: the file system may take its time to answer (a network mount).
Result<void> place_start(FileDialog& dialog, const std::string& default_path) {
  namespace fs = std::filesystem;
  // No default path means no start place and no error.
  if (default_path.empty()) return {};
  const std::string named = shown(Json(default_path));
  // c_str would end the path at the NUL, so stat would look at a different path.
  if (default_path.find('\0') != std::string::npos) return fail(named + " holds a NUL character");
  struct stat info {};
  const bool exists = ::stat(default_path.c_str(), &info) == 0;
  // ENOENT or ENOTDIR mean the path does not exist yet, which is allowed as a file to create; any
  // other failure, such as EACCES, is refused.
  if (!exists && errno != ENOENT && errno != ENOTDIR)
    return fail("cannot read " + named + ": " + std::strerror(errno));
  // A pipe, a device or a socket is no place to open or save a file in: refused, never handed to the
  // chooser.
  if (exists && !S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode))
    return fail(named + " is not a folder or a file");
  const fs::path path(default_path);
  std::error_code error;
  // The chooser takes whole paths; a relative one is taken from the working directory, as a shell would.
  const auto whole = [&error](const fs::path& folder) -> std::optional<std::string> {
    // The error_code overload does not throw; on failure the lambda gives nullopt and the folder
    // stays unset.
    auto absolute = fs::absolute(folder, error);
    if (error) return std::nullopt;
    // lexically_normal drops "." and ".." parts: "docs/../a.txt" run from /home/u becomes
    // "/home/u/a.txt".
    return absolute.lexically_normal().string();
  };
  // An existing folder is where the dialog starts, with no file name.
  if (exists && S_ISDIR(info.st_mode)) {
    dialog.folder = whole(path);
    return {};
  }
  // The folder is set only when the parent exists as a directory; "report.txt" alone has no parent
  // path and leaves it unset.
  if (path.has_parent_path() && fs::is_directory(path.parent_path(), error))
    dialog.folder = whole(path.parent_path());
  const auto name = path.filename();
  // "a/", "." and ".." name no file, so only the folder (if any) is kept.
  if (name.empty() || name == "." || name == "..") return {};
  // Save suggests the name even for a file not yet made; open selects it only if it exists in a
  // known folder, so open with a missing "/tmp/x.txt" starts in /tmp with nothing selected.
  if (dialog.mode == FileDialogMode::save || (exists && dialog.folder)) dialog.file_name = name.string();
  return {};
}

}  // namespace

void DialogService::choose(CommandContext& context, FileDialog dialog, std::optional<PathText> default_path,
                           bool answer_list) {
  const NativeId window = context.page().webview;
  if (!default_path)
    return enqueue(context, file_job(window, context.resolver(), std::move(dialog), answer_list));
  queue_->desktop = &context.app().desktop();
  // Reserved now, on the main thread, so this dialog keeps its place ahead of later ones while its
  // path is checked.
  const std::uint64_t turn = queue_->reserve(window);
  // The queue is captured weakly, so a running worker does not keep the dialog queue alive.
  context.app().runtime().spawn([app = context.app(), queue = std::weak_ptr(queue_), window, turn,
                                 command = context.command(), resolver = context.resolver(),
                                 dialog = std::move(dialog), path = std::move(default_path->text),
                                 answer_list]() mutable {
    DialogQueue::Show show;
    // place_start fills the folder and file name of this worker's own dialog.
    if (auto placed = place_start(dialog, path); placed) {
      show = file_job(window, resolver, std::move(dialog), answer_list);
    } else {
      // A bad defaultPath still takes its turn: its Show rejects the call as invalid `options` and
      // frees the turn at once, so later dialogs are not held up.
      show = [resolver,
              refusal = invalid_args(command, "options", "in `defaultPath`: " + placed.error().message)](
                 Desktop&, std::function<void()> done) {
        resolver.reject(refusal);
        done();
      };
    }
    // Once the loop has ended nothing shows: the resolver's last copy rejects the call as it goes.
    (void)app.run_on_main_thread([queue, window, turn, show = std::move(show)]() mutable {
      // If the service has gone, the turn is never filled.
      if (const auto held = queue.lock()) DialogQueue::fill(held, window, turn, std::move(show));
    });
  });
}

void DialogService::open(CommandContext& context, std::optional<OpenOptions> options) {
  // Absent options mean every default.
  OpenOptions given = options.value_or(OpenOptions{});
  FileDialog dialog;
  dialog.mode = FileDialogMode::open;
  dialog.title = text_of(std::move(given.title)).value_or("");
  dialog.filters = given.filters.value_or(std::vector<FileFilter>{});
  dialog.directory = given.directory.value_or(false);
  dialog.multiple = given.multiple.value_or(false);
  // Creating folders is allowed by default only when the dialog chooses a folder.
  dialog.can_create_directories = given.canCreateDirectories.value_or(dialog.directory);
  // The page gets a list of paths only when several may be chosen.
  const bool list = dialog.multiple;
  choose(context, std::move(dialog), std::move(given.defaultPath), list);
}

void DialogService::save(CommandContext& context, std::optional<SaveOptions> options) {
  SaveOptions given = options.value_or(SaveOptions{});
  FileDialog dialog;
  dialog.mode = FileDialogMode::save;
  dialog.title = text_of(std::move(given.title)).value_or("");
  dialog.filters = given.filters.value_or(std::vector<FileFilter>{});
  // Save dialogs allow creating folders unless told not to.
  dialog.can_create_directories = given.canCreateDirectories.value_or(true);
  // A save dialog always answers with a single path or null.
  choose(context, std::move(dialog), std::move(given.defaultPath), false);
}

}  // namespace veyra::dialog
