/*
 * Maps each BaseDirectory to an absolute path, worked out anew on every call from the environment
 * and files rather than cached. An XDG base directory comes from its $XDG_*_HOME variable when
 * that is absolute, else from a fixed folder under $HOME. User directories come from
 * user-dirs.dirs in the config directory, App* directories add the application's identifier to one
 * of those, and the resource directory is found from the running program's own path. Answers pass
 * through normalize and as_directory, so they carry no "." or ".." parts and no trailing "/";
 * join_under then places a page's relative path beneath such a base.
 */
#include "veyra/shell/services/path/base_directory.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "veyra/shell/services/path/posix_path.hpp"

namespace veyra::path {
namespace {

// A directory as answered: normalized, without a trailing "/".
std::string as_directory(std::string_view path) {
  // normalize keeps a trailing "/", so it is dropped here except for the root itself: "/home/u/"
  // becomes "/home/u" while "/" stays "/".
  auto normal = normalize(path);
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// An environment variable that holds an absolute path; the base-directory rules ignore relative ones.
std::optional<std::string> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // An unset and a relative value are treated alike, as no value, so callers fall back or fail.
  if (value == nullptr || !is_absolute(value)) return std::nullopt;
  return std::string(value);
}

Result<std::string> home() {
  if (auto value = absolute_env("HOME")) return as_directory(*value);
  return fail("the home directory is not known: HOME is not set to an absolute path");
}

// $`variable`, or `fallback` under the home directory.
Result<std::string> xdg_home(const char* variable, std::string_view fallback) {
  // An absolute $variable is used as given; otherwise the fallback is joined under HOME, e.g.
  // HOME=/home/u and no XDG_CACHE_HOME gives /home/u/.cache. Without an absolute HOME this fails
  // too.
  if (auto value = absolute_env(variable)) return as_directory(*value);
  auto base = home();
  if (!base) return base;
  return join(std::vector{*base, std::string(fallback)});
}

// A user directory as the desktop's user-dirs file defines it: lines of XDG_<NAME>_DIR="$HOME/..." or
// an absolute path. A directory set to the home directory itself is switched off.
Result<std::string> user_dir(std::string_view key, std::string_view what) {
  auto base = home();
  if (!base) return base;
  auto config = xdg_home("XDG_CONFIG_HOME", ".config");
  if (!config) return config;
  const std::string file = *config + "/user-dirs.dirs";
  // A missing or unreadable file yields no lines, so the lookup ends in the failure below rather
  // than in a default.
  std::ifstream in(file);
  std::optional<std::string> found;
  for (std::string line; std::getline(in, line);) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    const std::string_view text = std::string_view(line).substr(start);
    // Only KEY="..." lines count; requiring =" right after the key keeps a longer key that merely
    // starts with this one from matching.
    if (!text.starts_with(key) || text.substr(key.size(), 2) != "=\"" || !text.ends_with('"')) continue;
    // Strips the key, the =" and the closing quote: XDG_MUSIC_DIR="$HOME/Music" yields
    // $HOME/Music, which the next lines turn into <home>/Music.
    std::string value(text.substr(key.size() + 2, text.size() - key.size() - 3));
    if (value.starts_with("$HOME"))
      value = *base + value.substr(5);
    else if (!is_absolute(value))
      continue;
    found = as_directory(value);  // the last definition counts
  }
  // A key that is absent, or whose value resolves to the home directory itself, counts as
  // undefined.
  if (!found || *found == *base || *found == *base + "/")
    return fail("the desktop defines no " + std::string(what) + " directory (" + std::string(key) + " in " +
                file + ")");
  return *found;
}

Result<std::string> under(Result<std::string> base, std::string_view name) {
  if (!base) return base;
  return join(std::vector{*base, std::string(name)});
}

// The identifier must be a single path component: an empty one, ".", ".." or one with "/" is
// refused, since join normalizes and such a name would not give a folder of its own under the
// base.
Result<std::string> app_dir(Result<std::string> base, const AppNames& app) {
  if (app.identifier.empty() || app.identifier.find('/') != std::string::npos || app.identifier == "." ||
      app.identifier == "..")
    return fail("the application's identifier `" + app.identifier + "` cannot name a directory");
  return under(std::move(base), app.identifier);
}

// The share directory of the installation: <prefix>/share/<product> beside <prefix>/bin.
Result<std::string> resource_dir(const AppNames& app) {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("the program's own file is not known: " + error.message());
  const auto bin = exe.parent_path();
  // Example: /usr/bin/app gives /usr/share/<product_name>. A program run from outside a bin
  // directory, or an empty product name, has no resource directory.
  if (bin.filename() != "bin" || app.product_name.empty())
    return fail("the program is not installed (" + exe.string() +
                " is not in a bin directory): it has no "
                "resource directory");
  return (bin.parent_path() / "share" / app.product_name).string();
}

}  // namespace

