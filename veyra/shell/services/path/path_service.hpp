#pragma once
// The shell's path service: the base directories by number ("plugin:path|resolve_directory") and
// POSIX operations on path texts (basename, dirname, extname, is_absolute, join, normalize, resolve).
// Only resolve_directory and resolve look outside the text: at the environment and the working
// directory.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veyra/core/service.hpp"
#include "veyra/shell/services/path/base_directory.hpp"

namespace veyra::path {

class PathService final : public Service {
 public:
  std::string_view name() const override { return "path"; }
  std::span<const Command> commands() const override;
  // The platform's separators, for `sep` and `delimiter`.
  std::vector<std::string> page_scripts() const override;

  Result<std::string> resolve_directory(CommandContext& context, BaseDirectory directory,
                                        std::optional<std::string> path);
  Result<std::string> basename(CommandContext& context, std::string path, std::optional<std::string> ext);
  Result<std::string> dirname(CommandContext& context, std::string path);
  Result<std::string> extname(CommandContext& context, std::string path);
  Result<bool> is_absolute(CommandContext& context, std::string path);
  Result<std::string> join(CommandContext& context, std::vector<std::string> paths);
  Result<std::string> normalize(CommandContext& context, std::string path);
  Result<std::string> resolve(CommandContext& context, std::vector<std::string> paths);
};

}  // namespace veyra::path
