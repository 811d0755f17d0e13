#pragma once
// libcurl, loaded with its first use rather than with the process: it brings the TLS library and
// half a dozen protocol libraries, which would take memory from every run, and most runs send no
// crash report and fetch no update. The members keep libcurl's own names and types.

#include <curl/curl.h>

#include "veyra/base/result.hpp"

namespace veyra::crash {

struct CurlLibrary {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

// The library, loaded and started (curl_global_init) by the first call of any thread; or why it
// cannot be, the same answer every time.
Result<const CurlLibrary*> curl_library();

}  // namespace veyra::crash
