/*
 * Ties the native backend, the worker runtime, the services and the open windows into one shared
 * core that pages and application code reach through thin handles. AppCore owns all of these: its
 * constructor puts the core services ahead of the plug-ins and indexes every command,
 * Builder::build then initialises the services, and run_loop blocks in the backend until the loop
 * ends. Page calls pass through on_page_call and dispatch, where the authority tables admit or
 * refuse them before a command runs inline or on the runtime. WebviewWindow and AppHandle hold the
 * core by shared pointer and send native work to the main thread through on_main, queue or a
 * blocking ask. Once loop_finished_ is set, every such path fails instead of posting.
 */
#include "veyra/core/app.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <future>
#include <iterator>

#include "veyra/base/launch_arguments.hpp"
#include "veyra/base/lines.hpp"
#include "veyra/core/app_core.hpp"
#include "veyra/core/command_table.hpp"
#include "veyra/core/core_services.hpp"
#include "veyra/core/relaunch.hpp"

namespace veyra {
namespace detail {
namespace {

// The one error that on_main, queue and emit_to give once the loop has ended or the backend
// refuses a post.
constexpr std::string_view kLoopGone = "the event loop is no longer running";
// A full command key in the "plugin:<service>|<command>" shape that index_commands builds;
// dispatch refuses it before any table is consulted.
constexpr std::string_view kChannelFetch = "plugin:__VEYRA_CHANNEL__|fetch";

}  // namespace

// One value per type: a second insert for a type already present returns false and keeps the first
// value.
bool StateRegistry::insert(std::type_index type, std::shared_ptr<void> value) {
  if (find(type) != nullptr) return false;
  values_.emplace_back(type, std::move(value));
  return true;
}

void* StateRegistry::find(std::type_index type) const {
  // A linear search that compares only the type half of each stored pair.
  const auto it = std::ranges::find(values_, type, &std::pair<std::type_index, std::shared_ptr<void>>::first);
  return it == values_.end() ? nullptr : it->second.get();
}

// Demangles through the Itanium C++ ABI and falls back to the raw name when demangling fails. The
// buffer comes from malloc, hence std::free, which also accepts the null pointer that a failure
// leaves.
std::string type_name(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
  std::free(demangled);
  return name;
}

// executable_ holds whatever current_executable() gave, possibly an error, which relaunch hands
// back later instead of looking again.
AppCore::AppCore(std::unique_ptr<Backend> backend, AppContext context,
                 std::vector<std::unique_ptr<Service>> services, StateRegistry state, CommandHandler handler,
                 SetupHook setup, std::size_t workers, std::chrono::milliseconds close_request_bound)
    : backend_(std::move(backend)),
      context_(std::move(context)),
      runtime_(std::make_unique<Runtime>(workers)),
      services_(std::move(services)),
      state_(std::move(state)),
      handler_(std::move(handler)),
      setup_(std::move(setup)),
      close_request_bound_(close_request_bound),
      executable_(current_executable()) {
  // The shell's core services come before every plug-in: in initialisation, in the page scripts and in
  // the lookup of a command's service.
  auto core_services = make_core_services();
  // The moved-in core services keep their own order and all come before the plug-ins that were
  // already in services_.
  services_.insert(services_.begin(), std::make_move_iterator(core_services.begin()),
                   std::make_move_iterator(core_services.end()));
  // Must follow the insertion so the core services' commands get routes too; dispatch relies on
  // commands_ being complete.
  index_commands();
}

// Builds keys such as "plugin:fs|read" for service "fs" and command "read". A key seen twice is
// fatal. The route keeps raw pointers to the service and to the Command row from commands(), so
// both must stay where they are for the core's life.
void AppCore::index_commands() {
  for (const auto& service : services_) {
    for (const Command& command : service->commands()) {
      std::string key = "plugin:" + std::string(service->name()) + "|" + std::string(command.name);
      if (!commands_.emplace(std::move(key), CommandRoute{service.get(), &command}).second)
        fatal("the command `" + std::string(command.name) + "` of service `" + std::string(service->name()) +
              "` is declared twice");
    }
  }
}

AppCore::~AppCore() = default;

// Services start in services_ order, core ones first, each with its entry from config.plugins or
// an empty Json. The first failure stops the loop and names the plug-in; the services after it
// stay uninitialised.
Result<void> AppCore::initialize_services(bool with_default_menu) {
  if (with_default_menu)
    backend_->set_menu(menu_entries(default_menu(context_.config.product_name, context_.package_info),
                                    {context_.package_info.name, context_.package_info.version.to_string()}));
  AppHandle app = handle();
  for (auto& service : services_) {
    const auto it = context_.config.plugins.find(std::string(service->name()));
    const Json& settings = it == context_.config.plugins.end() ? Json() : it->second;
    if (auto initialized = service->initialize(app, settings); !initialized)
      return fail("failed to initialize plugin `" + std::string(service->name()) +
                  "`: " + initialized.error().message);
  }
  return {};
}

// Blocks until the backend loop returns. Only after that is loop_finished_ set, so that on_main
// and queue fail from then on, and the exit handlers run at most once.
int AppCore::run_loop() {
  const int code = backend_->run(*this, [this] { on_loop_ready(); });
  loop_finished_ = true;
  run_exit_handling();
  return code;
}

// Handlers and listeners are moved out under their locks into locals, which are destroyed when the
// function returns, after both locks are released. Whatever they capture is let go without a core
// mutex held.
void AppCore::release_what_holds_the_app() {
  runtime_->shut_down();
  std::vector<std::shared_ptr<WindowEventHandler>> handlers;
  std::vector<NativeId> webviews;
  std::multimap<std::string, EventListener, std::less<>> listeners;
  {
    std::lock_guard lock(windows_mutex_);
    for (auto& record : windows_) {
      std::ranges::move(record.handlers, std::back_inserter(handlers));
      record.handlers.clear();
      webviews.push_back(record.id);
    }
  }
  // Done outside windows_mutex_, which was released at the end of the block above.
  for (const NativeId webview : webviews) forget_pages_of(webview);
  {
    std::lock_guard lock(listeners_mutex_);
    listeners.swap(listeners_);
  }
}

// Services see on_exit in reverse order, plug-ins before the core services. call_once makes sure a
// later exit() after the loop does not repeat it.
void AppCore::run_exit_handling() {
  std::call_once(exit_handling_, [this] {
    AppHandle app = handle();
    for (auto it = services_.rbegin(); it != services_.rend(); ++it) (*it)->on_exit(app);
  });
}

// Page scripts are gathered before any window is made so every window created here receives them.
// The setup hook runs last, so it can already find those windows.
void AppCore::on_loop_ready() {
  for (const auto& service : services_)
    for (auto& script : service->page_scripts()) page_scripts_.push_back(std::move(script));
  if (context_.page_scripts)
    for (const auto script : *context_.page_scripts) page_scripts_.emplace_back(script);

  for (const auto& settings : context_.config.windows) {
    // Windows marked not to be created at start are left for the application to make later.
    if (!settings.create) continue;
    if (auto created = create_window(settings); !created)
      fatal("failed to create window `" + settings.label + "`: " + created.error().message);
  }

  if (setup_) {
    AppHandle app = handle();
    if (auto done = setup_(app); !done) fatal("Failed to setup app: " + done.error().message);
  }
}

// Main thread only. A duplicate label or a missing parent fails before the backend is asked for
// anything.
Result<WebviewWindow> AppCore::create_window(const WindowSettings& settings) {
  backend_->require_main_thread("create_window");
  if (find_window(settings.label))
    return fail("a window with the label `" + settings.label + "` already exists");
  if (settings.parent && !find_window(*settings.parent))
    return fail("the parent window `" + *settings.parent + "` does not exist");
  auto url = resolve_window_url(settings.url, context_.config.frontend_url());
  if (!url) return std::unexpected(url.error());
  auto id = backend_->create_window(WindowSpec{settings, *url, page_scripts_, context_.default_window_icon});
  if (!id) return std::unexpected(id.error());
  std::lock_guard lock(windows_mutex_);
  // Each record gets a fresh document number; pages keep it in their PageRef, and page_is_current
  // compares it to drop messages meant for an old document.
  windows_.push_back({settings.label, *id, {}, next_document_++});
  return WebviewWindow(shared_from_this(), settings.label, *id);
}

std::optional<WebviewWindow> AppCore::find_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  const auto it = std::ranges::find(windows_, label, &WindowRecord::label);
  if (it == windows_.end()) return std::nullopt;
  // The handle copies label and id; it can outlive the window, which is why its operations check
  // is_registered first.
  return WebviewWindow(shared_from_this(), it->label, it->id);
}

std::vector<std::string> AppCore::window_labels() {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> labels;
  for (const auto& record : windows_) labels.push_back(record.label);
  return labels;
}

bool AppCore::is_registered(NativeId id) {
  std::lock_guard lock(windows_mutex_);
  return std::ranges::find(windows_, id, &WindowRecord::id) != windows_.end();
}

// An id with no record is ignored. Handlers are kept as shared pointers so on_window_event can
// copy the list and call them outside the lock.
void AppCore::add_window_handler(NativeId id, WindowEventHandler handler) {
  std::lock_guard lock(windows_mutex_);
  const auto it = std::ranges::find(windows_, id, &WindowRecord::id);
  if (it != windows_.end()) it->handlers.push_back(std::make_shared<WindowEventHandler>(std::move(handler)));
}

// Runs inline when already on the main thread, otherwise posts. Both paths fail once the loop has
// finished.
Result<void> AppCore::on_main(std::function<void()> task) {
  if (loop_finished_) return fail(std::string(kLoopGone));
  if (backend_->on_main_thread()) {
    task();
    return {};
  }
  return queue(std::move(task));
}

// Never runs inline, even when called on the main thread: the task waits for the loop to pick it
// up.
Result<void> AppCore::queue(std::function<void()> task) {
  if (loop_finished_ || !backend_->post(std::move(task))) return fail(std::string(kLoopGone));
  return {};
}

// Native listeners get every event of that name whatever the target, synchronously on the caller's
// thread, and from a copy made under the lock so a listener may call listen. Pages get it later on
// the main thread, so the lambda holds its own copies of the name and the payload.
Result<void> AppCore::emit_to(const EventTarget& target, std::string_view event, const Json& payload) {
  if (auto checked = check_event_name(event); !checked) return checked;
  if (loop_finished_) return fail(std::string(kLoopGone));
  std::vector<EventListener> matching;
  {
    std::lock_guard lock(listeners_mutex_);
    auto [first, last] = listeners_.equal_range(event);
    for (auto it = first; it != last; ++it) matching.push_back(it->second);
  }
  for (const auto& listener : matching) listener(payload);
  return on_main([self = shared_from_this(), target, event = std::string(event), payload] {
    self->deliver_to_pages(target, event, payload);
  });
}

// Only listeners whose page still shows the document they registered from are called.
void AppCore::deliver_to_pages(const EventTarget& target, std::string_view event, const Json& payload) {
  for (const auto& listener : page_listeners_.reached_by(event, target))
    if (page_is_current(listener.page))
      backend_->call_page_callback(listener.page.webview, listener.handler,
                                   event_message(event, listener.id, payload));
}

// False once the webview is gone, and also once it has loaded a new document, because
// on_new_document gives the record a new number.
bool AppCore::page_is_current(const PageRef& page) {
  std::lock_guard lock(windows_mutex_);
  const auto it = std::ranges::find(windows_, page.webview, &WindowRecord::id);
  return it != windows_.end() && it->document == page.document;
}

// The value is moved into the task and dropped silently if the page has changed by the time it
// runs.
Result<void> AppCore::call_page(const PageRef& page, std::uint32_t callback, Json value) {
  return on_main([self = shared_from_this(), page, callback, value = std::move(value)] {
    if (self->page_is_current(page)) self->backend_->call_page_callback(page.webview, callback, value);
  });
}

void AppCore::forget_pages_of(NativeId webview) {
  page_listeners_.remove_webview(webview);
  resources_.remove_webview(webview);
}

void AppCore::listen(std::string event, EventListener listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.emplace(std::move(event), std::move(listener));
}

// Every service sees the arguments of a later launch, in services_ order.
void AppCore::later_launch(const std::vector<std::string>& args) {
  AppHandle app = handle();
  for (const auto& service : services_) service->on_later_launch(app, args);
}

// After the loop has finished nothing is left to wait for, so exit handling, relaunch or process
// end happen here. Before that the backend is only asked to end the loop, and run_loop with
// App::run finish the work.
void AppCore::exit(int code) {
  if (loop_finished_) {
    run_exit_handling();
    if (restart_requested_) fatal(relaunch().message);
    end_process(code);
  }
  backend_->request_exit(code);
}

// The flag is read by App::run, and by exit after the loop, to relaunch instead of ending.
void AppCore::restart() {
  restart_requested_ = true;
  exit(0);
}

// Starts the same executable with the same launch arguments. It gives back an Error, which every
// caller passes to fatal.
Error AppCore::relaunch() {
  if (!executable_) return executable_.error();
  return exec_program(*executable_, launch_arguments());
}

// Events for unknown windows are dropped. Native handlers are copied under the lock and called
// outside it, and they run before any page hears of the event.
void AppCore::on_window_event(NativeId window, const WindowEvent& event) {
  std::vector<std::shared_ptr<WindowEventHandler>> handlers;
  std::string label;
  {
    std::lock_guard lock(windows_mutex_);
    const auto it = std::ranges::find(windows_, window, &WindowRecord::id);
    if (it == windows_.end()) return;
    handlers = it->handlers;
    label = it->label;
  }
  for (const auto& handler : handlers) (*handler)(event);
  const PageEvent for_pages = page_event(event);

  if (const auto* request = std::get_if<window_event::CloseRequested>(&event)) {
    // A native handler decided already; otherwise the window's listening pages decide.
    if (request->api.prevented()) return;
    // Only pages still showing their registering document take part in the decision.
    std::vector<PageListeners::Listener> listeners;
    for (auto& listener : page_listeners_.reached_by(for_pages.name, EventTarget::window(label)))
      if (page_is_current(listener.page)) listeners.push_back(std::move(listener));
    // With no listening page the close goes ahead untouched.
    if (listeners.empty()) return;
    request->api.prevent_close();
    hold_close(window, label, listeners);
    return;
  }

  deliver_to_pages(EventTarget::window(label), for_pages.name, for_pages.payload);
  // Pages hear of the destruction before the record and their listeners and resources are removed.
  if (std::holds_alternative<window_event::Destroyed>(event)) {
    bool none_left = false;
    {
      std::lock_guard lock(windows_mutex_);
      std::erase_if(windows_, [window](const WindowRecord& r) { return r.id == window; });
      none_left = windows_.empty();
    }
    forget_pages_of(window);
    // Like any desktop application, the client ends when its last window has gone.
    if (none_left) exit(0);
  }
}

namespace {

// One close request that pages are answering. Main thread only.
struct CloseHold {
  // Page answers still outstanding; it counts down from the number of listeners.
  std::size_t waiting = 0;
  // Set when any page's callback did not complete.
  bool failed = false;
  // Set by whichever comes first, the last answer or the timer, so the window gets one outcome.
  bool decided = false;
};

// Holds the core weakly: a timer still waiting at the end keeps nothing alive.
asio::awaitable<void> close_after(std::weak_ptr<AppCore> weak, std::shared_ptr<CloseHold> hold,
                                  NativeId window, std::string label, std::chrono::milliseconds bound) {
  co_await Runtime::sleep(bound);
  auto core = weak.lock();
  if (!core) co_return;
  (void)core->on_main([core, hold, window, label] {
    if (hold->decided) return;
    hold->decided = true;
    if (!core->is_registered(window)) return;
    err_line("The pages of window `" + label + "` did not answer its close request in time: it closes");
    core->backend().window_action(window, WindowAction::destroy);
  });
}

}  // namespace

// Every listening page is sent the close request and awaited. Only the timer or the last answer
// may decide.
void AppCore::hold_close(NativeId window, const std::string& label,
                         const std::vector<PageListeners::Listener>& listeners) {
  auto hold = std::make_shared<CloseHold>();
  hold->waiting = listeners.size();
  const PageEvent request = page_event(window_event::CloseRequested{});
  for (const auto& listener : listeners) {
    backend_->await_page_callback(listener.page.webview, listener.handler,
                                  event_message(request.name, listener.id, request.payload),
                                  [self = shared_from_this(), hold, window](bool fulfilled) {
                                    if (!fulfilled) hold->failed = true;
                                    // With two pages waiting starts at 2: the first answer leaves
                                    // 1 and returns, the second reaches 0 and decides, unless the
                                    // timer decided earlier.
                                    if (--hold->waiting > 0 || hold->decided) return;
                                    hold->decided = true;
                                    // A handler that fails cannot have meant to keep the window: it closes,
                                    // as it would have without the page. One that prevented the close has
                                    // left it open; one that allowed it has destroyed it already.
                                    if (hold->failed && self->is_registered(window))
                                      self->backend_->window_action(window, WindowAction::destroy);
                                  });
  }
  // The timer runs on the runtime and holds the core weakly.
  runtime_->spawn(close_after(weak_from_this(), hold, window, label, close_request_bound_));
}

// The call is stamped with the webview's current document, or 0 if the webview has no record, so
// replies can be matched to the page that asked.
void AppCore::on_page_call(NativeId webview, InvokeMessage message, InvokeResolver::Respond respond) {
  {
    std::lock_guard lock(windows_mutex_);
    const auto it = std::ranges::find(windows_, webview, &WindowRecord::id);
    message.page = PageRef{webview, it == windows_.end() ? 0 : it->document};
  }
  InvokeResolver resolver(message.command, std::move(respond));
  dispatch(std::move(message), std::move(resolver));
}

void AppCore::on_menu_event(MenuEventHandler handler) {
  menu_handlers_.push_back(std::move(handler));
}

// Quit ends the application; other standard items do nothing here. Custom items reach every menu
// handler with the window's label, empty when the window is unknown.
void AppCore::on_menu_item(NativeId window, const std::string& id, std::optional<StandardItem> action) {
  if (action == StandardItem::Quit) return exit(0);
  if (action) return;
  std::string label;
  {
    std::lock_guard lock(windows_mutex_);
    const auto it = std::ranges::find(windows_, window, &WindowRecord::id);
    if (it != windows_.end()) label = it->label;
  }
  const AppHandle app = handle();
  for (const auto& handler : menu_handlers_) handler(app, label, id);
}

// A page that loaded anew gets a fresh document number, and its old listeners and resources go, so
// pending deliveries to the old page are dropped.
void AppCore::on_new_document(NativeId webview) {
  {
    std::lock_guard lock(windows_mutex_);
    const auto it = std::ranges::find(windows_, webview, &WindowRecord::id);
    if (it == windows_.end()) return;
    it->document = next_document_++;
  }
  forget_pages_of(webview);
}

// The first service that claims the link handles it, as a page call, so it is judged by the
// authority tables like any other. When no service claims it, the link is ignored.
void AppCore::on_new_window_link(NativeId webview, const Url& target, const CallOrigin& origin) {
  for (const auto& service : services_) {
    auto call = service->new_window_link(target);
    if (!call) continue;
    InvokeMessage message{std::move(call->command), std::move(call->args), std::string(origin.webview_label),
                          std::string(origin.window_label), origin.page_url};
    // Nobody waits for the answer; a refusal is worth a line, as the user clicked for something.
    on_page_call(webview, std::move(message), [target = target.str()](InvokeResponse response) {
      if (const auto* error = std::get_if<std::string>(&response.value))
        err_line("Did not open the link " + target + ": " + *error);
    });
    return;
  }
}

// Empty when the context holds no asset table; otherwise whatever that table answers for the path.
std::optional<std::span<const std::uint8_t>> AppCore::local_asset(std::string_view path) {
  if (!context_.assets) return std::nullopt;
  return context_.assets->get(path);
}

// The first service with that name, and core services come first.
Service* AppCore::find_service(std::string_view name) {
  const auto it = std::ranges::find_if(services_, [name](const auto& s) { return s->name() == name; });
  return it == services_.end() ? nullptr : it->get();
}

// Commands without the "plugin:" prefix go to the application's handler. The channel fetch is
// refused outright. Plug-in commands must be admitted by the authority before the route is even
// looked up, so an unknown plug-in command is refused the way a forbidden one is.
void AppCore::dispatch(InvokeMessage message, InvokeResolver resolver) {
  const std::string command = message.command;
  const CommandAuthority& authority = context_.authority;
  const CallOrigin origin{message.webview_label, message.window_label, message.page_url};
  if (!command.starts_with("plugin:")) {
    // The application's own commands, judged by the tables only when they ask for it.
    Admission admission;
    if (authority.checks_client_commands()) {
      auto admitted = authority.resolve(command, origin);
      if (!admitted) {
        resolver.reject(admitted.error().message);
        return;
      }
      admission = std::move(*admitted);
    }
    AppHandle app = handle();
    // Without table checks the admission stays default-built. A handler that is missing or returns
    // false gives "not found".
    if (!handler_ || !handler_(app, Invoke(std::move(message), resolver, std::move(admission))))
      resolver.reject("Command " + command + " not found");
    return;
  }
  if (command == kChannelFetch) {
    // Never judged by the tables. Channel items reach the page whole through its callback, so the
    // page never has anything to fetch.
    resolver.reject("Command " + command + " not found");
    return;
  }
  auto admission = authority.resolve(command, origin);
  if (!admission) {
    resolver.reject(admission.error().message);
    return;
  }
  const auto route = commands_.find(command);
  if (route == commands_.end()) {
    // For "plugin:fs|read" the key is "fs|read" and the service name "fs"; without a "|" the whole
    // key counts as the name.
    const std::string_view key = std::string_view(command).substr(std::string_view("plugin:").size());
    const std::string_view service_name = key.substr(0, key.find('|'));
    if (find_service(service_name) == nullptr)
      resolver.reject("plugin " + std::string(service_name) + " not found");
    else
      resolver.reject("Command " + command + " not found");
    return;
  }
  Service* service = route->second.service;
  const Command* row = route->second.command;
  CommandContext context(handle(), std::move(message), std::move(resolver), std::move(*admission));
  // Main-thread rows run right here, on the thread that called dispatch. The rest run on the
  // runtime with the context moved in and the row's function copied.
  if (row->on == RunOn::main_thread) {
    row->run(*service, context);
    return;
  }
  runtime_->spawn(
      [service, run = row->run, context = std::move(context)]() mutable { run(*service, context); });
}

}  // namespace detail

