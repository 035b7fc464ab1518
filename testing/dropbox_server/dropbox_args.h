#pragma once
// Readers of a Dropbox endpoint's argument, as strict as Dropbox's own validation: the
// argument is an object whose fields are all known to the endpoint and of their declared
// types, and paths match the endpoint's pattern. A violation is a 400 naming the field.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace kn::testing {

class ArgReader {
 public:
  // `where` names the argument's place: "request body" or the Dropbox-API-Arg header.
  ArgReader(std::string endpoint, std::string where, const nlohmann::json& arg,
            std::initializer_list<const char*> known);

  std::string text(const char* field) const;
  std::optional<std::string> optionalText(const char* field) const;
  bool flag(const char* field, bool fallback) const;
  std::int64_t integer(const char* field, std::int64_t fallback, std::int64_t min, std::int64_t max) const;
  // The raw value, or nullptr when the field is absent.
  const nlohmann::json* value(const char* field) const;
  [[noreturn]] void fail(const std::string& field, const std::string& problem) const;
  const std::string& endpoint() const { return endpoint_; }

 private:
  std::string endpoint_;
  std::string where_;
  const nlohmann::json& arg_;
};

// A place in the folder: `lower` is Dropbox's case-folded form, "" the root.
struct DropboxPath {
  std::string display;
  std::string lower;
};

// What a path argument names: a path, a file id ("id:…") or a revision ("rev:…").
struct PathRef {
  std::optional<DropboxPath> path;
  std::string id;
  std::string rev;
  // Fits the pattern but is not well formed (empty parts, a trailing "/"): Dropbox
  // answers such a path with its endpoint's 409 malformed_path.
  bool malformed = false;
};

enum class PathUse {
  Write,   // a "/…" path only
  Lookup,  // a "/…" path, an id or a revision
  Folder,  // a "/…" path, an id, or "" for the root
};

// Reads `field` as a path for `use`; a text outside the endpoint's pattern is a 400.
PathRef readPath(const ArgReader& reader, const char* field, PathUse use);

// A revision as Dropbox writes them: at least nine lower-case hex digits.
bool isRev(const std::string& text);

// Dropbox's case folding of paths, for ASCII and Cyrillic letters.
std::string foldCase(const std::string& path);

}  // namespace kn::testing
