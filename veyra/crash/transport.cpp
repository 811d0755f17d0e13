/*
 * Posts one crash report to the service's store address and turns the outcome into a Delivery
 * value. The constructor builds the address text and the authentication header once from the DSN;
 * post parses that address on each call, sends it through http::fetch as a JSON POST with fixed
 * timeouts, the settings' certificate file and connect_to, and passes the answer's status to
 * classify.
 */
#include "veyra/crash/transport.hpp"

#include "veyra/http/client.hpp"

namespace veyra::crash {
namespace {

using namespace std::chrono_literals;

// The service answers with a small JSON object; anything longer is not worth reading.
constexpr std::size_t kAnswerLimit = 64 * 1024;

// Only 2xx counts as taken; 408, 429 and any 5xx are worth retrying; everything else, such as 400,
// 404 or a 3xx that fetch did not follow, is refused for good.
Delivery classify(int status) {
  if (status >= 200 && status < 300) return Delivery::delivered;
  if (status == 408 || status == 429 || status >= 500) return Delivery::failed;
  return Delivery::refused;
}

}  // namespace

Transport::Transport(const Dsn& dsn, TransportSettings settings)
    : url_(dsn.store_url()),
      auth_header_("Veyra crash_version=1, crash_client=veyra-crash/1, crash_key=" + dsn.public_key),
      settings_(std::move(settings)) {}

Delivery Transport::post(std::string_view report, const std::atomic<bool>& cancel) const {
  auto url = Url::parse(url_);
  // Refused rather than failed: the address never changes after construction, so a later try would
  // fail to parse the same way.
  if (!url) return Delivery::refused;
  const auto answer = http::fetch({.method = "POST",
                                   .url = std::move(*url),
                                   .headers = {{"X-Crash-Auth", auth_header_}},
                                   .origin_headers = {},
                                   .body = std::string(report),
                                   .content_type = "application/json",
                                   .connect_timeout = 10s,
                                   .timeout = 30s,
                                   .allow_http = false,
                                   .proxy = std::nullopt,
                                   .ca_file = settings_.trusted_ca_file,
                                   .connect_to = settings_.connect_to},
                                  kAnswerLimit, &cancel);
  // Any error from fetch, including cancellation, a timeout or an answer over kAnswerLimit, counts
  // as failed, so it may be tried again.
  if (!answer) return Delivery::failed;
  return classify(answer->status);
}

}  // namespace veyra::crash
