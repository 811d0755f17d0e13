// "plugin:image|…": images from pixels and from files made at test time with the platform's loader.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "tests/unit/support/shell_harness.hpp"
#include "veyra/shell/services/image/image.hpp"

namespace veyra {
namespace {

using testing::ShellHarness;

// The command names each image test hands to its harness.
const std::vector<std::string> kImageCommands = {"plugin:image|new", "plugin:image|from_bytes",
                                                 "plugin:image|from_path", "plugin:image|rgba",
                                                 "plugin:image|size"};

// A 3 x 2 image with a distinct colour in each pixel, in `format` ("png", "jpeg", "ico").
std::vector<std::uint8_t> encoded(const char* format, int width = 3, int height = 2) {
  // An 8-bit RGBA pixbuf holds 4 bytes per pixel, but its rows are rowstride bytes apart, and that
  // may be more than width * 4, so pixel offsets are computed from the stride.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      guchar* p = pixels + y * stride + x * 4;
      // Red grows by 40 per column and green by 100 per row, so every pixel differs: pixel (1, 1)
      // is 40, 100, 200, 255, which the lossless check reads back.
      p[0] = static_cast<guchar>(40 * x);
      p[1] = static_cast<guchar>(100 * y);
      p[2] = 200;
      p[3] = 255;
    }
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  // A failed save marks the test failed without aborting it, and the error is freed after its
  // message is logged.
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, &error, nullptr)) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  // The bytes are copied out before the GLib buffer is released with g_free, and the pixbuf's
  // reference is dropped last.
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

// Bitwise CRC-32 as PNG chunks use it: the reflected polynomial 0xedb88320, a start of all ones,
// and the result inverted.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // (0u - (crc & 1u)) is all ones when the low bit is set and zero otherwise, so the polynomial
    // is XORed in only for a set bit, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The pixels that "plugin:image|rgba" answers as raw bytes.
std::vector<std::uint8_t> pixels_of(ShellHarness& harness, const Json& rid) {
  // The response value is a variant; the pixels arrive as the Bytes alternative, and anything else
  // means the command answered JSON or an error.
  const auto response = harness.call("main", "plugin:image|rgba", {{"rid", rid}});
  const auto* bytes = std::get_if<Bytes>(&response.value);
  if (bytes == nullptr) ADD_FAILURE() << "not raw bytes: " << testing::error_of(response);
  // An empty vector on failure makes the callers' size and content checks fail rather than read
  // through a null pointer.
  return bytes != nullptr ? *bytes : std::vector<std::uint8_t>{};
}

// A PNG whose header declares `width` x `height` pixels, with a valid checksum, and a tiny body.
std::vector<std::uint8_t> png_declaring(std::uint32_t width, std::uint32_t height) {
  // Starting from a real encoded PNG keeps the signature and image data valid, so only the
  // declared size is false.
  auto png = encoded("png");
  // Signature (8), IHDR length (4), "IHDR" (4), then width and height, big-endian.
  auto put = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
      png[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  };
  // Width sits at byte offset 16 and height at 20, each written most significant byte first.
  put(16, width);
  put(20, height);
  // The IHDR checksum covers the 4-byte chunk type and 13 data bytes, 17 bytes from offset 12, and
  // is stored right after them at 12 + 17 = 29; without it the loader would refuse the file for
  // its checksum, not its size.
  put(29, crc32(png.data() + 12, 17));
  return png;
}

TEST(ImageService, FromPixelsAndBack) {
  ShellHarness harness(kImageCommands);
  harness.run_then_exit([&] {
    // Two RGBA pixels, 8 bytes, exactly what a 2 x 1 image needs.
    const Json rgba = std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8};
    const Json rid = harness.answer("plugin:image|new", {{"rgba", rgba}, {"width", 2}, {"height", 1}});
    ASSERT_TRUE(rid.is_number()) << rid;
    EXPECT_EQ(pixels_of(harness, rid), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(harness.answer("plugin:image|size", {{"rid", rid}}), (Json{{"width", 2}, {"height", 1}}));
    // A typed array as the page's JSON writes it.
    const Json typed{{"0", 9}, {"1", 9}, {"2", 9}, {"3", 9}};
    EXPECT_TRUE(
        harness.answer("plugin:image|new", {{"rgba", typed}, {"width", 1}, {"height", 1}}).is_number());

    std::string error;
    // A 3 x 1 image needs 3 * 1 * 4 = 12 bytes, so 8 are too few.
    harness.answer("plugin:image|new", {{"rgba", rgba}, {"width", 3}, {"height", 1}}, &error);
    EXPECT_EQ(error, "an image of 3 x 1 pixels needs 12 RGBA bytes, got 8");
    // A zero dimension is refused as empty even though its byte count, 0, matches the empty array.
    harness.answer("plugin:image|new", {{"rgba", Json::array()}, {"width", 0}, {"height", 5}}, &error);
    EXPECT_EQ(error, "an image of 0 x 5 pixels is empty");
    // 65536 * 65536 pixels is far above the pixel bound, and the size is refused before the byte
    // count is looked at.
    harness.answer("plugin:image|new", {{"rgba", Json::array()}, {"width", 65536}, {"height", 65536}},
                   &error);
    EXPECT_NE(error.find("is larger than the 16777216 pixels"), std::string::npos) << error;
    // 256 does not fit in a byte, so the `rgba` argument itself fails to parse.
    harness.answer("plugin:image|new", {{"rgba", {1, 256}}, {"width", 1}, {"height", 1}}, &error);
    EXPECT_TRUE(error.starts_with("invalid args `rgba` for command `plugin:image|new`")) << error;

    // Another page cannot reach the image; the page's own closing releases it.
    EXPECT_NE(testing::error_of(harness.call("other", "plugin:image|size", {{"rid", rid}})), "");
    // After the close answers null, the same rid is reported with the unknown_resource message.
    EXPECT_EQ(harness.answer("plugin:resources|close", {{"rid", rid}}), nullptr);
    harness.answer("plugin:image|size", {{"rid", rid}}, &error);
    EXPECT_EQ(error, unknown_resource(rid.get<ResourceId>()));
  });
}

