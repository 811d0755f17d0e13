#include "veyra/services/opener/opener_service.hpp"

#include <optional>

#include "veyra/services/opener/opener_scope.hpp"
#include "veyra/services/opener/spawn.hpp"

namespace veyra::opener {
namespace {

// The optional text argument `key`: absent and null both mean none.
Result<std::optional<std::string>> optional_text(const Invoke& invoke, std::string_view key) {
  const auto& message = invoke.message();
  if (const auto* body = std::get_if<Json>(&message.body); body != nullptr && body->is_object()) {
    const auto it = body->find(key);
    if (it == body->end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) return fail(invalid_args(message.command, key, invalid_type(*it, "a string")));
    return it->get<std::string>();
  }
  auto present = invoke.arg(key);  // says why the body holds no arguments
  return std::unexpected(present.error());
}

// Scheme ":" at the start (RFC 3986). The desktop opener takes any other text for a file.
bool has_scheme(std::string_view text) {
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !alpha(text[0])) return false;
  for (const char c : text.substr(1)) {
    if (c == ':') return true;
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

void open_if_scoped(Invoke& invoke, Target target) {
  const auto& resolver = invoke.resolver();
  auto text = invoke.string_arg(target == Target::url ? "url" : "path");
  if (!text) return resolver.reject(text.error().message);
  auto with = optional_text(invoke, "with");
  if (!with) return resolver.reject(with.error().message);

  const Admission& admission = invoke.admission();
  auto scope = read_opener_scope(admission.command_scope(), admission.global_scope());
  if (!scope) return resolver.reject(scope.error().message);
  if (!scope->permits(target, *text, *with)) return resolver.reject(refusal(target, *text, *with));
  // A pattern such as "bitcoin*" also admits texts without a scheme, which would open a local file.
  if (target == Target::url && !has_scheme(*text))
    return resolver.reject(refusal(target, *text, *with) + ": not an absolute URL");

  auto started = spawn_detached({with->value_or(std::string(kDesktopOpener)), *text});
  if (!started) return resolver.reject(started.error().message);
  resolver.resolve(nullptr);
}

}  // namespace

bool OpenerService::handle(std::string_view command, Invoke& invoke) {
  if (command == "open_url") {
    open_if_scoped(invoke, Target::url);
    return true;
  }
  if (command == "open_path") {
    open_if_scoped(invoke, Target::path);
    return true;
  }
  return false;
}

std::optional<Service::LinkCall> OpenerService::new_window_link(const Url& target) const {
  const std::string& scheme = target.scheme();
  if (!open_links_ || (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel"))
    return std::nullopt;
  return LinkCall{"plugin:opener|open_url", Json{{"url", target.str()}}};
}

}  // namespace veyra::opener