// --- WebviewWindow ---------------------------------------------------------------------------------

namespace {
// The check is made when the task runs, not when it is queued, so a window destroyed in between is
// left alone.
template <class Op>
std::function<void()> if_registered(std::shared_ptr<detail::AppCore> core, NativeId id, Op op) {
  return [core = std::move(core), id, op = std::move(op)] {
    if (core->is_registered(id)) op(core->backend(), id);
  };
}
}  // namespace

Result<void> WebviewWindow::show() const {
  return core_->on_main(
      if_registered(core_, id_, [](Backend& b, NativeId id) { b.window_action(id, WindowAction::show); }));
}
Result<void> WebviewWindow::hide() const {
  return core_->on_main(
      if_registered(core_, id_, [](Backend& b, NativeId id) { b.window_action(id, WindowAction::hide); }));
}
Result<void> WebviewWindow::set_focus() const {
  // Goes through act, so the rule for hidden and minimised windows applies. The ask inside it runs
  // on the main thread and so does not block.
  return core_->on_main(
      if_registered(core_, id_, [self = *this](Backend&, NativeId) { (void)self.act(WindowAction::focus); }));
}
Result<void> WebviewWindow::navigate(const Url& url) const {
  return core_->on_main(if_registered(core_, id_, [url](Backend& b, NativeId id) { b.load_url(id, url); }));
}
Result<void> WebviewWindow::eval(std::string script) const {
  return core_->on_main(if_registered(
      core_, id_, [script = std::move(script)](Backend& b, NativeId id) { b.evaluate_script(id, script); }));
}
// Uses queue, so even from the main thread the destruction happens on a later turn of the loop.
Result<void> WebviewWindow::destroy() const {
  return core_->queue(
      if_registered(core_, id_, [](Backend& b, NativeId id) { b.window_action(id, WindowAction::destroy); }));
}
// Only requests the close, which then reaches on_window_event, where native handlers and pages may
// hold it.
Result<void> WebviewWindow::close() const {
  return core_->on_main(if_registered(
      core_, id_, [](Backend& b, NativeId id) { b.window_action(id, WindowAction::request_close); }));
}

