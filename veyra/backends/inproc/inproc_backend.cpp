/*
 * Stands in for a native windowing backend by keeping each window as an in-memory record and
 * running the main loop as a queue of tasks. The simulate_ and settle_ methods, callable from any
 * thread, post tasks that act as the user or the page would and report to the client installed by
 * run. The main-thread backend calls change the records and append a line to the log that tests
 * read back. One mutex guards the records, queue, log, menus, display and awaited callbacks, and
 * the condition variable is notified on changes so that run and wait_until wake. Tasks posted
 * before run wait in the queue; once run has returned, post refuses them.
 */
#include "veyra/backends/inproc/inproc_backend.hpp"

#include <algorithm>
#include <cmath>

namespace veyra {

// The constructing thread counts as the main thread until run claims its own; the single monitor
// has a work area of 1920 by 1040 at the origin, which centering uses.
InprocBackend::InprocBackend()
    : main_thread_(std::this_thread::get_id()),
      monitors_{Monitor{"inproc-0", 1.0, {0, 0}, {1920, 1080}, {{0, 0}, {1920, 1040}}}} {}
InprocBackend::~InprocBackend() = default;

// Read by run under the lock on every turn and measured from the moment run started, so it bounds
// the whole run rather than idle time.
void InprocBackend::set_deadline(std::chrono::milliseconds deadline) {
  std::lock_guard lock(mutex_);
  deadline_ = deadline;
}

// Among records with this label the first live one wins; with none live, the last destroyed one is
// returned, so destroyed, live, destroyed gives the live one. A copy is returned so the caller
// reads it without the lock.
std::optional<InprocBackend::WindowRecord> InprocBackend::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const WindowRecord* found = nullptr;
  for (const auto& w : windows_)
    if (w.label == label && (found == nullptr || found->destroyed)) found = &w;
  if (found == nullptr) return std::nullopt;
  return *found;
}

// A copy, taken under the lock, of every entry in the order it was recorded.
std::vector<std::string> InprocBackend::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

MenuEntries InprocBackend::menu() const {
  std::lock_guard lock(mutex_);
  return menu_;
}

// `done` is called without the lock held, so it may use the locking accessors such as window or
// log; a zero timeout still checks once before giving up.
bool InprocBackend::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    // Woken early by any change; the short wait covers changes made between the check and the wait.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(5));
  }
}

// On the main thread the task runs inline; elsewhere the caller blocks until the loop has run it,
// and returns at once without running it if the loop has already finished.
void InprocBackend::call_on_main(std::function<void()> task) {
  if (on_main_thread()) {
    task();
    return;
  }
  // Held by shared pointer because std::function needs a copyable callable and a promise can only
  // be moved.
  auto finished = std::make_shared<std::promise<void>>();
  auto future = finished->get_future();
  if (!post([task = std::move(task), finished = std::move(finished)] {
        task();
        finished->set_value();
      }))
    return;
  // Also ready, unrun, when the loop ends with the task still queued.
  future.wait();
}

// Labels can repeat once a window is destroyed, so only a record not yet destroyed counts, and the
// first such record is returned.
std::optional<NativeId> InprocBackend::live_id(std::string_view label) const {
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_)
    if (w.label == label && !w.destroyed) return w.id;
  return std::nullopt;
}

void InprocBackend::simulate_close_request(std::string label) {
  // The label is resolved when the task runs on the loop, not when it is posted, so a window
  // destroyed in between is skipped silently.
  post([this, label] {
    if (auto id = live_id(label)) request_close(*id);
  });
}

void InprocBackend::simulate_resize(std::string label, double width, double height) {
  post([this, label, width, height] {
    const auto id = live_id(label);
    if (!id) return;
    PhysicalSize size;
    {
      std::lock_guard lock(mutex_);
      WindowRecord* w = find(*id);
      // A window that is not resizable ignores the request, and no Resized event is sent.
      if (w == nullptr || !w->settings.resizable) return;
      // An absent limit is 0 below and infinity above, so a request of 300 with a minimum of 400
      // and no maximum stores 400.
      const auto& s = w->settings;
      // The window manager keeps a window inside its limits.
      w->width = std::clamp(width, s.min_width.value_or(0.0), s.max_width.value_or(INFINITY));
      w->height = std::clamp(height, s.min_height.value_or(0.0), s.max_height.value_or(INFINITY));
      // The reported size truncates, so a stored width of 800.7 reports 800.
      size = {static_cast<std::uint32_t>(w->width), static_cast<std::uint32_t>(w->height)};
      record("resize " + label);
    }
    // Reported after the lock is released, since the client's handler may call back into the
    // backend, which locks again.
    client_->on_window_event(*id, window_event::Resized{size});
  });
}

