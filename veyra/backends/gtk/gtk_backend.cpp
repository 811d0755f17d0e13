#include "veyra/backends/gtk/gtk_backend.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <map>

#include "veyra/backends/gtk/desktop.hpp"
#include "veyra/backends/gtk/display.hpp"
#include "veyra/backends/gtk/main_loop.hpp"
#include "veyra/backends/gtk/menu_bar.hpp"
#include "veyra/backends/gtk/native_window.hpp"
#include "veyra/backends/gtk/page_bridge.hpp"
#include "veyra/backends/gtk/web_context.hpp"
#include "veyra/base/lines.hpp"
#include "veyra/crash/crash.hpp"

namespace veyra {
namespace {

using gtk::CallCallbacks;
using gtk::GObjectRef;
using gtk::NativeWindow;
using gtk::ScriptReply;

// What the bridge knows of the document in one web view: its address, read once at commit, the order
// of its deliveries, and the replies of the calls it still waits for, by their ok callback.
struct BridgePage {
  Result<Url> url = fail("no document has loaded yet");
  gtk::DeliveryOrder order;
  std::map<std::uint32_t, ScriptReply> replies;
};

// Without a GPU render node the engine's GPU path runs on software GL, which is slower to first paint
// and heavier than the engine's own CPU path. The choice is made once, before any web view exists; a
// setting already in the environment wins.
void choose_renderer() {
  constexpr const char* kDisableDmabuf = "WEBKIT_DISABLE_DMABUF_RENDERER";
  if (g_getenv(kDisableDmabuf) != nullptr) return;
  GDir* dri = g_dir_open("/dev/dri", 0, nullptr);
  bool render_node = false;
  if (dri != nullptr) {
    while (const char* name = g_dir_read_name(dri))
      if (g_str_has_prefix(name, "renderD")) render_node = true;
    g_dir_close(dri);
  }
  if (!render_node) g_setenv(kDisableDmabuf, "1", FALSE);
}

Result<void> open_display() {
  choose_renderer();
  if (gtk_init_check(nullptr, nullptr)) return {};
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr) return fail("failed to start GTK: cannot open the display: DISPLAY is not set");
  return fail("failed to start GTK: cannot open the display that DISPLAY names", display);
}

class GtkBackend final : public Backend, private gtk::WindowObserver {
 public:
  // GTK is up (open_display) before anything here is made.
  explicit GtkBackend(GObjectRef<GTlsDatabase> extra_authority)
      : web_(
            [this](std::string_view path) -> std::optional<std::span<const std::uint8_t>> {
              if (client_ == nullptr) return std::nullopt;
              return client_->local_asset(path);
            },
            std::move(extra_authority)) {}

  ~GtkBackend() override {
    client_ = nullptr;
    pages_.clear();  // the replies before the web views they belong to
    windows_.clear();
  }

  int run(BackendClient& client, std::function<void()> on_ready) override {
    client_ = &client;
    return loop_.run(std::move(on_ready));
  }
  void request_exit(int code) override { loop_.quit(code); }
  bool post(std::function<void()> task) override { return loop_.post(std::move(task)); }
  bool on_main_thread() const override { return loop_.on_main_thread(); }

  // Without a global menu on this desktop, every window shows the application's menu as its bar.
  void set_menu(const MenuEntries& menu) override {
    require_main_thread("set_menu");
    menus_.set_app_menu(menu);
  }
  void set_window_menu(NativeId window, std::optional<MenuEntries> menu) override {
    require_main_thread("set_window_menu");
    if (find(window) != nullptr) menus_.set_window_menu(window, std::move(menu));
  }
  bool popup_menu(NativeId window, const MenuEntries& menu, std::optional<MenuPosition> at) override {
    require_main_thread("popup_menu");
    return find(window) != nullptr && menus_.popup(window, menu, at);
  }

  Desktop& desktop() override { return desktop_; }

