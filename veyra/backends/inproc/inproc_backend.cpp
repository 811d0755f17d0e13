#include "veyra/backends/inproc/inproc_backend.hpp"

#include <algorithm>
#include <cmath>

namespace veyra {

InprocBackend::InprocBackend() : main_thread_(std::this_thread::get_id()) {}
InprocBackend::~InprocBackend() = default;

void InprocBackend::set_deadline(std::chrono::milliseconds deadline) {
  std::lock_guard lock(mutex_);
  deadline_ = deadline;
}

std::optional<InprocBackend::WindowRecord> InprocBackend::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const WindowRecord* found = nullptr;
  for (const auto& w : windows_)
    if (w.label == label && (found == nullptr || found->destroyed)) found = &w;
  if (found == nullptr) return std::nullopt;
  return *found;
}

std::vector<std::string> InprocBackend::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<Submenu> InprocBackend::menu() const {
  std::lock_guard lock(mutex_);
  return menu_;
}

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

void InprocBackend::call_on_main(std::function<void()> task) {
  if (on_main_thread()) {
    task();
    return;
  }
  auto finished = std::make_shared<std::promise<void>>();
  auto future = finished->get_future();
  if (!post([task = std::move(task), finished] {
        task();
        finished->set_value();
      }))
    return;
  try {
    future.get();
  } catch (const std::future_error&) {
  }
}

std::optional<NativeId> InprocBackend::live_id(std::string_view label) const {
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_)
    if (w.label == label && !w.destroyed) return w.id;
  return std::nullopt;
}

void InprocBackend::simulate_close_request(std::string label) {
  post([this, label] {
    if (auto id = live_id(label)) close_window(*id);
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
      if (w == nullptr || !w->settings.resizable) return;
      const auto& s = w->settings;
      // The window manager keeps a window inside its limits.
      w->width = std::clamp(width, s.min_width.value_or(0.0), s.max_width.value_or(INFINITY));
      w->height = std::clamp(height, s.min_height.value_or(0.0), s.max_height.value_or(INFINITY));
      size = {static_cast<std::uint32_t>(w->width), static_cast<std::uint32_t>(w->height)};
      record("resize " + label);
    }
    client_->on_window_event(*id, window_event::Resized{size});
  });
}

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
    auto page_url = Url::parse(current);
    auto target_url = Url::parse(target);
    if (page_url && target_url)
      client_->on_new_window_link(*id, *target_url, CallOrigin{label, label, *page_url});
  });
}

std::future<InvokeResponse> InprocBackend::simulate_call(std::string label, std::string command,
                                                         InvokeBody body,
                                                         std::optional<std::string> page_url) {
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
    auto url = Url::parse(page_url.value_or(current));
    if (!url) {
      answer->set_value(InvokeResponse::error(url.error().message));
      return;
    }
    InvokeMessage message{std::move(command), std::move(body), label, label, *url};
    client_->on_page_call(*id, std::move(message),
                          [answer](InvokeResponse response) { answer->set_value(std::move(response)); });
  });
  return future;
}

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
    std::lock_guard lock(mutex_);
    client_ = &client;
    main_thread_ = std::this_thread::get_id();
  }
  on_ready();
  int code = kTimedOut;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      auto ready = [this] { return exit_code_.has_value() || !queue_.empty(); };
      if (deadline_) {
        if (!changed_.wait_until(lock, started + *deadline_, ready)) break;
      } else {
        changed_.wait(lock, ready);
      }
      if (exit_code_) {
        code = *exit_code_;
        break;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    dropped.swap(queue_);
    record("exit " + std::to_string(code));
  }
  changed_.notify_all();
  return code;  // `dropped` goes here, outside the lock, breaking the promises of questions not answered
}

void InprocBackend::request_exit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (!exit_code_) exit_code_ = code;
  }
  changed_.notify_all();
}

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

