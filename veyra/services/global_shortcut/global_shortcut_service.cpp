/*
 * Keeps one ShortcutRegistry that maps each grabbed key combination to the page, text, channel and
 * id that registered it; the service owns it, while key callbacks and page leases hold it only
 * weakly. Every command first calls use, which records the desktop and checks that it lets keys be
 * grabbed. Registering grabs the shortcuts one by one and, on a duplicate or a failed grab,
 * releases those grabbed earlier in the same call. After a grab a page gets one PageLease, whose
 * destruction with the page releases its shortcuts; exit releases all of them.
 */
#include "veyra/services/global_shortcut/global_shortcut_service.hpp"

#include <algorithm>
#include <map>

#include "veyra/core/accelerator.hpp"
#include "veyra/core/command_table.hpp"

namespace veyra::global_shortcut {

// Main thread only: commands, key events and the going of pages all happen there.
struct ShortcutRegistry {
  struct Registration {
    PageRef page;
    std::string text;
    Channel channel;
    // Taken from next_id and sent with every press and release of this shortcut.
    std::uint32_t id;
  };

  // Set by use; stays null until the first command, which on_exit relies on.
  Desktop* desktop = nullptr;
  // Keyed by combination, so two texts that parse to one combination, such as "Ctrl+K" and
  // "control+k", count as the same shortcut.
  std::map<KeyCombo, Registration> entries;
  // Keeps a page from getting a second lease when it registers again.
  std::vector<PageRef> leased;  // pages whose going releases their shortcuts
  std::uint32_t next_id = 1;

  // Every command first: on a desktop that lets no application grab keys, each fails saying so.
  Result<void> use(Desktop& of) {
    // The desktop is recorded even when it cannot grab keys; the answer of can_grab_keys is
    // returned as it is.
    desktop = &of;
    return desktop->can_grab_keys();
  }
  // Needs desktop to be set, which holds because entries are only added after use.
  void release(const KeyCombo& combo) {
    desktop->release_key(combo);
    entries.erase(combo);
  }
  void release_page(const PageRef& page) {
    std::erase(leased, page);
    for (auto it = entries.begin(); it != entries.end();) {
      // The iterator moves on before release erases the current entry, so erasing never
      // invalidates it.
      const KeyCombo combo = (it++)->first;
      if (entries.at(combo).page == page) release(combo);
    }
  }
  void release_all() {
    while (!entries.empty()) release(entries.begin()->first);
    leased.clear();
  }
};

namespace {

// Held in the resource table for a page that registered shortcuts: the table lets it go with the page.
struct PageLease final : Resource {
  PageLease(std::weak_ptr<ShortcutRegistry> of, PageRef owner) : registry(std::move(of)), page(owner) {}
  ~PageLease() override {
    // The weak pointer keeps a lease from holding the registry alive; when the service is gone
    // there is nothing to release.
    if (auto held = registry.lock()) held->release_page(page);
  }
  std::weak_ptr<ShortcutRegistry> registry;
  PageRef page;
};

constexpr Command kCommands[] = {
    {"register", handler<&GlobalShortcutService::register_shortcuts, "shortcuts">},
    {"unregister", handler<&GlobalShortcutService::unregister, "shortcuts">},
    {"is_registered", handler<&GlobalShortcutService::is_registered, "shortcut">},
};

}  // namespace

// The text is read first and then parsed; a text that does not parse is a bad value carrying the
// parser's message.
Read read_value(const Json& value, Shortcut& out) {
  if (auto read = veyra::read_value(value, out.text); !read) return read;
  auto combo = parse_accelerator(out.text);
  if (!combo) return bad_value(combo.error().message);
  out.combo = std::move(*combo);
  return {};
}

GlobalShortcutService::GlobalShortcutService() : registry_(std::make_shared<ShortcutRegistry>()) {}
GlobalShortcutService::~GlobalShortcutService() = default;

std::span<const Command> GlobalShortcutService::commands() const {
  return kCommands;
}

void GlobalShortcutService::on_exit(AppHandle&) {
  if (registry_->desktop != nullptr) registry_->release_all();
}

Result<void> GlobalShortcutService::register_shortcuts(CommandContext& context,
                                                       std::vector<Shortcut> shortcuts) {
  // A missing channel fails before the desktop is touched or anything is grabbed.
  auto channel = context.channel("handler");
  if (!channel) return std::unexpected(channel.error());
  ShortcutRegistry& registry = *registry_;
  if (auto usable = registry.use(context.app().desktop()); !usable) return usable;
  std::vector<KeyCombo> grabbed;
  const auto undo = [&] {
    for (const auto& combo : grabbed) registry.release(combo);
  };
  for (const auto& shortcut : shortcuts) {
    // The lookup also sees combinations grabbed earlier in this call, so a list that names one
    // combination twice fails at the second and releases the first.
    if (auto held = registry.entries.find(shortcut.combo); held != registry.entries.end()) {
      undo();
      return fail("the shortcut \"" + shortcut.text + "\" is already registered" +
                  (held->second.text == shortcut.text ? "" : " as \"" + held->second.text + "\""));
    }
    const std::uint32_t id = registry.next_id++;
    // The callback looks its entry up at event time, so a key event that arrives after release, or
    // after the registry is gone, is dropped; the send's result is ignored.
    auto grab = registry.desktop->grab_key(shortcut.combo, [weak = std::weak_ptr(registry_),
                                                            combo = shortcut.combo](KeyState state) {
      const auto held = weak.lock();
      if (!held) return;
      const auto entry = held->entries.find(combo);
      if (entry == held->entries.end()) return;
      (void)entry->second.channel.send(Json{{"shortcut", entry->second.text},
                                            {"id", entry->second.id},
                                            {"state", state == KeyState::pressed ? "Pressed" : "Released"}});
    });
    if (!grab) {
      undo();
      return fail("could not register the shortcut \"" + shortcut.text + "\": " + grab.error().message);
    }
    // Stored only after a successful grab, and remembered in `grabbed` so that a later failure can
    // undo it.
    registry.entries.emplace(shortcut.combo,
                             ShortcutRegistry::Registration{context.page(), shortcut.text, *channel, id});
    grabbed.push_back(shortcut.combo);
  }
  // An empty list, or one whose every grab failed, adds no lease.
  if (!grabbed.empty() && std::ranges::find(registry.leased, context.page()) == registry.leased.end()) {
    registry.leased.push_back(context.page());
    context.app().resources().add(context.page(), std::make_shared<PageLease>(registry_, context.page()));
  }
  return {};
}

Result<void> GlobalShortcutService::unregister(CommandContext& context, std::vector<Shortcut> shortcuts) {
  ShortcutRegistry& registry = *registry_;
  if (auto usable = registry.use(context.app().desktop()); !usable) return usable;
  // Every shortcut is checked before any is released, so one unknown shortcut leaves all the
  // listed ones registered.
  for (const auto& shortcut : shortcuts) {
    if (!registry.entries.contains(shortcut.combo))
      return fail("the shortcut \"" + shortcut.text + "\" is not registered");
  }
  for (const auto& shortcut : shortcuts) registry.release(shortcut.combo);
  return {};
}

Result<bool> GlobalShortcutService::is_registered(CommandContext& context, Shortcut shortcut) {
  if (auto usable = registry_->use(context.app().desktop()); !usable) return std::unexpected(usable.error());
  return registry_->entries.contains(shortcut.combo);
}

}  // namespace veyra::global_shortcut
