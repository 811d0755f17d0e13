// Every command that the grant tables let pages call, of a service the client has, is a row of that
// service's command table, unless it is one that this platform cannot carry out.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "context/acl/grants.hpp"
#include "src/lib/run.hpp"
#include "veyra/shell/shell_services.hpp"

namespace kestrova {
namespace {

// Granted commands that Linux has no counterpart for; each is answered "Command … not found".
const std::set<std::string> kNotOnLinux = {};

// The shell's services and the client's, built but not initialised: nothing here listens on a socket.
std::vector<std::unique_ptr<veyra::Service>> all_services() {
  auto all = veyra::make_shell_services();
  for (auto& service : client_services()) all.push_back(std::move(service));
  return all;
}

TEST(CommandCoverage, EveryGrantedCommandOfAServiceHasARow) {
  const auto services = all_services();
  for (const auto& [key, grants] : allowed_grants()) {
    if (!key.starts_with("plugin:")) continue;
    const std::string_view rest = std::string_view(key).substr(std::string_view("plugin:").size());
    const auto bar = rest.find('|');
    ASSERT_NE(bar, std::string_view::npos) << key;
    const std::string_view service_name = rest.substr(0, bar);
    const std::string_view command = rest.substr(bar + 1);
    const auto service =
        std::ranges::find_if(services, [&](const auto& s) { return s->name() == service_name; });
    // Granted commands of services the client does not have are answered "plugin … not found".
    if (service == services.end()) continue;
    const auto rows = (*service)->commands();
    const bool has_row =
        std::ranges::any_of(rows, [&](const veyra::Command& row) { return row.name == command; });
    EXPECT_TRUE(has_row || kNotOnLinux.contains(key)) << key << " has no row in its service's command table";
  }
}

}  // namespace
}  // namespace kestrova
