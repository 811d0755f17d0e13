#pragma once
// Path texts as POSIX reads them, without looking at the file system.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veyra::path {

bool is_absolute(std::string_view path);
// "." and empty parts dropped, ".." taking its parent away where there is one ("/.." is "/"; a
// relative path keeps leading ".."); a trailing "/" stays. The empty path is ".".
std::string normalize(std::string_view path);
// The non-empty parts joined with "/", then normalized.
std::string join(std::span<const std::string> parts);
// From the last part back to the first absolute one, against `cwd` when none is; normalized,
// without a trailing "/".
std::string resolve(std::span<const std::string> parts, std::string_view cwd);
// The last part after trailing "/" are dropped ("/" for "/", "." for ""), without `ext` when it ends
// with it and is more than it.
std::string basename(std::string_view path, std::optional<std::string_view> ext = std::nullopt);
// All but the last part ("." when there is no "/", "/" at the root).
std::string dirname(std::string_view path);
// The text after the last "." of the last part, or none when the part has no "." after its first
// character (".bashrc" has none).
std::optional<std::string> extension(std::string_view path);

}  // namespace veyra::path
