/*
 * Tests Url::parse, its accessors and serialisation, Url::join and percent_encode. Parsing
 * lower-cases the scheme and host, drops a default port and decodes percent escapes in the host.
 * It then refuses a host that holds a character the URL Standard forbids, with a message
 * containing "which a host may not hold". join resolves a reference against a base and applies the
 * same host check when the reference brings its own host. percent_encode escapes every byte
 * outside the unreserved set.
 */
#include "veyra/base/url.hpp"

#include <gtest/gtest.h>

namespace veyra {
namespace {

TEST(Url, KeepsTheFrontEndAddressWithItsDoubledQuery) {
  // The second "?" is part of the query, so query() returns "version=0.3.1?version=" and the
  // serialised text equals the input.
  const auto url = Url::parse("https://app.kestrova.test/?version=0.3.1?version=");
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_EQ(url->str(), "https://app.kestrova.test/?version=0.3.1?version=");
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->host(), "app.kestrova.test");
  EXPECT_EQ(url->port(), std::nullopt);
  // The text has no port, so port() is empty while port_or_default falls back to 443 for https.
  EXPECT_EQ(url->port_or_default(), 443);
  EXPECT_EQ(url->path(), "/");
  EXPECT_EQ(url->query(), "version=0.3.1?version=");
  EXPECT_EQ(url->fragment(), std::nullopt);
}

TEST(Url, NormalisesAsBrowsersDo) {
  struct Case {
    const char* text;
    const char* serialized;
  };
  for (const auto& c :
       {Case{"HTTPS://Example.TEST", "https://example.test/"},
        Case{"https://example.test:443/a", "https://example.test/a"},
        Case{"http://127.0.0.1:8080/x?y#z", "http://127.0.0.1:8080/x?y#z"},
        Case{"about:blank", "about:blank"}, Case{"veyra://localhost", "veyra://localhost"},
        Case{"https://ex%61mple.test/", "https://example.test/"},
        Case{"https://[::1]:8/", "https://[::1]:8/"}, Case{"kvr-web://open/a%20b", "kvr-web://open/a%20b"},
        Case{"data:text/html;charset=utf-8,%3Chtml%3E", "data:text/html;charset=utf-8,%3Chtml%3E"}}) {
    const auto url = Url::parse(c.text);
    ASSERT_TRUE(url) << c.text << ": " << url.error().message;
    EXPECT_EQ(url->str(), c.serialized) << c.text;
  }
}

TEST(Url, RefusesWhatIsNotAnAbsoluteAddress) {
  // Relative text, a bare path, empty text and https with no host all fail, because parse only
  // takes absolute addresses.
  for (const char* text : {"index.html", "", "/path/only", "https://"})
    EXPECT_FALSE(Url::parse(text)) << text;
}

// What the URL Standard refuses in a host: GLib takes these, and decodes escapes there first.
TEST(Url, RefusesAHostWithAForbiddenCharacter) {
  // Escapes are decoded before the check, so "%20", "%2F", "%25", "%01", "%7F" and "%3A" are
  // refused like the characters they encode. The rule also covers kvr-web addresses.
  for (const char* text :
       {"https://bad host/", "https://bad%20host/", "https://a%2Fb/", "https://a%25b/", "https://a<b/",
        "https://a^b/", "https://a|b:8080/", "https://a\\b/", "https://a%01b/", "https://a%7Fb/",
        "wss://x%3Ay/", "kvr-web://bad host/x", "kvr-web://a|b"}) {
    const auto url = Url::parse(text);
    // A text that parses is reported with its serialised form, and the loop moves on to the
    // remaining texts.
    if (url) {
      ADD_FAILURE() << text << " parsed as " << url->str();
      continue;
    }
    EXPECT_NE(url.error().message.find("which a host may not hold"), std::string::npos)
        << text << ": " << url.error().message;
  }
}

TEST(Url, JoinsRelativeReferences) {
  const auto base = Url::parse("veyra://localhost");
  ASSERT_TRUE(base);
  // The base has no path, yet the joined address gets a "/" before the reference.
  EXPECT_EQ(base->join("pages/a.html")->str(), "veyra://localhost/pages/a.html");
  const auto front = Url::parse("https://host.test/app/?v=1");
  // "b.html" replaces the segment after the last "/" and the base's "?v=1" is dropped; "/root"
  // replaces the whole path.
  EXPECT_EQ(front->join("b.html")->str(), "https://host.test/app/b.html");
  EXPECT_EQ(front->join("/root")->str(), "https://host.test/root");
}

// A reference with a host of its own gets the same judgement: "%2F" decoded in a host would load
// another host than the one that the address's checks read.
TEST(Url, RefusesAJoinedHostWithAForbiddenCharacter) {
  const auto base = Url::parse("https://app.kestrova.test/");
  ASSERT_TRUE(base);
  // Each reference carries a host with a forbidden character, either literal or escaped. A
  // reference starting with "//" takes the base's https scheme before its host is checked.
  for (const char* reference :
       {"//evil.test%2Fapp.kestrova.test/x", "https://a|b/", "//a b/", "veyra://a|b/c"}) {
    const auto joined = base->join(reference);
    if (joined) {
      ADD_FAILURE() << reference << " joined as " << joined->str();
      continue;
    }
    EXPECT_NE(joined.error().message.find("which a host may not hold"), std::string::npos)
        << reference << ": " << joined.error().message;
  }
  // A scheme-relative reference with an acceptable host keeps the base's scheme and replaces its
  // host.
  EXPECT_EQ(base->join("//other.test/x")->str(), "https://other.test/x");
}

struct EncodeCase {
  std::string bytes;
  std::string encoded;
};

// Only ASCII letters, digits and "-._~" pass through. Every other byte, including NUL, DEL, bytes
// above 0x7F and "%" itself, becomes "%" plus two upper-case hex digits. For example "50%" becomes
// "50%25", and empty input gives empty output.
TEST(PercentEncode, EscapesEveryByteButTheUnreservedOnes) {
  const EncodeCase cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"glob-load-cont theme-dark", "glob-load-cont%20theme-dark"},
      {"50%", "50%25"},
      {"</html>", "%3C%2Fhtml%3E"},
      {"\"#:;=+,'()!", "%22%23%3A%3B%3D%2B%2C%27%28%29%21"},
      {"\n", "%0A"},
      {std::string("\0\x7F", 2), "%00%7F"},
      {"\xC3\xA9\xFF", "%C3%A9%FF"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.bytes), c.encoded) << c.bytes;
}

}  // namespace
}  // namespace veyra