  Result<NativeId> create_window(const WindowSpec& spec) override {
    require_main_thread("create_window");
    GtkWindow* parent = nullptr;
    if (spec.settings.parent) {
      NativeWindow* found = find_by_label(*spec.settings.parent);
      if (found == nullptr) return fail("the parent window `" + *spec.settings.parent + "` does not exist");
      parent = found->gtk_window();
    }
    // The engine would resolve a relative one against the working directory, wherever that is.
    if (spec.settings.data_directory && !spec.settings.incognito &&
        !g_path_is_absolute(spec.settings.data_directory->c_str()))
      return fail("`dataDirectory` must be an absolute path, got `" + *spec.settings.data_directory + "`");
    const NativeId id = next_id_++;
    pages_[id];
    NativeWindow& made =
        *windows_
             .emplace(id, std::make_unique<NativeWindow>(id, spec, web_,
                                                         static_cast<gtk::WindowObserver&>(*this), parent))
             .first->second;
    menus_.attach(made);
    if (spec.settings.visible) made.act(WindowAction::show);
    if (!engine_vm_started_) start_engine_vm();
    return id;
  }

  // The window interface: one forwarder per kind of operation; the cases are NativeWindow's.
  std::optional<WindowState> window_state(NativeId window) override {
    require_main_thread("window_state");
    const NativeWindow* w = find(window);
    if (w == nullptr) return std::nullopt;
    return w->state();
  }
  void window_action(NativeId window, WindowAction action) override {
    require_main_thread("window_action");
    if (NativeWindow* w = find(window)) w->act(action);
  }
  Result<void> set_window_flag(NativeId window, WindowFlag flag, bool on) override {
    require_main_thread("set_window_flag");
    if (NativeWindow* w = find(window)) return w->set_flag(flag, on);
    return {};
  }
  void set_window_extent(NativeId window, WindowExtent extent, std::optional<LogicalSize> size) override {
    require_main_thread("set_window_extent");
    if (NativeWindow* w = find(window)) w->set_extent(extent, size);
  }
  void set_window_position(NativeId window, LogicalPosition position) override {
    require_main_thread("set_window_position");
    if (NativeWindow* w = find(window)) w->set_position(position);
  }
  void set_window_title(NativeId window, const std::string& title) override {
    require_main_thread("set_window_title");
    if (NativeWindow* w = find(window)) w->set_title(title);
  }
  void set_window_icon(NativeId window, const Icon& icon) override {
    require_main_thread("set_window_icon");
    if (NativeWindow* w = find(window)) w->set_icon(icon);
  }
  Result<void> set_cursor_icon(NativeId window, const std::string& name) override {
    require_main_thread("set_cursor_icon");
    if (NativeWindow* w = find(window)) return w->set_cursor_icon(name);
    return {};
  }
  void set_cursor_position(NativeId window, LogicalPosition position) override {
    require_main_thread("set_cursor_position");
    if (NativeWindow* w = find(window)) w->set_cursor_position(position);
  }
  Monitors monitors() override {
    require_main_thread("monitors");
    return gtk::display_monitors();
  }
  PhysicalPosition cursor_position() override {
    require_main_thread("cursor_position");
    return gtk::pointer_position();
  }

  void load_url(NativeId webview, const Url& url) override {
    require_main_thread("load_url");
    if (NativeWindow* w = find(webview)) w->load(url.str());
  }
  void evaluate_script(NativeId webview, const std::string& script) override {
    require_main_thread("evaluate_script");
    if (NativeWindow* w = find(webview)) w->evaluate(script);
  }
  void call_page_callback(NativeId webview, std::uint32_t callback, const Json& value) override {
    require_main_thread("call_page_callback");
    NativeWindow* w = find(webview);
    BridgePage* page = page_of(webview);
    if (w == nullptr || page == nullptr) return;
    // Before the document has called, no callback of it can be known here: the callback is one of the
    // document before it.
    if (const auto delivery = page->order.next())
      w->evaluate(gtk::callback_script(*delivery, callback, value));
  }
  void await_page_callback(NativeId webview, std::uint32_t callback, const Json& value,
                           std::function<void(bool fulfilled)> done) override {
    require_main_thread("await_page_callback");
    NativeWindow* w = find(webview);
    BridgePage* page = page_of(webview);
    if (w == nullptr || page == nullptr) return;
    // In its turn among the page's deliveries, so that it overtakes no event sent before it. A document
    // that has not called has no turn, and cannot have the callback: the page answers false.
    const gtk::Delivery delivery = page->order.next().value_or(gtk::Delivery{});
    w->await_callback(gtk::await_callback_body(delivery, callback, value), std::move(done));
  }

