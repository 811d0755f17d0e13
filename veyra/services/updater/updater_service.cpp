#include "veyra/services/updater/updater_service.hpp"

#include "veyra/core/command_table.hpp"
#include "veyra/core/relaunch.hpp"

namespace veyra::updater {
namespace {

constexpr Command kCommands[] = {
    {"check", handler<&UpdaterService::check, "headers", "timeout", "proxy", "target", "allowDowngrades">,
     RunOn::worker},
    {"download", handler<&UpdaterService::download, "rid", "headers", "timeout", "proxy">, RunOn::worker},
    {"install", handler<&UpdaterService::install, "updateRid", "bytesRid">, RunOn::worker},
    {"download_and_install",
     handler<&UpdaterService::download_and_install, "rid", "headers", "timeout", "proxy">, RunOn::worker},
};

Result<RequestArgs> request_args(std::optional<PageHeaders> headers, std::optional<Timeout> timeout,
                                 std::optional<std::string> proxy, std::string_view command) {
  RequestArgs args;
  if (headers) args.headers = std::move(headers->value);
  if (timeout) args.timeout = timeout->value;
  if (proxy) {
    if (auto url = Url::parse(*proxy); !url) return fail(invalid_args(command, "proxy", url.error().message));
    args.proxy = std::move(proxy);
  }
  return args;
}

}  // namespace

Read read_value(const Json& value, PageHeaders& out) {
  auto headers = read_headers(value);
  if (!headers) return bad_value(headers.error().message);
  out.value = std::move(*headers);
  return {};
}

Read read_value(const Json& value, Timeout& out) {
  std::uint64_t milliseconds = 0;
  if (auto read = veyra::read_value(value, milliseconds); !read) return read;
  out.value = std::chrono::milliseconds(milliseconds);
  return {};
}

Result<void> UpdaterService::initialize(AppHandle& app, const Json& settings) {
  auto read = read_updater_settings(settings);
  if (!read) return std::unexpected(read.error());
  const std::string& identifier = app.config().identifier;
  auto executable = current_executable();
  Result<Bundle> bundle =
      executable ? locate_bundle(*executable, identifier) : std::unexpected(executable.error());
  updater_ = std::make_unique<Updater>(std::move(*read), app.package_info().version, identifier,
                                       std::move(bundle), options_);
  return {};
}

std::span<const Command> UpdaterService::commands() const {
  return kCommands;
}

void UpdaterService::on_exit(AppHandle&) {
  if (updater_) updater_->remove_downloads();
}

Result<Json> UpdaterService::check(CommandContext& context, std::optional<PageHeaders> headers,
                                   std::optional<Timeout> timeout, std::optional<std::string> proxy,
                                   std::optional<std::string> target, std::optional<bool> allow_downgrades) {
  auto request = request_args(std::move(headers), timeout, std::move(proxy), context.command());
  if (!request) return std::unexpected(request.error());
  auto offer = updater_->check({std::move(*request), std::move(target), allow_downgrades.value_or(false)});
  if (!offer) return std::unexpected(offer.error());
  std::optional<UpdateOffer>& found = *offer;
  if (!found) return Json(nullptr);
  auto resource = std::make_shared<UpdateResource>(std::move(*found));
  const ResourceId rid = context.app().resources().add(context.page(), resource);
  return update_metadata(rid, updater_->current_version(), resource->offer.record);
}

Result<std::shared_ptr<DownloadedArchive>> UpdaterService::download_for(CommandContext& context,
                                                                        const UpdateOffer& offer,
                                                                        RequestArgs args) const {
  auto channel = context.channel("onEvent");
  if (!channel) return std::unexpected(channel.error());
  // A page that has gone takes its channel along: the download stops there.
  return updater_->download(offer, args, [&](Json message) { return channel->send(std::move(message)); });
}

Result<ResourceId> UpdaterService::download(CommandContext& context, Rid rid,
                                            std::optional<PageHeaders> headers,
                                            std::optional<Timeout> timeout,
                                            std::optional<std::string> proxy) {
  auto update = context.app().resources().get<UpdateResource>(context.page(), rid.value);
  if (!update) return std::unexpected(update.error());
  auto request = request_args(std::move(headers), timeout, std::move(proxy), context.command());
  if (!request) return std::unexpected(request.error());
  auto archive = download_for(context, (*update)->offer, std::move(*request));
  if (!archive) return std::unexpected(archive.error());
  return context.app().resources().add(context.page(), *archive);
}

Result<void> UpdaterService::install(CommandContext& context, Rid update_rid, Rid bytes_rid) {
  auto& resources = context.app().resources();
  auto update = resources.get<UpdateResource>(context.page(), update_rid.value);
  if (!update) return std::unexpected(update.error());
  auto archive = resources.get<DownloadedArchive>(context.page(), bytes_rid.value);
  if (!archive) return std::unexpected(archive.error());
  if (auto installed = updater_->install((*update)->offer, **archive); !installed) return installed;
  // The page forgets the bytes once they are installed; after a failure it still holds them.
  (void)resources.close(context.page(), bytes_rid.value);
  return {};
}

Result<void> UpdaterService::download_and_install(CommandContext& context, Rid rid,
                                                  std::optional<PageHeaders> headers,
                                                  std::optional<Timeout> timeout,
                                                  std::optional<std::string> proxy) {
  auto update = context.app().resources().get<UpdateResource>(context.page(), rid.value);
  if (!update) return std::unexpected(update.error());
  auto request = request_args(std::move(headers), timeout, std::move(proxy), context.command());
  if (!request) return std::unexpected(request.error());
  auto archive = download_for(context, (*update)->offer, std::move(*request));
  if (!archive) return std::unexpected(archive.error());
  return updater_->install((*update)->offer, **archive);
}

}  // namespace veyra::updater
