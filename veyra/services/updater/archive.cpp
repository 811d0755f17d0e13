#include "veyra/services/updater/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace veyra::updater {
namespace {

using Components = std::vector<std::string>;

struct ArchiveDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

std::string errno_text() {
  return std::generic_category().message(errno);
}

std::string archive_error(struct archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown error";
}

Components split(std::string_view path) {
  Components parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

std::string join(const Components& parts) {
  std::string path;
  for (const auto& part : parts) path += (path.empty() ? "" : "/") + part;
  return path;
}

class Unpacker {
 public:
  explicit Unpacker(Fd root) : root_(std::move(root)) {}

  Result<void> entry(struct archive* a, struct archive_entry* e) {
    const char* raw = archive_entry_pathname(e);
    name_ = raw != nullptr ? raw : "";
    auto path = inner_path(name_);
    if (!path) return std::unexpected(path.error());
    if (path->empty()) return {};  // the top directory itself: `into` stands for it

    const mode_t mode = archive_entry_perm(e);
    if ((mode & (S_ISUID | S_ISGID)) != 0) return refuse("has the setuid or setgid bit");
    const Components parent_path(path->begin(), path->end() - 1);
    auto parent = open_directory(parent_path);
    if (!parent) return std::unexpected(parent.error());
    const std::string& leaf = path->back();

    if (const char* target = archive_entry_hardlink(e)) return hard_link(target, parent->get(), leaf);
    switch (archive_entry_filetype(e)) {
      case AE_IFREG:
        return regular_file(a, e, parent->get(), leaf, mode);
      case AE_IFDIR:
        return directory(parent->get(), leaf, *path, mode);
      case AE_IFLNK:
        return symbolic_link(archive_entry_symlink(e), parent->get(), leaf, parent_path);
      default:
        return refuse("is a device file, a pipe or a socket");
    }
  }

  // Directories get their own modes last, so that a read-only one does not stop its contents.
  Result<void> finish() {
    for (auto it = directories_.rbegin(); it != directories_.rend(); ++it) {
      name_ = join(it->first);
      auto directory = open_directory(it->first);
      if (!directory) return std::unexpected(directory.error());
      if (::fchmod(directory->get(), it->second) != 0)
        return fail("cannot set the mode of `" + name_ + "`: " + errno_text());
    }
    return {};
  }

 private:
  Result<void> refuse(std::string_view why) const {
    return fail("the update archive's entry `" + name_ + "` " + std::string(why));
  }

  Result<Components> inner_path(std::string_view name) const {
    if (name.starts_with('/')) return std::unexpected(refuse("has an absolute path").error());
    Components parts = split(name);
    for (const auto& part : parts)
      if (part == "..") return std::unexpected(refuse("climbs out of the bundle with `..`").error());
    if (!parts.empty()) parts.erase(parts.begin());
    return parts;
  }

  // Walks down from the root without following links, making missing directories on the way.
  Result<Fd> open_directory(const Components& parts) const {
    Fd current(::dup(root_.get()));
    if (!current) return fail("cannot open the unpack directory: " + errno_text());
    for (const auto& part : parts) {
      if (::mkdirat(current.get(), part.c_str(), 0755) != 0 && errno != EEXIST)
        return fail("cannot make the directory of `" + name_ + "`: " + errno_text());
      Fd next(::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next) {
        if (errno == ELOOP || errno == ENOTDIR)
          return std::unexpected(refuse("lies under a link or a file, not a directory").error());
        return fail("cannot open the directory of `" + name_ + "`: " + errno_text());
      }
      current = std::move(next);
    }
    return current;
  }

  Result<void> regular_file(struct archive* a, struct archive_entry* e, int parent, const std::string& leaf,
                            mode_t mode) {
    Fd file(::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return fail("cannot create `" + name_ + "`: " + errno_text());
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int status = archive_read_data_block(a, &block, &size, &offset);
      if (status == ARCHIVE_EOF) break;
      if (status != ARCHIVE_OK)
        return fail("the update archive cannot be read at `" + name_ + "`: " + archive_error(a));
      const auto* bytes = static_cast<const char*>(block);
      while (size > 0) {
        const ssize_t written = ::pwrite(file.get(), bytes, size, offset);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return fail("cannot write `" + name_ + "`: " + errno_text());
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
      }
    }
    // A sparse file's last hole has no data block.
    if (archive_entry_size_is_set(e) && ::ftruncate(file.get(), archive_entry_size(e)) != 0)
      return fail("cannot write `" + name_ + "`: " + errno_text());
    if (::fchmod(file.get(), mode & 0777) != 0)
      return fail("cannot set the mode of `" + name_ + "`: " + errno_text());
    if (archive_entry_mtime_is_set(e)) {
      const timespec times[2] = {{0, UTIME_OMIT}, {archive_entry_mtime(e), archive_entry_mtime_nsec(e)}};
      ::futimens(file.get(), times);  // a file keeps working without its time
    }
    return {};
  }

  Result<void> directory(int parent, const std::string& leaf, const Components& path, mode_t mode) {
    if (::mkdirat(parent, leaf.c_str(), 0700) != 0) {
      struct stat info {};
      if (errno != EEXIST || ::fstatat(parent, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISDIR(info.st_mode))
        return fail("cannot make the directory `" + name_ + "`: " + errno_text());
    }
    // The owner keeps every right, so that the bundle can be replaced again.
    directories_.emplace_back(path, (mode & 0777) | S_IRWXU);
    return {};
  }

  Result<void> symbolic_link(const char* target, int parent, const std::string& leaf,
                             const Components& parent_path) {
    if (target == nullptr || *target == '\0') return refuse("is a link without a target");
    const std::string_view text(target);
    if (text.starts_with('/')) return refuse("is a link that points outside the bundle");
    // Resolved by its words from the link's own directory; climbing above the top is refused.
    std::size_t depth = parent_path.size();
    for (const auto& part : split(text)) {
      if (part != "..") {
        ++depth;
      } else if (depth-- == 0) {
        return refuse("is a link that points outside the bundle");
      }
    }
    if (::symlinkat(target, parent, leaf.c_str()) != 0)
      return fail("cannot create the link `" + name_ + "`: " + errno_text());
    return {};
  }

  Result<void> hard_link(const char* target, int parent, const std::string& leaf) {
    auto target_path = inner_path(target);
    if (!target_path) return std::unexpected(target_path.error());
    if (target_path->empty()) return refuse("is a hard link to the top directory");
    auto target_parent = open_directory(Components(target_path->begin(), target_path->end() - 1));
    if (!target_parent) return std::unexpected(target_parent.error());
    if (::linkat(target_parent->get(), target_path->back().c_str(), parent, leaf.c_str(), 0) != 0)
      return fail("cannot create the hard link `" + name_ + "`: " + errno_text());
    return {};
  }

  Fd root_;
  std::string name_;  // the entry in hand, as the archive names it
  std::vector<std::pair<Components, mode_t>> directories_;
};

}  // namespace

Result<void> unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& into) {
  Fd root(::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return fail("cannot open " + into.string() + ": " + errno_text());

  std::unique_ptr<struct archive, ArchiveDeleter> reader(archive_read_new());
  if (!reader) return fail("cannot read the update archive: out of memory");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), archive.c_str(), 1 << 16) != ARCHIVE_OK)
    return fail("the update archive cannot be read: " + archive_error(reader.get()));

  Unpacker unpacker(std::move(root));
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
      return fail("the update archive cannot be read: " + archive_error(reader.get()));
    if (auto unpacked = unpacker.entry(reader.get(), entry); !unpacked) return unpacked;
  }
  return unpacker.finish();
}

}  // namespace veyra::updater
