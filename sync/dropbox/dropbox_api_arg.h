#pragma once
// The Dropbox-API-Arg header value: the argument's JSON with every character from U+007F
// upward written as a \u escape (lower-case hex; surrogate pairs above U+FFFF), because
// Dropbox refuses header bytes outside ASCII.

#include <string>

#include <nlohmann/json.hpp>

namespace kn::sync {

// Invalid UTF-8 in a text travels as U+FFFD rather than failing the call.
std::string dropboxApiArg(const nlohmann::json& arg);

}  // namespace kn::sync
