// The update service's requests against a real HTTPS server on loopback: the headers it sends, the
// answers it takes, and the pieces of a download in the order the service hands them on.
#include "veyra/services/updater/http.hpp"

#include <gtest/gtest.h>

#include "tests/unit/support/https_server.hpp"
#include "tests/unit/support/updater_tools.hpp"
#include "veyra/services/updater/check.hpp"

namespace veyra::updater {
namespace {

using namespace std::chrono_literals;
using veyra::testing::HttpReply;
using veyra::testing::HttpsServer;
using veyra::testing::ReceivedRequest;
using veyra::testing::TestCertificates;

// Builds a reply for the loopback server; the body and extra headers default to empty, so
// answer(204) is a bare status.
HttpReply answer(int status, std::string body = "",
                 std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers = std::move(headers);
  return reply;
}

// Refuses plain http and trusts the authority behind the loopback server's certificate; with a
// default Transport the handshake fails, as ChecksCertificatesAndRefusesPlainHttp shows.
Transport trusting_test_ca() {
  return {.allow_http = false, .ca_file = TestCertificates::get().ca_file};
}

Url at(const HttpsServer& server, std::string_view path) {
  // The paths passed here all begin with a slash, so they join right after the server's host and
  // port.
  return *Url::parse("https://" + server.address() + std::string(path));
}

RequestOptions with_headers(const Headers& page, std::string_view accept = "application/json") {
  // Page headers and Accept as given, a 20 second timeout and no proxy; a test that needs another
  // value changes a single field afterwards, as the timeout test does.
  return {.page_headers = page, .accept = std::string(accept), .timeout = 20s, .proxy = std::nullopt};
}

Result<Response> get(const Url& url, const RequestOptions& options, const Transport& transport) {
  // answer_of turns the callback-style http_get into a value the test can assert on.
  return testing::answer_of<Result<Response>>(
      [&](auto done) { http_get(url, options, transport, std::move(done)); });
}

Result<void> download(const Url& url, const RequestOptions& options, const Transport& transport,
                      DownloadSink sink, std::uint64_t limit = kDownloadLimit) {
  // Same for downloads; the limit defaults to kDownloadLimit, and the failure test passes 1 MiB
  // instead.
  return testing::answer_of<Result<void>>(
      [&](auto done) { http_download(url, options, transport, limit, std::move(sink), std::move(done)); });
}

TEST(UpdaterHeaders, ReadsPairsAndMapsAndRefusesHeadersThatWouldAddOthers) {
  // Headers come either as an array of name/value pairs or as a JSON object, keeping the names'
  // case.
  EXPECT_EQ(*read_headers(Json::array({{"x-channel", "beta"}, {"accept", "text/plain"}})),
            (Headers{{"x-channel", "beta"}, {"accept", "text/plain"}}));
  EXPECT_EQ(*read_headers(Json{{"X-Channel", "beta"}}), (Headers{{"X-Channel", "beta"}}));
  // A null value means no page headers at all, not an error.
  EXPECT_EQ(*read_headers(nullptr), Headers{});
  // Each of these is refused: a line break inside a value, a space or a colon in a name, a
  // non-string value, a one-element entry, and a plain string where a list or object belongs.
  for (const Json& bad :
       {Json::array({{"x", "a\r\nHost: evil.test"}}), Json::array({{"bad name", "x"}}),
        Json::array({{"x:y", "x"}}), Json::array({{"x", 5}}), Json::array({"x"}), Json("x")})
    EXPECT_FALSE(read_headers(bad)) << bad.dump();

  const Url feed = *Url::parse("https://updates.test/feed.json");
  // The service's own headers and the page's are kept apart: User-Agent and Accept go in headers,
  // the page's X-A only in origin_headers.
  const auto plain = service_request(feed, with_headers({{"X-A", "1"}}), {});
  EXPECT_EQ(plain.headers,
            (Headers{{"User-Agent", "veyra-plugin-updater/2.9.0"}, {"Accept", "application/json"}}));
  EXPECT_EQ(plain.origin_headers, (Headers{{"X-A", "1"}}));
  // When the page sets accept itself, even in lower case, the service leaves its own Accept out
  // and keeps only User-Agent.
  EXPECT_EQ(service_request(feed, with_headers({{"accept", "*/*"}}), {}).headers,
            (Headers{{"User-Agent", "veyra-plugin-updater/2.9.0"}}));
}

TEST(UpdaterHttp, SendsTheServiceHeadersAndTheFeedsAnswerComesBack) {
  // The first request gets the feed body and every later one a bare 204.
  HttpsServer server([](const ReceivedRequest&, std::size_t index) {
    return index == 0 ? answer(200, R"({"version":"0.3.2"})") : answer(204);
  });
  const auto first = get(at(server, "/desktop/latest/kestrova.json"), with_headers({{"X-Channel", "beta"}}),
                         trusting_test_ca());
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, R"({"version":"0.3.2"})");
  // The page's Accept reaches the wire in place of the default, as requests[1] shows.
  const auto second = get(at(server, "/"), with_headers({{"Accept", "text/plain"}}), trusting_test_ca());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 204);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/desktop/latest/kestrova.json");
  // Lookups use lower case although the client sent User-Agent and X-Channel.
  EXPECT_EQ(requests[0].headers.at("user-agent"), "veyra-plugin-updater/2.9.0");
  EXPECT_EQ(requests[0].headers.at("accept"), "application/json");
  EXPECT_EQ(requests[0].headers.at("x-channel"), "beta");
  EXPECT_EQ(requests[1].headers.at("accept"), "text/plain");
}

