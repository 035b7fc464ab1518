/*
 * Converts SQL cells and answers between owned, viewed and JSON forms, switching on the variant
 * index, so the case numbers must follow the order of alternatives in SqlValue and SqlCell: 1
 * integer, 2 real, 3 text, anything else null.
 */
#include "host/api/command.h"

#include <cmath>

namespace kn::host {

namespace {
Json cellJson(const SqlValue& v) {
  switch (v.index()) {
    case 1:
      return std::get<std::int64_t>(v);
    case 2: {
      double d = std::get<double>(v);
      // JSON has no NaN or infinity, so these become null.
      return std::isfinite(d) ? Json(d) : Json(nullptr);
    }
    case 3:
      return std::get<std::string>(v);
    default:
      return nullptr;
  }
}
}  // namespace

SqlCell cellOf(const SqlValue& value) {
  switch (value.index()) {
    case 1:
      return std::get<std::int64_t>(value);
    case 2:
      return std::get<double>(value);
    case 3:
      // The view points into `value`, which must outlive the cell.
      return std::string_view(std::get<std::string>(value));
    default:
      return std::monostate{};
  }
}

SqlValue valueOf(const SqlCell& cell) {
  switch (cell.index()) {
    case 1:
      return std::get<std::int64_t>(cell);
    case 2:
      return std::get<double>(cell);
    case 3:
      return std::string(std::get<std::string_view>(cell));
    default:
      return std::monostate{};
  }
}

Json SqlRows::toJson() const {
  Json out = Json::array();
  const std::size_t n = rowCount();
  for (std::size_t r = 0; r < n; ++r) {
    Json row = Json::object();
    for (std::size_t c = 0; c < columns.size(); ++c) row[columns[c]] = cellJson(at(r, c));
    out.push_back(std::move(row));
  }
  return out;
}

Json Answer::toJson() const {
  if (const auto* j = std::get_if<Json>(&value)) return *j;
  if (const auto* r = std::get_if<SqlRows>(&value)) return r->toJson();
  // Bytes and failures both end here, so null alone does not tell a failure: ask failed().
  return nullptr;
}

}  // namespace kn::host