// The event reaches the client unchanged, and only when a live window has the label.
void InprocBackend::simulate_event(std::string label, WindowEvent event) {
  post([this, label, event = std::move(event)] {
    if (auto id = live_id(label)) client_->on_window_event(*id, event);
  });
}

void InprocBackend::simulate_new_window_link(std::string label, std::string target) {
  post([this, label, target] {
    const auto id = live_id(label);
    if (!id) return;
    std::string current;
    {
      std::lock_guard lock(mutex_);
      if (const WindowRecord* w = find(*id)) current = w->url;
    }
    // The requester is the window's current address; if either it or the target fails to parse,
    // nothing is reported.
    auto page_url = Url::parse(current);
    auto target_url = Url::parse(target);
    if (page_url && target_url)
      client_->on_new_window_link(*id, *target_url, CallOrigin{label, label, *page_url});
  });
}

std::future<InvokeResponse> InprocBackend::simulate_call(std::string label, std::string command,
                                                         InvokeBody body,
                                                         std::optional<std::string> page_url) {
  // If the loop ends with this task still queued, the dropped task breaks the promise and the
  // future's get throws.
  auto answer = std::make_shared<std::promise<InvokeResponse>>();
  auto future = answer->get_future();
  post([this, label, command = std::move(command), body = std::move(body), page_url, answer]() mutable {
    const auto id = live_id(label);
    if (!id) {
      answer->set_value(InvokeResponse::error("no window `" + label + "`"));
      return;
    }
    std::string current;
    {
      std::lock_guard lock(mutex_);
      if (const WindowRecord* w = find(*id)) current = w->url;
    }
    // An explicit page_url stands for a call from a document other than the one the window loaded,
    // and takes precedence over the window's current address.
    auto url = Url::parse(page_url.value_or(current));
    if (!url) {
      answer->set_value(InvokeResponse::error(url.error().message));
      return;
    }
    InvokeMessage message{std::move(command), std::move(body), label, label, *url};
    // The reply may come during on_page_call or later from another task; either way it fills the
    // future.
    client_->on_page_call(*id, std::move(message),
                          [answer](InvokeResponse response) { answer->set_value(std::move(response)); });
  });
  return future;
}

// Main thread only and synchronous: returns nullopt when the command is not answered before
// on_page_call returns, and an error when the label has no live window or the window's address
// does not parse.
std::optional<InvokeResponse> InprocBackend::call_now(std::string_view label, std::string command,
                                                      InvokeBody body) {
  require_main_thread("call_now");
  const auto id = live_id(label);
  if (!id) return InvokeResponse::error("no window `" + std::string(label) + "`");
  std::string current;
  {
    std::lock_guard lock(mutex_);
    if (const WindowRecord* w = find(*id)) current = w->url;
  }
  auto url = Url::parse(current);
  if (!url) return InvokeResponse::error(url.error().message);
  // Shared: a command answered later answers into it after this call has returned.
  auto answer = std::make_shared<std::optional<InvokeResponse>>();
  client_->on_page_call(
      *id, InvokeMessage{std::move(command), std::move(body), std::string(label), std::string(label), *url},
      [answer](InvokeResponse response) { *answer = std::move(response); });
  return *answer;
}

