#pragma once
// The dialog service: "plugin:dialog|message", "ask", "confirm", "open" and "save". Each dialog is
// modal on the calling window; a window shows one dialog at a time, and the others wait their turn.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "veyra/base/value_reader.hpp"
#include "veyra/core/desktop.hpp"
#include "veyra/core/service.hpp"

namespace veyra::dialog {

// What a page may ask a dialog to show. Beyond these a dialog is of no use to a user, and laying it
// out would hold the main thread.
inline constexpr std::size_t kMaxTitleBytes = 1024;
inline constexpr std::size_t kMaxMessageBytes = 16 * 1024;
inline constexpr std::size_t kMaxLabelBytes = 256;  // of a button's label and of a filter's name
inline constexpr std::size_t kMaxFilters = 100;
inline constexpr std::size_t kMaxExtensions = 100;  // of one filter
inline constexpr std::size_t kMaxExtensionBytes = 64;
inline constexpr std::size_t kMaxPathBytes = 4096;  // PATH_MAX: no longer path names a file

using Title = BoundedText<kMaxTitleBytes>;
using MessageText = BoundedText<kMaxMessageBytes>;
using Label = BoundedText<kMaxLabelBytes>;
using PathText = BoundedText<kMaxPathBytes>;

}  // namespace veyra::dialog

namespace veyra {
// "info", "warning" or "error".
Read read_value(const Json& value, MessageKind& out);
// {name, extensions}.
Read read_value(const Json& value, FileFilter& out);
}  // namespace veyra

namespace veyra::dialog {

// The buttons of a message dialog as the page names them: a standard set, or custom labels.
struct MessageButtons {
  enum class Set { ok, ok_cancel, yes_no, yes_no_cancel, custom } set = Set::ok;
  std::vector<std::string> custom;  // the labels of a custom set, shown and answered as they are
};
Read read_value(const Json& value, MessageButtons& out);

struct OpenOptions {
  std::optional<Title> title;
  std::optional<PathText> defaultPath;
  std::optional<std::vector<FileFilter>> filters;
  std::optional<bool> multiple;
  std::optional<bool> directory;
  std::optional<bool> recursive;
  std::optional<bool> canCreateDirectories;
};
Read read_value(const Json& value, OpenOptions& out);

struct SaveOptions {
  std::optional<Title> title;
  std::optional<PathText> defaultPath;
  std::optional<std::vector<FileFilter>> filters;
  std::optional<bool> canCreateDirectories;
};
Read read_value(const Json& value, SaveOptions& out);

// What the dialog shows, and what each button answers; a dismissed dialog answers as its last button.
struct MessageChoice {
  std::vector<std::string> labels;
  std::vector<std::string> answers;
};
MessageChoice message_choice(const std::optional<MessageButtons>& buttons,
                             const std::optional<std::string>& ok_label);

struct DialogQueue;

class DialogService final : public Service {
 public:
  DialogService();
  ~DialogService() override;

  std::string_view name() const override { return "dialog"; }
  std::span<const Command> commands() const override;

  // Answers the label of the button chosen ("Ok", "Cancel", "Yes", "No", or a custom label).
  void message(CommandContext& context, MessageText message, std::optional<Title> title,
               std::optional<MessageKind> kind, std::optional<Label> okButtonLabel,
               std::optional<MessageButtons> buttons);
  // Both answer true for the first button, false for the other or a dismissed dialog.
  void ask(CommandContext& context, MessageText message, std::optional<Title> title,
           std::optional<MessageKind> kind, std::optional<Label> yesButtonLabel,
           std::optional<Label> noButtonLabel);
  void confirm(CommandContext& context, MessageText message, std::optional<Title> title,
               std::optional<MessageKind> kind, std::optional<Label> okButtonLabel,
               std::optional<Label> cancelButtonLabel);
  // A path, a list of paths with `multiple`, or null when cancelled. A `defaultPath` that names
  // something other than a folder or a file (a pipe, a device), or whose kind cannot be read, is
  // refused once the dialog's turn comes.
  void open(CommandContext& context, std::optional<OpenOptions> options);
  void save(CommandContext& context, std::optional<SaveOptions> options);

 private:
  // Shows the dialog that `show` starts once the window has no other; `show` calls its argument when
  // the dialog has been answered.
  void enqueue(CommandContext& context, std::function<void(Desktop&, std::function<void()>)> show);
  // A file dialog: one given a start path takes its turn at once and shows once a worker has looked
  // the path up.
  void choose(CommandContext& context, FileDialog dialog, std::optional<PathText> default_path,
              bool answer_list);
  std::shared_ptr<DialogQueue> queue_;
};

}  // namespace veyra::dialog
