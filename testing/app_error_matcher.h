#pragma once
// The one way tests check an AppError: the exact class (by name, so a subclass does not
// pass for its base) and the exact text, printing what was raised when they differ.

#include <functional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include <gtest/gtest.h>

#include "bridge/app_error.h"

namespace kn::testing {

// Runs `statement`; succeeds when it raised an AppError whose name() is `errorClass` and
// whose text is `message`.
::testing::AssertionResult raisesAppError(const std::function<void()>& statement, std::string_view errorClass,
                                          std::string_view message);

// The error of exactly class `E` that `statement` raises, for a test that checks its
// fields too. Anything else fails the test: it is recorded and the test body is left by
// an exception, so nothing reads a missing error.
template <class E>
E caughtAppError(const std::function<void()>& statement) {
  static_assert(std::is_base_of_v<AppError, E>);
  try {
    statement();
  } catch (const AppError& e) {
    if (typeid(e) == typeid(E)) return static_cast<const E&>(e);
    ADD_FAILURE() << "raised " << e.name() << ": \"" << e.what() << "\"; expected " << typeid(E).name();
    throw;
  }
  ADD_FAILURE() << "no error raised";
  throw std::logic_error("no error raised");
}

}  // namespace kn::testing

// Expects `statement` to raise exactly `Class` (an AppError type) with text `message`.
#define EXPECT_APP_ERROR(statement, Class, message)                                                                   \
  do {                                                                                                                \
    static_assert(std::is_base_of_v<::kn::AppError, Class>, #Class " is not an AppError");                            \
    const ::testing::AssertionResult knRaised = ::kn::testing::raisesAppError([&]() { statement; }, #Class, message); \
    EXPECT_TRUE(knRaised);                                                                                            \
  } while (0)
