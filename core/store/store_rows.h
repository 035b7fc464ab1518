#pragma once
// Conversions between SQL cells and the store's values. A driver may deliver numbers as
// numbers or as numeric text, so every numeric column goes through a numeric conversion.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/store/item_store.h"

namespace kn::core::store_rows {

// NULL reads as 0 (and as nullopt in the optional forms). Text is parsed as a number.
std::int64_t toInt(const host::SqlCell& v);
std::optional<std::int64_t> toOptInt(const host::SqlCell& v);
std::string toText(const host::SqlCell& v);
std::optional<std::string> toOptText(const host::SqlCell& v);
std::int64_t toInt(const host::SqlValue& v);
std::optional<std::int64_t> toOptInt(const host::SqlValue& v);
std::string toText(const host::SqlValue& v);
std::optional<std::string> toOptText(const host::SqlValue& v);
// The same, moving a text cell's string out instead of copying it.
std::string toText(host::SqlValue&& v);
std::optional<std::string> toOptText(host::SqlValue&& v);

// Column access by name; throws AppError when the result lacks the column.
std::size_t columnIndex(const std::vector<std::string>& columns, const char* name);
std::size_t columnIndex(const host::SqlRows& rows, const char* name);

// Hands a query's rows to two callables, `onColumns(names)` and `onRow(cells)`.
template <class OnColumns, class OnRow>
class RowReader final : public host::SqlRowSink {
 public:
  RowReader(OnColumns onColumns, OnRow onRow) : onColumns_(std::move(onColumns)), onRow_(std::move(onRow)) {}
  void columns(const std::vector<std::string>& names) override { onColumns_(names); }
  bool row(std::span<const host::SqlCell> cells) override {
    onRow_(cells);
    return true;
  }

 private:
  OnColumns onColumns_;
  OnRow onRow_;
};

// Stored JSON texts. Item texts pass through parseItem (its errors propagate; text that
// is not JSON at all raises MalformedDataError "malformed item").
Item parseItemText(const std::string& json);
std::string pendingJson(const PendingChange& pending);
PendingChange parsePending(const std::string& json);

// Parses a JSON list of texts as json_extract answers it; NULL gives an empty list.
std::vector<std::string> parseTextList(const host::SqlCell& v);
std::vector<std::string> parseTextList(const host::SqlValue& v);

}  // namespace kn::core::store_rows
