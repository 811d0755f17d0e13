// What the backend reports of windows and menus: window events, activated menu items, new documents.

#include <algorithm>

#include "veyra/core/app_core.hpp"

namespace veyra::detail {

void AppCore::on_window_event(NativeId window, const WindowEvent& event) {
  // Handlers and label are copied under the lock and used after it is released, so a handler that
  // takes windows_mutex_ again does not deadlock.
  std::vector<std::shared_ptr<WindowEventHandler>> handlers;
  std::string label;
  {
    std::lock_guard lock(windows_mutex_);
    const auto it = std::ranges::find(windows_, window, &WindowRecord::id);
    // Events of an unknown window, such as one already erased, are dropped.
    if (it == windows_.end()) return;
    handlers = it->handlers;
    label = it->label;
  }
  for (const auto& handler : handlers) (*handler)(event);
  const PageEvent for_pages = page_event(event);

  if (const auto* request = std::get_if<window_event::CloseRequested>(&event)) {
    // A native handler decided already; otherwise the window's listening pages decide.
    if (request->api.prevented()) return;
    std::vector<PageListeners::Listener> listeners;
    // Only listeners whose page is still current count, so a page that has gone cannot hold a
    // close open.
    for (auto& listener : page_listeners_.reached_by(for_pages.name, EventTarget::window(label)))
      if (page_is_current(listener.page)) listeners.push_back(std::move(listener));
    // With no current listener, the close goes ahead.
    if (listeners.empty()) return;
    // The native close is stopped now, and the decision passes to hold_close with the listeners
    // found.
    request->api.prevent_close();
    hold_close(window, label, listeners);
    return;
  }

  // Every other event, Destroyed included, reaches the pages before the window record is removed.
  deliver_to_pages(EventTarget::window(label), for_pages.name, for_pages.payload);
  if (std::holds_alternative<window_event::Destroyed>(event)) {
    bool none_left = false;
    {
      std::lock_guard lock(windows_mutex_);
      std::erase_if(windows_, [window](const WindowRecord& r) { return r.id == window; });
      none_left = windows_.empty();
    }
    // The window's pages are forgotten only after its record has left windows_.
    forget_pages_of(window);
    // Like any desktop application, the client ends when its last window has gone.
    if (none_left) exit(0);
  }
}

void AppCore::on_menu_event(MenuEventHandler handler) {
  menu_handlers_.push_back(std::move(handler));
}

void AppCore::on_menu_item(NativeId window, const std::string& id, std::optional<StandardItem> action) {
  // Quit ends the application. Any other standard item returns on the next line without reaching
  // the menu handlers.
  if (action == StandardItem::Quit) return exit(0);
  if (action) return;
  std::string label;
  {
    std::lock_guard lock(windows_mutex_);
    const auto it = std::ranges::find(windows_, window, &WindowRecord::id);
    // For an unknown window the label stays empty, and the handlers still run with it.
    if (it != windows_.end()) label = it->label;
  }
  const AppHandle app = handle();
  for (const auto& handler : menu_handlers_) handler(app, label, id);
}

void AppCore::on_new_document(NativeId webview) {
  {
    std::lock_guard lock(windows_mutex_);
    const auto it = std::ranges::find(windows_, webview, &WindowRecord::id);
    if (it == windows_.end()) return;
    // The record takes a new document number before the web view's pages are forgotten.
    it->document = next_document_++;
  }
  forget_pages_of(webview);
}

}  // namespace veyra::detail
