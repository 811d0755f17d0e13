#pragma once
// The in-process backend's dialogs and desktop keys: records that tests read and answer, as a user
// would. The test-facing calls may come from any thread; answers and key events run on the main thread.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "veyra/core/desktop.hpp"

namespace veyra {

class InprocDesktop final : public Desktop {
 public:
  using Post = std::function<bool(std::function<void()>)>;
  explicit InprocDesktop(Post post) : post_(std::move(post)) {}

  struct DialogRecord {
    NativeId window = 0;
    std::variant<MessageDialog, FileDialog> dialog;
    bool open = true;
  };

  // --- for tests ---
  std::vector<DialogRecord> dialogs() const;
  // Answers dialog `index` (in the order shown) as the user would, on the main thread.
  void answer_message(std::size_t index, std::optional<std::size_t> button);
  void answer_files(std::size_t index, std::optional<std::vector<std::string>> paths);
  std::vector<KeyCombo> grabbed_keys() const;
  // Another application holds `combo`: grabbing it fails.
  void take_key(KeyCombo combo);
  // The desktop lets no application grab keys, as Wayland does: every grab fails with `why`.
  void refuse_key_grabs(std::string why);
  // The user presses or releases a grabbed combination.
  void simulate_key(KeyCombo combo, KeyState state);
  // Main thread: the window went, and its open dialogs with it; later ones answer as dismissed.
  void window_gone(NativeId window);

  // --- Desktop ---
  void show_message(NativeId window, const MessageDialog& dialog, MessageAnswer answer) override;
  void choose_files(NativeId window, const FileDialog& dialog, FileAnswer answer) override;
  Result<void> can_grab_keys() const override;
  Result<void> grab_key(const KeyCombo& combo, KeyHandler on_key) override;
  void release_key(const KeyCombo& combo) override;

 private:
  struct Pending {
    DialogRecord record;
    MessageAnswer message_answer;
    FileAnswer file_answer;
  };
  struct Grab {
    KeyCombo combo;
    KeyHandler on_key;
  };
  // Main thread: takes the answer of an open dialog and closes it.
  std::optional<Pending> take_open(std::size_t index);

  Post post_;
  mutable std::mutex mutex_;
  std::vector<Pending> dialogs_;
  std::vector<Grab> grabs_;
  std::vector<KeyCombo> taken_;
  std::vector<NativeId> gone_;
  std::optional<std::string> no_grabs_;
};

}  // namespace veyra
