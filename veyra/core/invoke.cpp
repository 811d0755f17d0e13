/*
 * Gives a call a once-only answer and reads its arguments. Every copy of an InvokeResolver shares
 * one Shared block: answer's atomic exchange lets the first answer through and drops the rest, and
 * when the last copy goes, the block's destructor rejects a call that nobody answered. Invoke
 * holds the message, resolver and admission, and find_arg reads a key from a JSON object body,
 * turning a bytes body or a missing required key into the argument error text.
 */
#include "veyra/core/invoke.hpp"

namespace veyra {

InvokeResolver::InvokeResolver(std::string command, Respond respond) : shared_(std::make_shared<Shared>()) {
  shared_->command = std::move(command);
  shared_->respond = std::move(respond);
}

InvokeResolver::Shared::~Shared() {
  // The same exchange as answer, so a late answer and this rejection never both respond.
  if (!answered.exchange(true) && respond)
    respond(InvokeResponse::error("command " + command + " ended without an answer"));
}

void InvokeResolver::resolve(Json value) const {
  answer(InvokeResponse::json(std::move(value)));
}
void InvokeResolver::resolve_bytes(Bytes value) const {
  answer(InvokeResponse::bytes(std::move(value)));
}
void InvokeResolver::reject(std::string error) const {
  answer(InvokeResponse::error(std::move(error)));
}
bool InvokeResolver::answered() const {
  // A moved-from resolver has no shared block and reports false.
  return shared_ && shared_->answered.load();
}

void InvokeResolver::answer(InvokeResponse response) const {
  // A resolve after a reject, or the reverse, is dropped silently.
  if (!shared_ || shared_->answered.exchange(true)) return;
  if (shared_->respond) shared_->respond(std::move(response));
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

Invoke::Invoke(InvokeMessage message, InvokeResolver resolver, Admission admission)
    : message_(std::move(message)), resolver_(std::move(resolver)), admission_(std::move(admission)) {}

Invoke::Invoke(const Invoke& other) = default;

Result<const Json*> Invoke::find_arg(std::string_view key, bool required) const {
  const auto& command = message_.command;
  if (std::holds_alternative<Bytes>(message_.body))
    return fail(invalid_args(command, key, bytes_payload(command, key)));
  const Json& body = std::get<Json>(message_.body);
  // A body that is not an object, such as an array, is treated as having no keys.
  const auto it = body.is_object() ? body.find(key) : body.end();
  if (it != body.end()) return &*it;
  if (required) return fail(invalid_args(command, key, missing_key(command, key)));
  // Null pointer, not a JSON null, marks an optional key that is absent.
  return nullptr;
}

}  // namespace veyra
