/*
 * Exposes the updater to pages as four commands, each run on a worker. check stores an offered
 * update as a page resource and answers with its metadata. download streams the archive through
 * the page's onEvent channel and answers with a new resource id. install takes both resources and
 * installs. download_and_install chains the two steps without making an archive resource. The
 * commands assume that initialize has set updater_, and on_exit removes archives still on disk.
 */
#include "veyra/services/updater/updater_service.hpp"

#include "veyra/core/command_table.hpp"
#include "veyra/core/relaunch.hpp"
#include "veyra/runtime/runtime.hpp"

namespace veyra::updater {
namespace {

// Each handler lists the page's argument names in the order of the method's parameters after the
// context.
constexpr Command kCommands[] = {
    {"check", handler<&UpdaterService::check, "headers", "timeout", "proxy", "target", "allowDowngrades">,
     RunOn::worker},
    {"download", handler<&UpdaterService::download, "rid", "headers", "timeout", "proxy">, RunOn::worker},
    {"install", handler<&UpdaterService::install, "updateRid", "bytesRid">, RunOn::worker},
    {"download_and_install",
     handler<&UpdaterService::download_and_install, "rid", "headers", "timeout", "proxy">, RunOn::worker},
};

// The proxy is parsed only so that a malformed one is refused with the command's name. The
// original string is kept, not the parsed URL.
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

// Going through read_headers lets a bad header map be reported as a bad value for this argument.
Read read_value(const Json& value, PageHeaders& out) {
  auto headers = read_headers(value);
  if (!headers) return bad_value(headers.error().message);
  out.value = std::move(*headers);
  return {};
}

// The timeout arrives as a count of milliseconds, read as std::uint64_t: 30000 becomes 30 seconds.
Read read_value(const Json& value, Timeout& out) {
  std::uint64_t milliseconds = 0;
  if (auto read = veyra::read_value(value, milliseconds); !read) return read;
  out.value = std::chrono::milliseconds(milliseconds);
  return {};
}

// Failing to find the executable or the bundle does not fail initialization. The error is kept in
// the Updater and returned by install, so check and download still work.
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

// updater_ stays null when initialize failed, hence the check.
void UpdaterService::on_exit(AppHandle&) {
  if (updater_) updater_->remove_downloads();
}

void UpdaterService::check(CommandContext& context, std::optional<PageHeaders> headers,
                           std::optional<Timeout> timeout, std::optional<std::string> proxy,
                           std::optional<std::string> target, std::optional<bool> allow_downgrades) {
  auto request = request_args(std::move(headers), timeout, std::move(proxy), context.command());
  if (!request) return context.resolver().reject(request.error().message);
  // A missing allowDowngrades means false.
  updater_->check({std::move(*request), std::move(target), allow_downgrades.value_or(false)},
                  [app = context.app(), page = context.page(), resolver = context.resolver(),
                   current = updater_->current_version()](CheckResult offer) {
                    if (!offer) return resolver.reject(offer.error().message);
                    // An empty optional means no update: the page gets null and no resource is
                    // made.
                    if (!*offer) return resolver.resolve(nullptr);
                    auto resource = std::make_shared<UpdateResource>(std::move(**offer));
                    // The offer is stored under the asking page, so a later download or install
                    // from that page can find it by this id.
                    const ResourceId rid = app.resources().add(page, resource);
                    resolver.resolve(update_metadata(rid, current, resource->offer.record));
                  });
}

void UpdaterService::download_for(
    CommandContext& context, Rid rid, std::optional<PageHeaders> headers, std::optional<Timeout> timeout,
    std::optional<std::string> proxy,
    std::function<void(const UpdateOffer& offer, Updater::DownloadResult archive)> done) const {
  // The offer is looked up under the asking page, and an id that this page does not hold is
  // rejected before any request is made.
  auto update = context.app().resources().get<UpdateResource>(context.page(), rid.value);
  if (!update) return context.resolver().reject(update.error().message);
  auto request = request_args(std::move(headers), timeout, std::move(proxy), context.command());
  if (!request) return context.resolver().reject(request.error().message);
  auto channel = context.channel("onEvent");
  if (!channel) return context.resolver().reject(channel.error().message);
  // A page that has gone takes its channel along: the download stops there.
  updater_->download((*update)->offer, *request,
                     [channel = *channel](Json message) { return channel.send(std::move(message)); },
                     [update = *update, done = std::move(done)](Updater::DownloadResult archive) {
                       // The callback captured the looked-up update so that `done` can be given
                       // its offer along with the result.
                       done(update->offer, std::move(archive));
                     });
}

void UpdaterService::download(CommandContext& context, Rid rid, std::optional<PageHeaders> headers,
                              std::optional<Timeout> timeout, std::optional<std::string> proxy) {
  download_for(context, rid, std::move(headers), timeout, std::move(proxy),
               [app = context.app(), page = context.page(), resolver = context.resolver()](
                   const UpdateOffer&, Updater::DownloadResult archive) {
                 if (!archive) return resolver.reject(archive.error().message);
                 // The archive becomes a page resource. From here on, the page closing it or a
                 // successful install is what removes its directory.
                 resolver.resolve(Json(app.resources().add(page, *archive)));
               });
}

Result<void> UpdaterService::install(CommandContext& context, Rid update_rid, Rid bytes_rid) {
  auto& resources = context.app().resources();
  // Both resources are looked up under the calling page, and if either is missing the command ends
  // before any verification.
  auto update = resources.get<UpdateResource>(context.page(), update_rid.value);
  if (!update) return std::unexpected(update.error());
  auto archive = resources.get<DownloadedArchive>(context.page(), bytes_rid.value);
  if (!archive) return std::unexpected(archive.error());
  if (auto installed = updater_->install((*update)->offer, **archive); !installed) return installed;
  // The page forgets the bytes once they are installed; after a failure it still holds them.
  (void)resources.close(context.page(), bytes_rid.value);
  return {};
}

void UpdaterService::download_and_install(CommandContext& context, Rid rid,
                                          std::optional<PageHeaders> headers, std::optional<Timeout> timeout,
                                          std::optional<std::string> proxy) {
  download_for(context, rid, std::move(headers), timeout, std::move(proxy),
               [this, app = context.app(), resolver = context.resolver()](const UpdateOffer& offer,
                                                                          Updater::DownloadResult archive) {
                 // No archive resource is made here. The archive lives only in the spawned task,
                 // and its directory goes once the task releases it.
                 if (!archive) return resolver.reject(archive.error().message);
                 // Unpacking is disk work for a worker, not for the HTTP client's thread.
                 app.runtime().spawn([this, offer, archive = std::move(*archive), resolver] {
                   auto installed = updater_->install(offer, *archive);
                   // Resolves with null on success, since the page holds no archive id that it
                   // would need to close.
                   if (!installed) return resolver.reject(installed.error().message);
                   resolver.resolve(nullptr);
                 });
               });
}

}  // namespace veyra::updater
