#pragma once
// Byte-exact JSON texts. Sealed items must be identical on every device, so this does not
// rely on nlohmann's dump(): numbers follow ECMAScript's Number-to-String and strings escape
// only what RFC 8785 (JSON Canonicalization Scheme) escapes. Pure functions, safe on any thread.

#include <string>

#include <nlohmann/json.hpp>

namespace kn::core {

// RFC 8785: compact, object keys sorted by UTF-16 code units, arrays in order.
// Numbers are read as IEEE doubles (as ECMAScript does) and written in its shortest
// round-trip form ("0", "-1", "123.456", "1e+21", "1e-7"). Strings are written as UTF-8;
// only '"', '\\' and characters below U+0020 are escaped (\b \t \n \f \r, else \u00xx in
// lower case); invalid UTF-8 is replaced by U+FFFD. Throws MalformedDataError for NaN or an
// infinity ("number is not finite") and for binary values, which JSON cannot hold.
std::string canonicalJson(const nlohmann::ordered_json& value);

// The same texts with object keys kept in their stored order (compact, no whitespace).
std::string compactJson(const nlohmann::ordered_json& value);

// ECMAScript's Number::toString for a finite double; "-0" is written "0".
std::string ecmaNumberText(double value);

}  // namespace kn::core
