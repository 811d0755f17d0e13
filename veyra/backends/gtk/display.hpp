#pragma once
// The display as GDK knows it: its monitors and the pointer. Main thread.

#include "veyra/core/window_control.hpp"

namespace veyra::gtk {

// The primary monitor first; physical pixels.
Monitors display_monitors();
// On the screen, in physical pixels.
PhysicalPosition pointer_position();

}  // namespace veyra::gtk
