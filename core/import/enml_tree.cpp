/*
 * Turns ENML text into a tree in one forward pass, tolerating damaged markup instead of rejecting
 * it. Nodes sit in a flat vector and refer to their children by index, while a stack of open
 * elements decides where the next text or element is attached. The scan stops at each '<': what
 * lies before it becomes text, and what follows is taken as a comment, CDATA section, declaration,
 * tag or literal character. A parser serves one run, since the finished tree is moved out.
 */
#include "core/import/enml_tree.h"

#include "core/import/ascii.h"
#include "core/import/text_decoding.h"

namespace kn::core {

namespace {

bool isVoid(std::string_view name) {
  static constexpr std::string_view kVoid[] = {"br",    "hr",  "img",  "en-media", "en-todo",
                                               "input", "col", "meta", "link"};
  for (std::string_view v : kVoid) {
    if (v == name) return true;
  }
  return false;
}

bool endsName(char c) { return isXmlSpace(c) || c == '/' || c == '>'; }

class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in) {
    tree_.nodes.push_back(EnmlNode{});
    tree_.nodes.back().depth = 1;
    open_.push_back(EnmlTree::kRoot);
  }

  EnmlTree run() {
    while (pos_ < in_.size()) {
      const auto lt = in_.find('<', pos_);
      if (lt == std::string_view::npos) {
        addText(decodeEntities(in_.substr(pos_)));
        break;
      }
      if (lt > pos_) addText(decodeEntities(in_.substr(pos_, lt - pos_)));
      pos_ = lt;
      const std::string_view rest = in_.substr(pos_);
      if (rest.starts_with("<!--")) {
        skipPast("-->", 4);
      } else if (rest.starts_with("<![CDATA[")) {
        // A section whose end is missing (damaged exports lose it) would turn the rest of
        // the note's markup into text; its opener alone is dropped instead.
        const auto end = in_.find("]]>", pos_ + 9);
        // CDATA is literal, so entities in it are not decoded, unlike in ordinary text.
        if (end != std::string_view::npos) addText(std::string(in_.substr(pos_ + 9, end - pos_ - 9)));
        pos_ = end == std::string_view::npos ? pos_ + 9 : end + 3;
      } else if (rest.starts_with("<!") || rest.starts_with("<?")) {
        skipPast(">", 2);
      } else if (rest.size() > 2 && rest[1] == '/' && isAsciiAlpha(rest[2])) {
        endTag();
      } else if (rest.size() > 1 && isAsciiAlpha(rest[1])) {
        startTag();
      } else {
        // Stepping over just this character guarantees progress; addText joins the pieces, so "1 <
        // 2" ends up as one text node.
        addText("<");
        ++pos_;
      }
    }
    return std::move(tree_);
  }

 private:
  void skipPast(std::string_view terminator, std::size_t from) {
    const auto end = in_.find(terminator, pos_ + from);
    pos_ = end == std::string_view::npos ? in_.size() : end + terminator.size();
  }

  std::size_t current() const { return open_.back(); }

  void addText(std::string text) {
    if (text.empty()) return;
    EnmlNode& parent = tree_.nodes[current()];
    if (!parent.children.empty() && tree_.nodes[parent.children.back()].isText) {
      tree_.nodes[parent.children.back()].text += text;
      return;
    }
    EnmlNode node;
    node.isText = true;
    node.text = std::move(text);
    node.depth = parent.depth + 1;
    const std::size_t index = tree_.nodes.size();
    tree_.nodes.push_back(std::move(node));
    // The parent is looked up again because push_back may have reallocated the nodes and left the
    // earlier reference dangling.
    tree_.nodes[current()].children.push_back(index);
  }

  // A tag whose ">" never comes turns the rest of the input into text, which keeps the
  // scan linear however many such tags follow.
  void unterminated() {
    addText(decodeEntities(in_.substr(pos_)));
    pos_ = in_.size();
  }

  std::string readName(std::size_t& at) const {
    std::string name;
    while (at < in_.size() && !endsName(in_[at])) name += asciiLower(in_[at++]);
    return name;
  }

  void endTag() {
    std::size_t at = pos_ + 2;
    const std::string name = readName(at);
    const auto gt = in_.find('>', at);
    if (gt == std::string_view::npos) return unterminated();
    pos_ = gt + 1;
    // Searches from the innermost element outwards and stops short of the root, which therefore
    // stays open. A match also closes everything nested inside it; without one the tag has no
    // effect.
    for (std::size_t i = open_.size(); i-- > 1;) {
      if (tree_.nodes[open_[i]].name == name) {
        open_.resize(i);
        return;
      }
    }
  }

  void startTag() {
    std::size_t at = pos_ + 1;
    EnmlNode node;
    node.name = readName(at);
    bool selfClosing = false;
    for (;;) {
      while (at < in_.size() && isXmlSpace(in_[at])) ++at;
      if (at >= in_.size()) return unterminated();
      if (in_[at] == '>') {
        selfClosing = in_[at - 1] == '/';
        ++at;
        break;
      }
      if (in_[at] == '/') {
        ++at;
        continue;
      }
      // The first character is taken whatever it is, so a stray '=' can't stall the loop.
      std::string key(1, asciiLower(in_[at++]));
      while (at < in_.size() && !endsName(in_[at]) && in_[at] != '=') key += asciiLower(in_[at++]);
      std::size_t afterKey = at;
      while (afterKey < in_.size() && isXmlSpace(in_[afterKey])) ++afterKey;
      std::string value;
      if (afterKey < in_.size() && in_[afterKey] == '=') {
        at = afterKey + 1;
        while (at < in_.size() && isXmlSpace(in_[at])) ++at;
        if (at >= in_.size()) return unterminated();
        if (in_[at] == '"' || in_[at] == '\'') {
          const auto close = in_.find(in_[at], at + 1);
          if (close == std::string_view::npos) return unterminated();
          value = decodeEntities(in_.substr(at + 1, close - at - 1));
          at = close + 1;
        } else {
          const std::size_t begin = at;
          while (at < in_.size() && !isXmlSpace(in_[at]) && in_[at] != '>') ++at;
          value = decodeEntities(in_.substr(begin, at - begin));
        }
      }
      node.attributes.emplace_back(std::move(key), std::move(value));
    }
    pos_ = at;
    const std::size_t parent = current();
    node.depth = tree_.nodes[parent].depth + 1;
    // The stack size counts the root. Past the limit an element is still recorded, but childless,
    // and its content goes to the deepest open element.
    const bool opens = !selfClosing && !isVoid(node.name) && open_.size() < EnmlTree::kMaxDepth;
    const std::size_t index = tree_.nodes.size();
    tree_.nodes.push_back(std::move(node));
    tree_.nodes[parent].children.push_back(index);
    if (opens) open_.push_back(index);
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  EnmlTree tree_;
  // Indices into the tree's nodes, from the root to the innermost open element.
  std::vector<std::size_t> open_;
};

}  // namespace

EnmlTree parseEnml(std::string_view content) { return Parser(content).run(); }

}  // namespace kn::core
