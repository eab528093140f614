#include "util/Json.hpp"

namespace qp::json {

namespace {

[[noreturn]] void fail(std::string_view key, std::string_view problem) {
    throw JsonDecodeError("The data couldn’t be read: \"" + std::string(key) + "\" " +
                          std::string(problem) + ".");
}

} // namespace

Json parse(std::string_view text) {
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        throw JsonDecodeError("The data couldn’t be read because it isn’t valid JSON.");
    }
    return value;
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
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // An integral value written as a float (1.0) is accepted, a fraction is not.
        const double d = value.get<double>();
        if (d == static_cast<double>(static_cast<std::int64_t>(d)) && d >= -9.2e18 && d <= 9.2e18) {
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