 private:
  NativeWindow* find(NativeId id) const {
    const auto it = windows_.find(id);
    return it == windows_.end() || it->second->destroyed() ? nullptr : it->second.get();
  }
  BridgePage* page_of(NativeId id) {
    const auto it = pages_.find(id);
    return it == pages_.end() ? nullptr : &it->second;
  }
  NativeWindow* find_by_label(std::string_view label) const {
    for (const auto& [id, window] : windows_)
      if (!window->destroyed() && window->label() == label) return window.get();
    return nullptr;
  }

  // The engine's JavaScript VM installs SIGSEGV and SIGBUS handlers of its own when the first VM of
  // this process starts, without an alternate stack: a stack overflow of the main thread would then
  // go unreported. So a VM is started here, where it is known to start (before the first web view
  // it keeps web views from working), and the crash-report client's handlers go back in front.
  void start_engine_vm() {
    g_object_unref(jsc_context_new());
    crash::reinstall_fatal_handlers();
    engine_vm_started_ = true;
  }

  void on_window_event(NativeId window, const WindowEvent& event) override {
    if (client_ != nullptr) client_->on_window_event(window, event);
  }

  void on_new_document(NativeId window) override {
    if (BridgePage* page = page_of(window); page != nullptr) {
      if (const NativeWindow* w = find(window)) page->url = Url::parse(w->document_uri());
      page->order.new_document();
      // The calls of the document before cannot be answered any more: their replies go unanswered.
      page->replies.clear();
    }
    if (client_ != nullptr) client_->on_new_document(window);
  }

  // A link is judged as a call of the page that asked; the top-level document's own address stands for
  // every document of its origin.
  void on_new_window_link(NativeId window, std::string_view target,
                          std::optional<std::string_view> requester) override {
    NativeWindow* w = find(window);
    if (w == nullptr || client_ == nullptr) return;
    if (!requester) {
      err_line("Did not open the link " + std::string(target) +
               ": it may come from a frame of another origin on the page");
      return;
    }
    auto target_url = Url::parse(target);
    auto page_url = Url::parse(*requester);
    auto document_url = Url::parse(w->document_uri());
    if (!target_url || !page_url) return;
    if (document_url && document_url->same_origin(*page_url)) page_url = std::move(document_url);
    client_->on_new_window_link(window, *target_url, {w->label(), w->label(), *page_url});
  }

  void on_window_destroyed(NativeId window) override {
    menus_.forget(window);
    if (client_ != nullptr) client_->on_window_event(window, window_event::Destroyed{});
    // Freed once GTK has finished destroying it; if the loop has ended, with the backend.
    loop_.post([this, window] {
      pages_.erase(window);
      windows_.erase(window);
    });
  }