// Main thread only; a window that is gone gives an error instead of a backend call.
Result<void> WebviewWindow::set_menu(std::optional<MenuEntries> menu) const {
  core_->backend().require_main_thread("set_menu");
  if (!core_->is_registered(id_)) return fail("window `" + label_ + "` no longer exists");
  core_->backend().set_window_menu(id_, std::move(menu));
  return {};
}
Result<void> WebviewWindow::popup_menu(MenuEntries menu, std::optional<MenuPosition> at) const {
  core_->backend().require_main_thread("popup_menu");
  if (!core_->is_registered(id_)) return fail("window `" + label_ + "` no longer exists");
  core_->backend().popup_menu(id_, menu, at);
  return {};
}

// Runs `operation` with the backend on the main thread and answers what it answers; another thread
// waits for it.
template <class T>
Result<T> WebviewWindow::ask(std::function<Result<T>(Backend&, NativeId)> operation) const {
  // Built before the lambda, which therefore needs nothing from this handle.
  const std::string gone = "window `" + label_ + "` no longer exists";
  auto run = [core = core_, id = id_, gone, operation = std::move(operation)]() -> Result<T> {
    if (!core->is_registered(id)) return fail(gone);
    return operation(core->backend(), id);
  };
  if (core_->loop_finished()) return fail("the event loop is no longer running");
  if (core_->backend().on_main_thread()) return run();
  auto answer = std::make_shared<std::promise<Result<T>>>();
  auto future = answer->get_future();
  auto queued = core_->queue([answer, run = std::move(run)] { answer->set_value(run()); });
  if (!queued) return std::unexpected(queued.error());
  try {
    // A queued task dropped without running breaks the promise, and get then throws future_error,
    // turned into the error below.
    return future.get();
  } catch (const std::future_error&) {
    return fail("the event loop ended before window `" + label_ + "` answered");
  }
}

