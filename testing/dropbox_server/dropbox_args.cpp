#include "testing/dropbox_server/dropbox_args.h"

#include <algorithm>
#include <regex>

#include "testing/dropbox_server/dropbox_refusal.h"

namespace kn::testing {
namespace {

// Integers must be tested before numbers in general, because is_number is true for both.
std::string typeName(const nlohmann::json& value) {
  if (value.is_boolean()) return "boolean";
  if (value.is_number_integer()) return "integer";
  if (value.is_number()) return "float";
  if (value.is_string()) return "string";
  if (value.is_array()) return "list";
  if (value.is_null()) return "null";
  return "object";
}

// Expects a non-empty path that starts with "/". For "/a/b" the loop sees "a", then "b", and ends
// with begin at 5; "/a//b" fails on the empty part between the slashes.
bool wellFormed(const std::string& path) {
  if (path.back() == '/') return false;
  std::size_t begin = 1;
  while (begin <= path.size()) {
    const std::size_t end = std::min(path.find('/', begin), path.size());
    const std::string part = path.substr(begin, end - begin);
    if (part.empty() || part == "." || part == "..") return false;
    begin = end + 1;
  }
  // Without the cast, bytes of UTF-8 letters could count as negative where char is signed and be
  // taken for control characters.
  return std::none_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

// The reader keeps a reference to the argument, so the JSON value must outlive it.
ArgReader::ArgReader(std::string endpoint, std::string where, const nlohmann::json& arg,
                     std::initializer_list<const char*> known)
    : endpoint_(std::move(endpoint)), where_(std::move(where)), arg_(arg) {
  if (!arg_.is_object()) throw badRequest(endpoint_, where_ + ": expected object, got " + typeName(arg_));
  for (const auto& [name, value] : arg_.items()) {
    if (std::none_of(known.begin(), known.end(), [&](const char* one) { return name == one; }))
      throw badRequest(endpoint_, where_ + ": unknown field \"" + name + "\"");
  }
}

const nlohmann::json* ArgReader::value(const char* field) const {
  const auto found = arg_.find(field);
  return found == arg_.end() ? nullptr : &*found;
}

void ArgReader::fail(const std::string& field, const std::string& problem) const {
  throw badRequest(endpoint_, where_ + ": " + field + ": " + problem);
}

std::string ArgReader::text(const char* field) const {
  const nlohmann::json* found = value(field);
  if (!found) throw badRequest(endpoint_, where_ + ": missing required field \"" + field + "\"");
  if (!found->is_string()) fail(field, "expected string, got " + typeName(*found));
  return found->get<std::string>();
}

// Only an absent field gives nullopt. An explicit null is present, so text() refuses it as a wrong
// type.
std::optional<std::string> ArgReader::optionalText(const char* field) const {
  if (!value(field)) return std::nullopt;
  return text(field);
}

bool ArgReader::flag(const char* field, bool fallback) const {
  const nlohmann::json* found = value(field);
  if (!found) return fallback;
  if (!found->is_boolean()) fail(field, "expected boolean, got " + typeName(*found));
  return found->get<bool>();
}

// Both bounds are inclusive. The fallback is returned as it is, without a range check.
std::int64_t ArgReader::integer(const char* field, std::int64_t fallback, std::int64_t min, std::int64_t max) const {
  const nlohmann::json* found = value(field);
  if (!found) return fallback;
  if (!found->is_number_integer()) fail(field, "expected integer, got " + typeName(*found));
  const auto number = found->get<std::int64_t>();
  if (number < min || number > max)
    fail(field, std::to_string(number) + " is not within " + std::to_string(min) + " and " + std::to_string(max));
  return number;
}

bool isRev(const std::string& text) {
  static const std::regex pattern("[0-9a-f]{9,}");
  return std::regex_match(text, pattern);
}

// Folding keeps the byte length. Examples in UTF-8: А, D0 90, becomes D0 B0; Р, D0 A0, becomes D1
// 80; Ѐ, D0 80, becomes D1 90.
std::string foldCase(const std::string& path) {
  std::string out = path;
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto byte = static_cast<unsigned char>(out[i]);
    if (byte >= 'A' && byte <= 'Z') {
      out[i] = static_cast<char>(byte + 32);
    } else if (byte == 0xD0 && i + 1 < out.size()) {
      // U+0400…U+042F: Ѐ…Џ and Р…Я move to 0xD1, А…П stay in 0xD0.
      const auto next = static_cast<unsigned char>(out[i + 1]);
      if (next >= 0x80 && next <= 0x8F) {
        out[i] = static_cast<char>(0xD1);
        out[i + 1] = static_cast<char>(next + 0x10);
      } else if (next >= 0x90 && next <= 0x9F) {
        out[i + 1] = static_cast<char>(next + 0x20);
      } else if (next >= 0xA0 && next <= 0xAF) {
        out[i] = static_cast<char>(0xD1);
        out[i + 1] = static_cast<char>(next - 0x20);
      }
      // Steps over the second byte of the pair, which has been handled already.
      ++i;
    }
  }
  return out;
}

// Ids and revisions are recognised before the check for a leading "/", and only for the uses that
// allow them; for a write they end in the pattern error.
PathRef readPath(const ArgReader& reader, const char* field, PathUse use) {
  const std::string text = reader.text(field);
  if (use == PathUse::Folder && text.empty()) return {DropboxPath{"", ""}, "", "", false};
  if (use == PathUse::Folder && text == "/")
    reader.fail(field, "Specify the root folder as an empty string rather than as \"/\".");
  if (use != PathUse::Write && text.rfind("id:", 0) == 0 && text.size() > 3) return {std::nullopt, text, "", false};
  if (use == PathUse::Lookup && text.rfind("rev:", 0) == 0 && isRev(text.substr(4)))
    return {std::nullopt, "", text.substr(4), false};
  if (text.empty() || text[0] != '/') {
    const char* pattern = use == PathUse::Write    ? "(/(.|[\\r\\n])*)|(ns:[0-9]+(/.*)?)|(id:.*)"
                          : use == PathUse::Lookup ? "(/(.|[\\r\\n])*|id:.*)|(rev:[0-9a-f]{9,})|(ns:[0-9]+(/.*)?)"
                                                   : "(/(.|[\\r\\n])*)?|id:.*|(ns:[0-9]+(/.*)?)";
    reader.fail(field, "'" + text + "' did not match pattern '" + pattern + "'");
  }
  // A malformed path is returned, not thrown, because each endpoint wraps that refusal in its own
  // error shape.
  return {DropboxPath{text, foldCase(text)}, "", "", !wellFormed(text)};
}

}  // namespace kn::testing