void InprocBackend::set_menu(const Menu& menu) {
  std::lock_guard lock(mutex_);
  menu_ = menu;
}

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
  w.focused = spec.settings.visible && spec.settings.focus;
  w.url = spec.url.str();
  w.loads.push_back(spec.url.str());
  w.init_scripts = spec.init_scripts;
  windows_.push_back(std::move(w));
  record("create " + spec.settings.label);
  changed_.notify_all();
  return windows_.back().id;
}

void InprocBackend::destroy_window(NativeId window) {
  require_main_thread("destroy_window");
  {
    std::lock_guard lock(mutex_);
    WindowRecord* w = find(window);
    if (w == nullptr || w->destroyed) return;
    w->destroyed = true;
    w->visible = false;
    record("destroy " + w->label);
  }
  changed_.notify_all();
  desktop_.window_gone(window);
  client_->on_window_event(window, window_event::Destroyed{});
}

void InprocBackend::close_window(NativeId window) {
  require_main_thread("close_window");
  {
    std::lock_guard lock(mutex_);
    WindowRecord* w = find(window);
    if (w == nullptr || w->destroyed) return;
    record("close-request " + w->label);
  }
  window_event::CloseRequested request;
  client_->on_window_event(window, request);
  if (!request.api.prevented()) destroy_window(window);
}

void InprocBackend::show_window(NativeId window) {
  require_main_thread("show_window");
  std::lock_guard lock(mutex_);
  if (WindowRecord* w = find(window); w != nullptr && !w->destroyed) {
    w->visible = true;
    record("show " + w->label);
  }
  changed_.notify_all();
}

void InprocBackend::hide_window(NativeId window) {
  require_main_thread("hide_window");
  std::lock_guard lock(mutex_);
  if (WindowRecord* w = find(window); w != nullptr && !w->destroyed) {
    w->visible = false;
    w->focused = false;
    record("hide " + w->label);
  }
  changed_.notify_all();
}

void InprocBackend::focus_window(NativeId window) {
  require_main_thread("focus_window");
  std::lock_guard lock(mutex_);
  if (WindowRecord* w = find(window); w != nullptr && !w->destroyed) {
    // As on a desktop: a hidden window does not come forward.
    if (w->visible) w->focused = true;
    record("focus " + w->label);
  }
  changed_.notify_all();
}

bool InprocBackend::is_window_visible(NativeId window) {
  require_main_thread("is_window_visible");
  std::lock_guard lock(mutex_);
  const WindowRecord* w = find(window);
  return w != nullptr && !w->destroyed && w->visible;
}

void InprocBackend::load_url(NativeId webview, const Url& url) {
  require_main_thread("load_url");
  {
    std::lock_guard lock(mutex_);
    WindowRecord* w = find(webview);
    if (w == nullptr || w->destroyed) return;
    w->url = url.str();
    w->loads.push_back(url.str());
    record("load " + w->label + " " + url.str());
  }
  changed_.notify_all();
  // As a web engine does, the new document is reported after the work in hand.
  post([this, webview] { client_->on_new_document(webview); });
}

void InprocBackend::evaluate_script(NativeId webview, const std::string& script) {
  require_main_thread("evaluate_script");
  std::lock_guard lock(mutex_);
  if (WindowRecord* w = find(webview); w != nullptr && !w->destroyed) w->scripts.push_back(script);
  changed_.notify_all();
}

void InprocBackend::call_page_callback(NativeId webview, std::uint32_t callback, const Json& value) {
  require_main_thread("call_page_callback");
  std::lock_guard lock(mutex_);
  if (WindowRecord* w = find(webview); w != nullptr && !w->destroyed)
    w->callbacks.push_back({callback, value});
  changed_.notify_all();
}

InprocBackend::WindowRecord* InprocBackend::find(NativeId id) {
  const auto it = std::ranges::find(windows_, id, &WindowRecord::id);
  return it == windows_.end() ? nullptr : &*it;
}

void InprocBackend::record(std::string entry) {
  log_.push_back(std::move(entry));
}

}  // namespace veyra
