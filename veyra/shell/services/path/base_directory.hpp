#pragma once
// The base directories that pages name by number, with their meaning on a freedesktop system: the
// XDG base directories from the environment, the user directories from the desktop's user-dirs file.

#include <string>
#include <string_view>

#include "veyra/base/result.hpp"
#include "veyra/base/value_reader.hpp"

namespace veyra::path {

enum class BaseDirectory {
  Audio = 1,
  Cache,
  Config,
  Data,
  LocalData,
  Document,
  Download,
  Picture,
  Public,
  Video,
  Resource,
  Temp,
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
  Desktop,
  Executable,
  Font,
  Home,
  Runtime,
  Template,
};
Read read_value(const Json& value, BaseDirectory& out);

// What the application-specific directories are named after.
struct AppNames {
  std::string identifier;    // App* directories
  std::string product_name;  // the installed share directory
};

// Reads the environment and the user-dirs file now. A directory the system does not define is an
// error that says so.
Result<std::string> base_directory(BaseDirectory directory, const AppNames& app);

// `relative` under `base`, refused when it is absolute or climbs out of `base` with "..".
Result<std::string> join_under(const std::string& base, std::string_view relative);

}  // namespace veyra::path
