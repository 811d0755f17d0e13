/*
 * Loads libcurl at run time with dlopen, binds its easy-interface functions by name into a
 * `CurlLibrary`, and runs `curl_global_init` once. `curl_library` keeps the outcome in a
 * function-local static, so loading happens on the first call and every call returns the same
 * table or the same error.
 */
#include "veyra/crash/curl_library.hpp"

#include <dlfcn.h>

#include <string>

namespace veyra::crash {
namespace {

// The soname of libcurl's ABI, the same since 2006.
constexpr const char* kSoname = "libcurl.so.4";

// The pointer is stored even when the lookup fails, and each missing name is appended to a
// comma-separated list, so one error names every absent symbol.
template <class Function>
void bind(void* library, const char* name, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (function == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
}

Result<CurlLibrary> load() {
  // Never unloaded: its handles may live until the process ends.
  void* library = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return fail(std::string("cannot load ") + kSoname + ": " + dlerror());
  CurlLibrary curl{};
  std::string missing;
  bind(library, "curl_easy_init", curl.easy_init, missing);
  bind(library, "curl_easy_setopt", curl.easy_setopt, missing);
  bind(library, "curl_easy_perform", curl.easy_perform, missing);
  bind(library, "curl_easy_getinfo", curl.easy_getinfo, missing);
  bind(library, "curl_easy_strerror", curl.easy_strerror, missing);
  bind(library, "curl_easy_cleanup", curl.easy_cleanup, missing);
  bind(library, "curl_slist_append", curl.slist_append, missing);
  bind(library, "curl_slist_free_all", curl.slist_free_all, missing);
  // `curl_global_init` is bound only for the call below; it is not kept in `CurlLibrary`.
  decltype(&curl_global_init) global_init = nullptr;
  bind(library, "curl_global_init", global_init, missing);
  if (!missing.empty()) return fail(std::string(kSoname) + " lacks " + missing);
  // Once, before any handle: curl_easy_init would otherwise start it on whichever thread came first.
  if (const CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
    return fail(std::string("cannot start ") + kSoname + ": " + curl.easy_strerror(code));
  return curl;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
  // Initialisation of a function-local static is thread-safe, so concurrent first calls run `load`
  // once.
  static const Result<CurlLibrary> library = load();
  if (!library) return std::unexpected(library.error());
  return &*library;
}

}  // namespace veyra::crash