// Reads the whole window state and keeps the visible flag.
Result<bool> WebviewWindow::is_visible() const {
  auto state = this->state();
  if (!state) return std::unexpected(state.error());
  return state->visible;
}

Result<WindowState> WebviewWindow::state() const {
  return ask<WindowState>([label = label_](Backend& b, NativeId id) -> Result<WindowState> {
    auto state = b.window_state(id);
    if (!state) return fail("window `" + label + "` no longer exists");
    return *state;
  });
}

Result<void> WebviewWindow::act(WindowAction action) const {
  return ask<void>([action](Backend& b, NativeId id) -> Result<void> {
    if (action == WindowAction::focus) {
      // As on any desktop: a hidden or minimised window is not brought forward by a focus request;
      // doing so would show or restore it.
      const auto state = b.window_state(id);
      if (!state || !state->visible || state->minimized) return {};
    }
    b.window_action(id, action);
    return {};
  });
}

// Passes on the backend's own result, unlike most setters here, which cannot fail once the window
// is found.
Result<void> WebviewWindow::set_flag(WindowFlag flag, bool on) const {
  return ask<void>([flag, on](Backend& b, NativeId id) { return b.set_window_flag(id, flag, on); });
}
Result<void> WebviewWindow::set_extent(WindowExtent extent, std::optional<LogicalSize> size) const {
  return ask<void>([extent, size](Backend& b, NativeId id) -> Result<void> {
    b.set_window_extent(id, extent, size);
    return {};
  });
}
Result<void> WebviewWindow::set_position(LogicalPosition position) const {
  return ask<void>([position](Backend& b, NativeId id) -> Result<void> {
    b.set_window_position(id, position);
    return {};
  });
}
Result<void> WebviewWindow::set_title(std::string title) const {
  return ask<void>([title = std::move(title)](Backend& b, NativeId id) -> Result<void> {
    b.set_window_title(id, title);
    return {};
  });
}
Result<void> WebviewWindow::set_icon(Icon icon) const {
  return ask<void>([icon = std::move(icon)](Backend& b, NativeId id) -> Result<void> {
    b.set_window_icon(id, icon);
    return {};
  });
}
Result<void> WebviewWindow::set_cursor_icon(std::string name) const {
  return ask<void>([name = std::move(name)](Backend& b, NativeId id) { return b.set_cursor_icon(id, name); });
}
Result<void> WebviewWindow::set_cursor_position(LogicalPosition position) const {
  return ask<void>([position](Backend& b, NativeId id) -> Result<void> {
    b.set_cursor_position(id, position);
    return {};
  });
}

