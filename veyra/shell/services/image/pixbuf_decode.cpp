// Decoding with gdk-pixbuf, the platform's image loader: a library of its own, no window system.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "veyra/shell/services/image/image.hpp"

namespace veyra::image {
namespace {

struct Prepared {
  bool too_large = false;
  std::string refusal;
};

// The loader asks for the size it should scale to before it takes memory for the pixels; a size of
// 0 x 0 makes its format modules give up.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* prepared = static_cast<Prepared*>(data);
  if (auto checked = check_size(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
      !checked) {
    prepared->too_large = true;
    prepared->refusal = checked.error().message;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

std::string take_message(GError* error, const char* otherwise) {
  std::string message = error != nullptr ? error->message : otherwise;
  if (error != nullptr) g_error_free(error);
  return message;
}

}  // namespace

Result<std::shared_ptr<Image>> decode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return fail("cannot decode an image: no bytes");
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  Prepared prepared;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &prepared);
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
  // Closed in any case: a loader must be closed before it goes.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  if (prepared.too_large) {
    if (error != nullptr) g_error_free(error);
    g_object_unref(loader);
    return fail(prepared.refusal);
  }
  if (!written || !closed) {
    g_object_unref(loader);
    return fail("cannot decode the image: " + take_message(error, "unknown failure"));
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  if (decoded == nullptr) {
    g_object_unref(loader);
    return fail("cannot decode the image: the data holds no complete image");
  }
  // One layout for every source: 8-bit RGB with alpha.
  GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  g_object_unref(loader);
  if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_n_channels(pixbuf) != 4) {
    if (pixbuf != nullptr) g_object_unref(pixbuf);
    return fail("cannot decode the image: its pixels are not 8-bit RGB");
  }
  const auto width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  const auto height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  for (std::uint32_t row = 0; row < height; ++row)
    std::memcpy(rgba.data() + std::size_t{row} * width * 4, pixels + row * stride, std::size_t{width} * 4);
  g_object_unref(pixbuf);
  return Image::make(std::move(rgba), width, height);
}

}  // namespace veyra::image
