/*
 * Feeds readEnex small ENEX texts built in memory and compares the resulting bundle. The helpers
 * encode the fake attachments and compute their MD5, because en-media names an attachment by the
 * hash of its content and the bundle uses that same hash as the resource key.
 */
#include "core/import/enex_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/app_error.h"
#include "core/import/md5.h"
#include "testing/app_error_matcher.h"

namespace kn::core {
namespace {

using ::testing::ElementsAre;

const std::string kPng = "\x89PNG fake image";
const std::string kPdf = "%PDF fake";

// Standard base64 with padding. The loop tests i + 2 < size rather than subtracting from the
// unsigned size, which would wrap around for very short input.
std::string base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Three bytes form 24 bits, read as four groups of six at shifts 18, 12, 6 and 0.
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
  }
  // One byte left over gives two characters and "=="; two give three characters and "=".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string hashOf(const std::string& bytes) {
  return md5Hex(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The line breaks around the data make the decoder skip white space, as it must with wrapped
// exports.
std::string resource(const std::string& bytes, const std::string& mime, const std::string& name) {
  return "<resource><data encoding=\"base64\">\n" + base64(bytes) + "\n</data><mime>" + mime +
         "</mime><resource-attributes><file-name>" + name + "</file-name></resource-attributes></resource>";
}

// Upper-case hex in en-media still finds the resource: Evernote writes either.
std::string upper(std::string text) {
  // The cast to unsigned char is required: toupper is undefined for negative values other than
  // EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The first note carries its content as CDATA, the second as escaped markup, and a byte order mark
// precedes the XML. Both notes contain the same PNG under different names, and their tags differ
// only in case.
TEST(EnexReader, OneNotebookForTheFileWithNotesTagsAndSharedResources) {
  const std::string enex =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><en-export>"
      "<note><title>With CDATA</title><tag>Work</tag><created>20240301T093000Z</created>"
      "<content><![CDATA[<en-note><div><en-todo checked=\"true\"/>Buy milk</div><div><en-todo/>Bread</div>"
      "<en-media hash=\"" +
      upper(hashOf(kPng)) + "\" type=\"image/png\"/><en-media hash=\"" + hashOf(kPdf) +
      "\" type=\"application/pdf\"/></en-note>]]></content>" + resource(kPng, "image/png", "p.png") +
      resource(kPdf, "application/pdf", "doc") +
      "</note>"
      "<note><title>Escaped &amp; plain</title><tag>work</tag>"
      "<content>&lt;en-note&gt;&lt;en-media hash=\"" +
      hashOf(kPng) + "\"/&gt;&lt;/en-note&gt;</content>" + resource(kPng, "image/png", "again.png") +
      "</note></en-export>";
  const ImportBundle bundle = readEnex(enex, "Travel");
  ASSERT_EQ(bundle.notebooks.size(), 1u);
  EXPECT_EQ(bundle.notebooks[0].key, "enex");
  EXPECT_EQ(bundle.notebooks[0].title, "Travel");
  ASSERT_EQ(bundle.notes.size(), 2u);
  EXPECT_EQ(bundle.notes[0].key, "enex-1");
  EXPECT_EQ(bundle.notes[0].notebookKey, "enex");
  // 20240301T093000Z in milliseconds since 1970.
  EXPECT_EQ(bundle.notes[0].createdAt, 1709285400000);
  const std::string png = hashOf(kPng), pdf = hashOf(kPdf);
  // The links use the lower-case hash even where en-media had it in upper case. The file named
  // "doc" gains the extension that fits its MIME type.
  EXPECT_EQ(bundle.notes[0].body, "- [x] Buy milk\n- [ ] Bread\n\n![](:/" + png + ")[doc.pdf](:/" + pdf + ")");
  EXPECT_EQ(bundle.notes[1].title, "Escaped & plain");
  EXPECT_EQ(bundle.notes[1].body, "![](:/" + png + ")");
  EXPECT_THAT(bundle.notes[1].tagKeys, ElementsAre("work"));
  // Tags are merged regardless of case: the key is lower-cased, and the name keeps the spelling
  // met first.
  ASSERT_EQ(bundle.tags.size(), 1u);
  EXPECT_EQ(bundle.tags[0].name, "Work");
  ASSERT_EQ(bundle.resources.size(), 2u);  // the second PNG is the same content
  EXPECT_EQ(bundle.resources[0].key, png);
  EXPECT_EQ(bundle.resources[0].filename, "p.png");
  EXPECT_EQ(bundle.resources[1].filename, "doc.pdf");
  EXPECT_EQ(std::string(bundle.resources[1].data.begin(), bundle.resources[1].data.end()), kPdf);
}

// The second note breaks off inside its content and is dropped with a warning, while the complete
// first one stays. The empty title falls back to "Evernote".
TEST(EnexReader, TruncatedFileKeepsTheNotesRead) {
  const ImportBundle bundle =
      readEnex("<en-export><note><title>One</title></note><note><title>Two</title><content>", "");
  ASSERT_EQ(bundle.notes.size(), 1u);
  EXPECT_EQ(bundle.notebooks.at(0).title, "Evernote");
  EXPECT_THAT(bundle.warnings, ElementsAre("ENEX truncated: last note skipped"));
}

// An export without notes is valid and yields an empty bundle, even with a title given; a
// different root element is an error.
TEST(EnexReader, NoNotebookWithoutNotes) {
  const ImportBundle bundle = readEnex("<en-export></en-export>", "Empty");
  EXPECT_TRUE(bundle.notebooks.empty());
  EXPECT_TRUE(bundle.notes.empty());
  EXPECT_APP_ERROR(readEnex("<html></html>", "x"), UnsupportedFormatError, "Not an ENEX file");
}

}  // namespace
}  // namespace kn::core
