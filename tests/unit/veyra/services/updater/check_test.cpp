// The update service's settings and its check: which feeds it accepts, what a feed's answer offers,
// and the refusals the page sees. The requests are stand-ins; the real ones run in the HTTP tests.
#include "veyra/services/updater/check.hpp"

#include <gtest/gtest.h>

#include <map>

#include "veyra/services/updater/placeholders.hpp"
#include "veyra/services/updater/platform.hpp"
#include "veyra/services/updater/settings.hpp"

namespace veyra::updater {
namespace {

// A well-formed minisign public-key file, base64.
constexpr std::string_view kPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOTc1M0M3OTRERDExMUEyNApSV1FrR2hIZGxNZFRsMTU1Wi9X"
    "Y1BubzBybGMzcnVnVnEvdzZZR0VIdHp6MWZFU1lLNlZuSXNVMAo=";

// Each case reads one settings entry. Refusals are matched by prefix, so a message may go on past
// the listed text. "http after https" shows that each endpoint is checked, not just the first, and
// both spellings of the switch are accepted.
TEST(UpdaterSettings, AcceptsHttpsFeedsAndPlainOnesOnlyWithTheInsecureSwitch) {
  struct Case {
    const char* name;
    // A null entry means the client has no updater settings at all, which is accepted.
    Json entry;
    std::optional<std::string> error;  // none: accepted
  };
  const std::string key(kPubkey);
  const Case cases[] = {
      {"the client's entry, dialog ignored",
       {{"dialog", false},
        {"endpoints", {"https://updates.kestrova.test/desktop/latest/kestrova.json"}},
        {"pubkey", key}},
       std::nullopt},
      {"unknown keys ignored",
       {{"endpoints", Json::array()}, {"windows", {{"installMode", "passive"}}}},
       std::nullopt},
      {"no entry", nullptr, std::nullopt},
      {"http",
       {{"endpoints", {"http://updates.test/x.json"}}},
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"http after https",
       {{"endpoints", {"https://a.test/x", "http://b.test/x"}}},
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"http, switch off",
       {{"endpoints", {"http://a.test/x"}}, {"dangerousInsecureTransportProtocol", false}},
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"http, camel-case switch",
       {{"endpoints", {"http://a.test/x"}}, {"dangerousInsecureTransportProtocol", true}},
       std::nullopt},
      {"http, kebab-case switch",
       {{"endpoints", {"http://a.test/x"}}, {"dangerous-insecure-transport-protocol", true}},
       std::nullopt},
      {"switch of the wrong type",
       {{"dangerousInsecureTransportProtocol", "yes"}},
       "`dangerousInsecureTransportProtocol`: invalid type: string \"yes\", expected a boolean"},
      {"not an absolute address",
       {{"endpoints", {"updates.test/latest.json"}}},
       "`endpoints`: invalid address"},
      {"endpoint not a text",
       {{"endpoints", {42}}},
       "`endpoints`: invalid type: integer `42`, expected a string"},
      {"endpoints not a list", {{"endpoints", "https://a.test/x"}}, "`endpoints`: invalid type: string"},
      {"key not a minisign key", {{"pubkey", "bm90IGEga2V5"}}, "`pubkey`: the public key is not a minisign"},
      {"key not base64", {{"pubkey", "not base64!"}}, "`pubkey`: the public key is not valid base64"},
  };
  for (const auto& c : cases) {
    const auto settings = read_updater_settings(c.entry);
    if (!c.error) {
      // gtest evaluates the streamed message only when the expectation fails, so error() is read
      // only from a failed result.
      EXPECT_TRUE(settings) << c.name << ": " << settings.error().message;
    } else {
      ASSERT_FALSE(settings) << c.name;
      EXPECT_TRUE(settings.error().message.starts_with(*c.error))
          << c.name << ": " << settings.error().message;
    }
  }
}

TEST(UpdaterSettings, KeepsTheEndpointsInOrderAndTheKey) {
  const auto settings =
      read_updater_settings({{"endpoints", {"https://b.test/{{target}}/x.json", "https://a.test/y.json"}},
                             {"pubkey", std::string(kPubkey)}});
  ASSERT_TRUE(settings) << settings.error().message;
  ASSERT_EQ(settings->endpoints.size(), 2u);
  // The second endpoint keeps its place. The first still holds {{target}}, so placeholders stay
  // untouched when the settings are read.
  EXPECT_EQ(settings->endpoints[1].str(), "https://a.test/y.json");
  ASSERT_TRUE(settings->pubkey);
  // The key's id is shown as sixteen upper-case hex digits.
  EXPECT_EQ(minisign::key_id_text(settings->pubkey->key_id), "9753C794DD111A24");
}

TEST(Placeholders, ReplacesPlainAndPercentEncodedFormsAndEncodesTheValues) {
  const PlaceholderValues values{"0.3.1", "linux", "x86_64"};
  // Each placeholder is replaced by its value: current_version, target, arch.
  EXPECT_EQ(substitute_placeholders("https://u.test/{{target}}/{{arch}}/{{current_version}}", values),
            "https://u.test/linux/x86_64/0.3.1");
  // The percent-encoded form, %7B%7B...%7D%7D, is replaced just like the plain one.
  EXPECT_EQ(substitute_placeholders(
                "https://u.test/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D?v=%7B%7Bcurrent_version%7D%7D", values),
            "https://u.test/linux-x86_64?v=0.3.1");
  EXPECT_EQ(substitute_placeholders("https://u.test/{{target}}/{{target}}", values),
            "https://u.test/linux/linux");
  EXPECT_EQ(substitute_placeholders("https://u.test/desktop/latest/kestrova.json", values),
            "https://u.test/desktop/latest/kestrova.json");
  // Unknown names and names with spaces inside the braces are left exactly as written.
  EXPECT_EQ(substitute_placeholders("https://u.test/{{version}}/{{ target }}", values),
            "https://u.test/{{version}}/{{ target }}");
  // A page's target cannot add path segments, a query or a host.
  EXPECT_EQ(substitute_placeholders("https://u.test/{{target}}.json", {"0.3.1", "a/../b?c#d@e", "x86_64"}),
            "https://u.test/a%2F..%2Fb%3Fc%23d%40e.json");
}

TEST(Platform, ThisBuildAsksForItsOwnArchive) {
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(kTarget, "linux");
  EXPECT_EQ(platform_feed_key(), "linux-x86_64");
#endif
  // With no target asked for, the request uses this build's own target, feed key and arch.
  const auto own = check_request(*SemVer::parse("0.3.1"), std::nullopt, false);
  EXPECT_EQ(own.target, kTarget);
  EXPECT_EQ(own.feed_key, platform_feed_key());
  EXPECT_EQ(own.arch, kArch);
  // A target given by the page becomes both the target and the feed key.
  const auto asked = check_request(*SemVer::parse("0.3.1"), "darwin-aarch64", false);
  EXPECT_EQ(asked.target, "darwin-aarch64");
  EXPECT_EQ(asked.feed_key, "darwin-aarch64");
}

// A feed that answers each address from a table; an address it does not know fails like a lost
// connection.
struct FakeFeed {
  // Answers are keyed by the full address after placeholders are replaced.
  std::map<std::string, Result<Response>> answers;
  // Every address requested, in order, including those missing from the table.
  std::vector<std::string> asked;

