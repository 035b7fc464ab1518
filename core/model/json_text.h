#pragma once
// Reading JSON texts that other devices wrote. JavaScript writers escape a string cut
// inside a surrogate pair as a lone "\udXXX", which is valid JSON but which nlohmann refuses;
// an item holding one would never open. Pure function, safe on any thread.

#include <string_view>

#include <nlohmann/json.hpp>

namespace kn::core {

// The parsed value, or a discarded value (is_discarded()) when `text` is not JSON. Every
// escaped surrogate that is not half of an escaped pair reads as U+FFFD; pairs stay as they
// are.
nlohmann::ordered_json parseJsonText(std::string_view text);

}  // namespace kn::core
