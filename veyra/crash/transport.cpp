#include "veyra/crash/transport.hpp"

#include <memory>

#include "veyra/crash/curl_library.hpp"

namespace veyra::crash {
namespace {

constexpr long kConnectTimeoutSeconds = 10;
constexpr long kTransferTimeoutSeconds = 30;

struct CurlDeleter {
  const CurlLibrary* lib;
  void operator()(CURL* curl) const { lib->easy_cleanup(curl); }
};
struct HeaderListDeleter {
  const CurlLibrary* lib;
  void operator()(curl_slist* list) const { lib->slist_free_all(list); }
};

int on_progress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

size_t discard_body(char*, size_t size, size_t count, void*) {
  return size * count;
}

Delivery classify(long status) {
  if (status >= 200 && status < 300) return Delivery::delivered;
  if (status == 408 || status == 429 || status >= 500) return Delivery::failed;
  return Delivery::refused;
}

}  // namespace

Transport::Transport(const Dsn& dsn, TransportSettings settings)
    : url_(dsn.store_url()),
      auth_header_("X-Crash-Auth: Veyra crash_version=1, crash_client=veyra-crash/1, crash_key=" +
                   dsn.public_key),
      trusted_ca_file_(std::move(settings.trusted_ca_file)) {
  if (!settings.connect_to.empty()) connect_to_ = dsn.host + ":443:" + settings.connect_to;
}

Delivery Transport::post(std::string_view report, const std::atomic<bool>& cancel) const {
  // The HTTP client and its TLS library start with the first report to send, not with the process:
  // most runs send none.
  const auto loaded = curl_library();
  if (!loaded) return Delivery::failed;
  const CurlLibrary& lib = **loaded;
  std::unique_ptr<CURL, CurlDeleter> curl(lib.easy_init(), CurlDeleter{&lib});
  if (!curl) return Delivery::failed;
  curl_slist* raw_headers = lib.slist_append(nullptr, "Content-Type: application/json");
  raw_headers = lib.slist_append(raw_headers, auth_header_.c_str());
  std::unique_ptr<curl_slist, HeaderListDeleter> headers(raw_headers, HeaderListDeleter{&lib});
  std::unique_ptr<curl_slist, HeaderListDeleter> connect_to(nullptr, HeaderListDeleter{&lib});
  if (!connect_to_.empty()) connect_to.reset(lib.slist_append(nullptr, connect_to_.c_str()));

  CURL* c = curl.get();
  lib.easy_setopt(c, CURLOPT_URL, url_.c_str());
  lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  lib.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  lib.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!trusted_ca_file_.empty()) lib.easy_setopt(c, CURLOPT_CAINFO, trusted_ca_file_.c_str());
  if (connect_to) lib.easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());
  lib.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): the size follows, so curl reads no terminator
  lib.easy_setopt(c, CURLOPT_POSTFIELDS, report.data());
  lib.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(report.size()));
  lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, discard_body);
  lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  lib.easy_setopt(c, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
  // libcurl's signals would interfere with the process's own fatal-signal handlers and threads.
  lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  lib.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  lib.easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancel));

  if (lib.easy_perform(c) != CURLE_OK) return Delivery::failed;
  long status = 0;
  lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return classify(status);
}

}  // namespace veyra::crash
