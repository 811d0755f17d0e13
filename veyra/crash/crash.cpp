#include "veyra/crash/crash.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace veyra::crash {
namespace {

std::atomic<bool> g_running{false};

bool is_lower_hex(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
bool is_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

Result<Dsn> Dsn::parse(std::string_view endpoint) {
  auto refuse = [](std::string_view why) { return fail("invalid value for DSN: " + std::string(why)); };
  constexpr std::string_view scheme = "https://";
  if (!endpoint.starts_with(scheme)) return refuse("the scheme must be https");
  std::string_view rest = endpoint.substr(scheme.size());
  const auto at = rest.find('@');
  if (at == std::string_view::npos) return refuse("missing public key");
  Dsn dsn;
  dsn.public_key = std::string(rest.substr(0, at));
  if (dsn.public_key.size() != 32 || !is_lower_hex(dsn.public_key))
    return refuse("the public key must be 32 lower-case hexadecimal digits");
  rest = rest.substr(at + 1);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return refuse("missing project id");
  dsn.host = std::string(rest.substr(0, slash));
  if (dsn.host.empty()) return refuse("missing host");
  if (dsn.host.find_first_of(":@?#") != std::string::npos) return refuse("the host must be a plain host name");
  dsn.project_id = std::string(rest.substr(slash + 1));
  if (!is_digits(dsn.project_id)) return refuse("the project id must be a decimal number");
  return dsn;
}

Guard::~Guard() {
  if (active_) g_running = false;
}

Result<Guard> init(std::string_view endpoint) {
  auto dsn = Dsn::parse(endpoint);
  if (!dsn) return std::unexpected(dsn.error());
  g_running = true;
  return Guard();
}

void capture_error(std::string_view) {}
void capture_fatal(std::string_view) {}

}  // namespace veyra::crash
