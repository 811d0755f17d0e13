#pragma once
// The update service's HTTP requests over libcurl: a feed fetched whole, an archive streamed to its
// sink piece by piece. Certificates are always checked.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "veyra/base/json.hpp"
#include "veyra/base/result.hpp"
#include "veyra/base/url.hpp"

namespace veyra::updater {

inline constexpr std::string_view kUserAgent = "veyra-plugin-updater/2.9.0";

using Headers = std::vector<std::pair<std::string, std::string>>;

// A page's headers: [[name, value], ...] as its Headers object lists them, or {name: value}. A name
// must be an HTTP token and a value must not hold a line break, so no header can add another.
Result<Headers> read_headers(const Json& value);

// The request's headers in order: the user-agent, the page's, then "Accept" `accept` unless the page
// gave an "Accept" of its own.
Headers request_headers(const Headers& page_headers, std::string_view accept);

struct RequestOptions {
  Headers headers;  // complete, as request_headers makes them
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
};

struct Transport {
  bool allow_http = false;        // plain http besides https: the settings' insecure switch
  std::filesystem::path ca_file;  // empty: the system's certificate store
};

struct Response {
  long status = 0;
  std::string body;
};

Result<Response> http_get(const Url& url, const RequestOptions& options, const Transport& transport);

// Where a download goes. An error from either stops the transfer, and the download fails with it.
struct DownloadSink {
  // Once the answer's status is known to be 2xx, with its "Content-Length" if it gave one.
  std::function<Result<void>(std::optional<std::uint64_t> content_length)> started;
  std::function<Result<void>(std::span<const std::uint8_t> piece)> piece;
};

// Fails with "Download request failed with status: <status>" for a status outside 200 to 299.
Result<void> http_download(const Url& url, const RequestOptions& options, const Transport& transport,
                           DownloadSink& sink);

}  // namespace veyra::updater
