#pragma once
// Unpacking an update archive: a gzip stream of a tar archive that holds one top directory, the bundle.

#include <filesystem>

#include "veyra/base/result.hpp"

namespace veyra::updater {

// Unpacks `archive` into the existing directory `into`, every entry's first path component removed
// ("kestrova/bin/kestrova" becomes "bin/kestrova"; "." components do not count). Refuses, naming the
// entry, what would land outside `into` or make more of the system reachable than plain files do:
// absolute paths, "..", links that point outside, device files, pipes and sockets, setuid and setgid
// bits. Nothing is ever written through a link, so a link in the archive cannot redirect a later
// entry. After a failure, what was already unpacked stays in `into` for the caller to remove.
Result<void> unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& into);

}  // namespace veyra::updater
