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
  std::optional<std::string> title;
  std::optional<std::string> defaultPath;
  std::optional<std::vector<FileFilter>> filters;
  std::optional<bool> multiple;
  std::optional<bool> directory;
  std::optional<bool> recursive;
  std::optional<bool> canCreateDirectories;
};
Read read_value(const Json& value, OpenOptions& out);

struct SaveOptions {
  std::optional<std::string> title;
  std::optional<std::string> defaultPath;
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
  void message(CommandContext& context, std::string message, std::optional<std::string> title,
               std::optional<MessageKind> kind, std::optional<std::string> okButtonLabel,
               std::optional<MessageButtons> buttons);
  // Both answer true for the first button, false for the other or a dismissed dialog.
  void ask(CommandContext& context, std::string message, std::optional<std::string> title,
           std::optional<MessageKind> kind, std::optional<std::string> yesButtonLabel,
           std::optional<std::string> noButtonLabel);
  void confirm(CommandContext& context, std::string message, std::optional<std::string> title,
               std::optional<MessageKind> kind, std::optional<std::string> okButtonLabel,
               std::optional<std::string> cancelButtonLabel);
  // A path, a list of paths with `multiple`, or null when cancelled.
  void open(CommandContext& context, std::optional<OpenOptions> options);
  void save(CommandContext& context, std::optional<SaveOptions> options);

 private:
  // Shows the dialog that `show` starts once the window has no other; `show` calls its argument when
  // the dialog has been answered.
  void enqueue(CommandContext& context, std::function<void(Desktop&, std::function<void()>)> show);
  std::shared_ptr<DialogQueue> queue_;
};

}  // namespace veyra::dialog