TEST(UpdaterHttp, TheCheckOverRealRequests) {
  // /missing.json gets a 404 and /none.json a 204; any other path gets a feed whose version
  // carries a leading v.
  HttpsServer server([](const ReceivedRequest& request, std::size_t) {
    if (request.target == "/missing.json") return answer(404, "not found");
    if (request.target == "/none.json") return answer(204);
    return answer(200, R"({"version":"v0.3.2","url":"https://u.test/a.tar.gz","signature":"c2ln"})",
                  {{"Content-Type", "application/json"}});
  });
  // Adapts http_get to check_for_update's fetch: each endpoint is fetched with no page headers
  // over the test-CA transport.
  const Fetch fetch = [](const Url& url, std::function<void(Result<Response>)> answer) {
    http_get(url, with_headers({}), trusting_test_ca(), std::move(answer));
  };
  const auto check_for = [&](std::vector<Url> endpoints, const CheckRequest& request) {
    return testing::answer_of<CheckResult>(
        [&](auto done) { check_for_update(std::move(endpoints), request, fetch, std::move(done)); });
  };
  // The current version is 0.3.1, so the feed's v0.3.2 counts as an update.
  const auto request = check_request(*SemVer::parse("0.3.1"), std::nullopt, false);

  // A 404 from the only endpoint fails the check with a fixed message that does not name the
  // status.
  EXPECT_EQ(check_for({at(server, "/missing.json")}, request).error().message,
            "Could not fetch a valid release JSON from the remote");
  // A 204 means nothing is offered: a success holding an empty optional.
  const auto none = check_for({at(server, "/none.json")}, request);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  // Endpoints are tried in order: the closed address and the 404 are passed over, and the third
  // endpoint's record is offered, its "v0.3.2" read back as 0.3.2.
  const auto offered = check_for({*Url::parse("https://" + veyra::testing::closed_address() + "/feed.json"),
                                  at(server, "/missing.json"), at(server, "/feed.json")},
                                 request);
  ASSERT_TRUE(offered && *offered) << (offered ? "no update" : offered.error().message);
  EXPECT_EQ((*offered)->record.version.to_string(), "0.3.2");

  // With only an unreachable endpoint, the error begins with the request's URL.
  const auto unreachable =
      check_for({*Url::parse("https://" + veyra::testing::closed_address() + "/feed.json")}, request);
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().message.starts_with("the request to https://127.0.0.1:"))
      << unreachable.error().message;
}

