#pragma once
// The update service: "plugin:updater|check", "download", "install" and "download_and_install". An
// offered update and its downloaded archive are resources of the page that asked for them.

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "veyra/core/resources.hpp"
#include "veyra/core/service.hpp"
#include "veyra/services/updater/updater.hpp"

namespace veyra::updater {

// The page's headers as an argument: [[name, value], ...] or {name: value}.
struct PageHeaders {
  Headers value;
};
Read read_value(const Json& value, PageHeaders& out);

// The page's timeout as an argument: whole milliseconds.
struct Timeout {
  std::chrono::milliseconds value{0};
};
Read read_value(const Json& value, Timeout& out);

class UpdaterService final : public Service {
 public:
  explicit UpdaterService(UpdaterOptions options) : options_(std::move(options)) {}

  std::string_view name() const override { return "updater"; }
  // Reads the settings; the bundle is found now, before an update can replace the program's file.
  Result<void> initialize(AppHandle& app, const Json& settings) override;
  std::span<const Command> commands() const override;
  // Removes the downloads that pages still hold.
  void on_exit(AppHandle& app) override;

  // The check and the downloads answer once their requests end, from the HTTP client's thread; the
  // worker that starts them is free at once.
  void check(CommandContext& context, std::optional<PageHeaders> headers, std::optional<Timeout> timeout,
             std::optional<std::string> proxy, std::optional<std::string> target,
             std::optional<bool> allow_downgrades);
  // Answers the resource id of the downloaded archive.
  void download(CommandContext& context, Rid rid, std::optional<PageHeaders> headers,
                std::optional<Timeout> timeout, std::optional<std::string> proxy);
  Result<void> install(CommandContext& context, Rid update_rid, Rid bytes_rid);
  void download_and_install(CommandContext& context, Rid rid, std::optional<PageHeaders> headers,
                            std::optional<Timeout> timeout, std::optional<std::string> proxy);

 private:
  void download_for(
      CommandContext& context, Rid rid, std::optional<PageHeaders> headers, std::optional<Timeout> timeout,
      std::optional<std::string> proxy,
      std::function<void(const UpdateOffer& offer, Updater::DownloadResult archive)> done) const;

  UpdaterOptions options_;
  std::unique_ptr<Updater> updater_;
};

}  // namespace veyra::updater
