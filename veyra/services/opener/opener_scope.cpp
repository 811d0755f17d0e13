/*
 * Reads opener scope entries from grant values and decides whether a url or a path may be opened,
 * optionally with a named program. read_opener_scope gathers allow and deny entries from the
 * command's scope and then the global one. permits refuses whatever any deny entry covers and
 * otherwise needs some allow entry to cover it. An entry covers a request when its target kind
 * matches, its program condition fits and its wildcard pattern matches the text.
 */
#include "veyra/services/opener/opener_scope.hpp"

#include <algorithm>
#include <type_traits>

namespace veyra::opener {
namespace {

// A path that climbs out of a directory with ".." could match a pattern meant for what lies inside
// it, so such a path matches no entry.
bool climbs(std::string_view path) {
  // Each segment between slashes is checked, empty ones included: "a/../b" climbs, but "a..b" and
  // "a/..b" do not.
  std::size_t start = 0;
  // `<=` lets the last segment, after the final slash, be checked too.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

Result<void> append_entries(std::vector<ScopeEntry>& to, const std::vector<GrantValue>& values) {
  for (const auto& value : values) {
    auto entry = read_scope_entry(value);
    if (!entry) return std::unexpected(entry.error());
    to.push_back(std::move(*entry));
  }
  return {};
}

}  // namespace

bool ScopeEntry::matches(Target wanted, std::string_view text, const std::optional<std::string>& with) const {
  if (target != wanted) return false;
  // Only paths are checked for "..", never urls.
  if (target == Target::path && climbs(text)) return false;
  const bool program_fits = std::visit(
      [&](const auto& condition) {
        using T = std::decay_t<decltype(condition)>;
        // No "app" (or a null one) fits only a request without a program; true or false fits any
        // request or none; a program name must equal the requested one.
        if constexpr (std::is_same_v<T, std::monostate>)
          return !with.has_value();
        else if constexpr (std::is_same_v<T, bool>)
          return condition;
        else
          return with.has_value() && *with == condition;
      },
      program);
  return program_fits && pattern.matches(text);
}

bool OpenerScope::permits(Target target, std::string_view text,
                          const std::optional<std::string>& with) const {
  const auto covers = [&](const ScopeEntry& entry) { return entry.matches(target, text, with); };
  // Deny is checked first, so it wins over any allow entry.
  if (std::ranges::any_of(deny, covers)) return false;
  return std::ranges::any_of(allow, covers);
}

Result<ScopeEntry> read_scope_entry(const GrantValue& value) {
  auto json = value.to_json();
  if (!json) return std::unexpected(json.error());
  const auto invalid = [&](std::string_view why) {
    return fail("invalid opener scope value " + json->dump() + ": " + std::string(why));
  };
  if (!json->is_object()) return invalid("expected a map");

  Target target = Target::url;
  std::string pattern;
  // "url" is tried before "path", so an entry that has both is a url entry.
  if (const auto url = json->find("url"); url != json->end() && url->is_string()) {
    pattern = url->get<std::string>();
  } else if (const auto path = json->find("path"); path != json->end() && path->is_string()) {
    target = Target::path;
    pattern = path->get<std::string>();
  } else {
    return invalid("expected a text under \"url\" or \"path\"");
  }
  auto compiled = Wildcard::compile(pattern);
  if (!compiled) return invalid(compiled.error().message);

  ScopeEntry::ProgramCondition program;
  if (const auto app = json->find("app"); app != json->end() && !app->is_null()) {
    if (app->is_boolean())
      program = app->get<bool>();
    else if (app->is_string())
      program = app->get<std::string>();
    else
      return invalid("\"app\" must be true, false or a program");
  }
  return ScopeEntry{target, std::move(*compiled), std::move(program)};
}

Result<OpenerScope> read_opener_scope(const ScopeGrant& command_scope, const ScopeGrant& global_scope) {
  OpenerScope scope;
  // The command's entries come before the global ones, which changes nothing in permits; the first
  // unreadable value stops the whole read.
  for (const ScopeGrant* part : {&command_scope, &global_scope}) {
    if (auto read = append_entries(scope.allow, part->allow); !read) return std::unexpected(read.error());
    if (auto read = append_entries(scope.deny, part->deny); !read) return std::unexpected(read.error());
  }
  return scope;
}

// Names the target kind and the text, and the program when one was asked for.
std::string refusal(Target target, std::string_view text, const std::optional<std::string>& with) {
  std::string message = target == Target::url ? "Not allowed to open url " : "Not allowed to open path ";
  message += text;
  if (with) message += " with " + *with;
  return message;
}

}  // namespace veyra::opener
