#pragma once
// The update service's operations, whatever page command asks for them: the check, the download into
// a private directory, and the verified install. The check and the download answer on the HTTP
// client's thread and hold no other; the install runs on the calling thread and blocks.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "veyra/base/semver.hpp"
#include "veyra/core/resources.hpp"
#include "veyra/services/updater/bundle.hpp"
#include "veyra/services/updater/check.hpp"
#include "veyra/services/updater/http.hpp"
#include "veyra/services/updater/settings.hpp"

namespace veyra::updater {

// What a client variant for tests changes; the shipped client uses the defaults.
struct UpdaterOptions {
  std::filesystem::path trusted_ca_file;  // empty: GLib's TLS database
  std::function<void(InstallStep)> after_install_step;
};

struct RequestArgs {
  Headers headers;  // the page's
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
};

struct CheckArgs {
  RequestArgs request;
  std::optional<std::string> target;
  bool allow_downgrades = false;
};

// An update that the feed offered, held for the page that checked.
struct UpdateResource final : Resource {
  explicit UpdateResource(UpdateOffer made) : offer(std::move(made)) {}
  UpdateOffer offer;
};

// The directories of the downloads that still exist. The process ends without running destructors, so
// what a page downloaded and neither installed nor closed is removed at exit from here.
class DownloadDirectories {
 public:
  void add(const std::filesystem::path& directory);
  void forget(const std::filesystem::path& directory);
  void remove_all();

 private:
  std::mutex mutex_;
  std::set<std::filesystem::path> directories_;
};

// A downloaded archive, in a private directory of its own (0700) that goes with it.
class DownloadedArchive final : public Resource {
 public:
  static Result<std::shared_ptr<DownloadedArchive>> make(std::shared_ptr<DownloadDirectories> registry);
  ~DownloadedArchive() override;
  DownloadedArchive(const DownloadedArchive&) = delete;
  DownloadedArchive& operator=(const DownloadedArchive&) = delete;

  const std::filesystem::path& file() const { return file_; }
  int fd() const { return fd_; }
  // The file is complete: no more writes.
  void finish();

 private:
  DownloadedArchive(std::shared_ptr<DownloadDirectories> registry, std::filesystem::path directory, int fd);
  std::shared_ptr<DownloadDirectories> registry_;
  std::filesystem::path directory_;
  std::filesystem::path file_;
  int fd_ = -1;
};

// The channel messages of a download, in the service's words.
Json started_message(std::optional<std::uint64_t> content_length);
Json progress_message(std::size_t chunk_length);
Json finished_message();

class Updater {
 public:
  Updater(UpdaterSettings settings, SemVer current_version, std::string identifier, Result<Bundle> bundle,
          UpdaterOptions options);

  const SemVer& current_version() const { return current_version_; }

  void check(const CheckArgs& args, std::function<void(CheckResult)> done) const;
  // Sends each message to `send` (Started, one Progress per piece, Finished); an error from it stops
  // the download. Refused before the first byte when the answer is longer than the disk or
  // kDownloadLimit allow; a failed download leaves nothing on disk.
  using DownloadResult = Result<std::shared_ptr<DownloadedArchive>>;
  void download(const UpdateOffer& offer, const RequestArgs& args, std::function<Result<void>(Json)> send,
                std::function<void(DownloadResult)> done) const;
  // Verifies the archive against the offer's signature and the settings' key, and only then replaces
  // the bundle. One install at a time.
  Result<void> install(const UpdateOffer& offer, const DownloadedArchive& archive) const;
  // At exit: the downloads that are still held go.
  void remove_downloads() const;

 private:
  static RequestOptions request_options(const RequestArgs& args, std::string_view accept,
                                        std::chrono::milliseconds default_timeout);

  UpdaterSettings settings_;
  SemVer current_version_;
  std::string identifier_;
  Result<Bundle> bundle_;
  UpdaterOptions options_;
  Transport transport_;
  std::shared_ptr<DownloadDirectories> downloads_ = std::make_shared<DownloadDirectories>();
  mutable std::mutex install_mutex_;
};

}  // namespace veyra::updater
