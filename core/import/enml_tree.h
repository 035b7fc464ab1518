#pragma once
// A forgiving HTML/ENML tokeniser: it builds a tree from any input, damaged or not.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kn::core {

// Nodes live in one arena; a parent always comes before its children.
struct EnmlNode {
  bool isText = false;
  std::string name;  // element name, lower-cased; empty for the document root and text
  std::vector<std::pair<std::string, std::string>> attributes;  // names lower-cased, values decoded
  std::string text;                                             // text nodes only, decoded
  std::vector<std::size_t> children;
  std::size_t depth = 0;  // the document root is 1

  const std::string* attribute(std::string_view key) const {
    for (const auto& [k, v] : attributes) {
      if (k == key) return &v;
    }
    return nullptr;
  }
};

struct EnmlTree {
  static constexpr std::size_t kRoot = 0;
  // Start tags deeper than this open no element: they stay empty and their content
  // goes to the enclosing element, which bounds the converters' recursion.
  static constexpr std::size_t kMaxDepth = 200;
  std::vector<EnmlNode> nodes;

  const EnmlNode& at(std::size_t index) const { return nodes[index]; }
};

// Comments, processing instructions and declarations are dropped; CDATA becomes raw
// text (an opener without its end is dropped); a "<" that starts no tag is text; an end tag closes the nearest open
// element of its name (and everything inside it) and is ignored without one. Void elements (br, hr, img, en-media,
// en-todo, input, col, meta, link) and "/>" tags never hold content.
EnmlTree parseEnml(std::string_view content);

}  // namespace kn::core
