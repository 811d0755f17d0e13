/*
 * Answers the opener's two page commands and turns certain links into one of them. open_url and
 * open_path both go through open_if_scoped, which reads the call's command scope and the service's
 * global scope from its admission, refuses what those scopes do not permit, refuses a URL text
 * without a scheme, and only then starts a program without waiting for it. new_window_link maps a
 * link to an open_url call only when links are on.
 */
#include "veyra/services/opener/opener_service.hpp"

#include <optional>

#include "veyra/core/command_table.hpp"
#include "veyra/services/opener/opener_scope.hpp"
#include "veyra/services/opener/spawn.hpp"

namespace veyra::opener {
namespace {

// Scheme ":" at the start (RFC 3986). The desktop opener takes any other text for a file.
bool has_scheme(std::string_view text) {
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // For example "mailto:a" reaches its colon through letters only and counts, "/tmp/a" fails on
  // its first character, and "bitcoin" ends without a colon and does not count.
  if (text.empty() || !alpha(text[0])) return false;
  for (const char c : text.substr(1)) {
    if (c == ':') return true;
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

Result<void> open_if_scoped(const CommandContext& context, Target target, const std::string& text,
                            const std::optional<std::string>& with) {
  const Admission& admission = context.admission();
  auto scope = read_opener_scope(admission.command_scope(), admission.global_scope());
  if (!scope) return std::unexpected(scope.error());
  // The scope decides first, so a text the scopes refuse gets the plain refusal, without the note
  // about absolute URLs.
  if (!scope->permits(target, text, with)) return fail(refusal(target, text, with));
  // A pattern such as "bitcoin*" also admits texts without a scheme, which would open a local file.
  if (target == Target::url && !has_scheme(text))
    return fail(refusal(target, text, with) + ": not an absolute URL");
  // The program is the given `with` text, or the desktop opener when none was given; the opened
  // text is always its only argument.
  auto started = spawn_detached({with.value_or(std::string(kDesktopOpener)), text});
  if (!started) return std::unexpected(started.error());
  return {};
}

constexpr Command kCommands[] = {
    {"open_url", handler<&OpenerService::open_url, "url", "with">},
    {"open_path", handler<&OpenerService::open_path, "path", "with">},
};

}  // namespace

std::span<const Command> OpenerService::commands() const {
  return kCommands;
}

Result<void> OpenerService::open_url(CommandContext& context, std::string url,
                                     std::optional<std::string> with) {
  return open_if_scoped(context, Target::url, url, with);
}

Result<void> OpenerService::open_path(CommandContext& context, std::string path,
                                      std::optional<std::string> with) {
  return open_if_scoped(context, Target::path, path, with);
}

std::optional<Service::LinkCall> OpenerService::new_window_link(const Url& target) const {
  const std::string& scheme = target.scheme();
  // With links off, every link is left alone, whatever its scheme.
  if (!open_links_ || (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel"))
    return std::nullopt;
  return LinkCall{"plugin:opener|open_url", Json{{"url", target.str()}}};
}

}  // namespace veyra::opener
