#pragma once
// Keeps one instance of the application running. At start a launch tries the later-launch socket: when
// an instance listens there, the launch hands it its directory and arguments and ends with code 0;
// when nobody does, this launch listens and hears every later launch from then on.

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "veyra/core/app_handle.hpp"
#include "veyra/core/service.hpp"
#include "veyra/services/plugins.hpp"
#include "veyra/services/single_instance/transport.hpp"

namespace veyra::single_instance {

class SingleInstanceService final : public Service {
 public:
  // `args` and `cwd` are what this launch hands over when another instance already runs.
  SingleInstanceService(services::SecondInstanceCallback callback, std::vector<std::string> args,
                        std::string cwd);

  std::string_view name() const override { return "single-instance"; }
  // Main thread, while the application is built and before the backend exists: a later launch hands
  // itself over and ends here, without a display; the first one binds the socket here, so that a
  // launch made together with it finds it listening.
  Result<void> launch(const AppSettings& config) override;
  // Main thread, before any window exists: the first instance starts serving its socket.
  Result<void> initialize(AppHandle& app, const Json& settings) override;
  void on_exit(AppHandle& app) override;

 private:
  services::SecondInstanceCallback callback_;
  std::vector<std::string> args_;
  std::string cwd_;
  std::string path_;
  std::optional<ListeningSocket> listener_;  // from the launch until it is served
  SocketFileId socket_file_;
  std::shared_ptr<Acceptor> acceptor_;
  std::future<void> listener_ended_;
};

// This process's directory as the later-launch message carries it: empty when it cannot be told.
std::string current_directory();

}  // namespace veyra::single_instance
