#pragma once
// Which page addresses are local, and so may be admitted by local grant entries. Only an address's
// scheme, host and port take part.

#include <optional>
#include <string>
#include <vector>

#include "veyra/base/url.hpp"

namespace veyra {

class LocalOrigins {
 public:
  // Local are: the shell's own origin "veyra://localhost" (any port); the scheme, host and port of
  // the front-end address, or of "veyra://localhost" when there is none; any of `custom_schemes`.
  explicit LocalOrigins(const std::optional<Url>& frontend = std::nullopt,
                        std::vector<std::string> custom_schemes = {});

  bool contains(const Url& page) const;

 private:
  std::string base_scheme_;
  std::string base_host_;
  std::optional<int> base_port_;
  std::vector<std::string> custom_schemes_;
};

}  // namespace veyra
