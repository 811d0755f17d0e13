/*
 * Finds the bundle directory that holds the running executable and replaces it with one unpacked
 * from an update archive. locate_bundle accepts an executable only at <root>/bin/<name>, under a
 * root whose marker file names the expected identifier and that is no shared prefix.
 * install_bundle unpacks into a temporary directory beside the root, checks the executable, writes
 * the marker and copies the old root's mode. It then swaps the two with one RENAME_EXCHANGE or
 * with two renames. TemporaryDirectory removes whatever ends up in the temporary directories: the
 * old bundle after a swap, or the partly unpacked one after a failure.
 */
#include "veyra/services/updater/bundle.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "veyra/services/updater/archive.hpp"
#include "veyra/services/updater/beneath.hpp"

namespace veyra::updater {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int error) {
  return std::generic_category().message(error);
}

// These errors mean the user may not change the bundle's parent; all of them are reported with
// kMoveFailed.
bool permission_error(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// Directories that hold many programs' files: replacing one wholesale would take the others along.
bool is_shared_prefix(const fs::path& root) {
  // An exact comparison: "/opt" is refused, but "/opt/app" is not.
  for (const char* prefix : {"/", "/usr", "/usr/local", "/opt", "/home"})
    if (root == prefix) return true;
  // Only an absolute HOME counts. It is canonicalized so that a HOME reached through a link still
  // matches, while `root` is compared as given.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    std::error_code error;
    const fs::path home_dir = fs::weakly_canonical(home, error);
    if (!error && (root == home_dir || root == home_dir / ".local")) return true;
  }
  return false;
}

std::optional<std::string> read_marker(const fs::path& root) {
  std::ifstream file(root / kBundleMarker);
  std::string identifier;
  // A missing, unreadable or empty file gives no marker; only the first line is the identifier.
  if (!file || !std::getline(file, identifier)) return std::nullopt;
  return identifier;
}

// Written beneath the unpacked bundle's own descriptor without following links: the archive could
// have planted the marker's name as a link to a file elsewhere.
Result<void> write_marker(int bundle, std::string_view identifier, const UnpackOptions& unpack) {
  // O_TRUNC replaces any marker the archive brought itself, and open_beneath refuses one that is a
  // link with ELOOP.
  auto file = open_beneath(bundle, kBundleMarker, O_WRONLY | O_CREAT | O_TRUNC, 0644, unpack.resolve);
  if (!file) {
    if (file.error() == ELOOP)
      return fail("the update archive's " + std::string(kBundleMarker) + " is a link, not a file");
    return fail("cannot write the new bundle's " + std::string(kBundleMarker) + ": " +
                errno_text(file.error()));
  }
  const std::string line = std::string(identifier) + "\n";
  // Loops over short writes and retries on EINTR.
  for (std::size_t written = 0; written < line.size();) {
    const ssize_t count = ::write(file->get(), line.data() + written, line.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0)
      return fail("cannot write the new bundle's " + std::string(kBundleMarker) + ": " + errno_text(errno));
    written += static_cast<std::size_t>(count);
  }
  return {};
}

// A directory made with mkdtemp, removed with everything in it unless released.
class TemporaryDirectory {
 public:
  static Result<TemporaryDirectory> make_beside(const fs::path& sibling, std::string_view prefix) {
    // Made in the sibling's own parent, so the later renames stay within one directory. /opt/app
    // with prefix "veyra_updated_app" gives a pattern of /opt/veyra_updated_app followed by the
    // six X's that mkdtemp fills in.
    std::string pattern = (sibling.parent_path() / prefix).string() + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      const int error = errno;
      if (permission_error(error)) return fail(std::string(kMoveFailed));
      return fail("cannot make a directory beside " + sibling.string() + ": " + errno_text(error));
    }
    return TemporaryDirectory(pattern);
  }

  TemporaryDirectory(TemporaryDirectory&& other) noexcept : path_(std::move(other.path_)) {
    // Clears the source so only one object removes the directory.
    other.path_.clear();
  }
  TemporaryDirectory& operator=(TemporaryDirectory&&) = delete;
  ~TemporaryDirectory() {
    if (path_.empty()) return;
    std::error_code ignored;
    // Errors are ignored, because a destructor cannot report them.
    fs::remove_all(path_, ignored);
  }

  const fs::path& path() const { return path_; }
  // Keeps the directory: it holds what must not be lost.
  void release() { path_.clear(); }

 private:
  explicit TemporaryDirectory(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// The executable itself, not a link to one: links in the archive are judged only by where they lead.
Result<void> check_executable(int bundle, const fs::path& executable, const UnpackOptions& unpack) {
  struct stat info {};
  // O_PATH opens a link at that name instead of failing, so fstat sees the link and the S_ISREG
  // test refuses it. The owner's execute bit is required as well.
  auto file = open_beneath(bundle, executable.native(), O_PATH, 0, unpack.resolve);
  if (!file || ::fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0)
    return fail("the update archive holds no bundle: it has no executable " + executable.string());
  return {};
}

void report(const InstallOptions& options, InstallStep step) {
  if (options.after_step) options.after_step(step);
}

// The old bundle moved aside as "current_app", the new one moved in; the old one back when that fails.
Result<void> swap_by_renames(const Bundle& bundle, const TemporaryDirectory& updated,
                             const InstallOptions& options) {
  // Made beside the root, so the old bundle can be renamed into it and back.
  auto current = TemporaryDirectory::make_beside(bundle.root, "veyra_current_app");
  if (!current) return std::unexpected(current.error());
  const fs::path aside = current->path() / "current_app";
  // From here until the second rename succeeds, nothing is at bundle.root.
  if (::rename(bundle.root.c_str(), aside.c_str()) != 0) {
    const int error = errno;
    if (permission_error(error)) return fail(std::string(kMoveFailed));
    return fail("cannot move " + bundle.root.string() + " aside: " + errno_text(error));
  }
  if (::rename(updated.path().c_str(), bundle.root.c_str()) != 0) {
    const int error = errno;
    // If the new bundle cannot move in, the old one goes back. If even that fails, the temporary
    // directory is released so its destructor does not delete the old bundle.
    if (::rename(aside.c_str(), bundle.root.c_str()) != 0) {
      const int restore_error = errno;
      current->release();
      return fail(std::string(kMoveFailed) + " (" + errno_text(error) +
                  "); the old bundle could not be moved back (" + errno_text(restore_error) +
                  ") and stays at " + aside.string());
    }
    return fail(std::string(kMoveFailed) + ": " + errno_text(error));
  }
  // On return, `current` removes the old bundle. `updated` names a path that has been renamed
  // away, so its removal finds nothing.
  report(options, InstallStep::swapped);
  return {};
}

}  // namespace

