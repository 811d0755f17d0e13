#pragma once
// A service that takes part in start-up and exit and may give every page scripts of its own, but
// offers pages no command yet: its admitted commands are answered as unknown.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "veyra/core/service.hpp"

namespace veyra {

class ScriptService final : public Service {
 public:
  explicit ScriptService(std::string name, std::vector<std::string> scripts = {})
      : name_(std::move(name)), scripts_(std::move(scripts)) {}

  std::string_view name() const override { return name_; }
  std::vector<std::string> page_scripts() const override { return scripts_; }

 private:
  std::string name_;
  std::vector<std::string> scripts_;
};

}  // namespace veyra
