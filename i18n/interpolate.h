#pragma once
// `{name}` placeholders filled from named values.

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kn::i18n {

// A value put into a text: a text of its own or a number (integers print as digits,
// other numbers in their shortest exact decimal form).
class Value {
 public:
  Value(std::string text) : value_(std::move(text)) {}
  Value(std::string_view text) : value_(std::string(text)) {}
  Value(const char* text) : value_(std::string(text)) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T number)
      : value_(static_cast<std::int64_t>(number)) {}
  template <std::floating_point T>
  Value(T number) : value_(static_cast<double>(number)) {}

  std::string text() const;
  // The number, for choosing a plural form; a text that is a plain decimal number counts too.
  std::optional<double> number() const;

 private:
  std::variant<std::string, std::int64_t, double> value_;
};

using Values = std::map<std::string, Value, std::less<>>;

// Replaces every `{word}` (ASCII letters, digits, underscore) that names a value by that
// value's text; other braces, and names without a value, stay as they are so that an
// omission shows. Replaced text is not scanned again.
std::string interpolate(std::string_view text, const Values& values);

}  // namespace kn::i18n
