/*
 * Runs KN_CHECK on a pointer with stderr captured, once holding and once failing, and compares the
 * returned value and the logged text.
 */
#include "bridge/check.h"

#include <gtest/gtest.h>

#include <string>

namespace kn {
namespace {

// What a guarded function answers, and what the check wrote meanwhile.
struct Outcome {
  int answer;
  std::string log;
  int checkLine;
};

Outcome guarded(const int* value) {
  ::testing::internal::CaptureStderr();
  // The 2 is the distance from this line to KN_CHECK; a line added between them breaks the
  // location test. The check sits in a lambda so that its return leaves just the lambda and the
  // captured text is still collected.
  const int checkLine = __LINE__ + 2;
  const int answer = [value] {
    KN_CHECK(value != nullptr, return -1);
    return *value;
  }();
  return {answer, ::testing::internal::GetCapturedStderr(), checkLine};
}

TEST(Check, AHoldingConditionRunsOnQuietly) {
  const int seven = 7;
  const Outcome outcome = guarded(&seven);
  EXPECT_EQ(outcome.answer, 7);
  EXPECT_EQ(outcome.log, "");
}

TEST(Check, AFailedConditionLogsWhereAndRunsTheFallback) {
  const Outcome outcome = guarded(nullptr);
  EXPECT_EQ(outcome.answer, -1);
  EXPECT_EQ(outcome.log.rfind("check failed: value != nullptr at ", 0), 0u) << outcome.log;
  EXPECT_NE(outcome.log.find("bridge/check_test.cpp:" + std::to_string(outcome.checkLine) + "\n"), std::string::npos)
      << outcome.log;
}

}  // namespace
}  // namespace kn
