#include "veyra/services/updater/http.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include "veyra/core/invoke.hpp"
#include "veyra/crash/curl_library.hpp"

namespace veyra::updater {
namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kMaxRedirects = 10;

using crash::CurlLibrary;

struct CurlDeleter {
  const CurlLibrary* lib;
  void operator()(CURL* curl) const { lib->easy_cleanup(curl); }
};
struct HeaderListDeleter {
  const CurlLibrary* lib;
  void operator()(curl_slist* list) const { lib->slist_free_all(list); }
};

bool is_token(std::string_view name) {
  constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::ranges::all_of(name, [&](unsigned char c) {
    return std::isalnum(c) != 0 || kSpecials.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool is_header_value(std::string_view value) {
  return std::ranges::none_of(value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool same_name(std::string_view a, std::string_view b) {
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

// One transfer's libcurl handle with the options every request of the service shares.
struct Transfer {
  const CurlLibrary* lib = nullptr;
  std::unique_ptr<CURL, CurlDeleter> curl{nullptr, CurlDeleter{nullptr}};
  std::unique_ptr<curl_slist, HeaderListDeleter> headers{nullptr, HeaderListDeleter{nullptr}};
  char error[CURL_ERROR_SIZE] = {};

  Result<void> prepare(const Url& url, const RequestOptions& options, const Transport& transport) {
    const auto loaded = crash::curl_library();
    if (!loaded) return fail("cannot start an HTTP request: " + loaded.error().message);
    lib = *loaded;
    curl = {lib->easy_init(), CurlDeleter{lib}};
    if (!curl) return fail("cannot start an HTTP request");
    const char* protocols = transport.allow_http ? "http,https" : "https";
    if (url.scheme() != "https" && !(transport.allow_http && url.scheme() == "http"))
      return fail("the address " + url.str() + " does not use a secure protocol like `https`");
    curl_slist* list = nullptr;
    for (const auto& [name, value] : options.headers) {
      // "Name;" is libcurl's form of a header with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      curl_slist* grown = lib->slist_append(list, line.c_str());
      if (grown == nullptr) {
        lib->slist_free_all(list);
        return fail("cannot start an HTTP request: out of memory");
      }
      list = grown;
    }
    headers = {list, HeaderListDeleter{lib}};

    CURL* c = curl.get();
    lib->easy_setopt(c, CURLOPT_URL, url.str().c_str());
    lib->easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    lib->easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    lib->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    lib->easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    lib->easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    lib->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!transport.ca_file.empty()) lib->easy_setopt(c, CURLOPT_CAINFO, transport.ca_file.c_str());
    if (options.proxy) lib->easy_setopt(c, CURLOPT_PROXY, options.proxy->c_str());
    lib->easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    lib->easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    if (options.timeout) lib->easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout->count()));
    // libcurl's signals would interfere with the process's own fatal-signal handlers and threads.
    lib->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    lib->easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    return {};
  }

  Result<long> perform(std::string_view what) {
    const CURLcode code = lib->easy_perform(curl.get());
    if (code != CURLE_OK)
      return fail(std::string(what) +
                  " failed: " + (error[0] != '\0' ? std::string(error) : lib->easy_strerror(code)));
    return status();
  }

  long status() const {
    long code = 0;
    lib->easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &code);
    return code;
  }
};

size_t append_body(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

struct DownloadState {
  Transfer* transfer;
  DownloadSink* sink;
  bool started = false;
  std::optional<long> bad_status;
  std::optional<Error> sink_error;

  // Called once the answer has begun, or after an answer without a body.
  bool start() {
    started = true;
    const long status = transfer->status();
    if (status < 200 || status > 299) {
      bad_status = status;
      return false;
    }
    curl_off_t length = -1;
    transfer->lib->easy_getinfo(transfer->curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    auto accepted = sink->started(
        length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
    if (!accepted) sink_error = accepted.error();
    return accepted.has_value();
  }
};

size_t take_piece(char* data, size_t size, size_t count, void* opaque) {
  auto& state = *static_cast<DownloadState*>(opaque);
  if (!state.started && !state.start()) return 0;
  const std::span piece(reinterpret_cast<const std::uint8_t*>(data), size * count);
  if (auto taken = state.sink->piece(piece); !taken) {
    state.sink_error = taken.error();
    return 0;
  }
  return size * count;
}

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
  for (const Json& pair : value) {
    if (!pair.is_array() || pair.size() != 2)
      return fail("a header must be a [name, value] pair, got " + pair.dump());
    if (auto added = add_header(headers, pair[0], pair[1]); !added) return std::unexpected(added.error());
  }
  return headers;
}

Headers request_headers(const Headers& page_headers, std::string_view accept) {
  Headers headers{{"User-Agent", std::string(kUserAgent)}};
  headers.insert(headers.end(), page_headers.begin(), page_headers.end());
  if (std::ranges::none_of(page_headers, [](const auto& h) { return same_name(h.first, "Accept"); }))
    headers.emplace_back("Accept", std::string(accept));
  return headers;
}

Result<Response> http_get(const Url& url, const RequestOptions& options, const Transport& transport) {
  Transfer transfer;
  if (auto prepared = transfer.prepare(url, options, transport); !prepared)
    return std::unexpected(prepared.error());
  Response response;
  transfer.lib->easy_setopt(transfer.curl.get(), CURLOPT_WRITEFUNCTION, append_body);
  transfer.lib->easy_setopt(transfer.curl.get(), CURLOPT_WRITEDATA, &response.body);
  auto status = transfer.perform("the request to " + url.str());
  if (!status) return std::unexpected(status.error());
  response.status = *status;
  return response;
}

Result<void> http_download(const Url& url, const RequestOptions& options, const Transport& transport,
                           DownloadSink& sink) {
  Transfer transfer;
  if (auto prepared = transfer.prepare(url, options, transport); !prepared) return prepared;
  DownloadState state{
      .transfer = &transfer, .sink = &sink, .started = false, .bad_status = {}, .sink_error = {}};
  transfer.lib->easy_setopt(transfer.curl.get(), CURLOPT_WRITEFUNCTION, take_piece);
  transfer.lib->easy_setopt(transfer.curl.get(), CURLOPT_WRITEDATA, &state);
  // Larger pieces: fewer progress messages for the page to handle, as many bytes.
  transfer.lib->easy_setopt(transfer.curl.get(), CURLOPT_BUFFERSIZE, 256L * 1024L);
  const auto performed = transfer.perform("the download of " + url.str());
  // An answer without a body has not started the download yet.
  if (performed && !state.started) state.start();
  if (state.bad_status)
    return fail("Download request failed with status: " + std::to_string(*state.bad_status));
  if (state.sink_error) return std::unexpected(*state.sink_error);
  if (!performed) return std::unexpected(performed.error());
  return {};
}

}  // namespace veyra::updater