Result<Bundle> locate_bundle(const fs::path& executable, std::string_view identifier) {
  const fs::path bin = executable.parent_path();
  const fs::path root = bin.parent_path();
  const auto not_a_bundle = [&](std::string_view why) {
    return fail("this client cannot update itself: " + executable.string() + " " + std::string(why));
  };
  // For /opt/app/bin/app the root is /opt/app. An executable outside a bin directory is refused,
  // and so is a relative one such as bin/app, whose root is empty.
  if (bin.filename() != "bin" || root.empty()) return not_a_bundle("is not in the bin directory of a bundle");
  const auto marker = read_marker(root);
  if (!marker)
    return not_a_bundle("was not installed as a bundle (" + root.string() + " has no " +
                        std::string(kBundleMarker) + ")");
  if (*marker != identifier)
    return not_a_bundle("lies in the bundle of " + *marker + ", not of " + std::string(identifier));
  // Checked after the marker, so a marker placed in a shared prefix such as the home directory
  // still cannot make it replaceable.
  if (is_shared_prefix(root))
    return not_a_bundle("lies in the shared prefix " + root.string() +
                        ", which is not replaced as a whole; update it as it was installed");
  // The executable is kept relative to the root (bin/app here), so install_bundle can find it in
  // the new bundle.
  return Bundle{root, executable.lexically_relative(root)};
}

Result<void> install_bundle(const Bundle& bundle, const fs::path& archive, std::string_view identifier,
                            const InstallOptions& options, const UnpackOptions& unpack) {
  // Repeated here, so a Bundle built any other way is held to the same rule.
  if (is_shared_prefix(bundle.root))
    return fail("the shared prefix " + bundle.root.string() + " is not replaced as a whole");
  struct stat root_info {};
  // stat follows links; the mode found here is what the new root receives below.
  if (::stat(bundle.root.c_str(), &root_info) != 0)
    return fail("cannot find the bundle " + bundle.root.string() + ": " + errno_text(errno));
  // Only a permission error from access stops here; other access failures are left for the renames
  // to report.
  if (::access(bundle.root.parent_path().c_str(), W_OK) != 0 && permission_error(errno))
    return fail(std::string(kMoveFailed));

  auto updated = TemporaryDirectory::make_beside(bundle.root, "veyra_updated_app");
  if (!updated) return std::unexpected(updated.error());
  // On any failure from here on, `updated` removes the partly unpacked tree when it goes out of
  // scope.
  if (auto unpacked = unpack_archive(archive, updated->path(), unpack); !unpacked) return unpacked;
  auto unpacked_root = open_directory(updated->path());
  if (!unpacked_root)
    return fail("cannot open " + updated->path().string() + ": " + errno_text(unpacked_root.error()));
  // bundle.executable is relative, such as bin/app, and is looked up beneath the unpacked root.
  if (auto runnable = check_executable(unpacked_root->get(), bundle.executable, unpack); !runnable)
    return runnable;
  if (auto marked = write_marker(unpacked_root->get(), identifier, unpack); !marked) return marked;
  // mkdtemp made it private; the bundle keeps the mode it had.
  if (::fchmod(unpacked_root->get(), root_info.st_mode & 07777) != 0)
    return fail("cannot set the mode of the new bundle: " + errno_text(errno));
  report(options, InstallStep::unpacked);

  if (options.atomic_exchange) {
    // RENAME_EXCHANGE swaps the two directories in one step, so bundle.root always names a
    // complete bundle.
    if (::renameat2(AT_FDCWD, updated->path().c_str(), AT_FDCWD, bundle.root.c_str(), RENAME_EXCHANGE) == 0) {
      // The old bundle now sits in the temporary directory, which goes with it.
      report(options, InstallStep::swapped);
      return {};
    }
    const int error = errno;
    if (permission_error(error)) return fail(std::string(kMoveFailed));
    // These errors mean the kernel or filesystem lacks RENAME_EXCHANGE, so the two-rename swap is
    // tried instead. Any other error ends the install.
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP && error != ENOTSUP)
      return fail(std::string(kMoveFailed) + ": " + errno_text(error));
  }
  // Also reached when atomic_exchange is unset.
  return swap_by_renames(bundle, *updated, options);
}

}  // namespace veyra::updater
