#pragma once
// What a backend offers the desktop services beside windows: message and file dialogs on a window,
// and key combinations grabbed for the whole desktop.
//
// Threads: every call on the main thread. Answers and key events arrive later on the main thread,
// never from inside the call that asked.

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "veyra/base/result.hpp"
#include "veyra/core/accelerator.hpp"
#include "veyra/core/invoke.hpp"

namespace veyra {

enum class MessageKind { info, warning, error };

struct MessageDialog {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::info;
  // Labels in the order they are shown; the first is the default (Enter).
  std::vector<std::string> buttons;
};

enum class FileDialogMode { open, save };

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for every file
  auto operator<=>(const FileFilter&) const = default;
};

struct FileDialog {
  FileDialogMode mode = FileDialogMode::open;
  std::string title;
  // Where the dialog starts: a folder to show, and in it a file to select (open) or a name to suggest
  // (save). Decided before the dialog is shown, so that showing it waits on no file system.
  std::optional<std::string> folder;
  std::optional<std::string> file_name;
  std::vector<FileFilter> filters;
  bool directory = false;  // open folders in place of files
  bool multiple = false;
  bool can_create_directories = true;
};

enum class KeyState { pressed, released };

class Desktop {
 public:
  virtual ~Desktop() = default;

  // The index of the button chosen, or none when the dialog was dismissed (Escape, its window closed).
  using MessageAnswer = std::function<void(std::optional<std::size_t> button)>;
  // The chosen paths, or none when cancelled.
  using FileAnswer = std::function<void(std::optional<std::vector<std::string>> paths)>;
  using KeyHandler = std::function<void(KeyState state)>;

  // A modal dialog on `window` that blocks that window alone; the loop serves everything else.
  virtual void show_message(NativeId window, const MessageDialog& dialog, MessageAnswer answer) = 0;
  virtual void choose_files(NativeId window, const FileDialog& dialog, FileAnswer answer) = 0;
  // Fails with a text that says why the desktop lets no application grab keys (Wayland).
  virtual Result<void> can_grab_keys() const = 0;
  // Fails with a text that says why: another application holds the combination, the keyboard has no
  // such key, or the desktop lets no application grab keys.
  virtual Result<void> grab_key(const KeyCombo& combo, KeyHandler on_key) = 0;
  virtual void release_key(const KeyCombo& combo) = 0;
};

}  // namespace veyra
