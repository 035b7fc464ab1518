/*
 * Pins the exact bytes produced by the JSON writers, since a change of a single character would
 * make sealed texts differ between devices. Number layout is tested both directly and through
 * canonicalJson; the other cases cover key order, nesting, escaping and the refusal of non-finite
 * values. Most expectations are complete output strings, so stray whitespace or a moved key fails
 * as well.
 */
#include "core/model/canonical_json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "bridge/app_error.h"
#include "testing/app_error_matcher.h"

namespace kn::core {
namespace {

using Json = nlohmann::ordered_json;

// Values are given as bits so that neighbouring doubles and negative zero are exact and do not
// depend on how the compiler reads a decimal literal.
struct NumberRow {
  std::uint64_t bits;
  const char* expected;
};

// IEEE-754 bit patterns and their ECMAScript texts (the sample table of RFC 8785).
TEST(CanonicalJson, NumbersFollowEcmaScript) {
  const NumberRow rows[] = {
      {0x0000000000000000, "0"},
      {0x8000000000000000, "0"},
      {0x0000000000000001, "5e-324"},
      {0x8000000000000001, "-5e-324"},
      {0x7fefffffffffffff, "1.7976931348623157e+308"},
      {0xffefffffffffffff, "-1.7976931348623157e+308"},
      {0x4340000000000000, "9007199254740992"},
      {0xc340000000000000, "-9007199254740992"},
      {0x4430000000000000, "295147905179352830000"},
      {0x44b52d02c7e14af5, "9.999999999999997e+22"},
      {0x44b52d02c7e14af6, "1e+23"},
      {0x44b52d02c7e14af7, "1.0000000000000001e+23"},
      {0x444b1ae4d6e2ef4e, "999999999999999700000"},
      {0x444b1ae4d6e2ef4f, "999999999999999900000"},
      {0x444b1ae4d6e2ef50, "1e+21"},
      {0x3eb0c6f7a0b5ed8c, "9.999999999999997e-7"},
      {0x3eb0c6f7a0b5ed8d, "0.000001"},
      {0x41b3de4355555553, "333333333.3333332"},
      {0x41b3de4355555554, "333333333.33333325"},
      {0x41b3de4355555555, "333333333.3333333"},
      {0x41b3de4355555556, "333333333.3333334"},
      {0x41b3de4355555557, "333333333.33333343"},
      {0xbecbf647612f3696, "-0.0000033333333333333333"},
      {0x43143ff3c1cb0959, "1424953923781206.2"},
  };
  for (const NumberRow& row : rows) {
    const double value = std::bit_cast<double>(row.bits);
    EXPECT_EQ(ecmaNumberText(value), row.expected) << std::hex << row.bits;
    // The second check goes through the JSON value, covering the float branch of the writer as
    // well as the formatter.
    EXPECT_EQ(canonicalJson(Json(value)), row.expected) << std::hex << row.bits;
  }
}

// The pairs 1e20 / 1e21 and 1e-6 / 1e-7 lie on either side of the two switches between plain and
// exponent form.
TEST(CanonicalJson, NumberFormsAtTheBoundaries) {
  const std::pair<double, const char*> rows[] = {
      {1e21, "1e+21"},       {1e20, "100000000000000000000"},
      {1e-7, "1e-7"},        {1e-6, "0.000001"},
      {123.456, "123.456"},  {-1.5, "-1.5"},
      {0.1, "0.1"},          {100.0, "100"},
      {1.5e300, "1.5e+300"}, {2.5e-8, "2.5e-8"},
      {12.0e5, "1200000"},
  };
  for (const auto& [value, expected] : rows) EXPECT_EQ(ecmaNumberText(value), expected) << value;
}

TEST(CanonicalJson, IntegersAreWrittenAsTheDoubleTheyDenote) {
  EXPECT_EQ(canonicalJson(Json(std::int64_t{9007199254740992})), "9007199254740992");
  // 2^53 + 1 has no double of its own; ECMAScript reads it as 2^53.
  EXPECT_EQ(canonicalJson(Json(std::int64_t{9007199254740993})), "9007199254740992");
  EXPECT_EQ(canonicalJson(Json(std::int64_t{-42})), "-42");
  // 2^64 - 1 rounds to the double 2^64. Its shortest digits are 18446744073709552, and zeros fill
  // up the remaining three places.
  EXPECT_EQ(canonicalJson(Json(std::numeric_limits<std::uint64_t>::max())), "18446744073709552000");
  // Too large for a 64-bit integer, so the parser stores it as a float.
  EXPECT_EQ(canonicalJson(Json::parse("1000000000000000000000")), "1e+21");
  // Parsed as a float that keeps its sign; the writer must still drop it.
  EXPECT_EQ(canonicalJson(Json::parse("-0.0")), "0");
}

TEST(CanonicalJson, RfcSampleWithParsedInput) {
  const Json value = Json::parse(R"({
    "numbers": [333333333.33333329, 1E30, 4.50, 2e-3, 0.000000000000000000000000001],
    "string": "\u20ac$\u000F\u000aA'\u0042\u0022\u005c\\\"\/",
    "literals": [null, true, false]
  })");
  EXPECT_EQ(canonicalJson(value),
            R"({"literals":[null,true,false],"numbers":[333333333.3333333,1e+30,4.5,0.002,1e-27],)"
            R"("string":"€$\u000f\nA'B\"\\\\\"/"})");
}

// The emoji must come before both U+E000 and U+FB33; sorting by UTF-8 bytes would put it last.
TEST(CanonicalJson, KeysSortByUtf16CodeUnits) {
  // U+1F600 is the surrogate pair D83D DE00, which sorts before U+FB33 in UTF-16 although
  // its UTF-8 bytes sort after.
  const Json value = Json::parse(R"({
    "\u20ac": "Euro Sign", "\r": "Carriage Return", "\ufb33": "Dalet", "1": "One",
    "\ud83d\ude00": "Emoji", "\u0080": "Control", "\u00f6": "o umlaut", "\ue000": "private"
  })");
  EXPECT_EQ(canonicalJson(value),
            "{\"\\r\":\"Carriage Return\",\"1\":\"One\",\"\xC2\x80\":\"Control\",\"\xC3\xB6\":\"o umlaut\","
            "\"\xE2\x82\xAC\":\"Euro Sign\",\"\xF0\x9F\x98\x80\":\"Emoji\",\"\xEE\x80\x80\":\"private\","
            "\"\xEF\xAC\xB3\":\"Dalet\"}");
}

// Objects inside arrays must be sorted too, while the arrays keep their order. The compact text of
// the same value shows that its keys stay as stored.
TEST(CanonicalJson, NestedObjectsSortedArraysKeepOrder) {
  const Json value = Json::parse(R"({"b":[3,{"z":1,"a":[{"y":true,"x":null}]},1],"a":{}, "c":[]})");
  EXPECT_EQ(canonicalJson(value), R"({"a":{},"b":[3,{"a":[{"x":null,"y":true}],"z":1},1],"c":[]})");
  EXPECT_EQ(compactJson(value), R"({"b":[3,{"z":1,"a":[{"y":true,"x":null}]},1],"a":{},"c":[]})");
}

// Strings containing NUL are built with an explicit length or count, because a plain literal would
// end at the first NUL.
TEST(CanonicalJson, StringEscapes) {
  const std::pair<std::string, std::string> rows[] = {
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {std::string(1, '\0'), R"("\u0000")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\"\\", R"("\"\\")"},
      {"a/b", R"("a/b")"},
      {"\x7f", "\"\x7f\""},
      {"héllo ✓ \xF0\x9F\x98\x80", "\"héllo ✓ \xF0\x9F\x98\x80\""},
      {"bad \xC3 byte", "\"bad \xEF\xBF\xBD byte\""},
  };
  // Each string is used as a value and then as both key and value, since keys go through the same
  // escaping and UTF-8 repair.
  for (const auto& [input, expected] : rows) {
    EXPECT_EQ(canonicalJson(Json(input)), expected);
    Json object = Json::object();
    object[input] = input;
    EXPECT_EQ(compactJson(object), "{" + expected + ":" + expected + "}");
  }
}

TEST(CanonicalJson, NonFiniteNumbersAreRefused) {
  for (double value : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    // The bad number sits inside an array, so the error has to come out of the recursive walk and
    // not just from a top-level value.
    Json array = Json::array({1, value});
    EXPECT_APP_ERROR(canonicalJson(array), MalformedDataError, "number is not finite");
  }
}

}  // namespace
}  // namespace kn::core
