/*
 * Implements the updater: a registry of download directories, an archive that owns one such
 * directory, the JSON messages of a download's channel, and the Updater that checks the feed,
 * streams a download and installs it. A download makes its archive first and writes each piece
 * through the archive's descriptor. It hands the archive to `done` only when the Finished message
 * got out. The registry lets remove_downloads clear, at exit, any archive still on disk. Install
 * verifies the minisign signature before it touches the bundle, and it serializes installs on a
 * mutex.
 */
#include "veyra/services/updater/updater.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "veyra/services/updater/minisign.hpp"

namespace veyra::updater {
namespace {

// Reads errno when called, so it must run before any call that could change errno; the open
// failure path saves this text before remove_all for that reason.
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

// Errors are ignored so that one directory that cannot be removed does not stop the others. The
// set is emptied either way, so a later destructor's forget finds nothing to erase.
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
  // mkdtemp rewrites the six X's in place, so afterwards `pattern` holds the path of the new
  // directory, which it creates with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr)
    return fail("cannot make a directory for the download: " + errno_text());
  const std::filesystem::path file = std::filesystem::path(pattern) / "update.tar.gz";
  // O_EXCL makes the open fail rather than reuse an existing file, and 0600 keeps the file
  // readable by its owner only.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const std::string why = errno_text();
    // No archive exists yet to clean up, so the fresh directory is removed here.
    std::filesystem::remove_all(pattern, error);
    return fail("cannot make a file for the download: " + why);
  }
  // The directory is registered only after both it and the file exist, so every registered path
  // has an owner that will forget it.
  registry->add(pattern);
  // The constructor is private, so make_shared cannot reach it and `new` is used directly.
  return std::shared_ptr<DownloadedArchive>(new DownloadedArchive(std::move(registry), pattern, fd));
}

DownloadedArchive::DownloadedArchive(std::shared_ptr<DownloadDirectories> registry,
                                     std::filesystem::path directory, int fd)
    : registry_(std::move(registry)),
      directory_(std::move(directory)),
      file_(directory_ / "update.tar.gz"),
      fd_(fd) {}

// Closes the descriptor, then removes the directory, then drops it from the registry. If
// remove_all already ran, these steps find nothing and their errors are ignored.
DownloadedArchive::~DownloadedArchive() {
  finish();
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
  registry_->forget(directory_);
}

// Setting fd_ to -1 makes a second call close nothing, as when the destructor runs after a
// finished download.
void DownloadedArchive::finish() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// A missing length becomes JSON null: {"event":"Started","data":{"contentLength":null}}.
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

// transport_ reads settings_ and options_ after they have been moved in. This works only because
// it is declared after both, and members are initialized in declaration order.
Updater::Updater(UpdaterSettings settings, SemVer current_version, std::string identifier,
                 Result<Bundle> bundle, UpdaterOptions options)
    : settings_(std::move(settings)),
      current_version_(std::move(current_version)),
      identifier_(std::move(identifier)),
      bundle_(std::move(bundle)),
      options_(std::move(options)),
      transport_{.allow_http = settings_.insecure_transport, .ca_file = options_.trusted_ca_file} {}

// An unset page timeout falls back to the operation's default: kFeedTimeout for the check and
// kDownloadTimeout for the download.
RequestOptions Updater::request_options(const RequestArgs& args, std::string_view accept,
                                        std::chrono::milliseconds default_timeout) {
  return {.page_headers = args.headers,
          .accept = std::string(accept),
          .timeout = args.timeout.value_or(default_timeout),
          .proxy = args.proxy};
}

// The fetch lambda captures copies of the request options and the transport, so each feed request
// uses them without reaching back into this Updater.
void Updater::check(const CheckArgs& args, std::function<void(CheckResult)> done) const {
  check_for_update(
      settings_.endpoints, check_request(current_version_, args.target, args.allow_downgrades),
      [options = request_options(args.request, "application/json", kFeedTimeout), transport = transport_](
          const Url& url, std::function<void(Result<Response>)> answer) {
        http_get(url, options, transport, std::move(answer));
      },
      std::move(done));
}

