/*
 * Checks the embedded splash page by its shape: its line count, line endings and characters, a few
 * lines whose spacing must stay as it is, the headers of the two PNG images it carries as base64
 * data addresses, and the data address that splash_address() builds from it. Each PNG header is
 * read by decoding its base64 run with GLib and reading fixed IHDR offsets. The address tests
 * count the page's bytes to predict the encoded length, then check that the address parses back to
 * the same text.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kestrova_resources_embedded.hpp"
#include "src/lib/splash.hpp"
#include "veyra/base/url.hpp"

namespace kestrova {
namespace {

std::string_view page() {
  return resources::splash_html_text();
}

// The unreserved characters of URI syntax, which percent-encoding leaves as they are; every other
// byte becomes three characters, for example '<' becomes "%3C".
bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

TEST(SplashPage, IsFortyNineAsciiLinesWithLineFeedsOnly) {
  const auto text = page();
  EXPECT_EQ(std::ranges::count(text, '\n'), 49);
  EXPECT_TRUE(text.ends_with("</html>\n"));
  // The page opens with an empty line, so the first of its 49 lines is "".
  EXPECT_TRUE(text.starts_with("\n<!doctype html>\n"));
  EXPECT_EQ(text.find('\t'), std::string_view::npos);
  EXPECT_EQ(text.find('\r'), std::string_view::npos);
  EXPECT_TRUE(std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  // Everything it shows is inside it: no script and no address of another document.
  EXPECT_EQ(text.find("<script"), std::string_view::npos);
  EXPECT_EQ(text.find("://"), std::string_view::npos);
}

TEST(SplashPage, KeepsTheSpacingOfItsOddLines) {
  std::vector<std::string_view> lines;
  // The last line also ends in a line feed, which the previous test checks, so each pass takes one
  // whole line and the split ends with no empty entry after "</html>".
  for (auto rest = page(); !rest.empty();) {
    const auto end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  ASSERT_EQ(lines.size(), 49u);
  // Index 9 is the tenth line: two spaces only, which shows that trailing whitespace was kept.
  EXPECT_EQ(lines[9], "  ");
  EXPECT_EQ(lines[14], "  <meta name=\"viewport\" ");
  EXPECT_TRUE(lines[15].starts_with("    content=\"width=device-width, "));
  EXPECT_TRUE(lines[15].ends_with("viewport-fit=cover\"  />"));
  EXPECT_EQ(lines[27], "<body id=\"body\" class=\"theme-dark\" >");
}

struct Png {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  int interlace = -1;
};

std::uint32_t big_endian(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

// The header of each PNG embedded as a data address, in page order.
std::vector<Png> embedded_pngs() {
  constexpr std::string_view kMarker = "data:image/png;base64,";
  std::vector<Png> pngs;
  const std::string text(page());
  // `at` is moved past the marker before the next search, so each data address is found once.
  for (auto at = text.find(kMarker); at != std::string::npos; at = text.find(kMarker, at)) {
    at += kMarker.size();
    // The base64 text runs up to the next single quote, which closes the data address in the page.
    const auto end = text.find('\'', at);
    const std::string encoded = text.substr(at, end - at);
    gsize size = 0;
    // g_base64_decode returns a new buffer that must be released with g_free, so the unique_ptr
    // owns it.
    std::unique_ptr<guchar, decltype(&g_free)> decoded(g_base64_decode(encoded.c_str(), &size), &g_free);
    const std::vector<std::uint8_t> bytes(decoded.get(), decoded.get() + size);
    constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_GT(bytes.size(), 33u);
    // The reads below go up to offset 28 of the IHDR data. A short decode therefore ends the scan
    // instead of indexing past the buffer.
    if (bytes.size() <= 33) break;
    EXPECT_TRUE(std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin()));
    EXPECT_EQ(big_endian(bytes, 8), 13u);  // IHDR is the first chunk and 13 bytes long
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR");
    // IHDR data starts at 16 (an 8-byte signature, a 4-byte length, then a 4-byte type): width at
    // 16, height at 20, bit depth at 24, colour type at 25, interlace at 28.
    pngs.push_back({big_endian(bytes, 16), big_endian(bytes, 20), bytes[24], bytes[25], bytes[28]});
  }
  return pngs;
}

TEST(SplashPage, EmbedsTheLogoAndTheRingAsRgbaPngs) {
  const auto pngs = embedded_pngs();
  ASSERT_EQ(pngs.size(), 2u);
  const std::uint32_t sizes[] = {62, 113};
  for (std::size_t i = 0; i < pngs.size(); ++i) {
    SCOPED_TRACE(i == 0 ? "logo" : "ring");
    EXPECT_EQ(pngs[i].width, sizes[i]);
    EXPECT_EQ(pngs[i].height, sizes[i]);
    EXPECT_EQ(pngs[i].bit_depth, 8);
    EXPECT_EQ(pngs[i].colour_type, 6);  // RGBA
    EXPECT_EQ(pngs[i].interlace, 0);
  }
}

TEST(SplashAddress, IsTheDataPrefixAndThePercentEncodedPage) {
  const auto address = splash_address();
  EXPECT_TRUE(address.starts_with("data:text/html;charset=utf-8,%0A%3C%21doctype%20html%3E%0A"));
  EXPECT_TRUE(address.ends_with("%3C%2Fhtml%3E%0A"));

  const auto escaped =
      static_cast<std::size_t>(std::ranges::count_if(page(), [](char c) { return !unreserved(c); }));
  // 29 is the length of "data:text/html;charset=utf-8,", and each escaped byte grows from one
  // character to three, adding two.
  EXPECT_EQ(address.size(), 29 + page().size() + 2 * escaped);

  const std::string_view encoded = std::string_view(address).substr(29);
  // Every '%' must be followed by two upper-case hex digits; a lower-case form such as "%3c" would
  // fail here.
  for (std::size_t at = encoded.find('%'); at != std::string_view::npos; at = encoded.find('%', at + 1)) {
    ASSERT_LE(at + 3, encoded.size());
    const auto upper_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    ASSERT_TRUE(upper_hex(encoded[at + 1]) && upper_hex(encoded[at + 2])) << encoded.substr(at, 3);
  }
  // No reserved or non-ASCII character is left unencoded.
  EXPECT_TRUE(std::ranges::all_of(encoded, [](char c) { return unreserved(c) || c == '%'; }));
}

TEST(SplashAddress, ParsesToItself) {
  const auto address = splash_address();
  const auto parsed = veyra::Url::parse(address);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->scheme(), "data");
  EXPECT_EQ(parsed->str(), address);
}

}  // namespace
}  // namespace kestrova
