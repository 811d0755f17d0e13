#pragma once
// The shell's image service: "plugin:image|new", "from_bytes", "from_path", "rgba" and "size". Images
// are resources of the calling page and go with it.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veyra/core/service.hpp"
#include "veyra/shell/services/image/image.hpp"

namespace veyra::image {

class ImageService final : public Service {
 public:
  std::string_view name() const override { return "image"; }
  std::span<const Command> commands() const override;

  Result<ResourceId> create(CommandContext& context, Bytes rgba, std::uint32_t width, std::uint32_t height);
  Result<ResourceId> from_bytes(CommandContext& context, Bytes bytes);
  Result<ResourceId> from_path(CommandContext& context, std::string path);
  // Answers the pixels as raw bytes: a page receives an ArrayBuffer.
  void rgba(CommandContext& context, Rid rid);
  Result<Json> size(CommandContext& context, Rid rid);
};

}  // namespace veyra::image
