#pragma once
// Unpacking an update archive: a gzip stream of a tar archive that holds one top directory, the bundle.

#include <cstdint>
#include <filesystem>

#include "veyra/base/result.hpp"
#include "veyra/services/updater/beneath.hpp"

namespace veyra::updater {

// Far beyond the client's bundle (a few MiB in a few dozen files): only an archive made to fill the
// disk reaches them.
inline constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kMaxArchiveEntries = 10'000;

struct UnpackOptions {
  std::uint64_t max_bytes = kMaxUnpackedBytes;  // the files' sizes added up, sparse files' holes included
  std::uint64_t max_entries = kMaxArchiveEntries;
  Resolve resolve = Resolve::kernel;
};

// Unpacks `archive` into the existing directory `into`, every entry's first path component removed
// ("kestrova/bin/kestrova" becomes "bin/kestrova"; "." components do not count). Refuses, naming the
// entry, what would land outside `into` or make more of the system reachable than plain files do:
// absolute paths, "..", links that point outside or whose target passes through another link, hard
// links to anything but a file, device files, pipes and sockets, setuid and setgid bits; and an
// archive past either bound of `options`. Nothing is created or written through a link: links are
// made last, once every one of them has been judged against all the others. After a failure, what
// was already unpacked stays in `into` for the caller to remove.
Result<void> unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& into,
                            const UnpackOptions& options = {});

}  // namespace veyra::updater
