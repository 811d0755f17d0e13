/*
 * Helpers that give the updater's tests real inputs. ScratchDir owns a unique temporary directory
 * and removes it even after a test has made parts of it read-only. run_tool starts external
 * programs with silent standard streams; KeyPair relies on it to run minisign for key pairs and
 * signatures, and it encodes public-key files with base64 for settings. write_archive turns a list
 * of Entry values into a gzip tar file through libarchive. answer_of makes a blocking call out of
 * an operation that reports its result through a callback.
 */
#pragma once
// What the updater's tests make for themselves: scratch directories, key pairs and signatures from the
// real minisign tool, and archives written with libarchive.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace veyra::updater::testing {

namespace fs = std::filesystem;

// What an operation that answers on another thread answered: `start(done)` starts it.
template <class T, class Start>
T answer_of(Start start) {
  // The promise is shared so the callback, which may run later on another thread, keeps it alive;
  // get blocks until done is called.
  auto promise = std::make_shared<std::promise<T>>();
  auto answer = promise->get_future();
  start([promise](T value) { promise->set_value(std::move(value)); });
  return answer.get();
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "veyra-updater-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the buffer, so path_ is copied from pattern only after it
    // succeeds.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    // Directories a test made read-only must be writable again to be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
      if (it->is_directory(ignored) && !it->is_symlink(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  // Lets a test write dir / "name" for a path inside the scratch directory.
  fs::path operator/(const fs::path& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Runs a program by its argument vector with no input and quiet output; its exit status.
inline int run_tool(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  // posix_spawnp needs the argument array to end with a null pointer.
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdin, stdout and stderr are all opened on /dev/null, so tools neither wait for
  // input nor print into the test log.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp searches PATH for argv[0] and returns an error number rather than setting errno.
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  // waitpid is retried for as long as it fails, such as after being interrupted by a signal.
  while (::waitpid(pid, &status, 0) < 0) {
  }
  // A program that ends by a signal reports -1 instead of an exit status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes;
  char buffer[65536];
  // The read that hits end of file fails but gcount still reports the bytes it got, so the last
  // short block is appended; a missing file gives an empty string.
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0)
    bytes.append(buffer, static_cast<std::size_t>(file.gcount()));
  return bytes;
}

inline void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Standard base64 with = padding: each full group of 3 bytes becomes 4 characters, so 4 input
// bytes give 4 characters, then 2 characters and == for the byte left over.
inline std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const auto n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                   (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
    for (int s : {18, 12, 6, 0}) text += kAlphabet[(n >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    const auto n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    text += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const auto n =
        (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8);
    text += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
  }
  return text;
}

// A key pair made by `minisign -G`, its secret key without a password.
struct KeyPair {
  fs::path public_key;
  fs::path secret_key;

  static KeyPair make(const fs::path& directory, const std::string& name) {
    KeyPair pair{directory / (name + ".pub"), directory / (name + ".key")};
    // The -f flag lets a key pair of the same name be made again over existing files.
    if (run_tool({"minisign", "-G", "-W", "-f", "-p", pair.public_key, "-s", pair.secret_key}) != 0)
      throw std::runtime_error("minisign -G failed");
    return pair;
  }

  // Base64 of the public-key file, as the updater's settings carry it.
  std::string pubkey_setting() const { return base64(read_file(public_key)); }

  // The signature file's text for `file`; `legacy` signs the bytes, else their BLAKE2b-512 digest.
  std::string sign(const fs::path& file, bool legacy = false,
                   const std::string& comment = "timestamp:1") const {
    const fs::path signature = file.string() + ".minisig";
    std::vector<std::string> argv{"minisign", "-S", "-s",      secret_key, "-m",
                                  file,       "-x", signature, "-t",       comment};
    // Inserting at position 2 places -l right after -S, ahead of the other options.
    if (legacy) argv.insert(argv.begin() + 2, "-l");
    if (run_tool(argv) != 0) throw std::runtime_error("minisign -S failed");
    return read_file(signature);
  }
};

// One entry of a test archive.
struct Entry {
  std::string path;
  enum Kind { file, directory, symlink, hardlink, fifo, device } kind = file;
  std::string content;  // a file's bytes, or a link's target
  mode_t mode = 0644;
};

// Writes `entries` as a gzip-compressed tar archive (pax), names and targets exactly as given.
inline void write_archive(const fs::path& path, const std::vector<Entry>& entries) {
  struct archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK)
    throw std::runtime_error("cannot write archive");
  for (const auto& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    // A fixed mtime gives every entry the same time, whatever the clock says.
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (e.kind) {
      case Entry::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case Entry::directory:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Entry::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case Entry::hardlink:
        // A hard link is written as a regular entry that names its target, and it carries no data
        // of its own.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case Entry::fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
      case Entry::device:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
    }
    // Each kind gets a header, but only non-empty regular files get data, whose size was set above
    // to match.
    archive_write_header(a, entry);
    if (e.kind == Entry::file && !e.content.empty())
      archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing finishes the gzip stream and the archive before the handle is freed.
  archive_write_close(a);
  archive_write_free(a);
}

}  // namespace veyra::updater::testing
