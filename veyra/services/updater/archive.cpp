/*
 * Streams a gzip-compressed tar archive through libarchive and recreates its entries beneath an
 * already open directory, never writing through a link. unpack_archive hands each header to
 * Unpacker::entry. entry strips the top component, applies the entry and byte bounds and refuses
 * unsafe kinds of entry. Regular files, directories and hard links are created at once, while
 * symbolic links are only recorded in links_ and each directory's final mode in directories_.
 * Unpacker::finish must run after the last header: it judges every recorded link against all the
 * others, creates the links, then applies the directory modes. Every path is opened through
 * open_beneath from the root descriptor, so a link or a ".." on the way fails instead of being
 * followed.
 */
#include "veyra/services/updater/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace veyra::updater {
namespace {

using Components = std::vector<std::string>;

// Lets std::unique_ptr free the libarchive reader on every return of unpack_archive, the early
// failures included.
struct ArchiveDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

std::string errno_text(int error = errno) {
  return std::generic_category().message(error);
}

std::string archive_error(struct archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown error";
}

// Drops empty and "." components, so "./app//bin/" yields {"app","bin"}. ".." is kept for
// inner_path to refuse. The loop runs while start <= size so that the part after the last slash is
// still examined.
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

// Inverse of split for lists it produced: no leading, trailing or doubled slashes, and an empty
// list gives an empty string.
std::string join(const Components& parts) {
  std::string path;
  for (const auto& part : parts) path += (path.empty() ? "" : "/") + part;
  return path;
}

// Holds what must span all entries of one archive: the running counts checked against options_,
// the modes and links deferred to finish, and the name of the entry in hand for messages.
class Unpacker {
 public:
  Unpacker(Fd root, const UnpackOptions& options) : root_(std::move(root)), options_(options) {}

  // Called once per header, in archive order. An entry may depend on earlier ones: a hard link's
  // target must already be on disk, and link_above knows only the links recorded so far.
  Result<void> entry(struct archive* a, struct archive_entry* e) {
    const char* raw = archive_entry_pathname(e);
    name_ = raw != nullptr ? raw : "";
    // Counts every header, the skipped top directory included, before any other check. With the
    // default bound of 10,000, the 10,001st header fails.
    if (++entries_ > options_.max_entries)
      return fail("the update archive holds more than " + std::to_string(options_.max_entries) + " entries");
    auto path = inner_path(name_);
    if (!path) return std::unexpected(path.error());
    if (path->empty()) return {};  // the top directory itself: `into` stands for it
    // That path becomes a link in finish, so nothing may be placed behind it.
    if (auto link = link_above(*path)) return refuse("lies under the link `" + *link + "`");

    const mode_t mode = archive_entry_perm(e);
    // archive_entry_perm keeps the setuid and setgid bits, so they are refused here for every kind
    // of entry, hard links included.
    if ((mode & (S_ISUID | S_ISGID)) != 0) return refuse("has the setuid or setgid bit");
    // Checked before the file type because a hard-link entry may report a regular file type. Its
    // data comes from the target, so it reserves no bytes.
    if (const char* target = archive_entry_hardlink(e)) return hard_link(target, *path);
    switch (archive_entry_filetype(e)) {
      case AE_IFREG:
        return regular_file(a, e, *path, mode);
      case AE_IFDIR:
        return directory(*path, mode);
      case AE_IFLNK:
        // Only recorded here; nothing is created on disk until finish.
        return symbolic_link(archive_entry_symlink(e), std::move(*path));
      default:
        // Character and block devices, FIFOs, sockets and any other type end here.
        return refuse("is a device file, a pipe or a socket");
    }
  }