// The page sends the enumerator's number; 1 (Audio) to 23 (Template) covers every enumerator, so
// any number out of range is refused before the cast.
Read read_value(const Json& value, BaseDirectory& out) {
  int number = 0;
  if (auto read = veyra::read_value(value, number); !read) return read;
  if (number < static_cast<int>(BaseDirectory::Audio) || number > static_cast<int>(BaseDirectory::Template))
    return bad_value("unknown base directory " + std::to_string(number) + ", expected 1 to 23");
  out = static_cast<BaseDirectory>(number);
  return {};
}

Result<std::string> base_directory(BaseDirectory directory, const AppNames& app) {
  using enum BaseDirectory;
  // Data and LocalData, like AppData and AppLocalData, share one directory here; Temp never fails,
  // falling back to /tmp.
  switch (directory) {
    case Audio:
      return user_dir("XDG_MUSIC_DIR", "music");
    case Document:
      return user_dir("XDG_DOCUMENTS_DIR", "documents");
    case Download:
      return user_dir("XDG_DOWNLOAD_DIR", "download");
    case Picture:
      return user_dir("XDG_PICTURES_DIR", "pictures");
    case Public:
      return user_dir("XDG_PUBLICSHARE_DIR", "public share");
    case Video:
      return user_dir("XDG_VIDEOS_DIR", "videos");
    case Desktop:
      return user_dir("XDG_DESKTOP_DIR", "desktop");
    case Template:
      return user_dir("XDG_TEMPLATES_DIR", "templates");
    case Cache:
      return xdg_home("XDG_CACHE_HOME", ".cache");
    case Config:
      return xdg_home("XDG_CONFIG_HOME", ".config");
    case Data:
    case LocalData:
      return xdg_home("XDG_DATA_HOME", ".local/share");
    case Executable:
      return xdg_home("XDG_BIN_HOME", ".local/bin");
    case Font:
      return under(xdg_home("XDG_DATA_HOME", ".local/share"), "fonts");
    case Home:
      return home();
    case Runtime:
      if (auto value = absolute_env("XDG_RUNTIME_DIR")) return as_directory(*value);
      return fail("the session defines no runtime directory: XDG_RUNTIME_DIR is not set to an absolute path");
    case Temp:
      return as_directory(absolute_env("TMPDIR").value_or("/tmp"));
    case Resource:
      return resource_dir(app);
    case AppConfig:
      return app_dir(xdg_home("XDG_CONFIG_HOME", ".config"), app);
    case AppData:
    case AppLocalData:
      return app_dir(xdg_home("XDG_DATA_HOME", ".local/share"), app);
    case AppCache:
      return app_dir(xdg_home("XDG_CACHE_HOME", ".cache"), app);
    case AppLog:
      return under(app_dir(xdg_home("XDG_STATE_HOME", ".local/state"), app), "logs");
  }
  // Reached only by a value outside the enumerators, which read_value keeps pages from sending.
  return fail("unknown base directory");
}

Result<std::string> join_under(const std::string& base, std::string_view relative) {
  if (is_absolute(relative))
    return fail("path `" + std::string(relative) +
                "` is absolute: it must be relative to its base directory");
  // ".." may step back inside the path, never above its start.
  int depth = 0;
  std::size_t start = 0;
  // Walks every part between slashes; `start <= size` visits the final part too. Depth counts real
  // parts and drops on "..": "a/../b" goes 1, 0, 1 and passes, while "a/../../b" reaches -1 at the
  // second ".." and is refused. Empty and "." parts leave depth alone.
  while (start <= relative.size()) {
    const auto end = std::min(relative.find('/', start), relative.size());
    const auto part = relative.substr(start, end - start);
    start = end + 1;
    if (part == "..")
      --depth;
    else if (!part.empty() && part != ".")
      ++depth;
    if (depth < 0) return fail("path `" + std::string(relative) + "` climbs out of its base directory");
  }
  // join normalizes, so an accepted "a/../b" lands as <base>/b, and an empty relative path gives
  // the base itself.
  return join(std::vector{base, std::string(relative)});
}

}  // namespace veyra::path
