#include "veyra/services/dialog/dialog_service.hpp"

#include "veyra/core/command_table.hpp"

namespace veyra {

Read read_value(const Json& value, MessageKind& out) {
  std::string text;
  if (auto read = read_value(value, text); !read) return read;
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
  if (auto read = read_record(value, out, kMembers); !read) return read;
  for (auto& extension : out.extensions) {
    // ".png" and "png" are the same filter; a path in an extension is not.
    if (extension.starts_with('.')) extension.erase(0, 1);
    if (extension.empty() || extension.find('/') != std::string::npos)
      return bad_value("in `extensions`: " + Json(extension).dump() + " is not a file extension");
  }
  return {};
}

}  // namespace veyra

namespace veyra::dialog {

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
    out = {found->second, {}};
    return {};
  }
  if (!value.is_object() || value.size() != 1) return wrong_type("a button set");
  const std::string name = value.begin().key();
  const Json& labels = value.begin().value();
  const std::size_t count = name == "OkCustom"            ? 1
                            : name == "OkCancelCustom"    ? 2
                            : name == "YesNoCancelCustom" ? 3
                                                          : 0;
  if (count == 0) return bad_value("unknown button set `" + name + "`");
  std::vector<std::string> custom;
  if (count == 1) {
    std::string label;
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
  out = {Set::custom, std::move(custom)};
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
  return read_record(value, out, kMembers);
}

Read read_value(const Json& value, SaveOptions& out) {
  static constexpr MemberReader kMembers[] = {
      {"title", false, read_member<&SaveOptions::title, SaveOptions>},
      {"defaultPath", false, read_member<&SaveOptions::defaultPath, SaveOptions>},
      {"filters", false, read_member<&SaveOptions::filters, SaveOptions>},
      {"canCreateDirectories", false, read_member<&SaveOptions::canCreateDirectories, SaveOptions>},
  };
  return read_record(value, out, kMembers);
}

MessageChoice message_choice(const std::optional<MessageButtons>& buttons,
                             const std::optional<std::string>& ok_label) {
  using Set = MessageButtons::Set;
  // A relabelled OK button answers with its label, as a custom one does.
  const std::string ok = ok_label.value_or("Ok");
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
  return {};
}

// Main thread only. Per window: the dialogs waiting, and whether one is showing.
struct DialogQueue {
  using Job = std::function<void(Desktop&, std::function<void()>)>;
  struct Window {
    std::deque<Job> waiting;
    bool showing = false;
  };
  Desktop* desktop = nullptr;
  std::map<NativeId, Window> windows;

  static void next(const std::shared_ptr<DialogQueue>& self, NativeId id) {
    auto& window = self->windows[id];
    if (window.showing) return;
    if (window.waiting.empty()) {
      self->windows.erase(id);
      return;
    }
    Job job = std::move(window.waiting.front());
    window.waiting.pop_front();
    window.showing = true;
    job(*self->desktop, [weak = std::weak_ptr(self), id] {
      const auto held = weak.lock();
      if (!held) return;
      held->windows[id].showing = false;
      next(held, id);
    });
  }
};

namespace {

constexpr Command kCommands[] = {
    {"message", handler<&DialogService::message, "message", "title", "kind", "okButtonLabel", "buttons">},
    {"ask", handler<&DialogService::ask, "message", "title", "kind", "yesButtonLabel", "noButtonLabel">},
    {"confirm",
     handler<&DialogService::confirm, "message", "title", "kind", "okButtonLabel", "cancelButtonLabel">},
    {"open", handler<&DialogService::open, "options">},
    {"save", handler<&DialogService::save, "options">},
};

}  // namespace

DialogService::DialogService() : queue_(std::make_shared<DialogQueue>()) {}
DialogService::~DialogService() = default;

std::span<const Command> DialogService::commands() const {
  return kCommands;
}

void DialogService::enqueue(CommandContext& context, DialogQueue::Job show) {
  queue_->desktop = &context.app().desktop();
  const NativeId window = context.page().webview;
  queue_->windows[window].waiting.push_back(std::move(show));
  DialogQueue::next(queue_, window);
}