void WebviewWindow::on_window_event(WindowEventHandler handler) const {
  core_->add_window_handler(id_, std::move(handler));
}

// --- AppHandle -------------------------------------------------------------------------------------

void* AppHandle::find_state(const std::type_info& type) const {
  return core_->state().find(type);
}
std::optional<WebviewWindow> AppHandle::get_webview_window(std::string_view label) const {
  return core_->find_window(label);
}
std::vector<std::string> AppHandle::window_labels() const {
  return core_->window_labels();
}
Result<WebviewWindow> AppHandle::create_window(const WindowSettings& settings) const {
  return core_->create_window(settings);
}

namespace {
// Asks the backend on the main thread; another thread waits for it.
template <class T>
Result<T> ask_backend(detail::AppCore& core, std::function<T(Backend&)> question) {
  // Like WebviewWindow::ask but with no window to check, and the question answers a plain value
  // instead of a Result.
  if (core.loop_finished()) return fail("the event loop is no longer running");
  if (core.backend().on_main_thread()) return question(core.backend());
  auto answer = std::make_shared<std::promise<T>>();
  auto future = answer->get_future();
  auto queued = core.queue(
      [&core, answer, question = std::move(question)] { answer->set_value(question(core.backend())); });
  if (!queued) return std::unexpected(queued.error());
  try {
    return future.get();
  } catch (const std::future_error&) {
    return fail("the event loop ended before the display answered");
  }
}
}  // namespace