TEST(UpdaterHttp, ChecksCertificatesAndRefusesPlainHttp) {
  HttpsServer server([](const ReceivedRequest&, std::size_t) { return answer(200); });
  // The system's store does not know the test authority.
  const auto untrusted = get(at(server, "/"), with_headers({}), Transport{});
  ASSERT_FALSE(untrusted);
  // The failure names the certificate.
  EXPECT_NE(untrusted.error().message.find("certificate"), std::string::npos) << untrusted.error().message;

  // Plain http is refused even with the test authority trusted.
  const auto plain =
      get(*Url::parse("http://" + server.address() + "/"), with_headers({}), trusting_test_ca());
  ASSERT_FALSE(plain);
  EXPECT_NE(plain.error().message.find("does not use a secure protocol like `https`"), std::string::npos);
  // Neither call left a request on the server.
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST(UpdaterHttp, StopsAtThePagesTimeout) {
  HttpsServer server([](const ReceivedRequest&, std::size_t) {
    HttpReply held;
    // hold keeps the connection open without ever answering.
    held.hold = true;
    return held;
  });
  RequestOptions options = with_headers({});
  // The wait ends at the 300 ms from options.timeout.
  options.timeout = 300ms;
  const auto held = get(at(server, "/"), options, trusting_test_ca());
  ASSERT_FALSE(held);
  EXPECT_NE(held.error().message.find("timed out"), std::string::npos) << held.error().message;
}

// What a download hands its sink, in order: "started <length>" once, then the size of each piece.
struct RecordingSink {
  std::vector<std::string> events;
  std::string bytes;
  std::optional<std::size_t> fail_after;  // pieces taken before the sink refuses
  DownloadSink sink() {
    return {.started = [this](std::optional<std::uint64_t> length) -> Result<void> {
              events.push_back("started " + (length ? std::to_string(*length) : std::string("null")));
              return {};
            },
            .piece = [this](std::span<const std::uint8_t> piece) -> Result<void> {
              // events also holds the "started" entry, so with fail_after = 1 the first piece is
              // taken (events grows to 2) and the second is refused, leaving two events.
              if (fail_after && events.size() > *fail_after) return fail("the page has gone");
              events.push_back("piece");
              // The pieces are appended so the test can compare the reassembled bytes with what
              // was served.
              bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
              return {};
            }};
  }
};

TEST(UpdaterDownload, HandsOnTheLengthThenEveryPiece) {
  // 3 * 1048576 + 17 = 3145745 bytes of 'a'.
  const std::string archive(3 * 1024 * 1024 + 17, 'a');
  HttpsServer server([&](const ReceivedRequest& request, std::size_t) {
    // /moved redirects to /archive; the download follows it, so the length expected there is the
    // archive's.
    if (request.target == "/moved") return answer(302, "", {{"Location", "/archive"}});
    if (request.target == "/empty") return answer(200);
    HttpReply whole = answer(200, archive);
    // With chunk_size set the reply carries no length, which the sink sees as "started null".
    if (request.target == "/chunked") whole.chunk_size = 100000;
    return whole;
  });
  for (const auto& [path, length] :
       {std::pair{"/archive", std::to_string(archive.size())},
        std::pair{"/moved", std::to_string(archive.size())}, std::pair{"/chunked", std::string("null")}}) {
    RecordingSink recording;
    const auto downloaded = download(at(server, path), with_headers({}, "application/octet-stream"),
                                     trusting_test_ca(), recording.sink());
    ASSERT_TRUE(downloaded) << path << ": " << downloaded.error().message;
    // At least the started event plus one piece for each path.
    ASSERT_GE(recording.events.size(), 2u) << path;
    EXPECT_EQ(recording.events.front(), "started " + length) << path;
    EXPECT_TRUE(std::all_of(recording.events.begin() + 1, recording.events.end(), [](const std::string& e) {
      return e == "piece";
    })) << path;
    EXPECT_TRUE(recording.bytes == archive) << path;
  }
  RecordingSink empty;
  ASSERT_TRUE(download(at(server, "/empty"), with_headers({}), trusting_test_ca(), empty.sink()));
  // An empty body still calls started, with 0, and hands over no piece.
  EXPECT_EQ(empty.events, std::vector<std::string>{"started 0"});
  // front() is the first request, the /archive download sent with octet-stream; the /empty
  // download used the default application/json.
  EXPECT_EQ(server.requests().front().headers.at("accept"), "application/octet-stream");
}

TEST(UpdaterDownload, FailsWithTheStatusOrTheSinksError) {
  HttpsServer server([](const ReceivedRequest& request, std::size_t) {
    if (request.target == "/gone") return answer(404, "not here");
    if (request.target == "/bare-error") return answer(500);
    HttpReply whole = answer(200, std::string(2 * 1024 * 1024, 'b'));
    if (request.target == "/chunked") whole.chunk_size = 100000;
    return whole;
  });
  // Error statuses fail before the sink is called, whether or not the reply has a body.
  for (const auto& [path, status] : {std::pair{"/gone", "404"}, std::pair{"/bare-error", "500"}}) {
    RecordingSink recording;
    const auto downloaded =
        download(at(server, path), with_headers({}), trusting_test_ca(), recording.sink());
    ASSERT_FALSE(downloaded) << path;
    EXPECT_EQ(downloaded.error().message, std::string("Download request failed with status: ") + status);
    EXPECT_TRUE(recording.events.empty()) << path;
  }
  // A limit of 1048576 against a 2097152-byte body is refused both when the length is announced
  // and when the reply is chunked with no length.
  for (const char* path : {"/archive", "/chunked"}) {
    RecordingSink recording;
    const auto refused =
        download(at(server, path), with_headers({}), trusting_test_ca(), recording.sink(), 1024 * 1024);
    ASSERT_FALSE(refused) << path;
    EXPECT_TRUE(refused.error().message.starts_with("the download of " + at(server, path).str()))
        << refused.error().message;
    EXPECT_NE(refused.error().message.find("1048576 bytes an update may have"), std::string::npos);
  }
  RecordingSink refusing;
  // By the trace above the first piece is taken and the second refused; the sink's own error comes
  // back unchanged.
  refusing.fail_after = 1;
  const auto stopped =
      download(at(server, "/archive"), with_headers({}), trusting_test_ca(), refusing.sink());
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "the page has gone");
  EXPECT_EQ(refusing.events.size(), 2u);
}

}  // namespace
}  // namespace veyra::updater
