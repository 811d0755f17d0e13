#include "src/lib/run.hpp"

#include <exception>
#include <optional>

#include "context/app_context.hpp"
#include "src/lib/commands.hpp"
#include "src/lib/second_instance.hpp"
#include "src/lib/setup_state.hpp"
#include "src/lib/splash.hpp"
#include "veyra/base/lines.hpp"
#include "veyra/core/fatal.hpp"
#include "veyra/crash/crash.hpp"
#include "veyra/runtime/thread.hpp"
#include "veyra/services/plugins.hpp"

namespace kestrova {

std::function<veyra::AppContext()> StartupOptions::build_app_context_default() {
  return [] { return build_app_context(); };
}

std::vector<std::unique_ptr<veyra::Service>> client_services(const veyra::updater::UpdaterOptions& updater) {
  namespace services = veyra::services;
  std::vector<std::unique_ptr<veyra::Service>> all;
  all.push_back(services::single_instance(on_second_instance));
  all.push_back(services::deep_link());
  // No shortcuts and no handler of the client's own: pages register theirs.
  all.push_back(services::global_shortcut({}, {}));
  all.push_back(services::notification());
  // Links that ask for a new window open in the user's browser.
  all.push_back(services::opener(true));
  all.push_back(services::updater(updater));
  all.push_back(services::dialog());
  all.push_back(services::process());
  return all;
}

void configure(veyra::Builder& builder, const veyra::updater::UpdaterOptions& updater) {
  for (auto& service : client_services(updater)) builder.plugin(std::move(service));
  builder.manage<SharedSetupState>();
  builder.invoke_handler(client_commands());
  builder.setup(on_setup);
}

namespace {

veyra::AppContext build_context_on_own_thread(const StartupOptions& options) {
  std::optional<veyra::AppContext> context;
  auto thread = veyra::NamedThread::start(std::string(kContextThreadName), options.context_stack_size,
                                          [&] { context = options.build_context(); });
  if (!thread) veyra::fatal("unable to create thread with 8MiB stack: " + thread.error().message);
  if (const auto failure = thread->join(); failure || !context) {
    std::string reason = "unknown failure";
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      reason = e.what();
    } catch (...) {  // NOLINT(bugprone-empty-catch): no standard exception, so the reason stays unknown
    }
    veyra::fatal("the generated application context panicked during creation: " + reason);
  }
  return std::move(*context);
}

// The builder makes the backend only once a later launch has handed itself over; one that cannot start
// ends the start-up with its reason.
veyra::BackendFactory fatal_unless_made(MakeBackend make) {
  if (!make) return {};
  return [make = std::move(make)]() -> std::unique_ptr<veyra::Backend> {
    auto backend = make();
    if (!backend) veyra::fatal(backend.error());
    return std::move(*backend);
  };
}

}  // namespace

void run(StartupOptions options) {
  auto guard = veyra::crash::init(options.crash_endpoint);
  if (!guard) veyra::fatal(guard.error().message);

  // The backend, and with it the display, comes only once a later launch has handed itself over.
  veyra::Builder builder(fatal_unless_made(std::move(options.make_backend)));
  configure(builder, options.updater);
  if (options.add_services) options.add_services(builder);

  veyra::AppContext context = build_context_on_own_thread(options);

  auto app = builder.build(std::move(context));
  if (!app) veyra::fatal("error while running veyra application: " + app.error().message);
  veyra::fatal(app->run());
}

}  // namespace kestrova
