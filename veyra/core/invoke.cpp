#include "veyra/core/invoke.hpp"

namespace veyra {

InvokeResolver::InvokeResolver(std::string command, Respond respond) : shared_(std::make_shared<Shared>()) {
  shared_->command = std::move(command);
  shared_->respond = std::move(respond);
}

InvokeResolver::Shared::~Shared() {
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
  return shared_ && shared_->answered.load();
}

void InvokeResolver::answer(InvokeResponse response) const {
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

std::string invalid_type(const Json& found, std::string_view expected) {
  std::string kind;
  switch (found.type()) {
    case Json::value_t::null:
      kind = "null";
      break;
    case Json::value_t::boolean:
      kind = "boolean `" + found.dump() + "`";
      break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      kind = "integer `" + found.dump() + "`";
      break;
    case Json::value_t::number_float:
      kind = "floating point `" + found.dump() + "`";
      break;
    case Json::value_t::string:
      kind = "string " + found.dump();
      break;
    case Json::value_t::array:
      kind = "sequence";
      break;
    case Json::value_t::object:
      kind = "map";
      break;
    default:
      kind = "value";
      break;
  }
  return "invalid type: " + kind + ", expected " + std::string(expected);
}

std::optional<std::uint64_t> whole_number(const Json& value, std::uint64_t max) {
  std::uint64_t number = 0;
  if (value.is_number_unsigned())
    number = value.get<std::uint64_t>();
  else if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    number = static_cast<std::uint64_t>(value.get<std::int64_t>());
  else
    return std::nullopt;
  if (number > max) return std::nullopt;
  return number;
}

Invoke::Invoke(InvokeMessage message, InvokeResolver resolver, Admission admission)
    : message_(std::move(message)), resolver_(std::move(resolver)), admission_(std::move(admission)) {}

Result<Json> Invoke::arg(std::string_view key) const {
  const auto& command = message_.command;
  if (std::holds_alternative<Bytes>(message_.body))
    return fail(invalid_args(command, key, bytes_payload(command, key)));
  const Json& body = std::get<Json>(message_.body);
  if (!body.is_object()) return fail(invalid_args(command, key, missing_key(command, key)));
  const auto it = body.find(key);
  if (it == body.end()) return fail(invalid_args(command, key, missing_key(command, key)));
  return *it;
}

Result<std::string> Invoke::string_arg(std::string_view key) const {
  auto value = arg(key);
  if (!value) return std::unexpected(value.error());
  if (!value->is_string()) return fail(invalid_args(message_.command, key, invalid_type(*value, "a string")));
  return value->get<std::string>();
}

}  // namespace veyra
