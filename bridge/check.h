#pragma once
// A non-fatal check for states that cannot happen. Instead of returning from them
// silently (or crashing the editor), a failed check logs the condition with its file and
// line to stderr and runs the fallback, usually a return:
//
//   KN_CHECK(bytes && !bytes->empty(), return std::nullopt);
//
// Log only the condition's source text: it names no value, so no secret reaches the log.

namespace kn {

// Writes "check failed: {condition} at {file}:{line}" to stderr. Thread-safe.
void reportFailedCheck(const char* condition, const char* file, int line) noexcept;

}  // namespace kn

#define KN_CHECK(condition, fallback)                          \
  do {                                                         \
    if (!(condition)) {                                        \
      ::kn::reportFailedCheck(#condition, __FILE__, __LINE__); \
      fallback;                                                \
    }                                                          \
  } while (false)
