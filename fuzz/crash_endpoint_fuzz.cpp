// Feeds Dsn::parse the crash-report endpoint as a build or the environment gives it. An endpoint it
// accepts has a 32-digit lower-case hexadecimal key, a host name without a port and a decimal project
// id; the three parts written back in the endpoint's form give exactly the text that was read, so
// nothing of it was dropped; and the store address is built on that host and project.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "veyra/crash/crash.hpp"

namespace {

bool all_of(std::string_view text, std::string_view allowed) {
  return text.find_first_not_of(allowed) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view endpoint(reinterpret_cast<const char*>(data), size);
  const auto dsn = veyra::crash::Dsn::parse(endpoint);
  if (!dsn) {
    if (!dsn.error().message.starts_with("invalid value for DSN: ")) __builtin_trap();
    return 0;
  }
  if (dsn->public_key.size() != 32 || !all_of(dsn->public_key, "0123456789abcdef")) __builtin_trap();
  if (dsn->host.empty() || dsn->host.find(':') != std::string::npos) __builtin_trap();
  if (dsn->project_id.empty() || !all_of(dsn->project_id, "0123456789")) __builtin_trap();
  if ("https://" + dsn->public_key + "@" + dsn->host + "/" + dsn->project_id != endpoint) __builtin_trap();
  if (dsn->store_url() != "https://" + dsn->host + "/api/" + dsn->project_id + "/store/") __builtin_trap();
  return 0;
}
