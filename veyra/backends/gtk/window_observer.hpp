#pragma once
// What a window and its web view report to the backend. Main thread only.

#include <optional>
#include <string_view>

#include "veyra/backends/gtk/script_reply.hpp"
#include "veyra/core/backend.hpp"

namespace veyra::gtk {

class WindowObserver {
 public:
  virtual ~WindowObserver() = default;
  // Every event but Destroyed. A close request that no handler prevented closes the window.
  virtual void on_window_event(NativeId window, const WindowEvent& event) = 0;
  // The window and its web view are gone: the last thing a window reports.
  virtual void on_window_destroyed(NativeId window) = 0;
  // A message from the bridge of the top-level document, with its reply where the engine takes one.
  virtual void on_bridge_message(NativeId window, std::string_view message, ScriptReply reply) = 0;
  // The web view committed a load of another top-level document.
  virtual void on_new_document(NativeId window) = 0;
  // A link asked for a new browsing context; no window is opened for it. `requester` is the address of
  // the document that asked, as the engine tells it (a frame's, or the top-level document's); none
  // when the engine does not tell and a frame of another origin on the page could have asked.
  virtual void on_new_window_link(NativeId window, std::string_view target,
                                  std::optional<std::string_view> requester) = 0;
};

}  // namespace veyra::gtk
