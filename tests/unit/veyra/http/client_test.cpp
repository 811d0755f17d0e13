// The HTTP client against real HTTPS servers on loopback: where headers go across redirects, the
// redirect rule, the bounds of time and size, cancelling, and a proxy named by the environment.
#include "veyra/http/client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/unit/support/connect_proxy.hpp"
#include "tests/unit/support/https_server.hpp"

namespace veyra::http {
namespace {

using namespace std::chrono_literals;
using veyra::testing::HttpReply;
using veyra::testing::HttpsServer;
using veyra::testing::ReceivedRequest;
using veyra::testing::TestCertificates;

HttpReply answer(int status, std::string body = "", veyra::http::Headers headers = {}) {
  HttpReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers = std::move(headers);
  return reply;
}

std::string port_of(const HttpsServer& server) {
  const std::string address = server.address();
  return address.substr(address.find(':') + 1);
}

Request get(std::string url) {
  return {.method = "GET",
          .url = *Url::parse(url),
          .headers = {{"User-Agent", "client-test"}},
          .origin_headers = {{"X-Page", "secret"}},
          .body = {},
          .content_type = {},
          .connect_timeout = 10s,
          .timeout = 20s,
          .allow_http = false,
          .proxy = std::nullopt,
          .ca_file = TestCertificates::get().ca_file,
          .connect_to = {}};
}

TEST(HttpClient, PageHeadersStayOnTheirOriginAcrossRedirects) {
  std::string port;
  HttpsServer server([&](const ReceivedRequest& request, std::size_t) {
    if (request.target == "/same") return answer(302, "", {{"Location", "/moved"}});
    if (request.target == "/other")
      return answer(307, "", {{"Location", "https://localhost:" + port + "/moved"}});
    return answer(200, "here");
  });
  port = port_of(server);
  for (const auto& [path, keeps] : {std::pair{"/same", true}, std::pair{"/other", false}}) {
    const auto response = fetch(get("https://127.0.0.1:" + port + path), 1024);
    ASSERT_TRUE(response) << path << ": " << response.error().message;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "here");
    const auto requests = server.requests();
    const ReceivedRequest& moved = requests.back();
    EXPECT_EQ(moved.target, "/moved");
    EXPECT_EQ(moved.headers.at("user-agent"), "client-test") << path;
    EXPECT_EQ(moved.headers.contains("x-page"), keeps) << path;
    EXPECT_EQ(requests[requests.size() - 2].headers.at("x-page"), "secret") << path;
  }
}

TEST(HttpClient, RedirectsStayOnHttpsAndEnd) {
  HttpsServer server([](const ReceivedRequest& request, std::size_t) {
    if (request.target == "/plain") return answer(301, "", {{"Location", "http://127.0.0.1:1/"}});
    return answer(302, "", {{"Location", "/loop"}});
  });
  const std::string base = "https://" + server.address();
  const auto plain = fetch(get(base + "/plain"), 1024);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message,
            "the redirect to http://127.0.0.1:1/ does not use a secure protocol like `https`");
  const auto loop = fetch(get(base + "/loop"), 1024);
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().message, "more than 10 redirects from " + base + "/loop");
  EXPECT_EQ(server.requests().size(), 12u);
}

TEST(HttpClient, APeerThatHoldsOrTricklesEndsAtTheTimeout) {
  HttpsServer server([](const ReceivedRequest& request, std::size_t) {
    HttpReply reply;
    if (request.target == "/hold") {
      reply.hold = true;
    } else {
      reply.body = std::string(200, 't');  // a byte every 50 ms: ten seconds in all
      reply.chunk_size = 1;
      reply.chunk_delay = 50ms;
    }
    return reply;
  });
  for (const char* path : {"/hold", "/trickle"}) {
    Request request = get("https://" + server.address() + path);
    request.timeout = 700ms;
    const auto response = fetch(request, 1024);
    ASSERT_FALSE(response) << path;
    EXPECT_EQ(response.error().message, "timed out after 700 ms") << path;
  }
}

TEST(HttpClient, ABodyPastItsBoundIsRefused) {
  HttpsServer server([](const ReceivedRequest& request, std::size_t) {
    HttpReply reply = answer(200, std::string(5000, 'b'));
    if (request.target == "/chunked") reply.chunk_size = 1000;  // no Content-Length to judge by
    return reply;
  });
  for (const char* path : {"/whole", "/chunked"}) {
    const auto response = fetch(get("https://" + server.address() + path), 4096);
    ASSERT_FALSE(response) << path;
    EXPECT_EQ(response.error().message, "the answer is larger than 4096 bytes") << path;
  }
  const auto fits = fetch(get("https://" + server.address() + "/whole"), 5000);
  ASSERT_TRUE(fits) << fits.error().message;
  EXPECT_EQ(fits->body.size(), 5000u);
}

TEST(HttpClient, ACancelledRequestEndsAtOnce) {
  HttpsServer server([](const ReceivedRequest&, std::size_t) {
    HttpReply held;
    held.hold = true;
    return held;
  });
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    server.wait_for_requests(1);
    cancel = true;
  });
  const auto response = fetch(get("https://" + server.address() + "/"), 1024, &cancel);
  canceller.join();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message, "cancelled");
}

TEST(HttpClient, UsesTheProxyTheEnvironmentNames) {
  HttpsServer server([](const ReceivedRequest&, std::size_t) { return answer(200, "through"); });
  veyra::testing::ConnectProxy proxy(server.address());
  ::setenv("https_proxy", proxy.url().c_str(), 1);
  // A name only the proxy knows the way to: the client leaves it to the proxy.
  const std::string target = "crash.kestrova.test:" + port_of(server);
  const auto response = fetch(get("https://" + target + "/"), 1024);
  ::unsetenv("https_proxy");
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->body, "through");
  EXPECT_EQ(proxy.targets(), std::vector<std::string>{target});
}

}  // namespace
}  // namespace veyra::http
