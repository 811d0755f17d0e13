#include "veyra/services/updater/updater.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "veyra/services/updater/minisign.hpp"

namespace veyra::updater {
namespace {

std::string errno_text() {
  return std::generic_category().message(errno);
}

}  // namespace

void DownloadDirectories::add(const std::filesystem::path& directory) {
  std::lock_guard lock(mutex_);
  directories_.insert(directory);
}

void DownloadDirectories::forget(const std::filesystem::path& directory) {
  std::lock_guard lock(mutex_);
  directories_.erase(directory);
}

void DownloadDirectories::remove_all() {
  std::lock_guard lock(mutex_);
  for (const auto& directory : directories_) {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  directories_.clear();
}

Result<std::shared_ptr<DownloadedArchive>> DownloadedArchive::make(
    std::shared_ptr<DownloadDirectories> registry) {
  std::error_code error;
  const auto temporary = std::filesystem::temp_directory_path(error);
  if (error) return fail("no temporary directory for the download: " + error.message());
  std::string pattern = (temporary / "veyra-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return fail("cannot make a directory for the download: " + errno_text());
  const std::filesystem::path file = std::filesystem::path(pattern) / "update.tar.gz";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const std::string why = errno_text();
    std::filesystem::remove_all(pattern, error);
    return fail("cannot make a file for the download: " + why);
  }
  registry->add(pattern);
  return std::shared_ptr<DownloadedArchive>(new DownloadedArchive(std::move(registry), pattern, fd));
}

DownloadedArchive::DownloadedArchive(std::shared_ptr<DownloadDirectories> registry,
                                     std::filesystem::path directory, int fd)
    : registry_(std::move(registry)),
      directory_(std::move(directory)),
      file_(directory_ / "update.tar.gz"),
      fd_(fd) {}

DownloadedArchive::~DownloadedArchive() {
  finish();
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
  registry_->forget(directory_);
}

void DownloadedArchive::finish() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Json started_message(std::optional<std::uint64_t> content_length) {
  return {{"event", "Started"},
          {"data", {{"contentLength", content_length ? Json(*content_length) : Json(nullptr)}}}};
}

Json progress_message(std::size_t chunk_length) {
  return {{"event", "Progress"}, {"data", {{"chunkLength", chunk_length}}}};
}

Json finished_message() {
  return {{"event", "Finished"}};
}

Updater::Updater(UpdaterSettings settings, SemVer current_version, std::string identifier,
                 Result<Bundle> bundle, UpdaterOptions options)
    : settings_(std::move(settings)),
      current_version_(std::move(current_version)),
      identifier_(std::move(identifier)),
      bundle_(std::move(bundle)),
      options_(std::move(options)),
      transport_{.allow_http = settings_.insecure_transport, .ca_file = options_.trusted_ca_file} {}

RequestOptions Updater::request_options(const RequestArgs& args, std::string_view accept) const {
  return {.headers = request_headers(args.headers, accept), .timeout = args.timeout, .proxy = args.proxy};
}

Result<std::optional<UpdateOffer>> Updater::check(const CheckArgs& args) const {
  const RequestOptions options = request_options(args.request, "application/json");
  return check_for_update(settings_.endpoints,
                          check_request(current_version_, args.target, args.allow_downgrades),
                          [&](const Url& url) { return http_get(url, options, transport_); });
}

Result<std::shared_ptr<DownloadedArchive>> Updater::download(
    const UpdateOffer& offer, const RequestArgs& args, const std::function<Result<void>(Json)>& send) const {
  auto archive = DownloadedArchive::make(downloads_);
  if (!archive) return std::unexpected(archive.error());
  const int fd = (*archive)->fd();
  DownloadSink sink{
      .started = [&](std::optional<std::uint64_t> length) { return send(started_message(length)); },
      .piece = [&](std::span<const std::uint8_t> piece) -> Result<void> {
        for (std::size_t written = 0; written < piece.size();) {
          const ssize_t count = ::write(fd, piece.data() + written, piece.size() - written);
          if (count < 0 && errno == EINTR) continue;
          if (count < 0) return fail("cannot write the download: " + errno_text());
          written += static_cast<std::size_t>(count);
        }
        return send(progress_message(piece.size()));
      }};
  auto downloaded =
      http_download(offer.download.url, request_options(args, "application/octet-stream"), transport_, sink);
  if (!downloaded) return std::unexpected(downloaded.error());
  (*archive)->finish();
  if (auto sent = send(finished_message()); !sent) return std::unexpected(sent.error());
  return *archive;
}

void Updater::remove_downloads() const {
  downloads_->remove_all();
}

Result<void> Updater::install(const UpdateOffer& offer, const DownloadedArchive& archive) const {
  if (!settings_.pubkey) return fail("the updater has no public key to check updates with");
  auto signature = minisign::Signature::from_base64(offer.download.signature);
  if (!signature) return std::unexpected(signature.error());
  if (auto verified = minisign::verify_file(*settings_.pubkey, *signature, archive.file()); !verified)
    return verified;
  if (!bundle_) return std::unexpected(bundle_.error());
  std::lock_guard lock(install_mutex_);
  return install_bundle(*bundle_, archive.file(), identifier_,
                        {.atomic_exchange = true, .after_step = options_.after_install_step});
}

}  // namespace veyra::updater