int InprocBackend::run(BackendClient& client, std::function<void()> on_ready) {
  const auto started = std::chrono::steady_clock::now();
  {
    // main_thread_ is written under the lock because on_main_thread reads it from other threads;
    // from here on the calling thread is the main thread.
    std::lock_guard lock(mutex_);
    client_ = &client;
    main_thread_ = std::this_thread::get_id();
  }
  // on_ready runs before any queued task, so tasks posted before run still wait for it.
  on_ready();
  // Stays the result only when the deadline passes with neither a task nor an exit request ready.
  int code = kTimedOut;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      auto ready = [this] { return exit_code_.has_value() || !queue_.empty(); };
      if (deadline_) {
        // A wait that ends at the deadline with nothing ready leaves the loop with the code still
        // kTimedOut.
        if (!changed_.wait_until(lock, started + *deadline_, ready)) break;
      } else {
        changed_.wait(lock, ready);
      }
      // The exit request is checked before the queue, so once one is made the tasks still queued
      // never run.
      if (exit_code_) {
        code = *exit_code_;
        break;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // The task runs outside the lock so that it can post further tasks and use the locking calls.
    task();
  }
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    // From now on post returns false, so the simulate_ calls answer false and call_on_main returns
    // without running its task.
    finished_ = true;
    dropped.swap(queue_);
    record("exit " + std::to_string(code));
  }
  // Wakes wait_until callers so they check their condition against the final state.
  changed_.notify_all();
  return code;  // `dropped` goes here, outside the lock, breaking the promises of questions not answered
}

// Callable from any thread; the first code wins, so a later request with another code is ignored.
void InprocBackend::request_exit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (!exit_code_) exit_code_ = code;
  }
  changed_.notify_all();
}

// Returns false once run has finished; the task is then destroyed unrun, which breaks any promise
// it captured.
bool InprocBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return false;
    queue_.push_back(std::move(task));
  }
  changed_.notify_all();
  return true;
}

bool InprocBackend::on_main_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == main_thread_;
}

// The application menu, which a window shows when it has no menu of its own.
void InprocBackend::set_menu(const MenuEntries& menu) {
  require_main_thread("set_menu");
  std::lock_guard lock(mutex_);
  menu_ = menu;
}

// nullopt makes the window show the application menu again; the record need not be live.
void InprocBackend::set_window_menu(NativeId window, std::optional<MenuEntries> menu) {
  require_main_thread("set_window_menu");
  std::lock_guard lock(mutex_);
  if (WindowRecord* w = find(window)) {
    w->menu = std::move(menu);
    record("menu " + w->label);
  }
}

// A hidden or minimized window refuses the popup, and destroy hides a window, so a destroyed one
// refuses too; every popup is kept, but simulate_menu_item searches only the latest.
bool InprocBackend::popup_menu(NativeId window, const MenuEntries& menu, std::optional<MenuPosition> at) {
  require_main_thread("popup_menu");
  std::lock_guard lock(mutex_);
  WindowRecord* w = find(window);
  if (w == nullptr || !w->visible || w->minimized) return false;
  w->popups.emplace_back(menu, at);
  record("popup " + w->label);
  return true;
}

namespace {
// Searches depth-first in order and returns the first match; a submenu entry never matches by
// itself, only the entries inside it can.
MenuEntry* find_entry(MenuEntries& entries, std::string_view id) {
  for (auto& entry : entries) {
    if (entry.id == id && entry.kind != MenuEntry::Kind::Submenu) return &entry;
    if (auto* found = find_entry(entry.items, id)) return found;
  }
  return nullptr;
}
}  // namespace

// Returns false when no live window has the label, the id is not in the menu it shows, the entry
// is disabled, or the loop ends first.
bool InprocBackend::simulate_menu_item(std::string label, std::string id, bool in_popup) {
  auto found = std::make_shared<std::promise<bool>>();
  auto answer = found->get_future();
  if (!post([this, label, id, in_popup, found = std::move(found)] {
        NativeId window = 0;
        MenuEntry picked;
        {
          std::lock_guard lock(mutex_);
          WindowRecord* w = nullptr;
          // Unlike live_id, this keeps the last live record with the label, not the first.
          for (auto& candidate : windows_)
            if (candidate.label == label && !candidate.destroyed) w = &candidate;
          MenuEntries* shown = nullptr;
          // A popup search looks only at the most recent popup; otherwise the window's own menu is
          // searched, or the application menu when it has none.
          if (w != nullptr)
            shown = in_popup ? (w->popups.empty() ? nullptr : &w->popups.back().first)
                             : (w->menu ? &*w->menu : &menu_);
          MenuEntry* entry = shown == nullptr ? nullptr : find_entry(*shown, id);
          if (entry == nullptr || !entry->enabled) return found->set_value(false);
          // A check item flips before it is reported, so the client sees the new state: an
          // unchecked entry is reported already checked.
          if (entry->kind == MenuEntry::Kind::Check) entry->checked = !entry->checked;
          // A found entry implies a menu was chosen, which implies w is not null.
          window = w->id;
          picked = *entry;
          record("menu item " + id);
        }
        // The caller is released before the close request and the client's handler run.
        found->set_value(true);
        // A close item goes through the close request, so handlers may prevent it, and the item is
        // reported after the window may already be gone.
        if (picked.action == StandardItem::CloseWindow) request_close(window);
        if (client_ != nullptr) client_->on_menu_item(window, picked.id, picked.action);
      }))
    return false;
  try {
    // get throws future_error when the task was dropped unrun at the loop's end.
    return answer.get();
  } catch (const std::future_error&) {
    return false;
  }
}

