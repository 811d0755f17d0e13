#pragma once
// The client's installation directory (its bundle) and its replacement by an update.
//
// A bundle is a directory of its own, such as /opt/kestrova or ~/.local/opt/kestrova, that holds the
// executable under bin/ and a marker file naming the application's identifier, written when the
// client was installed as a bundle. A client installed into a shared prefix (/usr, /usr/local, ...)
// shares that directory with everything else there, so it is never replaced wholesale.

#include <filesystem>
#include <functional>
#include <string_view>

#include "veyra/base/result.hpp"
#include "veyra/services/updater/archive.hpp"

namespace veyra::updater {

inline constexpr std::string_view kBundleMarker = ".veyra-bundle";
inline constexpr std::string_view kMoveFailed = "Failed to move the new app into place";

struct Bundle {
  std::filesystem::path root;        // absolute, without links
  std::filesystem::path executable;  // relative to `root`: "bin/kestrova"
};

// The bundle that holds `executable` (an absolute path without links): the parent of its "bin"
// directory, when that carries the marker with `identifier`.
Result<Bundle> locate_bundle(const std::filesystem::path& executable, std::string_view identifier);

// The steps after which a test may stop the process, to see what a kill there leaves behind.
enum class InstallStep { unpacked, swapped };

struct InstallOptions {
  // Off: swap by two renames, as on a file system without an atomic exchange.
  bool atomic_exchange = true;
  std::function<void(InstallStep)> after_step;
};

// Replaces the bundle with the one in `archive` (gzip + tar, already verified). The archive is
// unpacked into a "veyra_updated_app" directory beside the bundle, on the same file system; the
// unpacked bundle must hold the same executable. Then the two are swapped in one atomic exchange
// where the file system has one, else the old bundle is moved aside into a "veyra_current_app"
// directory as "current_app" and the new one moved in. The old bundle is removed only once the new
// one is in place. The marker is written into the unpacked bundle without following links: one that
// the archive planted as a link is refused. `unpack` holds the archive's bounds. On any failure the bundle
// stays where and as it was and the temporary directories are removed. Without write permission beside the
// bundle the error is `kMoveFailed`.
Result<void> install_bundle(const Bundle& bundle, const std::filesystem::path& archive,
                            std::string_view identifier, const InstallOptions& options = {},
                            const UnpackOptions& unpack = {});

}  // namespace veyra::updater
