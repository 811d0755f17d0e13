/*
 * Works on path text only, splitting on "/" and never touching the file system. join and resolve
 * both finish in normalize, and extension builds on basename.
 */
#include "veyra/shell/services/path/posix_path.hpp"

#include <vector>

namespace veyra::path {
namespace {

// Stops at a lone "/", so the root never trims to the empty text.
std::string_view trim_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::string normalize(std::string_view path) {
  const bool absolute = is_absolute(path);
  const bool trailing = !path.empty() && path.back() == '/';
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  // `start <= size` lets the part after the last "/" through, even when it is empty.
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    const auto part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // ".." removes a real parent; at the root of an absolute path it is dropped, so "/../x" is
    // "/x", while a relative path keeps it: "a/../../b" becomes "../b".
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!absolute)
        kept.push_back(part);
      continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // Nothing left means the current directory: "" and "a/.." give ".", and "./" gives "./".
  if (out.empty()) return trailing ? "./" : ".";
  if (trailing && out.back() != '/') out += '/';
  return out;
}

std::string join(std::span<const std::string> parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(std::span<const std::string> parts, std::string_view cwd) {
  std::string resolved;
  // Walks from the last part back, prepending each, and stops once the text is absolute: {"/a",
  // "b", "/c", "d"} yields "/c/d". Empty parts are skipped.
  for (auto part = parts.rbegin(); part != parts.rend() && !is_absolute(resolved); ++part) {
    if (part->empty()) continue;
    resolved = resolved.empty() ? *part : *part + "/" + resolved;
  }
  if (!is_absolute(resolved)) resolved = std::string(cwd) + "/" + resolved;
  auto normal = normalize(resolved);
  // Keeps "/" for the root but drops the trailing "/" that normalize preserves.
  return std::string(trim_trailing_slashes(normal));
}

std::string basename(std::string_view path, std::optional<std::string_view> ext) {
  if (path.empty()) return ".";
  path = trim_trailing_slashes(path);
  if (path == "/") return "/";
  // With no "/", rfind gives npos and npos + 1 wraps to 0, so the whole text is the name.
  auto base = path.substr(path.rfind('/') + 1);
  // The suffix goes only when something remains: basename("a.txt", ".txt") is "a", but
  // basename(".txt", ".txt") stays ".txt".
  if (ext && !ext->empty() && base.size() > ext->size() && base.ends_with(*ext))
    base.remove_suffix(ext->size());
  return std::string(base);
}

std::string dirname(std::string_view path) {
  path = trim_trailing_slashes(path);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // A slash at 0 means the parent is the root; otherwise repeated slashes before the name are
  // trimmed: "a//b" gives "a", "/a" gives "/".
  return std::string(trim_trailing_slashes(slash == 0 ? path.substr(0, 1) : path.substr(0, slash)));
}

std::optional<std::string> extension(std::string_view path) {
  const auto base = basename(path);
  const auto dot = base.rfind('.');
  // A dot only at the start is no extension, and ".." is excluded because its last dot is not its
  // first character: "a.tar.gz" gives "gz", "file." gives "".
  if (dot == std::string::npos || dot == 0 || base == "..") return std::nullopt;
  return base.substr(dot + 1);
}

}  // namespace veyra::path
