// The core's record of its windows: creating them and finding them by label or id.

#include <algorithm>

#include "veyra/core/app_core.hpp"
#include "veyra/core/window_geometry.hpp"

namespace veyra::detail {

// The steps run in order: duplicate label, missing parent, geometry, URL, then the backend call.
// Any refusal returns before the backend makes a native window. The scale factor is that of the
// first monitor the backend lists, or 1.0 when it lists none.
Result<WebviewWindow> AppCore::create_window(const WindowSettings& settings) {
  backend_->require_main_thread("create_window");
  if (find_window(settings.label))
    return fail("a window with the label `" + settings.label + "` already exists");
  if (settings.parent && !find_window(*settings.parent))
    return fail("the parent window `" + *settings.parent + "` does not exist");
  const Monitors monitors = backend_->monitors();
  const double scale_factor = monitors.empty() ? 1.0 : monitors.front().scale_factor;
  if (auto checked = check_window_geometry(settings, scale_factor); !checked)
    return std::unexpected(checked.error());
  auto url = resolve_window_url(settings.url, context_.config.frontend_url());
  if (!url) return std::unexpected(url.error());
  auto id = backend_->create_window(WindowSpec{settings, *url, page_scripts_, context_.default_window_icon});
  if (!id) return std::unexpected(id.error());
  // A record is added only after the backend has created the window. `next_document_` advances
  // under the same lock, giving each new record its own document number for `page_is_current`.
  std::lock_guard lock(windows_mutex_);
  windows_.push_back({settings.label, *id, {}, next_document_++});
  return WebviewWindow(shared_from_this(), settings.label, *id);
}

std::optional<WebviewWindow> AppCore::find_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  // Returns the first record with that label; `create_window` refuses duplicate labels.
  const auto it = std::ranges::find(windows_, label, &WindowRecord::label);
  if (it == windows_.end()) return std::nullopt;
  return WebviewWindow(shared_from_this(), it->label, it->id);
}

std::vector<std::string> AppCore::window_labels() {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> labels;
  labels.reserve(windows_.size());
  for (const auto& record : windows_) labels.push_back(record.label);
  return labels;
}

bool AppCore::is_registered(NativeId id) {
  std::lock_guard lock(windows_mutex_);
  return std::ranges::find(windows_, id, &WindowRecord::id) != windows_.end();
}

void AppCore::add_window_handler(NativeId id, WindowEventHandler handler) {
  std::lock_guard lock(windows_mutex_);
  const auto it = std::ranges::find(windows_, id, &WindowRecord::id);
  // A handler for an unregistered id is dropped without notice.
  if (it != windows_.end()) it->handlers.push_back(std::make_shared<WindowEventHandler>(std::move(handler)));
}

bool AppCore::page_is_current(const PageRef& page) {
  std::lock_guard lock(windows_mutex_);
  const auto it = std::ranges::find(windows_, page.webview, &WindowRecord::id);
  // A page is current only while its webview still has a record whose document number equals the
  // page's. A page from an earlier document of the same webview fails this test.
  return it != windows_.end() && it->document == page.document;
}

}  // namespace veyra::detail
