#pragma once
// The text side of full-text search: the ё/Ё folding applied to indexed text and to
// queries, and the FTS5 expression built from what the user typed. Pure functions.

#include <string>
#include <string_view>
#include <vector>

namespace kn::core {

// Every "ё" becomes "е" and every "Ё" becomes "Е" (the tokenizer does not fold them).
// The length in characters and in bytes stays the same.
std::string foldSearchText(std::string_view text);

// Folds the query, splits it at white space and at the characters " ' ( ) * : ^ + -,
// and keeps the pieces with at least one letter or digit: the words to search for.
std::vector<std::string> searchTerms(std::string_view query);

// The terms as quoted FTS5 prefix terms, all required: `"co"* AND "op"*`.
std::string searchExpression(const std::vector<std::string>& terms);

// searchExpression(searchTerms(query)). Empty when no piece is left; the caller then
// searches nothing.
std::string buildSearchQuery(std::string_view query);

}  // namespace kn::core
