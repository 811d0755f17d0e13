/*
 * Exposes the POSIX path functions and the base-directory lookup as page commands: each handler
 * takes its named arguments, calls the matching free function of this namespace and returns its
 * value. Only the no-extension case, a failed directory lookup and an unknown working directory
 * become failures.
 */
#include "veyra/shell/services/path/path_service.hpp"

#include <filesystem>

#include "veyra/core/command_table.hpp"
#include "veyra/shell/services/path/posix_path.hpp"
#include "veyra_shell_embedded.hpp"

namespace veyra::path {
namespace {

// Each row names the arguments that fill the method's parameters after the context; only
// resolve_directory is sent to a worker, the other rows use the table's default.
constexpr Command kCommands[] = {
    // Reads the user-dirs file.
    {"resolve_directory", handler<&PathService::resolve_directory, "directory", "path">, RunOn::worker},
    {"basename", handler<&PathService::basename, "path", "ext">},
    {"dirname", handler<&PathService::dirname, "path">},
    {"extname", handler<&PathService::extname, "path">},
    {"is_absolute", handler<&PathService::is_absolute, "path">},
    {"join", handler<&PathService::join, "paths">},
    {"normalize", handler<&PathService::normalize, "path">},
    {"resolve", handler<&PathService::resolve, "paths">},
};

}  // namespace

std::span<const Command> PathService::commands() const {
  return kCommands;
}

std::vector<std::string> PathService::page_scripts() const {
  // Every platform with a backend is POSIX.
  const Json separators{{"sep", "/"}, {"delimiter", ":"}};
  // The embedded script's text is wrapped as a function expression and called at once with {sep:
  // "/", delimiter: ":"} as its argument.
  return {"(" + std::string(scripts::separators_js_text()) + ")(" + separators.dump() + ");"};
}

Result<std::string> PathService::resolve_directory(CommandContext& context, BaseDirectory directory,
                                                   std::optional<std::string> path) {
  // The App* directories are named after the configured identifier, the resource directory after
  // the product name.
  const AppNames names{context.app().config().identifier, context.app().config().product_name};
  auto base = base_directory(directory, names);
  // A failed lookup is returned as is, and with no path the base itself is the answer; otherwise
  // join_under refuses an absolute path or one that climbs above the base.
  if (!base || !path) return base;
  return join_under(*base, *path);
}

Result<std::string> PathService::basename(CommandContext&, std::string path, std::optional<std::string> ext) {
  return path::basename(path, ext);
}

Result<std::string> PathService::dirname(CommandContext&, std::string path) {
  return path::dirname(path);
}

Result<std::string> PathService::extname(CommandContext&, std::string path) {
  // A name without extension is an error here, not an empty text: "notes" fails, while "notes."
  // answers "".
  if (auto ext = extension(path)) return *ext;
  return fail("path `" + path + "` has no extension");
}

Result<bool> PathService::is_absolute(CommandContext&, std::string path) {
  return path::is_absolute(path);
}

Result<std::string> PathService::join(CommandContext&, std::vector<std::string> paths) {
  return path::join(paths);
}

Result<std::string> PathService::normalize(CommandContext&, std::string path) {
  return path::normalize(path);
}

Result<std::string> PathService::resolve(CommandContext&, std::vector<std::string> paths) {
  std::error_code error;
  // The working directory is read on every call, so a change of directory in the process changes
  // later answers.
  const auto cwd = std::filesystem::current_path(error);
  if (error) return fail("the working directory is not known: " + error.message());
  return path::resolve(paths, cwd.string());
}

}  // namespace veyra::path
