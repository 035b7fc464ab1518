/*
 * Runs a statement and turns its outcome into a googletest result; an exception that is not an
 * AppError passes through to the caller.
 */
#include "testing/app_error_matcher.h"

namespace kn::testing {

::testing::AssertionResult raisesAppError(const std::function<void()>& statement, std::string_view errorClass,
                                          std::string_view message) {
  try {
    statement();
  } catch (const AppError& e) {
    // `message` is a string_view, so its characters are compared, not pointers.
    if (e.name() == errorClass && e.what() == message) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "raised " << e.name() << ": \"" << e.what() << "\"; expected " << errorClass
                                         << ": \"" << message << "\"";
  }
  return ::testing::AssertionFailure() << "no error; expected " << errorClass << ": \"" << message << "\"";
}

}  // namespace kn::testing