// Ids come from a counter and are never reused, while labels may repeat; the record stays after
// destroy, marked destroyed.
Result<NativeId> InprocBackend::create_window(const WindowSpec& spec) {
  require_main_thread("create_window");
  std::lock_guard lock(mutex_);
  WindowRecord w;
  w.id = next_id_++;
  w.label = spec.settings.label;
  w.title = spec.settings.title;
  w.width = spec.settings.width;
  w.height = spec.settings.height;
  w.settings = spec.settings;
  w.visible = spec.settings.visible;
  // A window starts focused only when it is both visible and asked to take focus.
  w.focused = spec.settings.visible && spec.settings.focus;
  w.url = spec.url.str();
  // The first address is recorded as a load, but unlike load_url no new document is reported for
  // it.
  w.loads.push_back(spec.url.str());
  w.init_scripts = spec.init_scripts;
  windows_.push_back(std::move(w));
  record("create " + spec.settings.label);
  changed_.notify_all();
  return windows_.back().id;
}

void InprocBackend::destroy(NativeId window) {
  {
    std::lock_guard lock(mutex_);
    WindowRecord* w = find(window);
    // Destroying twice does nothing the second time: the record is already marked, so nothing is
    // logged or reported.
    if (w == nullptr || w->destroyed) return;
    w->destroyed = true;
    w->visible = false;
    w->focused = false;
    record("destroy " + w->label);
    // The window's awaited callbacks are dropped without calling their done, so a page answer for
    // a gone window is never reported.
    std::erase_if(awaited_, [window](const Awaited& a) { return a.window == window; });
  }
  changed_.notify_all();
  // desktop_ and the client are reached only after the lock is released, since the client's
  // handler may call back into the backend.
  desktop_.window_gone(window);
  client_->on_window_event(window, window_event::Destroyed{});
}

void InprocBackend::request_close(NativeId window) {
  {
    std::lock_guard lock(mutex_);
    WindowRecord* w = find(window);
    if (w == nullptr || w->destroyed) return;
    record("close-request " + w->label);
  }
  // A handler can prevent the close through the event's api to keep the window; otherwise it is
  // destroyed here.
  window_event::CloseRequested request;
  client_->on_window_event(window, request);
  if (!request.api.prevented()) destroy(window);
}

std::optional<WindowState> InprocBackend::window_state(NativeId window) {
  require_main_thread("window_state");
  std::lock_guard lock(mutex_);
  const WindowRecord* w = find(window);
  if (w == nullptr || w->destroyed) return std::nullopt;
  const WindowSettings& s = w->settings;
  WindowState state;
  state.title = w->title;
  // Positions come from the settings, missing ones being 0; lround rounds half away from zero, so
  // a width of 799.5 reports 800.
  const PhysicalPosition at{static_cast<std::int32_t>(std::lround(s.x.value_or(0))),
                            static_cast<std::int32_t>(std::lround(s.y.value_or(0)))};
  const PhysicalSize size{static_cast<std::uint32_t>(std::lround(w->width)),
                          static_cast<std::uint32_t>(std::lround(w->height))};
  // No frame: the content area is the whole window.
  state.inner_position = state.outer_position = at;
  state.inner_size = state.outer_size = size;
  // A window whose settings name no theme reports Light.
  state.theme = s.theme.value_or(Theme::Light);
  state.visible = w->visible;
  state.focused = w->focused;
  state.minimized = w->minimized;
  state.maximized = s.maximized;
  state.fullscreen = s.fullscreen;
  state.decorated = s.decorations;
  state.resizable = s.resizable;
  state.maximizable = s.maximizable;
  state.minimizable = s.minimizable;
  state.closable = s.closable;
  state.always_on_top = s.always_on_top;
  state.devtools_open = w->devtools_open;
  return state;
}

