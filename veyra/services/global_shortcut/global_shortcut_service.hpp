#pragma once
// The global-shortcut service: "plugin:global-shortcut|register", "unregister" and "is_registered".
// A registered shortcut is grabbed for the whole desktop; each press and release goes to the channel
// of the page that registered it, until that page unregisters it or goes. On a desktop that lets no
// application grab keys (Wayland) every command fails saying so.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "veyra/base/value_reader.hpp"
#include "veyra/core/desktop.hpp"
#include "veyra/core/service.hpp"

namespace veyra::global_shortcut {

// A shortcut as the page wrote it, and the key combination it stands for.
struct Shortcut {
  std::string text;
  KeyCombo combo;
};
Read read_value(const Json& value, Shortcut& out);

struct ShortcutRegistry;

class GlobalShortcutService final : public Service {
 public:
  GlobalShortcutService();
  ~GlobalShortcutService() override;

  std::string_view name() const override { return "global-shortcut"; }
  std::span<const Command> commands() const override;
  void on_exit(AppHandle& app) override;

  // All of them or none: when one cannot be grabbed, those grabbed before it are released.
  Result<void> register_shortcuts(CommandContext& context, std::vector<Shortcut> shortcuts);
  Result<void> unregister(CommandContext& context, std::vector<Shortcut> shortcuts);
  Result<bool> is_registered(CommandContext& context, Shortcut shortcut);

 private:
  std::shared_ptr<ShortcutRegistry> registry_;
};

}  // namespace veyra::global_shortcut
