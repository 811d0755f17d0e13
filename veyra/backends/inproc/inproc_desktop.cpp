/*
 * Keeps dialogs and key grabs as records under one mutex, so that tests on any thread can read
 * them, while answers and key presses are posted through post_ and run on the main thread. An open
 * dialog hands over its answer once: take_open and window_gone mark it closed and clear its stored
 * callbacks under the lock, then call the copy after the lock is released, since mutex_ is not
 * recursive and an answer that shows another dialog or grabs a key locks it again. A window listed
 * in gone_ makes every later dialog over it answer as dismissed.
 */
#include "veyra/backends/inproc/inproc_desktop.hpp"

#include <algorithm>

namespace veyra {

std::vector<InprocDesktop::DialogRecord> InprocDesktop::dialogs() const {
  std::lock_guard lock(mutex_);
  std::vector<DialogRecord> records;
  records.reserve(dialogs_.size());
  for (const auto& pending : dialogs_) records.push_back(pending.record);
  return records;
}

// The index counts every dialog ever shown, closed ones included, because records are never
// removed. A second answer to the same index, or an index past the end, finds nothing and does
// nothing.
std::optional<InprocDesktop::Pending> InprocDesktop::take_open(std::size_t index) {
  std::lock_guard lock(mutex_);
  if (index >= dialogs_.size() || !dialogs_[index].record.open) return std::nullopt;
  dialogs_[index].record.open = false;
  Pending taken = dialogs_[index];
  // Clearing the stored answers after the copy leaves the record with only its description, so an
  // answer can run at most once.
  dialogs_[index].message_answer = nullptr;
  dialogs_[index].file_answer = nullptr;
  return taken;
}

void InprocDesktop::answer_message(std::size_t index, std::optional<std::size_t> button) {
  // The dialog is looked up only when the task runs on the main thread, so an answer posted after
  // window_gone closed it finds it closed and is dropped.
  post_([this, index, button] {
    if (auto pending = take_open(index); pending && pending->message_answer) pending->message_answer(button);
  });
}

void InprocDesktop::answer_files(std::size_t index, std::optional<std::vector<std::string>> paths) {
  post_([this, index, paths = std::move(paths)] {
    if (auto pending = take_open(index); pending && pending->file_answer) pending->file_answer(paths);
  });
}

void InprocDesktop::window_gone(NativeId window) {
  std::vector<Pending> dismissed;
  {
    std::lock_guard lock(mutex_);
    gone_.push_back(window);
    for (auto& pending : dialogs_) {
      // Dialogs over other windows, and ones already answered, stay as they are.
      if (pending.record.window != window || !pending.record.open) continue;
      pending.record.open = false;
      dismissed.push_back(pending);
      pending.message_answer = nullptr;
      pending.file_answer = nullptr;
    }
  }
  // Both answers are tried because a record holds only one of them and the other is null.
  for (auto& pending : dismissed) {
    if (pending.message_answer) pending.message_answer(std::nullopt);
    if (pending.file_answer) pending.file_answer(std::nullopt);
  }
}

std::vector<KeyCombo> InprocDesktop::grabbed_keys() const {
  std::lock_guard lock(mutex_);
  std::vector<KeyCombo> keys;
  keys.reserve(grabs_.size());
  for (const auto& grab : grabs_) keys.push_back(grab.combo);
  return keys;
}

void InprocDesktop::take_key(KeyCombo combo) {
  std::lock_guard lock(mutex_);
  taken_.push_back(std::move(combo));
}

void InprocDesktop::refuse_key_grabs(std::string why) {
  std::lock_guard lock(mutex_);
  no_grabs_ = std::move(why);
}

void InprocDesktop::simulate_key(KeyCombo combo, KeyState state) {
  post_([this, combo = std::move(combo), state] {
    KeyHandler handler;
    {
      std::lock_guard lock(mutex_);
      const auto it = std::ranges::find(grabs_, combo, &Grab::combo);
      if (it == grabs_.end()) return;
      // The handler is copied so that it runs after the lock is released; it may then grab or
      // release keys, its own combination included.
      handler = it->on_key;
    }
    handler(state);
  });
}

void InprocDesktop::show_message(NativeId window, const MessageDialog& dialog, MessageAnswer answer) {
  std::lock_guard lock(mutex_);
  // A window already gone gets no record; its answer is posted as dismissed instead of running
  // inside this call.
  if (std::ranges::find(gone_, window) != gone_.end()) {
    post_([answer = std::move(answer)] { answer(std::nullopt); });
    return;
  }
  dialogs_.push_back({{window, dialog, true}, std::move(answer), nullptr});
}

void InprocDesktop::choose_files(NativeId window, const FileDialog& dialog, FileAnswer answer) {
  std::lock_guard lock(mutex_);
  if (std::ranges::find(gone_, window) != gone_.end()) {
    post_([answer = std::move(answer)] { answer(std::nullopt); });
    return;
  }
  dialogs_.push_back({{window, dialog, true}, nullptr, std::move(answer)});
}

Result<void> InprocDesktop::can_grab_keys() const {
  std::lock_guard lock(mutex_);
  if (no_grabs_) return fail(*no_grabs_);
  return {};
}

Result<void> InprocDesktop::grab_key(const KeyCombo& combo, KeyHandler on_key) {
  // can_grab_keys takes mutex_ itself, so it must run before the lock below is taken.
  if (auto usable = can_grab_keys(); !usable) return usable;
  std::lock_guard lock(mutex_);
  // Only one grab per combination: a combination held by another application and one already
  // grabbed here fail with the same message.
  if (std::ranges::find(taken_, combo) != taken_.end() ||
      std::ranges::find(grabs_, combo, &Grab::combo) != grabs_.end())
    return fail("the key combination is taken by another application");
  grabs_.push_back({combo, std::move(on_key)});
  return {};
}

void InprocDesktop::release_key(const KeyCombo& combo) {
  std::lock_guard lock(mutex_);
  // Releasing a combination that is not grabbed does nothing.
  std::erase_if(grabs_, [&](const Grab& grab) { return grab.combo == combo; });
}

}  // namespace veyra