namespace {
// Names used in the log: minimize on a window labelled main logs "minimize main".
std::string_view action_name(WindowAction action) {
  switch (action) {
    case WindowAction::show:
      return "show";
    case WindowAction::hide:
      return "hide";
    case WindowAction::focus:
      return "focus";
    case WindowAction::maximize:
      return "maximize";
    case WindowAction::unmaximize:
      return "unmaximize";
    case WindowAction::minimize:
      return "minimize";
    case WindowAction::unminimize:
      return "unminimize";
    case WindowAction::center:
      return "center";
    case WindowAction::request_close:
      return "close-request";
    case WindowAction::destroy:
      return "destroy";
    case WindowAction::start_dragging:
      return "start-dragging";
    case WindowAction::attention_informational:
      return "attention-informational";
    case WindowAction::attention_critical:
      return "attention-critical";
    case WindowAction::attention_none:
      return "attention-none";
    case WindowAction::print:
      return "print";
    case WindowAction::toggle_devtools:
      return "toggle-devtools";
  }
  return "?";
}
}  // namespace

void InprocBackend::window_action(NativeId window, WindowAction action) {
  require_main_thread("window_action");
  // These two report events, which the core handles outside the lock.
  if (action == WindowAction::request_close) return request_close(window);
  if (action == WindowAction::destroy) return destroy(window);
  {
    std::lock_guard lock(mutex_);
    WindowRecord* w = find(window);
    if (w == nullptr || w->destroyed) return;
    WindowSettings& s = w->settings;
    switch (action) {
      case WindowAction::show:
        w->visible = true;
        break;
      // Hiding and minimizing also drop focus, which window_state then reports.
      case WindowAction::hide:
        w->visible = false;
        w->focused = false;
        break;
      case WindowAction::focus:
        w->focused = true;
        break;
      case WindowAction::maximize:
        s.maximized = true;
        break;
      case WindowAction::unmaximize:
        s.maximized = false;
        break;
      case WindowAction::minimize:
        w->minimized = true;
        w->focused = false;
        break;
      case WindowAction::unminimize:
        w->minimized = false;
        break;
      case WindowAction::center: {
        // Centers in the first monitor's work area: a window 800 by 600 in the 1920 by 1040 area
        // goes to x 560, y 220.
        const Monitor& m = monitors_.front();
        s.x = m.work_area.position.x + (m.work_area.size.width - w->width) / 2;
        s.y = m.work_area.position.y + (m.work_area.size.height - w->height) / 2;
        break;
      }
      case WindowAction::attention_informational:
      case WindowAction::attention_critical:
        w->attention = action;
        break;
      case WindowAction::attention_none:
        w->attention.reset();
        break;
      case WindowAction::toggle_devtools:
        w->devtools_open = !w->devtools_open;
        break;
      // These change nothing in the record but are still logged and notified.
      case WindowAction::start_dragging:
      case WindowAction::print:
      case WindowAction::request_close:
      case WindowAction::destroy:
        break;
    }
    // Every action that reaches here on a live window is logged as its name followed by the label.
    record(std::string(action_name(action)) + " " + w->label);
  }
  changed_.notify_all();
}

// Always succeeds, even when the window is missing or destroyed; the cursor flags live on the
// record, the others in its settings.
Result<void> InprocBackend::set_window_flag(NativeId window, WindowFlag flag, bool on) {
  require_main_thread("set_window_flag");
  {
    std::lock_guard lock(mutex_);
    WindowRecord* w = find(window);
    if (w == nullptr || w->destroyed) return {};
    WindowSettings& s = w->settings;
    switch (flag) {
      case WindowFlag::resizable:
        s.resizable = on;
        break;
      case WindowFlag::maximizable:
        s.maximizable = on;
        break;
      case WindowFlag::minimizable:
        s.minimizable = on;
        break;
      case WindowFlag::closable:
        s.closable = on;
        break;
      case WindowFlag::decorations:
        s.decorations = on;
        break;
      case WindowFlag::always_on_top:
        s.always_on_top = on;
        break;
      case WindowFlag::fullscreen:
        s.fullscreen = on;
        break;
      case WindowFlag::skip_taskbar:
        s.skip_taskbar = on;
        break;
      case WindowFlag::content_protected:
        s.content_protected = on;
        break;
      case WindowFlag::cursor_grab:
        w->cursor_grab = on;
        break;
      case WindowFlag::cursor_visible:
        w->cursor_visible = on;
        break;
      case WindowFlag::ignore_cursor_events:
        w->ignore_cursor_events = on;
        break;
    }
    record("flag " + w->label);
  }
  changed_.notify_all();
  return {};
}

