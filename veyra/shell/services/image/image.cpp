/*
 * Builds and reads Image resources. check_size and Image::make require a non-empty image within
 * kMaxPixels with exactly width x height x 4 bytes. load reads a regular file of at most
 * kMaxFileBytes and hands the bytes to decode. The read_value overloads read a page's image
 * argument into a Source holding a resource id, a path or bytes, and resolve then looks up the
 * page's resource, loads the file or decodes the bytes.
 */
#include "veyra/shell/services/image/image.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "veyra/core/command_table.hpp"

namespace veyra::image {

// 4096 x 4096 = 16777216 pixels equals kMaxPixels and passes, while 4097 x 4096 is refused. The ||
// checks run left to right, so the product is formed only after both sides are known to fit 32
// bits.
Result<void> check_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0)
    return fail("an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is empty");
  // Both fit in 32 bits where they come from, so the product cannot overflow.
  if (width > UINT32_MAX || height > UINT32_MAX || width * height > kMaxPixels)
    return fail("an image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is larger than the " + std::to_string(kMaxPixels) + " pixels an image may have");
  return {};
}

Result<std::shared_ptr<Image>> Image::make(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                           std::uint32_t height) {
  if (auto checked = check_size(width, height); !checked) return std::unexpected(checked.error());
  // The size is computed in 64 bits: a 2 x 3 image needs 24 bytes, and a 4096 x 4096 image needs
  // 67108864.
  const std::uint64_t expected = std::uint64_t{width} * height * 4;
  if (rgba.size() != expected)
    return fail("an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels needs " +
                std::to_string(expected) + " RGBA bytes, got " + std::to_string(rgba.size()));
  // The constructor is private, so the Image is made here with new rather than through
  // make_shared.
  return std::shared_ptr<Image>(new Image(std::move(rgba), width, height));
}

Result<std::shared_ptr<Image>> load(const std::string& path) {
  const auto refuse = [&](const std::string& why) {
    return fail("cannot read image `" + path + "`: " + why);
  };
  // Without blocking: a pipe or a device named by a page must not hold a worker.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return refuse(std::strerror(errno));
  // Closes the descriptor on every return after a successful open.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return refuse(std::strerror(errno));
  // Directories, FIFOs and devices are refused before their size is used.
  if (!S_ISREG(info.st_mode)) return refuse("it is not a file");
  const auto size = static_cast<std::uintmax_t>(info.st_size);
  if (size > kMaxFileBytes)
    return refuse("it has " + std::to_string(size) + " bytes, more than the " +
                  std::to_string(kMaxFileBytes) + " an image file may have");
  // One byte more than the size, to see a file that grew since: it is read no further than that.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1);
  std::size_t got = 0;
  // The loop stops at end of file or once the buffer is full; a read interrupted by a signal is
  // retried.
  while (got < bytes.size()) {
    const auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // If stat gave 100 bytes, the buffer holds 101; reading all 101 means the file grew and it is
  // refused. A file that shrank yields fewer bytes, and those are decoded.
  if (got > size) return refuse("it grew while it was read");
  bytes.resize(got);
  auto image = decode(bytes);
  if (!image) return fail("image `" + path + "`: " + image.error().message);
  return image;
}

// Each element must be an integer that whole_number accepts within 255, so [0, 255, 7] gives 3
// bytes, while 1.5 fails the integer test and is refused with its index.
Read read_value(const Json& value, Bytes& out) {
  std::vector<std::uint8_t> bytes;
  auto byte_at = [&](const Json& element, std::size_t index) -> Read {
    const auto byte = element.is_number_integer() ? whole_number(element, 255) : std::nullopt;
    if (!byte) return bad_value("element " + std::to_string(index) + " is not a byte");
    bytes.push_back(static_cast<std::uint8_t>(*byte));
    return {};
  };
  if (value.is_array()) {
    bytes.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i)
      if (auto read = byte_at(value[i], i); !read) return read;
  } else if (value.is_object()) {
    bytes.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      const auto element = value.find(std::to_string(i));
      if (element == value.end()) return bad_value("a typed array without element " + std::to_string(i));
      if (auto read = byte_at(*element, i); !read) return read;
    }
  } else {
    return wrong_type("an array of bytes");
  }
  // out is written only after every element has been read.
  out.data = std::move(bytes);
  return {};
}

Read read_value(const Json& value, Source& out) {
  // A number is taken as a resource id and a string as a path; anything else must read as bytes.
  if (value.is_number()) {
    Rid rid;
    if (auto read = read_value(value, rid); !read) return read;
    out.form = rid;
    return {};
  }
  if (value.is_string()) {
    out.form = value.get<std::string>();
    return {};
  }
  Bytes bytes;
  if (auto read = read_value(value, bytes); !read) {
    // A type refusal from the bytes reader is reported as the wrong type, naming all three forms;
    // other refusals, such as a bad element, keep their detail.
    if (read.error().kind == Refusal::Kind::type)
      return wrong_type("an image (a resource id, a path or bytes)");
    return refused_in(read, "expected an image (a resource id, a path or bytes)");
  }
  out.form = std::move(bytes);
  return {};
}

Result<std::shared_ptr<Image>> resolve(const CommandContext& context, const Source& source) {
  // The id is looked up only among the calling page's resources.
  if (const auto* rid = std::get_if<Rid>(&source.form))
    return context.app().resources().get<Image>(context.page(), rid->value);
  if (const auto* path = std::get_if<std::string>(&source.form)) return load(*path);
  return decode(std::get<Bytes>(source.form).data);
}

Result<std::shared_ptr<Image>> from_arg(const CommandContext& context, const Json& value) {
  Source source;
  // A read failure is described together with the value that was given.
  if (auto read = read_value(value, source); !read) return fail(describe(read.error(), value));
  return resolve(context, source);
}

}  // namespace veyra::image
