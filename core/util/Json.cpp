/*
 * Parses JSON through SelectiveBuilder and reads typed members out of parsed objects. parse turns
 * the builder's recorded failure into a JsonDecodeError whose text never quotes the input; the
 * require and optional readers check a member's presence and type and throw through fail, naming
 * the key and the problem but never the value.
 */
#include "util/Json.hpp"

#include "util/JsonSelectiveBuilder.hpp"

#include <cmath>
#include <limits>

namespace qp::json {

namespace {

[[noreturn]] void fail(std::string_view key, std::string_view problem) {
    // Example: fail("id", "is missing") throws with the text The data couldn’t be read: "id" is
    // missing.
    throw JsonDecodeError("The data couldn’t be read: \"" + std::string(key) + "\" " +
                          std::string(problem) + ".");
}

} // namespace

Json parse(std::string_view text) {
    // The single empty path keeps the whole document, and maxValues keeps its unlimited default.
    return parse(text, Selection{{""}});
}

Json parse(std::string_view text, const Selection& selection) {
    SelectiveBuilder builder(selection);
    if (!Json::sax_parse(text, &builder)) {
        // Only depth and size get their own message; a parse error, or a stop the builder gave no
        // reason for, reads as invalid JSON.
        switch (builder.failure()) {
        case SelectiveBuilder::Failure::tooDeep:
            throw JsonDecodeError("The data couldn’t be read because it is nested too deeply.");
        case SelectiveBuilder::Failure::tooLarge:
            throw JsonDecodeError("The data couldn’t be read because it is too large.");
        case SelectiveBuilder::Failure::none:
        case SelectiveBuilder::Failure::malformed:
            break;
        }
        throw JsonDecodeError("The data couldn’t be read because it isn’t valid JSON.");
    }
    // take moves the root out of the builder, which ends at return.
    return builder.take();
}

const Json& requireObject(const Json& value, std::string_view what) {
    if (!value.is_object()) {
        fail(what, "is not an object");
    }
    return value;
}

const Json& require(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        fail(key, "has no enclosing object");
    }
    // A member that is present with a null value passes here; only optionalValue treats null as
    // absent.
    const auto it = object.find(key);
    if (it == object.end()) {
        fail(key, "is missing");
    }
    return *it;
}

std::string asString(const Json& value, std::string_view key) {
    if (!value.is_string()) {
        fail(key, "is not a string");
    }
    return value.get<std::string>();
}

std::string requireString(const Json& object, std::string_view key) {
    return asString(require(object, key), key);
}

std::int64_t requireInt64(const Json& object, std::string_view key) {
    const Json& value = require(object, key);
    if (value.is_number_unsigned()) {
        // nlohmann keeps non-negative integers unsigned; one past INT64_MAX must
        // fail, not wrap to a negative value.
        const auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(u);
        }
    } else if (value.is_number_integer()) {
        // A signed integer already fits int64.
        return value.get<std::int64_t>();
    } else if (value.is_number_float()) {
        // An integral value written as a float (1.0) is accepted, a fraction is not.
        // The range is checked before the conversion: converting a double outside
        // it is undefined behaviour.
        constexpr double limit = 9223372036854775808.0; // 2^63
        const double d = value.get<double>();
        // Example: 1.0 passes and gives 1; 1.5 fails the trunc test; 2^63 fails the upper bound
        // while -2^63 passes, being exactly INT64_MIN; NaN fails every comparison.
        if (d >= -limit && d < limit && d == std::trunc(d)) {
            return static_cast<std::int64_t>(d);
        }
    }
    fail(key, "is not an integer");
}

double requireDouble(const Json& object, std::string_view key) {
    const Json& value = require(object, key);
    if (!value.is_number()) {
        fail(key, "is not a number");
    }
    // Integers convert too, so values above 2^53 may round to the nearest double.
    return value.get<double>();
}

bool requireBool(const Json& object, std::string_view key) {
    const Json& value = require(object, key);
    if (!value.is_boolean()) {
        fail(key, "is not a boolean");
    }
    return value.get<bool>();
}

const Json& requireArray(const Json& object, std::string_view key) {
    const Json& value = require(object, key);
    if (!value.is_array()) {
        fail(key, "is not an array");
    }
    return value;
}

const Json* optionalValue(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        fail(key, "has no enclosing object");
    }
    const auto it = object.find(key);
    // An explicit null and a missing key read the same to every optional reader.
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

std::optional<std::string> optionalString(const Json& object, std::string_view key) {
    const Json* value = optionalValue(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return asString(*value, key);
}

} // namespace qp::json
