/*
 * Pins the exact header text for paths at the edges of the escaping rule. The first test runs a
 * table, checking that the output is all ASCII, equals the expected JSON and, for valid UTF-8,
 * parses back unchanged; the second covers object names and nested values.
 */
#include "sync/dropbox/dropbox_api_arg.h"

#include <gtest/gtest.h>

namespace kn::sync {
namespace {

using nlohmann::json;

bool isAscii(const std::string& text) {
  // Unsigned, because a signed char would hold 0xc3 as -61 and pass the comparison below.
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

TEST(DropboxApiArg, WritesEveryCharacterFromDelUpwardAsAnEscape) {
  struct Case {
    const char* what;
    std::string path;
    std::string written;  // the value of "path" as it appears in the header
  };
  const Case cases[] = {
      {"plain ASCII stays", "/items/a-b_c.d", "\"/items/a-b_c.d\""},
      {"DEL is escaped too", "/a\x7f", "\"/a\\u007f\""},
      {"Latin-1 range", "/caf\xc3\xa9", "\"/caf\\u00e9\""},
      {"Cyrillic in lower-case hex", "/\xd0\x97\xd0\xb0\xd0\xbc\xd0\xb5\xd1\x82\xd0\xba\xd0\xb8",
       "\"/\\u0417\\u0430\\u043c\\u0435\\u0442\\u043a\\u0438\""},
      {"above U+FFFF as a surrogate pair", "/\xf0\x9f\x98\x80.txt", "\"/\\ud83d\\ude00.txt\""},
      {"invalid UTF-8 as U+FFFD", "/a\xff", "\"/a\\ufffd\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string header = dropboxApiArg({{"path", c.path}});
    EXPECT_TRUE(isAscii(header)) << header;
    EXPECT_EQ(header, "{\"path\":" + c.written + "}");
    // The byte 0xff never occurs in valid UTF-8, so it marks the row whose text was replaced and
    // cannot read back.
    if (c.path.find('\xff') == std::string::npos) {
      EXPECT_EQ(json::parse(header)["path"], c.path) << "reads back as the same text";
    }
  }
}

TEST(DropboxApiArg, EscapesNamesAndNestedTextsAlike) {
  const std::string header = dropboxApiArg({{"\xd1\x8f", {{"update", "\xd1\x8f"}}}});
  EXPECT_EQ(header, "{\"\\u044f\":{\"update\":\"\\u044f\"}}");
}

}  // namespace
}  // namespace kn::sync
