#pragma once

#include "util/JsonFwd.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qp::json {

// Parses JSON text; malformed text throws JsonDecodeError without quoting it.
Json parse(std::string_view text);

const Json& requireObject(const Json& value, std::string_view what);
const Json& require(const Json& object, std::string_view key);
std::string requireString(const Json& object, std::string_view key);
std::int64_t requireInt64(const Json& object, std::string_view key);
double requireDouble(const Json& object, std::string_view key);
bool requireBool(const Json& object, std::string_view key);
const Json& requireArray(const Json& object, std::string_view key);

// Missing or null gives no value; any other type than a string fails.
std::optional<std::string> optionalString(const Json& object, std::string_view key);
// Missing or null gives nullptr.
const Json* optionalValue(const Json& object, std::string_view key);

// The value as a string, failing with the key's name in the text.
std::string asString(const Json& value, std::string_view key);

} // namespace qp::json
