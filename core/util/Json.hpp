#pragma once

#include "util/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qp::json {

// The deepest nesting a document may have. Deeper text is refused while it is
// parsed, before any value of that depth exists: copying, printing or comparing
// a value recurses once per level, so a deep one would overflow the stack.
inline constexpr std::size_t maxDepth = 128;

// What a reader keeps of a document it parses.
struct Selection {
    // Dotted paths of the members kept, array levels not named: "labels.id"
    // keeps the array labels, its elements and the id of each, and skips every
    // other member while parsing. A member below a listed path is kept whole;
    // the empty path keeps everything, no path at all only the outermost value
    // (an object or array then stays empty).
    std::vector<std::string_view> paths;
    // Values kept (objects, arrays and the scalars in them) at most; a
    // document keeping more is refused, so what a document costs is its kept
    // strings plus at most this many small values.
    std::size_t maxValues = std::numeric_limits<std::size_t>::max();
};

// Parses JSON text; malformed text, or text nested deeper than maxDepth,
// throws JsonDecodeError without quoting it.
Json parse(std::string_view text);
// The same, keeping only the selected members; a document over the selection's
// maxValues throws JsonDecodeError too.
Json parse(std::string_view text, const Selection& selection);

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