  // Links come last, so that no entry is ever written through one; directories get their own modes
  // after that, so that a read-only one does not stop its contents.
  Result<void> finish() {
    // Every link is judged before the first is created, so a refusal leaves no link on disk and
    // each judgement sees the complete set.
    for (const auto& [path, link] : links_)
      if (auto judged = judge_link(path, link); !judged) return judged;
    for (const auto& [path, link] : links_) {
      name_ = link.name;
      // A link may be the only entry in its directory, so missing parents are made here as they
      // are for files.
      auto parent = open_inner_directory(Components(path.begin(), path.end() - 1), true);
      if (!parent) return std::unexpected(parent.error());
      // symlinkat fails with EEXIST when a file or directory of the archive already holds that
      // name, which ends the unpacking.
      if (::symlinkat(link.target.c_str(), parent->get(), path.back().c_str()) != 0)
        return fail("cannot create the link `" + name_ + "`: " + errno_text());
    }
    // Reverse order gives each child its mode before its parent, when the archive lists parents
    // first. Because directory() keeps the owner's rwx, every path can still be opened.
    for (auto it = directories_.rbegin(); it != directories_.rend(); ++it) {
      name_ = join(it->first);
      auto directory = open_inner_directory(it->first, false);
      if (!directory) return std::unexpected(directory.error());
      // A directory listed twice is recorded twice, and since reverse order applies the earlier
      // entry last, the first listing's mode wins.
      if (::fchmod(directory->get(), it->second) != 0)
        return fail("cannot set the mode of `" + name_ + "`: " + errno_text());
    }
    return {};
  }

 private:
  struct Link {
    std::string name;  // as the archive names it
    std::string target;
  };

  // Puts the entry's archive name into every refusal, so the caller can tell which entry broke a
  // rule.
  Result<void> refuse(std::string_view why) const {
    return fail("the update archive's entry `" + name_ + "` " + std::string(why));
  }

  // Cleans the name, then drops the first component, the bundle's top directory: "app/./bin//x"
  // gives {"bin","x"}, and "app" or "./app/" give an empty list. ".." is refused anywhere, even
  // where it would stay inside.
  Result<Components> inner_path(std::string_view name) const {
    if (name.starts_with('/')) return std::unexpected(refuse("has an absolute path").error());
    Components parts = split(name);
    for (const auto& part : parts)
      if (part == "..") return std::unexpected(refuse("climbs out of the bundle with `..`").error());
    if (!parts.empty()) parts.erase(parts.begin());
    return parts;
  }

  // The archive's name of a link that `path` lies under, if any.
  std::optional<std::string> link_above(const Components& path) const {
    // Checks every proper prefix, from the first component up to the parent, against the links
    // recorded so far. The path itself is not checked.
    for (auto end = path.begin() + 1; end != path.end(); ++end)
      if (auto link = links_.find(Components(path.begin(), end)); link != links_.end())
        return link->second.name;
    return std::nullopt;
  }

  // The directory at `parts` below the root, made with its missing parents when `create` is set.
  Result<Fd> open_inner_directory(const Components& parts, bool create) const {
    // The root is duplicated so the caller can own and close the returned Fd without losing root_.
    if (parts.empty()) {
      Fd root(::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0));
      if (!root) return fail("cannot open the unpack directory: " + errno_text());
      return root;
    }
    // Tries the whole path in one call. Only a missing component leads to the walk that creates
    // directories one by one.
    auto whole = open_beneath(root_.get(), join(parts), O_RDONLY | O_DIRECTORY, 0, options_.resolve);
    if (whole) return std::move(*whole);
    // Other errors end here, and so does ENOENT when the caller only wants an existing directory.
    if (whole.error() != ENOENT || !create) return directory_failure(whole.error());
    auto current = open_inner_directory({}, false);
    if (!current) return current;
    for (const auto& part : parts) {
      // Each missing component is made and an existing one accepted, then opened with
      // open_beneath, so a link or file at that name fails rather than being followed. These
      // implicit parents are not in directories_, so they keep 0755 as reduced by the umask.
      if (::mkdirat(current->get(), part.c_str(), 0755) != 0 && errno != EEXIST)
        return fail("cannot make the directory of `" + name_ + "`: " + errno_text());
      auto next = open_beneath(current->get(), part, O_RDONLY | O_DIRECTORY, 0, options_.resolve);
      if (!next) return directory_failure(next.error());
      *current = std::move(*next);
    }
    return current;
  }

  Result<Fd> directory_failure(int error) const {
    // These are the errors open_beneath gives for a link on the path, a non-directory where a
    // directory is needed, or a path leaving the root. They become a refusal rather than an I/O
    // failure.
    if (error == ELOOP || error == ENOTDIR || error == EXDEV)
      return std::unexpected(refuse("lies under a link or a file, not a directory").error());
    return fail("cannot open the directory of `" + name_ + "`: " + errno_text(error));
  }

