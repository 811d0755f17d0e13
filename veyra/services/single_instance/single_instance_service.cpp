#include "veyra/services/single_instance/single_instance_service.hpp"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "veyra/core/fatal.hpp"
#include "veyra/runtime/runtime.hpp"

namespace veyra::single_instance {
namespace {

constexpr std::chrono::seconds kListenerEndWait{2};

}  // namespace

std::string current_directory() {
  std::error_code error;
  auto path = std::filesystem::current_path(error);
  return error ? std::string() : path.string();
}

SingleInstanceService::SingleInstanceService(services::SecondInstanceCallback callback,
                                             std::vector<std::string> args, std::string cwd)
    : callback_(std::move(callback)), args_(std::move(args)), cwd_(std::move(cwd)) {}

Result<void> SingleInstanceService::launch(const AppSettings& config) {
  path_ = socket_path(config.identifier);
  auto claim = claim_socket(path_, encode_message(cwd_, args_));
  if (claim.role == Role::kHandOver) end_process(0);
  listener_ = std::move(claim.listener);
  return {};
}

Result<void> SingleInstanceService::initialize(AppHandle& app, const Json&) {
  // Without a socket of its own (another user's, or unusable) this instance runs on its own, unheard.
  if (!listener_) return {};
  socket_file_ = listener_->file();
  // The acceptor's work and the close at exit go through one strand, so they never overlap.
  auto strand = asio::make_strand(app.runtime().executor());
  auto acceptor = listener_->serve_on(strand);
  listener_.reset();
  if (!acceptor) {
    remove_own_socket_file(path_, socket_file_);
    return {};  // runs on its own, as when the socket is unusable
  }
  acceptor_ = *acceptor;

  // Worker thread, one launch at a time. The listener's task holds the handle, so the application
  // outlives a launch being handled; the task ends once the exit handling closes the acceptor.
  auto deliver = [this, app](LaunchMessage message) mutable {
    app.later_launch(message.args);
    callback_(app, std::move(message.args), std::move(message.cwd));
  };
  auto ended = std::make_shared<std::promise<void>>();
  listener_ended_ = ended->get_future();
  asio::co_spawn(strand, serve(acceptor_, std::move(deliver)), [ended](std::exception_ptr failure) {
    if (failure) Runtime::report_task_failure(failure);
    ended->set_value();
  });
  return {};
}

void SingleInstanceService::on_exit(AppHandle&) {
  if (!acceptor_) return;
  remove_own_socket_file(path_, socket_file_);
  asio::post(acceptor_->get_executor(), [acceptor = acceptor_] {
    std::error_code ignored;
    acceptor->close(ignored);
  });
  acceptor_.reset();
  // A launch being handled is let finish first, for a while: should its callback hang, the exit goes
  // on and the hanging task keeps the application alive rather than have it torn down under it.
  (void)listener_ended_.wait_for(kListenerEndWait);
}

}  // namespace veyra::single_instance
