// What a page can send through the bridge's relay: every message that names its callbacks is answered,
// however deep, large or badly encoded it is.

#include "veyra/backends/gtk/page_bridge.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veyra::gtk {
namespace {

// A call of `greet` whose arguments are the JSON text `args`, with the callbacks 7 and 9.
std::string greet_call(const std::string& args) {
  return R"({"cmd":"greet","callback":7,"error":9,"payload":{"json":)" + args + "}}";
}

std::string nested(std::size_t levels, const std::string& open, const std::string& close) {
  std::string text;
  text.reserve(levels * (open.size() + close.size()));
  for (std::size_t i = 0; i < levels; ++i) text += open;
  for (std::size_t i = 0; i < levels; ++i) text += close;
  return text;
}

TEST(PageBridge, RefusesWhatItCannotReadToTheCallbacksTheMessageNames) {
  struct Row {
    const char* name;
    std::string message;
    const char* error;
  };
  const std::string deep_arrays = nested(200'000, "[", "]");
  const Row rows[] = {
      {"deep arrays", greet_call(deep_arrays), "the call is nested more than 128 levels deep"},
      {"deep objects", greet_call(nested(200'000, R"({"a":)", "}")),
       "the call is nested more than 128 levels deep"},
      {"one level too deep", greet_call(nested(kMaxCallDepth - 1, "[", "]")),
       "the call is nested more than 128 levels deep"},
      // The callbacks after the arguments are still found.
      {"callbacks last",
       R"({"cmd":"greet","payload":{"json":)" + deep_arrays + R"(},"callback":7,"error":9})",
       "the call is nested more than 128 levels deep"},
      {"too large", greet_call(R"({"name":")" + std::string(kMaxCallBytes, 'x') + R"("})"),
       "the call is larger than 64 MiB"},
      {"cut off", R"({"cmd":"greet","callback":7,"error":9,"payload":{"json":{"name":"a)",
       "the page sent a message that is not a call"},
      {"broken", greet_call("[1,2}"), "the page sent a message that is not a call"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto call = parse_bridge_call(row.message);
    ASSERT_FALSE(call);
    EXPECT_EQ(call.error().error.message, row.error);
    ASSERT_TRUE(call.error().callbacks);
    EXPECT_EQ(call.error().callbacks->ok, 7u);
    EXPECT_EQ(call.error().callbacks->error, 9u);
  }

  // Right at the bound: the message's own object, the payload and 126 arrays.
  const auto deepest = parse_bridge_call(greet_call(nested(kMaxCallDepth - 2, "[", "]")));
  ASSERT_TRUE(deepest) << deepest.error().error.message;

  // Nothing to answer: no callbacks, or not even an object.
  const auto anonymous = parse_bridge_call(R"({"cmd":"greet","payload":{"json":)" + deep_arrays + "}}");
  ASSERT_FALSE(anonymous);
  EXPECT_FALSE(anonymous.error().callbacks);
  EXPECT_FALSE(parse_bridge_call(deep_arrays).error().callbacks);
}

TEST(PageBridge, ReadsLoneSurrogatesAndBadBytesAsTheReplacementCharacter) {
  struct Row {
    const char* name;
    std::string name_text;  // the JSON text of the argument `name`
    std::string read;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Row rows[] = {
      {"lone high surrogate", R"("a\ud800b")", "a" + fffd + "b"},
      {"lone low surrogate", R"("a\uDC00b")", "a" + fffd + "b"},
      {"high surrogate at the end", R"("a\ud800")", "a" + fffd},
      {"high surrogate before another escape", R"("\ud800\u0041")", fffd + "A"},
      {"two high surrogates", R"("\ud800\ud800\udc00")", fffd + "\xF0\x90\x80\x80"},
      {"pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"escaped backslash before u", R"("\\ud800")", R"(\ud800)"},
      {"surrogate as the engine encodes it", "\"a\xED\xA0\x80z\"", "a" + fffd + "z"},
      {"byte that is not UTF-8", "\"a\xFFz\"", "a" + fffd + "z"},
      {"cut-off sequence", "\"a\xE2\x82z\"", "a" + fffd + "z"},
      {"valid text stays", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto call = parse_bridge_call(greet_call(R"({"name":)" + row.name_text + "}"));
    ASSERT_TRUE(call) << call.error().error.message;
    EXPECT_EQ(call->command, "greet");
    EXPECT_EQ(std::get<Json>(call->body).at("name").get<std::string>(), row.read);
    EXPECT_EQ(call->callbacks.ok, 7u);
  }
}

}  // namespace
}  // namespace veyra::gtk

namespace veyra::gtk {
namespace {

TEST(PageBridge, NumbersEachDocumentsDeliveriesFromTheCallsItHearsOf) {
  // The document's number is read from calls, and from messages that are refused.
  EXPECT_EQ(parse_bridge_call(R"({"cmd":"greet","callback":7,"error":9,"document":5,"payload":{"json":{}}})")
                ->document,
            5u);
  EXPECT_EQ(
      parse_bridge_call(R"({"callback":7,"error":9,"document":5,"payload":{"json":[1,2})").error().document,
      5u);
  EXPECT_EQ(parse_bridge_call(R"({"cmd":"","callback":7,"error":9,"document":5})").error().document, 5u);

  DeliveryOrder order;
  EXPECT_FALSE(order.next()) << "nothing goes to a web view whose document has not called";
  order.heard_from(5);
  EXPECT_EQ(order.next()->number, 0u);
  order.heard_from(0);  // a message that names no document changes nothing
  order.heard_from(5);
  const Delivery second = *order.next();
  EXPECT_EQ(second.document, 5u);
  EXPECT_EQ(second.number, 1u);
  order.heard_from(6);  // the document was replaced before its commit was seen
  EXPECT_EQ(order.next()->number, 0u);
  order.new_document();
  EXPECT_FALSE(order.next());

  const CallCallbacks callbacks{7, 9};
  EXPECT_EQ(answer_reply(second, callbacks, InvokeResponse::json(Json{{"a", 1}})), R"([1,7,{"a":1}])");
  EXPECT_EQ(answer_reply(second, callbacks, InvokeResponse::bytes(Bytes{0, 1, 2})), R"([1,7,"AAEC",1])");
  EXPECT_EQ(answer_reply(Delivery{}, callbacks, InvokeResponse::error("no")), R"([null,9,"no"])");
  EXPECT_EQ(callback_script(second, 40, "x"), R"(window.__VEYRA_INTERNALS__?.receive(5, 1, 40, "x");)");
  EXPECT_EQ(await_callback_body(second, 40, Json::object()),
            R"(return await window.__VEYRA_INTERNALS__.awaitCallback(5, 1, 40, {});)");
}

}  // namespace
}  // namespace veyra::gtk