  // Main thread. The origin of the call is the address of the web view's document, whatever the page
  // says; the bridge sends none.
  void on_bridge_message(NativeId window, std::string_view text, ScriptReply reply) override {
    NativeWindow* w = find(window);
    BridgePage* page = page_of(window);
    if (w == nullptr || page == nullptr || client_ == nullptr) return;
    auto call = gtk::parse_bridge_call(text);
    if (!call) {
      const gtk::BadCall& bad = call.error();
      page->order.heard_from(bad.document);
      if (bad.callbacks)
        answer_now(*w, *page, *bad.callbacks, std::move(reply), InvokeResponse::error(bad.error.message));
      else
        err_line("Ignored a message from the page in window `" + w->label() + "`: " + bad.error.message);
      return;
    }
    page->order.heard_from(call->document);
    if (!page->url) {
      answer_now(*w, *page, call->callbacks, std::move(reply),
                 InvokeResponse::error("the address of the calling page cannot be read: " +
                                       page->url.error().message));
      return;
    }
    const CallCallbacks callbacks = call->callbacks;
    const std::uint32_t document = page->order.document();
    if (reply) page->replies.insert_or_assign(callbacks.ok, std::move(reply));
    InvokeMessage message{std::move(call->command), std::move(call->body), w->label(), w->label(),
                          *page->url};
    client_->on_page_call(window, std::move(message),
                          [this, window, document, callbacks](InvokeResponse response) {
                            if (on_main_thread()) {
                              answer(window, document, callbacks, response);
                              return;
                            }
                            // After the loop has ended there is no page left to answer.
                            post([this, window, document, callbacks, response = std::move(response)] {
                              answer(window, document, callbacks, response);
                            });
                          });
  }

  void on_menu_activated(NativeId window, const MenuEntry& entry) {
    if (entry.action == StandardItem::CloseWindow) {
      if (NativeWindow* w = find(window)) w->act(WindowAction::request_close);
    }
    if (client_ != nullptr) client_->on_menu_item(window, entry.id, entry.action);
  }

  // Main thread. A page that has gone (window closed, or navigated away) loses its answer harmlessly.
  void answer(NativeId window, std::uint32_t document, const CallCallbacks& callbacks,
              const InvokeResponse& response) {
    NativeWindow* w = find(window);
    BridgePage* page = page_of(window);
    if (w == nullptr || page == nullptr || page->order.document() != document) return;
    ScriptReply reply;
    if (const auto it = page->replies.find(callbacks.ok); it != page->replies.end()) {
      reply = std::move(it->second);
      page->replies.erase(it);
    }
    answer_now(*w, *page, callbacks, std::move(reply), response);
  }

  // An answer without a document number to order it (0) goes unordered: only a message that the page's
  // bridge did not write names none.
  static void answer_now(NativeWindow& w, BridgePage& page, const CallCallbacks& callbacks, ScriptReply reply,
                         const InvokeResponse& response) {
    const gtk::Delivery delivery = page.order.next().value_or(gtk::Delivery{});
    if (reply)
      reply.send(gtk::answer_reply(delivery, callbacks, response));
    else
      w.evaluate(gtk::answer_script(delivery, callbacks, response));
  }

  gtk::MainLoop loop_;
  gtk::WebContext web_;
  BackendClient* client_ = nullptr;
  std::map<NativeId, BridgePage> pages_;
  // Before the windows, whose menu items point to it.
  gtk::MenuBars menus_{[this](NativeId window, const MenuEntry& entry) { on_menu_activated(window, entry); }};
  std::map<NativeId, std::unique_ptr<NativeWindow>> windows_;
  NativeId next_id_ = 1;
  gtk::GtkDesktop desktop_{[this](NativeId id) -> GtkWindow* {
    NativeWindow* w = find(id);
    return w == nullptr ? nullptr : w->gtk_window();
  }};
  bool engine_vm_started_ = false;
};

}  // namespace

Result<std::unique_ptr<Backend>> make_gtk_backend(GtkBackendOptions options) {
  if (auto opened = open_display(); !opened) return std::unexpected(opened.error());
  GObjectRef<GTlsDatabase> extra_authority;
  if (options.extra_ca_file) {
    auto read = gtk::read_authority(*options.extra_ca_file);
    if (!read) return std::unexpected(read.error());
    extra_authority = std::move(*read);
  }
  return std::make_unique<GtkBackend>(std::move(extra_authority));
}

}  // namespace veyra
