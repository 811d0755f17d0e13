#pragma once
// Images that pages hold as resources: 8-bit RGBA pixels, row after row, with no padding.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "veyra/base/result.hpp"
#include "veyra/base/value_reader.hpp"
#include "veyra/core/resources.hpp"

namespace veyra {

class CommandContext;

namespace image {

// The most pixels an image may have (4096 x 4096, 64 MiB of RGBA, as large as a page's call may be): a
// larger size is refused before its memory is taken, whatever the file or the page declares.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 24;
// The largest image file that is read.
inline constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{64} << 20;

Result<void> check_size(std::uint64_t width, std::uint64_t height);

class Image final : public Resource {
 public:
  // Fails unless `rgba` holds width x height x 4 bytes of an allowed size.
  static Result<std::shared_ptr<Image>> make(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height);

  std::span<const std::uint8_t> rgba() const { return rgba_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  Image(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height)
      : rgba_(std::move(rgba)), width_(width), height_(height) {}
  std::vector<std::uint8_t> rgba_;
  std::uint32_t width_;
  std::uint32_t height_;
};

// An image file's bytes in any format the platform's image loader reads (PNG, JPEG, ICO, GIF, ...).
Result<std::shared_ptr<Image>> decode(std::span<const std::uint8_t> bytes);
Result<std::shared_ptr<Image>> load(const std::string& path);

// Bytes from a page: an array of numbers, or a typed array as JSON writes one ({"0": b0, "1": b1, ...}).
struct Bytes {
  std::vector<std::uint8_t> data;
};
Read read_value(const Json& value, Bytes& out);

// An image argument of another service's command, as a page sends it: the resource id of the page's
// Image, a path, or the bytes of an image file. Read as any argument is; `resolve` then finds the
// calling page's Image, or reads the file or the bytes.
struct Source {
  std::variant<Rid, std::string, Bytes> form;
};
Read read_value(const Json& value, Source& out);
Result<std::shared_ptr<Image>> resolve(const CommandContext& context, const Source& source);

// Reads and resolves at once, for an image inside another argument.
Result<std::shared_ptr<Image>> from_arg(const CommandContext& context, const Json& value);

}  // namespace image
}  // namespace veyra
