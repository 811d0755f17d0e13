#pragma once
// The client serves no front-end files of its own: its front end is the hosted application.

#include "veyra/core/context.hpp"

namespace kestrova {

class EmptyAssetTable final : public veyra::AssetTable {
 public:
  void setup(veyra::AppHandle&) override {}
  std::optional<std::span<const std::uint8_t>> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string_view> paths() const override { return {}; }
  std::vector<std::string_view> csp_hashes(std::string_view) const override { return {}; }
};

}  // namespace kestrova