void DialogService::message(CommandContext& context, std::string message, std::optional<std::string> title,
                            std::optional<MessageKind> kind, std::optional<std::string> okButtonLabel,
                            std::optional<MessageButtons> buttons) {
  MessageChoice choice = message_choice(buttons, okButtonLabel);
  MessageDialog dialog{title.value_or(context.app().package_info().name), std::move(message),
                       kind.value_or(MessageKind::info), choice.labels};
  enqueue(context, [dialog = std::move(dialog), answers = std::move(choice.answers),
                    window = context.page().webview,
                    resolver = context.resolver()](Desktop& desktop, std::function<void()> done) {
    desktop.show_message(window, dialog, [answers, resolver, done](std::optional<std::size_t> button) {
      resolver.resolve(answers.at(button && *button < answers.size() ? *button : answers.size() - 1));
      done();
    });
  });
}

namespace {

// A dialog of two buttons whose first one means yes.
DialogQueue::Job two_button_job(const CommandContext& context, MessageDialog dialog) {
  return [dialog = std::move(dialog), window = context.page().webview, resolver = context.resolver()](
             Desktop& desktop, std::function<void()> done) {
    desktop.show_message(window, dialog, [resolver, done](std::optional<std::size_t> button) {
      resolver.resolve(button == std::size_t(0));
      done();
    });
  };
}

}  // namespace

void DialogService::ask(CommandContext& context, std::string message, std::optional<std::string> title,
                        std::optional<MessageKind> kind, std::optional<std::string> yesButtonLabel,
                        std::optional<std::string> noButtonLabel) {
  enqueue(context, two_button_job(context, {title.value_or(context.app().package_info().name),
                                            std::move(message),
                                            kind.value_or(MessageKind::info),
                                            {yesButtonLabel.value_or("Yes"), noButtonLabel.value_or("No")}}));
}

void DialogService::confirm(CommandContext& context, std::string message, std::optional<std::string> title,
                            std::optional<MessageKind> kind, std::optional<std::string> okButtonLabel,
                            std::optional<std::string> cancelButtonLabel) {
  enqueue(context,
          two_button_job(context, {title.value_or(context.app().package_info().name),
                                   std::move(message),
                                   kind.value_or(MessageKind::info),
                                   {okButtonLabel.value_or("OK"), cancelButtonLabel.value_or("Cancel")}}));
}

namespace {

DialogQueue::Job file_job(const CommandContext& context, FileDialog dialog, bool answer_list) {
  return [dialog = std::move(dialog), window = context.page().webview, resolver = context.resolver(),
          answer_list](Desktop& desktop, std::function<void()> done) {
    desktop.choose_files(window, dialog,
                         [resolver, done, answer_list](std::optional<std::vector<std::string>> paths) {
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

}  // namespace

void DialogService::open(CommandContext& context, std::optional<OpenOptions> options) {
  const OpenOptions given = options.value_or(OpenOptions{});
  FileDialog dialog;
  dialog.mode = FileDialogMode::open;
  dialog.title = given.title.value_or("");
  dialog.default_path = given.defaultPath;
  dialog.filters = given.filters.value_or(std::vector<FileFilter>{});
  dialog.directory = given.directory.value_or(false);
  dialog.multiple = given.multiple.value_or(false);
  dialog.can_create_directories = given.canCreateDirectories.value_or(dialog.directory);
  const bool list = dialog.multiple;
  enqueue(context, file_job(context, std::move(dialog), list));
}

void DialogService::save(CommandContext& context, std::optional<SaveOptions> options) {
  const SaveOptions given = options.value_or(SaveOptions{});
  FileDialog dialog;
  dialog.mode = FileDialogMode::save;
  dialog.title = given.title.value_or("");
  dialog.default_path = given.defaultPath;
  dialog.filters = given.filters.value_or(std::vector<FileFilter>{});
  dialog.can_create_directories = given.canCreateDirectories.value_or(true);
  enqueue(context, file_job(context, std::move(dialog), false));
}

}  // namespace veyra::dialog