// For size, nullopt leaves the size as it is; for min_size or max_size, nullopt removes that
// limit.
void InprocBackend::set_window_extent(NativeId window, WindowExtent extent, std::optional<LogicalSize> size) {
  require_main_thread("set_window_extent");
  {
    std::lock_guard lock(mutex_);
    WindowRecord* w = find(window);
    if (w == nullptr || w->destroyed) return;
    WindowSettings& s = w->settings;
    switch (extent) {
      case WindowExtent::size:
        if (size) {
          w->width = size->width;
          w->height = size->height;
        }
        break;
      case WindowExtent::min_size:
        s.min_width = size ? std::optional(size->width) : std::nullopt;
        s.min_height = size ? std::optional(size->height) : std::nullopt;
        break;
      case WindowExtent::max_size:
        s.max_width = size ? std::optional(size->width) : std::nullopt;
        s.max_height = size ? std::optional(size->height) : std::nullopt;
        break;
    }
    // The window manager keeps a window inside its limits.
    w->width = std::clamp(w->width, s.min_width.value_or(0.0),
                          std::max(s.min_width.value_or(0.0), s.max_width.value_or(INFINITY)));
    // The upper bound is raised to the minimum when a maximum lies below it, keeping clamp's
    // bounds ordered: a minimum of 400 with a maximum of 300 yields exactly 400.
    w->height = std::clamp(w->height, s.min_height.value_or(0.0),
                           std::max(s.min_height.value_or(0.0), s.max_height.value_or(INFINITY)));
    record("extent " + w->label);
  }
  changed_.notify_all();
}

// Stored as given, in logical units, into the settings that window_state rounds and reports as a
// physical position.
void InprocBackend::set_window_position(NativeId window, LogicalPosition position) {
  require_main_thread("set_window_position");
  {
    std::lock_guard lock(mutex_);
    WindowRecord* w = find(window);
    if (w == nullptr || w->destroyed) return;
    w->settings.x = position.x;
    w->settings.y = position.y;
    record("position " + w->label);
  }
  changed_.notify_all();
}

void InprocBackend::set_window_title(NativeId window, const std::string& title) {
  require_main_thread("set_window_title");
  {
    std::lock_guard lock(mutex_);
    WindowRecord* w = find(window);
    if (w == nullptr || w->destroyed) return;
    w->title = title;
    record("title " + w->label);
  }
  changed_.notify_all();
}

// Only the RGBA bytes are copied into the record.
void InprocBackend::set_window_icon(NativeId window, const Icon& icon) {
  require_main_thread("set_window_icon");
  std::lock_guard lock(mutex_);
  if (WindowRecord* w = find(window); w != nullptr && !w->destroyed)
    w->icon = std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.end());
}

// Any name is accepted and stored, and it always succeeds.
Result<void> InprocBackend::set_cursor_icon(NativeId window, const std::string& name) {
  require_main_thread("set_cursor_icon");
  std::lock_guard lock(mutex_);
  if (WindowRecord* w = find(window); w != nullptr && !w->destroyed) w->cursor_icon = name;
  return {};
}

// The global cursor becomes the window's position plus this offset, rounded: a window at 100, 50
// with offset 10.4, 20.6 gives 110, 71.
void InprocBackend::set_cursor_position(NativeId window, LogicalPosition position) {
  require_main_thread("set_cursor_position");
  std::lock_guard lock(mutex_);
  if (WindowRecord* w = find(window); w != nullptr && !w->destroyed) {
    w->cursor_at = position;
    cursor_ = {static_cast<std::int32_t>(std::lround(w->settings.x.value_or(0) + position.x)),
               static_cast<std::int32_t>(std::lround(w->settings.y.value_or(0) + position.y))};
  }
}