  Result<void> reserve(std::uint64_t bytes) {
    // Subtracting avoids overflow, and unpacked_bytes_ never exceeds max_bytes, so the difference
    // never goes negative. With a maximum of 100 and 90 used, 20 more bytes fail because 20 > 10.
    if (bytes > options_.max_bytes - unpacked_bytes_)
      return fail("the update archive unpacks to more than " + std::to_string(options_.max_bytes) + " bytes");
    unpacked_bytes_ += bytes;
    return {};
  }

  Result<void> regular_file(struct archive* a, struct archive_entry* e, const Components& path, mode_t mode) {
    // Refused before its first byte when its header already says too much.
    std::uint64_t reserved =
        archive_entry_size_is_set(e) ? static_cast<std::uint64_t>(archive_entry_size(e)) : 0;
    if (auto room = reserve(reserved); !room) return room;
    auto parent = open_inner_directory(Components(path.begin(), path.end() - 1), true);
    if (!parent) return std::unexpected(parent.error());
    // O_EXCL makes a second entry with the same name fail instead of overwriting the first. The
    // file stays 0600 until its data is written.
    auto file = open_beneath(parent->get(), path.back(), O_WRONLY | O_CREAT | O_EXCL, 0600, options_.resolve);
    if (!file) return fail("cannot create `" + name_ + "`: " + errno_text(file.error()));
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int status = archive_read_data_block(a, &block, &size, &offset);
      if (status == ARCHIVE_EOF) break;
      if (status != ARCHIVE_OK)
        return fail("the update archive cannot be read at `" + name_ + "`: " + archive_error(a));
      // A block reaching past the reservation reserves only the excess. With 100 bytes reserved
      // from the header, a block of 8 bytes at offset 96 reserves 4 more, so data beyond the
      // header's size is still bounded.
      if (const auto end = static_cast<std::uint64_t>(offset) + size; end > reserved) {
        if (auto room = reserve(end - reserved); !room) return room;
        reserved = end;
      }
      const auto* bytes = static_cast<const char*>(block);
      while (size > 0) {
        // Writing at the block's own offset leaves the gaps between sparse blocks as holes. The
        // loop resumes after short writes and retries on EINTR.
        const ssize_t written = ::pwrite(file->get(), bytes, size, offset);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return fail("cannot write `" + name_ + "`: " + errno_text());
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
      }
    }
    // A sparse file's last hole has no data block.
    if (archive_entry_size_is_set(e) && ::ftruncate(file->get(), archive_entry_size(e)) != 0)
      return fail("cannot write `" + name_ + "`: " + errno_text());
    // Keeps only the permission bits. Setuid and setgid were refused already, and the sticky bit
    // is dropped.
    if (::fchmod(file->get(), mode & 0777) != 0)
      return fail("cannot set the mode of `" + name_ + "`: " + errno_text());
    if (archive_entry_mtime_is_set(e)) {
      // UTIME_OMIT leaves the access time alone; the modification time comes from the archive.
      const timespec times[2] = {{0, UTIME_OMIT}, {archive_entry_mtime(e), archive_entry_mtime_nsec(e)}};
      ::futimens(file->get(), times);  // a file keeps working without its time
    }
    return {};
  }

  Result<void> directory(const Components& path, mode_t mode) {
    auto parent = open_inner_directory(Components(path.begin(), path.end() - 1), true);
    if (!parent) return std::unexpected(parent.error());
    // Made 0700 so files can be written into it whatever the archive's mode; that mode is applied
    // in finish.
    if (::mkdirat(parent->get(), path.back().c_str(), 0700) != 0) {
      struct stat info {};
      // An existing directory is accepted, such as one made earlier as a file's parent. A file or
      // link at that name is not, since AT_SYMLINK_NOFOLLOW reports the link itself.
      if (errno != EEXIST || ::fstatat(parent->get(), path.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISDIR(info.st_mode))
        return fail("cannot make the directory `" + name_ + "`: " + errno_text());
    }
    // The owner keeps every right, so that the bundle can be replaced again.
    directories_.emplace_back(path, (mode & 0777) | S_IRWXU);
    return {};
  }

  Result<void> symbolic_link(const char* target, Components path) {
    if (target == nullptr || *target == '\0') return refuse("is a link without a target");
    // A second link at the same path is refused; the message reports EEXIST, as a create call
    // would.
    if (!links_.try_emplace(std::move(path), Link{name_, target}).second)
      return fail("cannot create the link `" + name_ + "`: " + errno_text(EEXIST));
    return {};
  }

  // A link is followed as the system will follow it: word by word from its own directory. Each word
  // but the last must be a directory of the archive, not another link: after a link, a ".." leaves
  // from wherever that link points, which this link's text does not show.
  Result<void> judge_link(const Components& path, const Link& link) {
    // Sets name_ so refusals name this link, since judging happens after the last entry.
    name_ = link.name;
    if (link.target.starts_with('/')) return refuse("is a link that points outside the bundle");
    const Components words = split(link.target);
    // Resolution starts in the link's own directory: its path without the last component.
    Components at(path.begin(), path.end() - 1);
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] != "..") {
        at.push_back(words[i]);
      } else if (at.empty()) {
        return refuse("is a link that points outside the bundle");
      } else {
        at.pop_back();
      }
      // The final word is not checked, so a link that names another link directly is accepted.
      if (i + 1 == words.size()) break;
      // For a link at a/l with target "../b/c": ".." gives {} and is checked, "b" gives {"b"} and
      // is checked, and "c" is the last word.
      if (auto through = links_.find(at); through != links_.end())
        return refuse("is a link whose target passes through the link `" + through->second.name + "`");
    }
    return {};
  }

  Result<void> hard_link(const char* target, const Components& path) {
    // A hard link's target is an archive name too, so it gets the same cleaning and refusals as an
    // entry's path.
    auto target_path = inner_path(target);
    if (!target_path) return std::unexpected(target_path.error());
    if (target_path->empty()) return refuse("is a hard link to the top directory");
    if (links_.contains(*target_path) || link_above(*target_path))
      return refuse("is a hard link to a link, or to something under one");
    // Opened without creating, because the target must already have been unpacked by an earlier
    // entry.
    auto target_parent =
        open_inner_directory(Components(target_path->begin(), target_path->end() - 1), false);
    if (!target_parent) return std::unexpected(target_parent.error());
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW makes a link at the target's name show as a link, which then fails the
    // regular-file check.
    if (::fstatat(target_parent->get(), target_path->back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
      return fail("cannot create the hard link `" + name_ + "`: " + errno_text());
    if (!S_ISREG(info.st_mode)) return refuse("is a hard link to something other than a file");
    auto parent = open_inner_directory(Components(path.begin(), path.end() - 1), true);
    if (!parent) return std::unexpected(parent.error());
    // With flags 0, linkat uses the name itself without following a link there. Both sides are
    // reached through descriptors opened beneath the root.
    if (::linkat(target_parent->get(), target_path->back().c_str(), parent->get(), path.back().c_str(), 0) !=
        0)
      return fail("cannot create the hard link `" + name_ + "`: " + errno_text());
    return {};
  }

  Fd root_;
  UnpackOptions options_;
  std::string name_;  // the entry in hand, as the archive names it
  std::uint64_t entries_ = 0;
  std::uint64_t unpacked_bytes_ = 0;
  // In archive order; finish applies them in reverse.
  std::vector<std::pair<Components, mode_t>> directories_;
  // Keyed by the path below the root. judge_link and link_above look up any prefix here, and
  // finish creates the links in sorted path order.
  std::map<Components, Link> links_;
};

}  // namespace

Result<void> unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& into,
                            const UnpackOptions& options) {
  // O_NOFOLLOW refuses a link in place of `into` itself; every later open is made beneath this
  // descriptor.
  auto root = open_directory(into);
  if (!root) return fail("cannot open " + into.string() + ": " + errno_text(root.error()));

  std::unique_ptr<struct archive, ArchiveDeleter> reader(archive_read_new());
  if (!reader) return fail("cannot read the update archive: out of memory");
  // Only the gzip filter and the tar format are enabled.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // Reads the file in blocks of 65,536 bytes.
  if (archive_read_open_filename(reader.get(), archive.c_str(), 1 << 16) != ARCHIVE_OK)
    return fail("the update archive cannot be read: " + archive_error(reader.get()));

  Unpacker unpacker(std::move(*root), options);
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // ARCHIVE_WARN still yields a usable header, so that entry is applied. Any other status stops
    // the unpacking and leaves what was written in place.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
      return fail("the update archive cannot be read: " + archive_error(reader.get()));
    if (auto unpacked = unpacker.entry(reader.get(), entry); !unpacked) return unpacked;
  }
  // Without this call, no link is created and no directory gets its final mode.
  return unpacker.finish();
}

}  // namespace veyra::updater
