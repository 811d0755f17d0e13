/*
 * Tests how an Invoke turns its message body into typed arguments and how its InvokeResolver
 * delivers a response. invoke_with builds an Invoke for command set_complete on window main, whose
 * resolver copies any response into a caller's vector. The resolver tests check that a response
 * arrives exactly once, whether eight threads race to resolve or nobody resolves at all.
 */
#include "veyra/core/invoke.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace veyra {
namespace {

// A null answers pointer drops every response. The argument test passes null because each
// temporary Invoke it builds is destroyed unanswered, which, as the last test shows, sends a
// rejection.
Invoke invoke_with(InvokeBody body, std::vector<InvokeResponse>* answers) {
  InvokeMessage message{"set_complete", std::move(body), "main", "main", *Url::parse("https://host.test/")};
  return Invoke(std::move(message), InvokeResolver("set_complete", [answers](InvokeResponse r) {
                  if (answers) answers->push_back(std::move(r));
                }));
}

TEST(InvokeArguments, ExplainWhatIsWrongWordForWord) {
  struct Case {
    InvokeBody body;
    std::string error;
  };
  const std::string prefix = "invalid args `task` for command `set_complete`: ";
  // Each case fixes the whole message. The prefix names the argument and the command; the rest
  // says whether the key is missing, the body is bytes, or the value has the wrong JSON type. A
  // null body and an empty object both count as a missing key.
  const std::vector<Case> cases = {
      {Json::object(), prefix + "command set_complete missing required key task"},
      {Json(nullptr), prefix + "command set_complete missing required key task"},
      {Json{{"other", "x"}}, prefix + "command set_complete missing required key task"},
      {Bytes{1, 2, 3},
       prefix + "command set_complete expected a value for key task but the IPC call used a bytes payload"},
      {Json{{"task", 5}}, prefix + "invalid type: integer `5`, expected a string"},
      {Json{{"task", -5}}, prefix + "invalid type: integer `-5`, expected a string"},
      {Json{{"task", 1.5}}, prefix + "invalid type: floating point `1.5`, expected a string"},
      {Json{{"task", true}}, prefix + "invalid type: boolean `true`, expected a string"},
      {Json{{"task", nullptr}}, prefix + "invalid type: null, expected a string"},
      {Json{{"task", Json::array()}}, prefix + "invalid type: sequence, expected a string"},
      {Json{{"task", Json::object()}}, prefix + "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    const auto task = invoke_with(c.body, nullptr).arg<std::string>("task");
    ASSERT_FALSE(task);
    EXPECT_EQ(task.error().message, c.error);
  }
  EXPECT_EQ(*invoke_with(Json{{"task", "frontend"}}, nullptr).arg<std::string>("task"), "frontend");
}

TEST(InvokeResolver, AnswersOnceEvenWhenRacing) {
  std::vector<InvokeResponse> answers;
  std::mutex mutex;
  {
    InvokeResolver resolver("greet", [&](InvokeResponse r) {
      std::lock_guard lock(mutex);
      answers.push_back(std::move(r));
    });
    std::vector<std::jthread> threads;
    // Each thread captures its own copy of the resolver, and the copies must share one answered
    // state. The jthreads are declared after the resolver, so they join before the resolver is
    // destroyed and before the count is checked.
    for (int i = 0; i < 8; ++i) threads.emplace_back([resolver, i] { resolver.resolve(i); });
  }
  ASSERT_EQ(answers.size(), 1u);
  // The one answer reports ok, so it came from a resolve call and not from the unanswered
  // rejection.
  EXPECT_TRUE(answers[0].ok());
}

TEST(InvokeResolver, RejectsACallThatNobodyAnswered) {
  std::vector<InvokeResponse> answers;
  { auto invoke = invoke_with(Json::object(), &answers); }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(std::get<std::string>(answers[0].value), "command set_complete ended without an answer");
}

}  // namespace
}  // namespace veyra
