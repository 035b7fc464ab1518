#pragma once
// The one way tests check an AppError: the exact class (by name, so a subclass does not
// pass for its base) and the exact text, printing what was raised when they differ.

#include <functional>
#include <string_view>
#include <type_traits>

#include <gtest/gtest.h>

#include "bridge/app_error.h"

namespace kn::testing {

// Runs `statement`; succeeds when it raised an AppError whose name() is `errorClass` and
// whose text is `message`.
::testing::AssertionResult raisesAppError(const std::function<void()>& statement, std::string_view errorClass,
                                          std::string_view message);

}  // namespace kn::testing

// Expects `statement` to raise exactly `Class` (an AppError type) with text `message`.
#define EXPECT_APP_ERROR(statement, Class, message)                                                                   \
  do {                                                                                                                \
    static_assert(std::is_base_of_v<::kn::AppError, Class>, #Class " is not an AppError");                            \
    const ::testing::AssertionResult knRaised = ::kn::testing::raisesAppError([&]() { statement; }, #Class, message); \
    EXPECT_TRUE(knRaised);                                                                                            \
  } while (0)