  // Answers at once, so the check ends before check_for_update returns.
  Fetch fetch() {
    // The lambda captures `this`, so the fetch is usable only while the FakeFeed lives; the tests
    // call it within that scope.
    return [this](const Url& url, const std::function<void(Result<Response>)>& answer) {
      asked.push_back(url.str());
      const auto it = answers.find(url.str());
      if (it == answers.end()) return answer(fail("Could not connect to " + url.str()));
      answer(it->second);
    };
  }
};

CheckResult check_now(std::vector<Url> endpoints, CheckRequest request, Fetch fetch) {
  // This stays empty until the completion callback runs; the dereference below relies on the fetch
  // answering at once.
  std::optional<CheckResult> result;
  check_for_update(std::move(endpoints), std::move(request), std::move(fetch),
                   [&](CheckResult answer) { result = std::move(answer); });
  return std::move(*result);
}

// It has no placeholders, so the address requested equals its text and check_once's table lookup
// matches it.
const Url kFeed = *Url::parse("https://updates.test/desktop/latest/kestrova.json");

Response ok(const Json& body) {
  return {200, body.dump()};
}

// The two platforms have different urls and signatures, so a test can tell which entry was picked.
Json linux_record(std::string version) {
  return {
      {"version", std::move(version)},
      {"notes", "Fixes"},
      {"pub_date", "2026-01-02T03:04:05Z"},
      {"platforms",
       {{"linux-x86_64", {{"url", "https://updates.test/kestrova-linux.tar.gz"}, {"signature", "c2ln"}}},
        {"darwin-x86_64", {{"url", "https://updates.test/kestrova.app.tar.gz"}, {"signature", "bWFj"}}}}}};
}

// The current version is 0.3.1 throughout.
Result<std::optional<UpdateOffer>> check_once(const Result<Response>& answer, bool allow_downgrades = false,
                                              std::optional<std::string> target = std::nullopt) {
  FakeFeed feed;
  feed.answers.emplace(kFeed.str(), answer);
  return check_now({kFeed}, check_request(*SemVer::parse("0.3.1"), target, allow_downgrades), feed.fetch());
}

// Against current 0.3.1: leading v's are stripped, vv0.4.0 becoming 0.4.0. 0.3.1-beta.2 ranks
// below 0.3.1 and is not offered, but 0.3.1+build.7 is, because build metadata is compared last.
// Downgrades allow 0.3.0 but still not the equal 0.3.1. A 204 means no update; 404 and 500 fail
// with the same message.
TEST(UpdateCheck, FeedAnswers) {
  struct Case {
    const char* name;
    Result<Response> answer;
    bool allow_downgrades;
    std::optional<std::string> version;  // the update offered; none: no update
    std::optional<std::string> error;
  };
  // With no platforms object, the record's top-level url and signature are used.
  const Json no_platforms{{"version", "0.3.2"}, {"url", "https://u.test/a.tar.gz"}, {"signature", "c2ln"}};
  const Case cases[] = {
      {"204: no update", Response{204, ""}, false, std::nullopt, std::nullopt},
      {"404", Response{404, "not found"}, false, std::nullopt,
       "Could not fetch a valid release JSON from the remote"},
      {"500", Response{500, ""}, false, std::nullopt, "Could not fetch a valid release JSON from the remote"},
      {"v0.3.2", ok(linux_record("v0.3.2")), false, "0.3.2", std::nullopt},
      {"every leading v", ok(linux_record("vv0.4.0")), false, "0.4.0", std::nullopt},
      {"the current version", ok(linux_record("0.3.1")), false, std::nullopt, std::nullopt},
      {"a pre-release of the current version", ok(linux_record("0.3.1-beta.2")), false, std::nullopt,
       std::nullopt},
      {"build metadata, compared last", ok(linux_record("0.3.1+build.7")), false, "0.3.1+build.7",
       std::nullopt},
      {"build metadata of an older version", ok(linux_record("0.3.0+build.9")), false, std::nullopt,
       std::nullopt},
      {"0.3.0", ok(linux_record("0.3.0")), false, std::nullopt, std::nullopt},
      {"0.3.0 with downgrades", ok(linux_record("0.3.0")), true, "0.3.0", std::nullopt},
      {"0.3.1 with downgrades", ok(linux_record("0.3.1")), true, std::nullopt, std::nullopt},
      {"a pre-release of the next version", ok(linux_record("0.3.2-rc.1")), false, "0.3.2-rc.1",
       std::nullopt},
      {"name for version", ok(Json{{"name", "v0.3.2"}, {"url", "https://u.test/a"}, {"signature", "c2ln"}}),
       false, "0.3.2", std::nullopt},
      {"no platforms: the record's own url", ok(no_platforms), false, "0.3.2", std::nullopt},
      {"platforms without this one",
       ok(Json{{"version", "0.3.2"},
               {"platforms", {{"darwin-x86_64", {{"url", "https://u.test/m"}, {"signature", "s"}}}}}}),
       false, std::nullopt, "the platform `linux-x86_64` was not found on the response `platforms` object"},
      {"no url", ok(Json{{"version", "0.3.2"}, {"signature", "c2ln"}}), false, std::nullopt,
       "the `url` field was not set on the updater response"},
      {"no signature", ok(Json{{"version", "0.3.2"}, {"url", "https://u.test/a"}}), false, std::nullopt,
       "the `signature` field was not set on the updater response"},
      {"platform entry without a signature",
       ok(Json{{"version", "0.3.2"}, {"platforms", {{"linux-x86_64", {{"url", "https://u.test/l"}}}}}}),
       false, std::nullopt, "the `signature` field was not set on the updater response"},
      {"no url, but no update either", ok(Json{{"version", "0.3.1"}}), false, std::nullopt, std::nullopt},
      {"bad pub_date", ok(Json{{"version", "0.3.2"}, {"pub_date", "2026-13-01T00:00:00Z"}}), false,
       std::nullopt, "invalid value for `pub_date`: "},
      {"pub_date not a date", ok(Json{{"version", "0.3.2"}, {"pub_date", "yesterday"}}), false, std::nullopt,
       "invalid value for `pub_date`: "},
      {"not a version", ok(Json{{"version", "0.3"}}), false, std::nullopt, "invalid semantic version `0.3`"},
      {"no version", ok(Json{{"notes", "x"}}), false, std::nullopt, "the `version` field was not set"},
      {"not JSON", Response{200, "<html>"}, false, std::nullopt, "the updater response from"},
      {"a list, not a record", ok(Json::array()), false, std::nullopt,
       "the updater response is not a JSON object"},
      {"no connection", fail("Could not connect"), false, std::nullopt, "Could not connect"},
  };
  for (const auto& c : cases) {
    const auto checked = check_once(c.answer, c.allow_downgrades);
    if (c.error) {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_TRUE(checked.error().message.starts_with(*c.error)) << c.name << ": " << checked.error().message;
      continue;
    }
    ASSERT_TRUE(checked) << c.name << ": " << checked.error().message;
    // has_value tells an offer apart from "no update"; only an offer's version is compared.
    ASSERT_EQ(checked->has_value(), c.version.has_value()) << c.name;
    if (c.version) {
      EXPECT_EQ((*checked)->record.version.to_string(), *c.version) << c.name;
    }
  }
}

TEST(UpdateCheck, PicksThisPlatformsArchiveOrThePagesTarget) {
  // With no target, the entry under this platform's feed key is taken.
  const auto own = check_once(ok(linux_record("0.3.2")));
  ASSERT_TRUE(own && *own);
  EXPECT_EQ((*own)->download.url.str(), "https://updates.test/kestrova-linux.tar.gz");
  EXPECT_EQ((*own)->download.signature, "c2ln");

  // A page's target picks that platform's entry instead.
  const auto mac = check_once(ok(linux_record("0.3.2")), false, "darwin-x86_64");
  ASSERT_TRUE(mac && *mac);
  EXPECT_EQ((*mac)->download.url.str(), "https://updates.test/kestrova.app.tar.gz");
}

TEST(UpdateCheck, TriesEndpointsInOrderUntilOneGivesARecord) {
  const Url first = *Url::parse("https://one.test/{{target}}/{{arch}}.json?v={{current_version}}");
  const Url second = *Url::parse("https://two.test/feed.json");
  const Url third = *Url::parse("https://three.test/feed.json");
  const auto request = check_request(*SemVer::parse("0.3.1"), std::nullopt, false);
  const std::string first_address =
      "https://one.test/" + std::string(kTarget) + "/" + std::string(kArch) + ".json?v=0.3.1";

  // The first address is missing from the table and fails like a lost connection; the second's
  // pub_date "soon" is not a date.
  FakeFeed feed;  // the first cannot be reached, the second is no record, the third offers 0.3.2
  feed.answers.emplace(second.str(), ok(Json{{"version", "0.3.2"}, {"pub_date", "soon"}}));
  feed.answers.emplace(third.str(), ok(linux_record("0.3.2")));
  const auto offered = check_now({first, second, third}, request, feed.fetch());
  ASSERT_TRUE(offered && *offered) << (offered ? "no update" : offered.error().message);
  // All three were asked, in order, the first with its placeholders filled in.
  EXPECT_EQ(feed.asked, (std::vector<std::string>{first_address, second.str(), third.str()}));

  FakeFeed failing;  // the last error met is the one reported
  failing.answers.emplace(first_address, ok(Json{{"version", "0.3.2"}, {"pub_date", "soon"}}));
  failing.answers.emplace(second.str(), Response{404, ""});
  const auto failed = check_now({first, second}, request, failing.fetch());
  ASSERT_FALSE(failed);
  // The first endpoint's pub_date error is the one reported, even though the second then answers
  // 404.
  EXPECT_TRUE(failed.error().message.starts_with("invalid value for `pub_date`: ")) << failed.error().message;

  FakeFeed stops;  // a 204 ends the search
  stops.answers.emplace(first_address, Response{204, ""});
  stops.answers.emplace(second.str(), ok(linux_record("0.3.2")));
  const auto none = check_now({first, second}, request, stops.fetch());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(stops.asked.size(), 1u);

  // With no endpoints the check fails at once with this message.
  EXPECT_EQ(check_now({}, request, stops.fetch()).error().message,
            "Updater does not have any endpoints set.");
}

TEST(UpdateCheck, TheRecordForThePage) {
  const Json raw = linux_record("v0.3.2");
  const auto offered = check_once(ok(raw));
  ASSERT_TRUE(offered && *offered);
  // "version" is the parsed version without its leading v, while "rawJson" keeps the record as the
  // feed sent it.
  EXPECT_EQ(update_metadata(7, *SemVer::parse("0.3.1"), (*offered)->record),
            (Json{{"rid", 7},
                  {"currentVersion", "0.3.1"},
                  {"version", "0.3.2"},
                  {"date", "2026-01-02T03:04:05Z"},
                  {"body", "Fixes"},
                  {"rawJson", raw}}));
  const auto bare =
      check_once(ok(Json{{"version", "0.4.0"}, {"url", "https://u.test/a"}, {"signature", "s"}}));
  ASSERT_TRUE(bare && *bare);
  const Json metadata = update_metadata(1, *SemVer::parse("0.3.1"), (*bare)->record);
  // Without pub_date or notes, "date" and "body" are null rather than missing.
  EXPECT_EQ(metadata["date"], nullptr);
  EXPECT_EQ(metadata["body"], nullptr);
}

TEST(PubDate, ReadsRfc3339) {
  // These are accepted: lower-case t and z, a space as the separator, a leap second 60 on
  // 2024-02-29 with a fraction and a -08:30 offset, and a one-digit fraction.
  for (const char* good : {"2026-01-02T03:04:05Z", "2026-01-02t03:04:05z", "2026-01-02 03:04:05+01:00",
                           "2024-02-29T23:59:60.123456-08:30", "2026-12-31T00:00:00.5Z"})
    EXPECT_TRUE(is_rfc3339(good)) << good;
  // These are refused: no time, no offset, 2025-02-29 in a non-leap year, hour 24, a one-digit
  // month, an empty fraction, an offset without a colon, a trailing space, April 31, and the empty
  // string.
  for (const char* bad : {"2026-01-02", "2026-01-02T03:04:05", "2025-02-29T00:00:00Z", "2026-01-02T24:00:00Z",
                          "2026-1-02T03:04:05Z", "2026-01-02T03:04:05.Z", "2026-01-02T03:04:05+0100",
                          "2026-01-02T03:04:05Z ", "2026-04-31T00:00:00Z", ""})
    EXPECT_FALSE(is_rfc3339(bad)) << bad;
}

}  // namespace
}  // namespace veyra::updater
