/*
 * Converts what a SQL driver returns into the store's integers, texts and items, and pending
 * changes into JSON text and back. The SqlValue overloads wrap their argument with cellOf and
 * defer to the SqlCell versions, so both follow one set of rules. NULL becomes nullopt, zero or
 * empty, whereas text that is no number and a missing column throw. Nothing is kept between calls.
 */
#include "core/store/store_rows.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "core/model/canonical_json.h"

namespace kn::core::store_rows {

namespace {

// Drops the fraction toward zero. The range checks come before the cast because casting a double
// outside int64 is undefined; the upper limit is 2^63, one above the largest int64, hence >=.
std::int64_t saturate(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// Tries an integer first, since a double loses digits above 2^53. Each attempt must consume the
// whole text: "12.75" stops the integer parse at the point, then parses as a double and gives 12.
// An integer too large for int64 also reaches the double parse and saturates. Empty text throws.
std::int64_t parseNumber(std::string_view text) {
  std::int64_t whole = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, whole);
  if (ec == std::errc() && p == end) return whole;
  double d = 0;
  auto [q, ec2] = std::from_chars(text.data(), end, d);
  if (ec2 == std::errc() && q == end) return saturate(d);
  throw MalformedDataError("not a number: " + std::string(text));
}

}  // namespace

std::int64_t toInt(const host::SqlCell& v) { return toOptInt(v).value_or(0); }

std::optional<std::int64_t> toOptInt(const host::SqlCell& v) {
  switch (v.index()) {
    case 1:
      return std::get<std::int64_t>(v);
    case 2:
      return saturate(std::get<double>(v));
    case 3:
      return parseNumber(std::get<std::string_view>(v));
    default:
      return std::nullopt;
  }
}

std::string toText(const host::SqlCell& v) { return toOptText(v).value_or(std::string()); }

std::optional<std::string> toOptText(const host::SqlCell& v) {
  switch (v.index()) {
    case 1:
      return std::to_string(std::get<std::int64_t>(v));
    case 2:
      return ecmaNumberText(std::get<double>(v));
    case 3:
      return std::string(std::get<std::string_view>(v));
    default:
      return std::nullopt;
  }
}

std::int64_t toInt(const host::SqlValue& v) { return toInt(host::cellOf(v)); }
std::optional<std::int64_t> toOptInt(const host::SqlValue& v) { return toOptInt(host::cellOf(v)); }
std::string toText(const host::SqlValue& v) { return toText(host::cellOf(v)); }
std::optional<std::string> toOptText(const host::SqlValue& v) { return toOptText(host::cellOf(v)); }

std::string toText(host::SqlValue&& v) { return toOptText(std::move(v)).value_or(std::string()); }

std::optional<std::string> toOptText(host::SqlValue&& v) {
  // The moved-from string stays in the caller's value, so a cell can be read this way once.
  if (auto* text = std::get_if<std::string>(&v)) return std::move(*text);
  return toOptText(std::as_const(v));
}

std::size_t columnIndex(const std::vector<std::string>& columns, const char* name) {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == name) return i;
  throw AppError(std::string("missing column: ") + name);
}

std::size_t columnIndex(const host::SqlRows& rows, const char* name) { return columnIndex(rows.columns, name); }

Item parseItemText(const std::string& json) {
  nlohmann::ordered_json value = nlohmann::ordered_json::parse(json, nullptr, false);
  if (value.is_discarded()) throw MalformedDataError("malformed item");
  return parseItem(value);
}

std::string pendingJson(const PendingChange& pending) {
  nlohmann::ordered_json sent = nlohmann::ordered_json::array();
  for (const Item& item : pending.sent) sent.push_back(itemToJson(item));
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["changeId"] = pending.changeId ? nlohmann::ordered_json(*pending.changeId) : nlohmann::ordered_json();
  out["sent"] = std::move(sent);
  return compactJson(out);
}

// Text that is not a JSON object, or a field of the wrong type, leaves that part empty, but a bad
// item inside "sent" still throws from parseItem.
PendingChange parsePending(const std::string& json) {
  nlohmann::ordered_json value = nlohmann::ordered_json::parse(json, nullptr, false);
  PendingChange pending;
  if (!value.is_object()) return pending;
  if (auto it = value.find("changeId"); it != value.end() && it->is_string()) pending.changeId = it->get<std::string>();
  if (auto it = value.find("sent"); it != value.end() && it->is_array())
    for (const auto& item : *it) pending.sent.push_back(parseItem(item));
  return pending;
}

std::vector<std::string> parseTextList(const host::SqlValue& v) { return parseTextList(host::cellOf(v)); }

std::vector<std::string> parseTextList(const host::SqlCell& v) {
  std::vector<std::string> out;
  const auto* text = std::get_if<std::string_view>(&v);
  if (!text) return out;
  // json_extract writes a list of texts minified; without escapes it splits at "," alone.
  const std::string_view s = *text;
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']' && s.find('\\') == std::string_view::npos) {
    std::string_view inner = s.substr(1, s.size() - 2);
    if (inner.empty()) return out;
    // The size check keeps a lone quote, which is both front and back, from making size() - 2 wrap
    // around.
    if (inner.size() >= 2 && inner.front() == '"' && inner.back() == '"') {
      inner = inner.substr(1, inner.size() - 2);
      // With the outer quotes gone, ["a","b"] is a","b, which splits at the three-character
      // separator into a and b. [""] leaves nothing between the quotes and yields one empty text.
      for (std::size_t at = 0;;) {
        std::size_t next = inner.find("\",\"", at);
        out.emplace_back(inner.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos) break;
        at = next + 3;
      }
      // A quote left in a piece means the list held something besides texts: ["a",1,"b"] gives the
      // single piece a",1,"b. The pieces are then dropped and the full parser decides.
      if (std::none_of(out.begin(), out.end(), [](const std::string& t) { return t.find('"') != std::string::npos; }))
        return out;
      out.clear();
    }
  }
  nlohmann::json list = nlohmann::json::parse(s, nullptr, false);
  if (!list.is_array()) return out;
  out.reserve(list.size());
  // Elements that are not texts are skipped, so the result can be shorter than the list.
  for (auto& element : list)
    if (element.is_string()) out.push_back(std::move(element.get_ref<std::string&>()));
  return out;
}

}  // namespace kn::core::store_rows
