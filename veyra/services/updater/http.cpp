/*
 * Builds the update service's GET requests and runs them through the HTTP client. read_headers
 * validates a page's headers through add_header, and service_request assembles the request.
 * http_get collects the whole body within kFeedBodyLimit, while http_download streams pieces to a
 * sink within the caller's limit. Refusal keeps an error raised by the download's own callbacks,
 * so the final message names that error rather than the transfer's generic failure.
 */
#include "veyra/services/updater/http.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include "veyra/core/invoke.hpp"

namespace veyra::updater {
namespace {

using namespace std::chrono_literals;

// This bounds only the connection phase; service_request uses the smaller of it and the request's
// own timeout.
constexpr std::chrono::milliseconds kConnectTimeout = 30s;

bool is_token(std::string_view name) {
  // An HTTP token is made of letters, digits and these characters; an empty name is refused.
  constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::ranges::all_of(name, [&](unsigned char c) {
    return std::isalnum(c) != 0 || kSpecials.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool is_header_value(std::string_view value) {
  // CR, LF or NUL would let a value end its header line, so any of them refuses the header.
  return std::ranges::none_of(value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool same_name(std::string_view a, std::string_view b) {
  // Names are compared without regard to case, so "accept" counts as an Accept header.
  return a.size() == b.size() && std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

Result<void> add_header(Headers& headers, const Json& name, const Json& value) {
  if (!name.is_string() || !value.is_string())
    return fail("a header's name and value must be strings, got " + name.dump() + ": " + value.dump());
  const auto& n = name.get_ref<const std::string&>();
  const auto& v = value.get_ref<const std::string&>();
  if (!is_token(n)) return fail("invalid header name " + name.dump());
  if (!is_header_value(v)) return fail("invalid value of the header " + n + ": it holds a line break");
  headers.emplace_back(n, v);
  return {};
}

bool has_accept(const Headers& headers) {
  return std::ranges::any_of(headers, [](const auto& h) { return same_name(h.first, "Accept"); });
}

// Errors of the transfer itself are said to be the request's; what the receiver refused stands as
// the receiver said it.
struct Refusal {
  std::optional<Error> error;
  Result<void> keep(Result<void> taken) {
    if (!taken) error = taken.error();
    return taken;
  }
  Error explain(const Error& failure, const std::string& what) const {
    // An error that was kept wins. Otherwise the transport's failure is wrapped as "<what> failed:
    // <message>".
    return error ? *error : Error(what + " failed: " + failure.message);
  }
};

}  // namespace

Result<Headers> read_headers(const Json& value) {
  Headers headers;
  if (value.is_null()) return headers;
  if (value.is_object()) {
    for (const auto& [name, header] : value.items())
      if (auto added = add_header(headers, name, header); !added) return std::unexpected(added.error());
    return headers;
  }
  if (!value.is_array()) return fail(invalid_type(value, "a list of [name, value] pairs or a map"));
  // Each element must be a two-element array; the first bad pair or header ends the read with its
  // error.
  for (const Json& pair : value) {
    if (!pair.is_array() || pair.size() != 2)
      return fail("a header must be a [name, value] pair, got " + pair.dump());
    if (auto added = add_header(headers, pair[0], pair[1]); !added) return std::unexpected(added.error());
  }
  return headers;
}

http::Request service_request(const Url& url, const RequestOptions& options, const Transport& transport) {
  Headers headers{{"User-Agent", std::string(kUserAgent)}};
  if (!has_accept(options.page_headers)) headers.emplace_back("Accept", options.accept);
  return {.method = "GET",
          .url = url,
          .headers = std::move(headers),
          .origin_headers = options.page_headers,
          .body = {},
          .content_type = {},
          .connect_timeout = std::min<std::chrono::milliseconds>(kConnectTimeout, options.timeout),
          .timeout = options.timeout,
          .allow_http = transport.allow_http,
          .proxy = options.proxy,
          .ca_file = transport.ca_file,
          .connect_to = {}};
}

void http_get(const Url& url, const RequestOptions& options, const Transport& transport,
              std::function<void(Result<Response>)> done) {
  http::start(service_request(url, options, transport),
              http::collect(kFeedBodyLimit, [what = "the request to " + url.str(),
                                             done = std::move(done)](Result<Response> response) {
                // Transport errors are prefixed with the request's address. A response of any
                // status is passed on as it is.
                if (!response) return done(fail(what + " failed: " + response.error().message));
                done(std::move(response));
              }));
}

void http_download(const Url& url, const RequestOptions& options, const Transport& transport,
                   std::uint64_t limit, DownloadSink sink, std::function<void(Result<void>)> done) {
  struct State {
    DownloadSink sink;
    Refusal refusal;
    std::uint64_t received = 0;
  };
  // The three callbacks share this state, so the byte count and the kept refusal carry over from
  // one call to the next.
  auto state = std::make_shared<State>(State{.sink = std::move(sink), .refusal = {}, .received = 0});
  const std::string what = "the download of " + url.str();
  http::start(
      service_request(url, options, transport),
      {.head = [state, limit, what](int status, std::optional<std::uint64_t> length) -> Result<void> {
         if (status < 200 || status > 299)
           return state->refusal.keep(fail("Download request failed with status: " + std::to_string(status)));
         // A declared length is checked before any body arrives; a missing or understated length
         // is caught by the count in body.
         if (length && *length > limit)
           return state->refusal.keep(fail(what + " is " + std::to_string(*length) +
                                           " bytes long, more than the " + std::to_string(limit) +
                                           " bytes an update may have"));
         return state->refusal.keep(state->sink.started(length));
       },
       .body = [state, limit, what](std::span<const std::uint8_t> piece) -> Result<void> {
         // The count is raised before the check, so a piece that crosses the limit never reaches
         // the sink. With a limit of 100, pieces of 60 and 50 fail at the second.
         state->received += piece.size();
         if (state->received > limit)
           return state->refusal.keep(
               fail(what + " goes on past the " + std::to_string(limit) + " bytes an update may have"));
         return state->refusal.keep(state->sink.piece(piece));
       },
       .done =
           [state, what, done = std::move(done)](Result<int> status) {
             if (!status) return done(std::unexpected(state->refusal.explain(status.error(), what)));
             // The final status is not examined here, because head has already refused any status
             // outside 2xx.
             done({});
           }});
}

}  // namespace veyra::updater