TEST(ImageService, DecodesTheLoadersFormatsAndRefusesWhatItCannot) {
  ShellHarness harness(kImageCommands);
  harness.run_then_exit([&] {
    // Each format the platform loader writes must decode back to the 3 x 2 source size.
    for (const char* format : {"png", "jpeg", "ico", "bmp"}) {
      const Json rid = harness.answer("plugin:image|from_bytes", {{"bytes", encoded(format)}});
      ASSERT_TRUE(rid.is_number()) << format << ": " << rid;
      EXPECT_EQ(harness.answer("plugin:image|size", {{"rid", rid}}), (Json{{"width", 3}, {"height", 2}}))
          << format;
    }
    // Lossless formats keep every pixel: the second pixel of the second row.
    const Json png = harness.answer("plugin:image|from_bytes", {{"bytes", encoded("png")}});
    const auto pixels = pixels_of(harness, png);
    // 3 x 2 pixels of 4 bytes each make 24 bytes.
    ASSERT_EQ(pixels.size(), 24u);
    // Pixel (1, 1) in row-major order has index 1 * 3 + 1 = 4, so its bytes start at 4 * 4 = 16
    // and hold 40 * 1, 100 * 1, 200 and 255.
    EXPECT_EQ(pixels[16], 40);
    EXPECT_EQ(pixels[17], 100);
    EXPECT_EQ(pixels[18], 200);
    EXPECT_EQ(pixels[19], 255);

    std::string error;
    auto corrupt = encoded("png");
    // The PNG is cut in half and one byte is flipped, so the loader fails and its reason follows
    // the fixed prefix.
    corrupt.resize(corrupt.size() / 2);
    corrupt[40] ^= 0xff;
    harness.answer("plugin:image|from_bytes", {{"bytes", corrupt}}, &error);
    EXPECT_TRUE(error.starts_with("cannot decode the image: ")) << error;
    // Three bytes that are no image at all get the same prefix.
    harness.answer("plugin:image|from_bytes", {{"bytes", std::vector<int>{1, 2, 3}}}, &error);
    EXPECT_TRUE(error.starts_with("cannot decode the image: ")) << error;
    // The header's size is refused before the loader takes memory for it.
    harness.answer("plugin:image|from_bytes", {{"bytes", png_declaring(100000, 100000)}}, &error);
    EXPECT_EQ(error,
              "an image of 100000 x 100000 pixels is larger than the 16777216 pixels an image may have");

    const auto file =
        std::filesystem::temp_directory_path() / ("image-test-" + std::to_string(::getpid()) + ".png");
    // 5 x 4 differs from the default 3 x 2, so the size answer proves the file's own bytes were
    // decoded.
    const auto bytes = encoded("png", 5, 4);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const Json from_file = harness.answer("plugin:image|from_path", {{"path", file.string()}});
    EXPECT_EQ(harness.answer("plugin:image|size", {{"rid", from_file}}), (Json{{"width", 5}, {"height", 4}}));
    // The removed path is reused below as the missing-file case.
    std::filesystem::remove(file);

    // What is no image file is refused at once, a pipe without waiting for a writer.
    const auto fifo = file.string() + ".fifo";
    // Opening a FIFO for reading blocks until a writer appears, so if the service opened it before
    // checking its type this loop would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = file.string() + ".txt";
    std::ofstream(text) << "no image";
    const std::string tmp = std::filesystem::temp_directory_path().string();
    // A missing file reports the system's error text, a directory and a FIFO are both "not a
    // file", and a text file fails decoding with the path put before the loader's reason.
    for (const auto& [path, why] : std::vector<std::pair<std::string, std::string>>{
             {file.string(), "cannot read image `" + file.string() + "`: No such file or directory"},
             {tmp, "cannot read image `" + tmp + "`: it is not a file"},
             {fifo, "cannot read image `" + fifo + "`: it is not a file"},
             {text, "image `" + text + "`: cannot decode the image: "}}) {
      harness.answer("plugin:image|from_path", {{"path", path}}, &error);
      EXPECT_TRUE(error.starts_with(why)) << error;
    }
    // The FIFO and the text file are removed by hand; nothing else cleans up the temporary
    // directory.
    std::filesystem::remove(fifo);
    std::filesystem::remove(text);
  });
}

}  // namespace
}  // namespace veyra
