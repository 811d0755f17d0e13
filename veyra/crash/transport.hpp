#pragma once
// Posts one report to the crash-report service over HTTPS, with the system's certificate checks.

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

#include "veyra/crash/crash.hpp"

namespace veyra::crash {

enum class Delivery {
  delivered,  // the service took the report
  refused,    // the service will never take it (a client error other than a rate limit)
  failed,     // try again later: no connection, a timeout, a server error or a rate limit
};

struct TransportSettings {
  std::filesystem::path trusted_ca_file;  // empty: the system store
  std::string connect_to;                 // "address:port" in place of the endpoint's host; empty: none
};

class Transport {
 public:
  Transport(const Dsn& dsn, TransportSettings settings);

  // Blocks for at most the transfer's timeouts; returns early with `failed` once `cancel` is set.
  Delivery post(std::string_view report, const std::atomic<bool>& cancel) const;

 private:
  std::string url_;
  std::string auth_header_;
  TransportSettings settings_;
};

}  // namespace veyra::crash
