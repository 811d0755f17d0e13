#pragma once
// The platform this build runs on, as update feeds name it. The one place that says which archive of a
// feed this client can run: a macOS archive installed on Linux would leave a bundle that cannot start.

#include <string>
#include <string_view>

namespace veyra::updater {

#if defined(__APPLE__)
inline constexpr std::string_view kTarget = "darwin";
#elif defined(__linux__)
inline constexpr std::string_view kTarget = "linux";
#else
#error "no update target for this operating system"
#endif

#if defined(__x86_64__)
inline constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kArch = "aarch64";
#else
#error "no update architecture for this processor"
#endif

// The key of this platform's entry under a feed record's "platforms": "linux-x86_64".
inline std::string platform_feed_key() {
  return std::string(kTarget) + "-" + std::string(kArch);
}

}  // namespace veyra::updater
