/*
 * Checks the cell conversions on the forms a driver may deliver, and the text list parser on
 * inputs that take its quick split as well as ones that need the full JSON parser.
 */
#include "core/store/store_rows.h"

#include <gtest/gtest.h>

#include "testing/app_error_matcher.h"

namespace kn::core::store_rows {
namespace {

TEST(StoreRows, NumbersArriveAsNumbersOrText) {
  EXPECT_EQ(toInt(host::SqlValue{std::int64_t{42}}), 42);
  EXPECT_EQ(toInt(host::SqlValue{std::string("1700000000123")}), 1700000000123);
  EXPECT_EQ(toInt(host::SqlValue{std::string("12.75")}), 12);
  EXPECT_EQ(toInt(host::SqlValue{12.75}), 12);
  EXPECT_FALSE(toOptInt(host::SqlValue{}));
  // Text that is no number must raise an error; reading it as 0 would make it look like NULL.
  EXPECT_APP_ERROR(toInt(host::SqlValue{std::string("twelve")}), MalformedDataError, "not a number: twelve");
  EXPECT_EQ(toOptText(host::SqlValue{std::int64_t{7}}), "7");
  EXPECT_FALSE(toOptText(host::SqlValue{}));
}

TEST(StoreRows, TextListsWithAndWithoutEscapes) {
  struct Row {
    host::SqlValue value;
    std::vector<std::string> expected;
  };
  // The rows with a backslash skip the quick split, and the one with a bare 1 starts it but falls
  // back to the parser, which drops the number.
  const std::vector<Row> rows = {
      {host::SqlValue{}, {}},
      {std::string("[]"), {}},
      {std::string("[\"a\"]"), {"a"}},
      {std::string("[\"a\",\"b\"]"), {"a", "b"}},
      {std::string("[\"\",\"\"]"), {"", ""}},
      {std::string("[\"a\\\"b\",\"c\\\\\"]"), {"a\"b", "c\\"}},
      {std::string("[\"a\",1,\"b\"]"), {"a", "b"}},
      {std::string("[\"\\u0451\"]"), {"ё"}},
      {std::string("not json"), {}},
  };
  for (const Row& row : rows) EXPECT_EQ(parseTextList(row.value), row.expected) << toText(row.value);
}

}  // namespace
}  // namespace kn::core::store_rows
