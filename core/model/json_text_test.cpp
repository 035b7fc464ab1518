/*
 * Feeds JSON texts to parseJsonText and checks three outcomes: lone surrogate escapes read as
 * U+FFFD, valid pairs and other escapes keep their meaning, and broken JSON is still refused. The
 * single-string cases are rows of one table run through a parameterised test, while the plain
 * tests cover nested values and refused texts.
 */
#include "core/model/json_text.h"
#include "testing/row_name.h"

#include <gtest/gtest.h>

namespace kn::core {
namespace {

struct StringRow {
  const char* name;
  const char* json;      // one JSON string literal
  const char* expected;  // its value as UTF-8
};

class JsonTextString : public ::testing::TestWithParam<StringRow> {};

TEST_P(JsonTextString, ReadsLoneSurrogatesAsReplacementCharacters) {
  const StringRow& row = GetParam();
  const nlohmann::ordered_json value = parseJsonText(row.json);
  // A refused text comes back discarded, which is not a string. Stopping here keeps
  // get<std::string>() from throwing on it.
  ASSERT_TRUE(value.is_string()) << row.json;
  EXPECT_EQ(value.get<std::string>(), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonTextString,
    ::testing::Values(StringRow{"LoneHighAtEnd", R"("cut \ud83d")", "cut \xEF\xBF\xBD"},
                      StringRow{"LoneLow", R"("\udc00")", "\xEF\xBF\xBD"},
                      StringRow{"HighBeforeOtherEscape", R"("\ud83d\u005a")", "\xEF\xBF\xBDZ"},
                      StringRow{"HighBeforeLetter", R"("\ud83dZ")", "\xEF\xBF\xBDZ"},
                      StringRow{"HighBeforeHigh", R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
                      StringRow{"ReversedPair", R"("\ude00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      StringRow{"HighBeforeEscapedBackslash", R"("\ud83d\\ude00")", "\xEF\xBF\xBD\\ude00"},
                      StringRow{"Pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
                      StringRow{"UpperCasePair", R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
                      StringRow{"UpperCaseLone", R"("\uDBFF!")", "\xEF\xBF\xBD!"},
                      StringRow{"EscapedBackslashBeforeU", R"("\\ud83d")", "\\ud83d"},
                      StringRow{"EscapedBackslashBeforeLone", R"("\\\ud83d")", "\\\xEF\xBF\xBD"},
                      StringRow{"OtherEscapes", R"("\"\n\u00e9\/")", "\"\n\xC3\xA9/"},
                      StringRow{"RawUtf8", "\"\xF0\x9F\x90\xA6\"", "\xF0\x9F\x90\xA6"}),
    kn::testing::RowName());

TEST(JsonText, LoneSurrogatesInKeysAndNestedValues) {
  const nlohmann::ordered_json value = parseJsonText(R"({"\udfff":["\ud800",{"k":"a\udbff"}]})");
  ASSERT_TRUE(value.is_object());
  // The replacement is made in the text before parsing, so object keys are covered as well as
  // values. By default dump() leaves non-ASCII characters as UTF-8, hence the raw bytes here.
  EXPECT_EQ(value.dump(), "{\"\xEF\xBF\xBD\":[\"\xEF\xBF\xBD\",{\"k\":\"a\xEF\xBF\xBD\"}]}");
}

TEST(JsonText, TextThatIsNotJsonStaysRefused) {
  for (const char* text : {R"("\ud83d)", R"(\ud83d)", R"({"a":\udc00})", R"("\ud83")", R"("\uzzzz")", "", "{"}) {
    EXPECT_TRUE(parseJsonText(text).is_discarded()) << text;
  }
}

}  // namespace
}  // namespace kn::core
