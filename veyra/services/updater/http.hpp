#pragma once
// The update service's HTTP requests: a feed fetched whole within its bound, an archive streamed to
// its sink piece by piece. They run on the HTTP client's own thread and answer there, so no caller
// waits for a peer. Certificates are always checked.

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
#include "veyra/http/client.hpp"

namespace veyra::updater {

inline constexpr std::string_view kUserAgent = "veyra-plugin-updater/2.9.0";

// A feed record is a few hundred bytes; a body far beyond that is no feed.
inline constexpr std::size_t kFeedBodyLimit = 1024 * 1024;
// Larger than any bundle the client ships, small enough to refuse a runaway answer.
inline constexpr std::uint64_t kDownloadLimit = std::uint64_t{2} * 1024 * 1024 * 1024;
// Without a timeout of the page's: long for a feed, and for a download what a slow line needs.
inline constexpr std::chrono::milliseconds kFeedTimeout = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kDownloadTimeout = std::chrono::hours(1);

using http::Headers;
using http::Response;

// A page's headers: [[name, value], ...] as its Headers object lists them, or {name: value}. A name
// must be an HTTP token and a value must not hold a line break, so no header can add another.
Result<Headers> read_headers(const Json& value);

struct RequestOptions {
  Headers page_headers;  // sent to the address's own origin only
  std::string accept;    // unless the page gave an "Accept" of its own
  std::chrono::milliseconds timeout;
  std::optional<std::string> proxy;
};

struct Transport {
  bool allow_http = false;        // plain http besides https: the settings' insecure switch
  std::filesystem::path ca_file;  // empty: GLib's TLS database
};

// The request as the service sends it: the user-agent, then the page's headers, then "Accept".
http::Request service_request(const Url& url, const RequestOptions& options, const Transport& transport);

// Any thread; `done` runs on the HTTP client's thread. A body beyond kFeedBodyLimit fails.
void http_get(const Url& url, const RequestOptions& options, const Transport& transport,
              std::function<void(Result<Response>)> done);

// Where a download goes, called on the HTTP client's thread. An error from either stops the transfer,
// and the download fails with it.
struct DownloadSink {
  // Once the answer's status is known to be 2xx, with its "Content-Length" if it gave one.
  std::function<Result<void>(std::optional<std::uint64_t> content_length)> started;
  std::function<Result<void>(std::span<const std::uint8_t> piece)> piece;
};

// Fails with "Download request failed with status: <status>" for a status outside 200 to 299, and
// before the first byte for an answer longer than `limit`. `done` runs on the HTTP client's thread.
void http_download(const Url& url, const RequestOptions& options, const Transport& transport,
                   std::uint64_t limit, DownloadSink sink, std::function<void(Result<void>)> done);

}  // namespace veyra::updater