void Updater::download(const UpdateOffer& offer, const RequestArgs& args,
                       std::function<Result<void>(Json)> send,
                       std::function<void(DownloadResult)> done) const {
  // The archive is made before any request, so a failure to make the directory or file is answered
  // at once, without network traffic.
  auto made = DownloadedArchive::make(downloads_);
  if (!made) return done(std::unexpected(made.error()));
  std::shared_ptr<DownloadedArchive> archive = std::move(*made);
  // The three callbacks share one `send`, so the completion callback can clear it for all of them.
  auto shared_send = std::make_shared<std::function<Result<void>(Json)>>(std::move(send));
  // Only `done` holds the archive, so that it is gone by the time a failure is answered.
  DownloadSink sink{
      .started = [fd = archive->fd(), directory = archive->file().parent_path(),
                  shared_send](std::optional<std::uint64_t> length) -> Result<void> {
        // Compares the length with the space free to unprivileged users, f_bavail blocks of
        // f_frsize bytes: 1000 free blocks of 4096 bytes allow up to 4096000 bytes. If fstatvfs
        // fails, the check is skipped.
        if (length) {
          struct statvfs disk {};
          if (::fstatvfs(fd, &disk) == 0 &&
              *length > static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize)
            return fail("not enough disk space for the download of " + std::to_string(*length) +
                        " bytes in " + directory.string());
        }
        return (*shared_send)(started_message(length));
      },
      .piece = [fd = archive->fd(), shared_send](std::span<const std::uint8_t> piece) -> Result<void> {
        // A write may store fewer bytes than asked, so the loop goes on from `written` until the
        // whole piece is on disk, retrying on EINTR. Progress is sent only afterwards.
        for (std::size_t written = 0; written < piece.size();) {
          const ssize_t count = ::write(fd, piece.data() + written, piece.size() - written);
          if (count < 0 && errno == EINTR) continue;
          if (count < 0) return fail("cannot write the download: " + errno_text());
          written += static_cast<std::size_t>(count);
        }
        return (*shared_send)(progress_message(piece.size()));
      }};
  // A failed download drops the archive, and its directory goes with it.
  http_download(offer.download.url, request_options(args, "application/octet-stream", kDownloadTimeout),
                transport_, kDownloadLimit, std::move(sink),
                [archive, shared_send, done = std::move(done)](Result<void> downloaded) mutable {
                  // A failed download keeps its error. A successful one closes the file, and
                  // success then depends on the Finished message getting through.
                  Result<void> sent = downloaded;
                  if (downloaded) {
                    archive->finish();
                    sent = (*shared_send)(finished_message());
                  }
                  // The channel goes before the answer, so that the page has its end first.
                  *shared_send = nullptr;
                  // The reset drops this callback's reference before `done` runs. With no other
                  // holder, the archive's directory is removed before the failure is answered.
                  if (!sent) {
                    archive.reset();
                    return done(std::unexpected(sent.error()));
                  }
                  done(std::move(archive));
                });
}

void Updater::remove_downloads() const {
  downloads_->remove_all();
}

// The key, the signature parse and the file check all come before the bundle or the mutex, so an
// archive that fails verification does not reach install_bundle.
Result<void> Updater::install(const UpdateOffer& offer, const DownloadedArchive& archive) const {
  if (!settings_.pubkey) return fail("the updater has no public key to check updates with");
  auto signature = minisign::Signature::from_base64(offer.download.signature);
  if (!signature) return std::unexpected(signature.error());
  if (auto verified = minisign::verify_file(*settings_.pubkey, *signature, archive.file()); !verified)
    return verified;
  // A bundle that could not be located at start fails here, and only after the archive has been
  // verified.
  if (!bundle_) return std::unexpected(bundle_.error());
  // install_mutex_ is mutable so that this const method can hold it.
  std::lock_guard lock(install_mutex_);
  return install_bundle(*bundle_, archive.file(), identifier_,
                        {.atomic_exchange = true, .after_step = options_.after_install_step});
}

}  // namespace veyra::updater
