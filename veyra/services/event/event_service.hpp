#pragma once
// The shell's event service: "plugin:event|listen", "unlisten", "emit" and "emit_to". Pages listen for
// events by name and target; what they emit reaches the listeners of every page and native code.

#include <string>
#include <string_view>
#include <vector>

#include "veyra/core/service.hpp"

namespace veyra {
namespace detail {
class AppCore;
}

namespace event {

class EventService final : public Service {
 public:
  // Main thread, as every command is.
  explicit EventService(detail::AppCore& core) : core_(core) {}

  std::string_view name() const override { return "event"; }
  bool handle(std::string_view command, Invoke& invoke) override;
  std::vector<std::string> page_scripts() const override;

 private:
  void listen(Invoke& invoke);
  void unlisten(Invoke& invoke);
  void emit(Invoke& invoke, bool with_target);

  detail::AppCore& core_;
};

}  // namespace event
}  // namespace veyra