Monitors InprocBackend::monitors() {
  require_main_thread("monitors");
  std::lock_guard lock(mutex_);
  return monitors_;
}

PhysicalPosition InprocBackend::cursor_position() {
  require_main_thread("cursor_position");
  std::lock_guard lock(mutex_);
  return cursor_;
}

// Callable from any thread; centering uses the first monitor, so the list must not be empty when a
// window is centered.
void InprocBackend::set_display(Monitors monitors, PhysicalPosition cursor) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
  cursor_ = cursor;
}

// Ids still awaited for windows with this label, in the order they were awaited; destroy removes
// its own, so only live windows contribute.
std::vector<std::uint32_t> InprocBackend::awaited_callbacks(std::string_view label) const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint32_t> ids;
  for (const auto& a : awaited_) {
    const auto w = std::ranges::find(windows_, a.window, &WindowRecord::id);
    if (w != windows_.end() && w->label == label) ids.push_back(a.callback);
  }
  return ids;
}

// Answers an awaited callback as the page would: true when one matched and its done was called,
// false when none matched or the loop had finished.
bool InprocBackend::settle_callback(std::string label, std::uint32_t callback, bool fulfilled) {
  auto settled = std::make_shared<std::promise<bool>>();
  auto answer = settled->get_future();
  if (!post([this, label, callback, fulfilled, settled = std::move(settled)] {
        std::function<void(bool)> done;
        {
          std::lock_guard lock(mutex_);
          const auto it = std::ranges::find_if(awaited_, [&](const Awaited& a) {
            const WindowRecord* w = find(a.window);
            return a.callback == callback && w != nullptr && w->label == label;
          });
          if (it != awaited_.end()) {
            // The entry is taken out under the lock and done is called after it is released, so
            // done may await again or use the locking calls.
            done = std::move(it->done);
            awaited_.erase(it);
          }
        }
        if (done) done(fulfilled);
        settled->set_value(static_cast<bool>(done));
      }))
    return false;
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return false;
  }
}

void InprocBackend::load_url(NativeId webview, const Url& url) {
  require_main_thread("load_url");
  {
    std::lock_guard lock(mutex_);
    WindowRecord* w = find(webview);
    if (w == nullptr || w->destroyed) return;
    // The current address moves at once, while the new-document report waits in the queue.
    w->url = url.str();
    w->loads.push_back(url.str());
    record("load " + w->label + " " + url.str());
  }
  changed_.notify_all();
  // As a web engine does, the new document is reported after the work in hand.
  post([this, webview] { client_->on_new_document(webview); });
}

// The script is only recorded, never run.
void InprocBackend::evaluate_script(NativeId webview, const std::string& script) {
  require_main_thread("evaluate_script");
  std::lock_guard lock(mutex_);
  if (WindowRecord* w = find(webview); w != nullptr && !w->destroyed) w->scripts.push_back(script);
  changed_.notify_all();
}

// Recorded with its value for tests to read; nothing is awaited.
void InprocBackend::call_page_callback(NativeId webview, std::uint32_t callback, const Json& value) {
  require_main_thread("call_page_callback");
  std::lock_guard lock(mutex_);
  if (WindowRecord* w = find(webview); w != nullptr && !w->destroyed)
    w->callbacks.push_back({callback, value});
  changed_.notify_all();
}

// For a missing or destroyed window nothing is recorded and done is dropped without being called.
void InprocBackend::await_page_callback(NativeId webview, std::uint32_t callback, const Json& value,
                                        std::function<void(bool fulfilled)> done) {
  require_main_thread("await_page_callback");
  std::lock_guard lock(mutex_);
  if (WindowRecord* w = find(webview); w != nullptr && !w->destroyed) {
    w->callbacks.push_back({callback, value});
    awaited_.push_back({webview, callback, std::move(done)});
  }
  changed_.notify_all();
}

// Returns destroyed records too, so callers check destroyed themselves; the caller must hold the
// lock.
InprocBackend::WindowRecord* InprocBackend::find(NativeId id) {
  const auto it = std::ranges::find(windows_, id, &WindowRecord::id);
  return it == windows_.end() ? nullptr : &*it;
}

// The caller holds the lock; entries are only appended, never removed.
void InprocBackend::record(std::string entry) {
  log_.push_back(std::move(entry));
}

}  // namespace veyra
