// The ring's rule the loader asks for before and after the recipe is known.
#include "cli/row_ring_plan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

namespace textoril {
namespace {

using namespace std::chrono_literals;

// A loader already waiting when the early answer comes is let go with it;
// one it has no answer for waits for the rule, and once the rule is decided
// the early answer is asked no more.
TEST(RowRingPlan, AnEarlyAnswerLetsAWaitingLoaderGoAndTheRuleAnswersAfterIt) {
  RowRingPlan plan;
  std::future<int32_t> waiting = std::async(std::launch::async, [&] { return plan.ringRowsFor(400, 300); });
  std::future<int32_t> unanswered = std::async(std::launch::async, [&] { return plan.ringRowsFor(100, 300); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  int earlyAsks = 0;
  plan.answerEarly([&earlyAsks](int32_t width, int32_t) -> std::optional<int32_t> {
    ++earlyAsks;  // under the plan's lock
    return width > 200 ? std::optional<int32_t>(width / 2) : std::nullopt;
  });
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), 200);
  EXPECT_EQ(unanswered.wait_for(50ms), std::future_status::timeout);

  plan.decide([](int32_t, int32_t height) { return height / 3; });
  ASSERT_EQ(unanswered.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(unanswered.get(), 100);
  const int asksBefore = earlyAsks;
  EXPECT_EQ(plan.ringRowsFor(400, 300), 100);
  EXPECT_EQ(earlyAsks, asksBefore);
  plan.answerEarly([](int32_t, int32_t) { return std::optional<int32_t>(7); });  // too late: changes nothing
  EXPECT_EQ(plan.ringRowsFor(400, 300), 100);
}

// Without a rule (the run ended before the font was measured) every row is kept.
TEST(RowRingPlan, NoRuleKeepsEveryRow) {
  RowRingPlan plan;
  plan.answerEarly([](int32_t, int32_t) { return std::optional<int32_t>{}; });
  std::future<int32_t> waiting = std::async(std::launch::async, [&] { return plan.ringRowsFor(400, 300); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  plan.decide({});
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), 0);
}

}  // namespace
}  // namespace textoril