Result<Monitors> AppHandle::monitors() const {
  return ask_backend<Monitors>(*core_, [](Backend& b) { return b.monitors(); });
}
Result<PhysicalPosition> AppHandle::cursor_position() const {
  return ask_backend<PhysicalPosition>(*core_, [](Backend& b) { return b.cursor_position(); });
}
const AppSettings& AppHandle::config() const {
  return core_->context().config;
}
const PackageIdentity& AppHandle::package_info() const {
  return core_->context().package_info;
}
const std::optional<Icon>& AppHandle::default_window_icon() const {
  return core_->context().default_window_icon;
}
Runtime& AppHandle::runtime() const {
  return core_->runtime();
}
Desktop& AppHandle::desktop() const {
  // Main thread only; the reference comes straight from the backend.
  core_->backend().require_main_thread("desktop");
  return core_->backend().desktop();
}
// Reaches native listeners of the name and every page listener the any-target reaches.
Result<void> AppHandle::emit(std::string_view event, const Json& payload) const {
  return core_->emit_to(EventTarget::any(), event, payload);
}
Result<void> AppHandle::emit_to(const EventTarget& target, std::string_view event,
                                const Json& payload) const {
  return core_->emit_to(target, event, payload);
}
PageListeners& AppHandle::page_listeners() const {
  return core_->page_listeners();
}
ResourceTable& AppHandle::resources() const {
  return core_->resources();
}
void AppHandle::listen(std::string event, EventListener listener) const {
  core_->listen(std::move(event), std::move(listener));
}
// The application-wide menu; main thread only.
Result<void> AppHandle::set_menu(MenuEntries menu) const {
  core_->backend().require_main_thread("set_menu");
  core_->backend().set_menu(menu);
  return {};
}
void AppHandle::on_menu_event(MenuEventHandler handler) const {
  core_->on_menu_event(std::move(handler));
}
void AppHandle::exit(int code) const {
  core_->exit(code);
}
void AppHandle::later_launch(const std::vector<std::string>& args) const {
  core_->later_launch(args);
}
void AppHandle::restart() const {
  core_->restart();
}
bool AppHandle::on_main_thread() const {
  return core_->backend().on_main_thread();
}
Result<void> AppHandle::run_on_main_thread(std::function<void()> task) const {
  return core_->on_main(std::move(task));
}

