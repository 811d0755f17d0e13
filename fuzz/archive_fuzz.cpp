// Feeds unpack_archive any bytes as an update archive (plain or gzip-compressed tar), once with paths
// resolved by openat2 and once one component at a time. Neither writes outside the directory it
// unpacks into: the file planted beside it keeps its bytes, nothing else appears there, and every
// link unpacked, followed as far as it leads, stays inside, also when the archive was refused halfway.
// A refusal says why.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "veyra/services/updater/archive.hpp"

namespace {

namespace fs = std::filesystem;
namespace updater = veyra::updater;

constexpr std::string_view kVictim = "victim";

// One scratch directory per process, removed at its exit: the archive, the directory it unpacks into,
// and the victim.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "veyra-archive-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    std::ofstream(path_ / "victim") << kVictim;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const fs::path& scratch() {
  static const Scratch directory;
  return directory.path();
}

bool inside(const fs::path& path, const fs::path& root) {
  const auto relative = path.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

void check_unpacked(const fs::path& into) {
  const fs::path root = fs::canonical(into);
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(into, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_symlink()) continue;
    std::error_code unresolved;
    const fs::path leads_to = fs::weakly_canonical(it->path(), unresolved);
    if (!unresolved && !inside(leads_to, root)) std::abort();
  }
  if (error) std::abort();
}

void check_beside(const fs::path& archive) {
  std::size_t names = 0;
  for (const auto& entry : fs::directory_iterator(scratch())) {
    ++names;
    const auto name = entry.path().filename();
    if (name != "victim" && name != "into" && entry.path() != archive) std::abort();
  }
  std::ifstream victim(scratch() / "victim");
  const std::string bytes{std::istreambuf_iterator<char>(victim), {}};
  if (names != 3 || bytes != kVictim || fs::is_symlink(scratch() / "victim")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path archive = scratch() / "archive";
  std::ofstream(archive, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const fs::path into = scratch() / "into";
  for (const auto resolve : {updater::Resolve::kernel, updater::Resolve::per_component}) {
    fs::create_directory(into);
    // Small bounds, so that an input cannot spend the run filling the disk.
    const auto unpacked = updater::unpack_archive(
        archive, into, {.max_bytes = 1 << 20, .max_entries = 256, .resolve = resolve});
    if (!unpacked && unpacked.error().message.empty()) std::abort();
    check_unpacked(into);
    check_beside(archive);
    // Unpacked directories keep their owner's rights, so all of it can go.
    fs::remove_all(into);
  }
  return 0;
}
