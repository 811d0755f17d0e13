/*
 * Gives pages access to images. new, from_bytes and from_path each build an Image, store it as a
 * resource of the calling page and answer its id; rgba and size look an id up among that page's
 * resources. Decoding and file reading run on a worker.
 */
#include "veyra/shell/services/image/image_service.hpp"

#include "veyra/core/command_table.hpp"

namespace veyra::image {
namespace {

constexpr Command kCommands[] = {
    {"new", handler<&ImageService::create, "rgba", "width", "height">},
    // Decoding and reading files take time: off the main thread.
    {"from_bytes", handler<&ImageService::from_bytes, "bytes">, RunOn::worker},
    {"from_path", handler<&ImageService::from_path, "path">, RunOn::worker},
    {"rgba", handler<&ImageService::rgba, "rid">},
    {"size", handler<&ImageService::size, "rid">},
};

// A failure to build is passed on as it is, and nothing is stored.
Result<ResourceId> keep(CommandContext& context, Result<std::shared_ptr<Image>> image) {
  if (!image) return std::unexpected(image.error());
  return context.app().resources().add(context.page(), std::move(*image));
}

}  // namespace

std::span<const Command> ImageService::commands() const {
  return kCommands;
}

Result<ResourceId> ImageService::create(CommandContext& context, Bytes rgba, std::uint32_t width,
                                        std::uint32_t height) {
  return keep(context, Image::make(std::move(rgba.data), width, height));
}

Result<ResourceId> ImageService::from_bytes(CommandContext& context, Bytes bytes) {
  return keep(context, decode(bytes.data));
}

Result<ResourceId> ImageService::from_path(CommandContext& context, std::string path) {
  return keep(context, load(path));
}

// rgba answers through the resolver itself: it rejects with the lookup's message, or answers a
// copy of the pixels as bytes.
void ImageService::rgba(CommandContext& context, Rid rid) {
  auto image = context.app().resources().get<Image>(context.page(), rid.value);
  if (!image) return context.resolver().reject(image.error().message);
  const auto pixels = (*image)->rgba();
  context.resolver().resolve_bytes(std::vector<std::uint8_t>(pixels.begin(), pixels.end()));
}

Result<Json> ImageService::size(CommandContext& context, Rid rid) {
  auto image = context.app().resources().get<Image>(context.page(), rid.value);
  if (!image) return std::unexpected(image.error());
  // A 2 x 3 image, for example, answers {"width": 2, "height": 3}.
  return Json{{"width", (*image)->width()}, {"height", (*image)->height()}};
}

}  // namespace veyra::image