// --- App and Builder -------------------------------------------------------------------------------

void App::run() {
  // After the loop, a requested restart relaunches, and a relaunch that comes back with an error
  // is fatal; otherwise the process ends with the loop's code.
  const int code = core_->run_loop();
  if (core_->restart_requested()) fatal(core_->relaunch().message);
  end_process(code);
}

int App::run_return() {
  const int code = core_->run_loop();
  // The process goes on, so nothing may keep the application alive beyond its owner's handles. (run
  // ends the process at once, leaving the tasks that still run, such as a download, unwaited for.)
  core_->release_what_holds_the_app();
  return code;
}

// Either a ready backend, or a factory that build calls only after every plug-in has launched.
Builder::Builder(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}
Builder::Builder(BackendFactory make_backend) : make_backend_(std::move(make_backend)) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::enable_default_menu(bool enabled) {
  default_menu_ = enabled;
  return *this;
}
// The size passed to the Runtime the core creates.
Builder& Builder::worker_threads(std::size_t count) {
  workers_ = count;
  return *this;
}
// How long a held close request waits for the pages before the window is destroyed.
Builder& Builder::close_request_bound(std::chrono::milliseconds bound) {
  close_request_bound_ = bound;
  return *this;
}

// Plug-ins launch with the config before the backend exists, so a failing launch means the factory
// is never called. The core is then built, which prepends the core services and indexes commands,
// and then initialised. The builder's members are moved out on the way.
Result<App> Builder::build(AppContext context) {
  if (!backend_ && !make_backend_) return fail("the builder has no backend");
  for (auto& service : services_)
    if (auto launched = service->launch(context.config); !launched)
      return fail("failed to initialize plugin `" + std::string(service->name()) +
                  "`: " + launched.error().message);
  if (!backend_ && make_backend_) backend_ = make_backend_();
  // The factory may hand back no backend, which is caught here.
  if (!backend_) return fail("the builder has no backend");
  auto core = std::make_shared<detail::AppCore>(std::move(backend_), std::move(context), std::move(services_),
                                                std::move(state_), std::move(handler_), std::move(setup_),
                                                workers_, close_request_bound_);
  if (auto initialized = core->initialize_services(default_menu_); !initialized)
    return std::unexpected(initialized.error());
  return App(std::move(core));
}

}  // namespace veyra
