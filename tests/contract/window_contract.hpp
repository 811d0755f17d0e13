#pragma once
// What every backend's window interface must do, seen through the core's window handle: one suite,
// run against the in-process backend in the unit tests and against GTK under Xvfb with a window
// manager. A real window manager carries requests out later, so each effect is waited for.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "veyra/core/app_handle.hpp"

namespace veyra::contract {

// Waits, within a bound, until `done` holds; answers whether it did.
using Eventually = std::function<bool(const std::function<bool()>& done)>;

inline void window_contract(const WebviewWindow& window, const Eventually& eventually) {
  const auto state = [&] {
    auto now = window.state();
    return now ? *now : WindowState{};
  };
  const auto shows = [&](const char* what, const std::function<bool(const WindowState&)>& check) {
    EXPECT_TRUE(eventually([&] { return check(state()); })) << what;
  };

  ASSERT_TRUE(window.act(WindowAction::show));
  shows("shown", [](const WindowState& s) { return s.visible; });

  ASSERT_TRUE(window.set_title("Contract"));
  shows("titled", [](const WindowState& s) { return s.title == "Contract"; });

  ASSERT_TRUE(window.set_extent(WindowExtent::size, LogicalSize{420, 310}));
  shows("resized", [](const WindowState& s) { return s.inner_size == PhysicalSize{420, 310}; });

  ASSERT_TRUE(window.set_position(LogicalPosition{40, 50}));
  shows("moved", [](const WindowState& s) { return s.outer_position == PhysicalPosition{40, 50}; });

  ASSERT_TRUE(window.act(WindowAction::maximize));
  shows("maximized", [](const WindowState& s) { return s.maximized; });
  ASSERT_TRUE(window.act(WindowAction::unmaximize));
  shows("unmaximized", [](const WindowState& s) { return !s.maximized; });

  ASSERT_TRUE(window.act(WindowAction::minimize));
  shows("minimized", [](const WindowState& s) { return s.minimized; });
  // Focus leaves a minimised window as it is.
  ASSERT_TRUE(window.act(WindowAction::focus));
  shows("still minimized", [](const WindowState& s) { return s.minimized; });
  ASSERT_TRUE(window.act(WindowAction::unminimize));
  shows("restored", [](const WindowState& s) { return !s.minimized; });

  for (const auto& [flag, read] : {std::pair{WindowFlag::resizable, &WindowState::resizable},
                                   std::pair{WindowFlag::decorations, &WindowState::decorated},
                                   std::pair{WindowFlag::closable, &WindowState::closable},
                                   std::pair{WindowFlag::maximizable, &WindowState::maximizable}}) {
    ASSERT_TRUE(window.set_flag(flag, false));
    shows("flag off", [read](const WindowState& s) { return !(s.*read); });
    ASSERT_TRUE(window.set_flag(flag, true));
    shows("flag on", [read](const WindowState& s) { return s.*read; });
  }
  ASSERT_TRUE(window.set_flag(WindowFlag::always_on_top, true));
  shows("on top", [](const WindowState& s) { return s.always_on_top; });

  ASSERT_TRUE(window.act(WindowAction::hide));
  shows("hidden", [](const WindowState& s) { return !s.visible; });
  // Focus does not show a hidden window.
  ASSERT_TRUE(window.act(WindowAction::focus));
  shows("still hidden", [](const WindowState& s) { return !s.visible; });
}

}  // namespace veyra::contract
