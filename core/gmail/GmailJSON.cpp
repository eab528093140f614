/*
 * Reads Gmail answers through type-checked lookups. readObject parses a body with a member
 * selection and a cap on kept values, and every accessor goes through field, which yields null for
 * a value that is not an object or lacks the key. A wrong type gives an empty optional, null or an
 * empty list instead of an exception. take and the mutable objects overload let a reader move
 * strings out of the parsed answer instead of copying them.
 */
#include "gmail/GmailJSON.hpp"

#include "util/Json.hpp"

#include <utility>

namespace qp::gmailjson {

namespace {

// Accepting any Json value, not only objects, lets every accessor be handed whatever a caller
// holds without a check first.
const Json* field(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

Json readObject(std::string_view body, std::initializer_list<std::string_view> paths,
                std::size_t maxValues) {
    // Checked before parsing, so an empty body reads as {} instead of failing as malformed JSON.
    if (body.empty()) {
        return Json::object();
    }
    Json value = json::parse(body, json::Selection{paths, maxValues});
    return value.is_object() ? std::move(value) : Json::object();
}

std::optional<std::string> text(const Json& object, std::string_view key) {
    const Json* value = field(object, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<std::int64_t> integer(const Json& object, std::string_view key) {
    const Json* value = field(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        // An unsigned value above INT64_MAX, such as 2^63, is reported absent instead of wrapping
        // to a negative number.
        if (number > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    // A number with a fraction fails both checks, so 1.5 comes back absent.
    if (value->is_number_integer()) {
        return value->get<std::int64_t>();
    }
    return std::nullopt;
}

const Json* object(const Json& object, std::string_view key) {
    const Json* value = field(object, key);
    return value != nullptr && value->is_object() ? value : nullptr;
}

std::vector<const Json*> objects(const Json& object, std::string_view key, bool allOrNothing) {
    std::vector<const Json*> out;
    const Json* value = field(object, key);
    if (value == nullptr || !value->is_array()) {
        return out;
    }
    for (const Json& element : *value) {
        if (element.is_object()) {
            out.push_back(&element);
        } else if (allOrNothing) {
            return {};
        }
    }
    return out;
}

std::vector<Json*> objects(Json& object, std::string_view key, bool allOrNothing) {
    std::vector<Json*> out;
    for (const Json* element : objects(std::as_const(object), key, allOrNothing)) {
        // The pointers point into `object`, which this overload received as mutable, so dropping
        // const matches the access the caller already has.
        out.push_back(const_cast<Json*>(element)); // an element of the object given as mutable
    }
    return out;
}

std::optional<std::string> take(Json& object, std::string_view key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    // The key stays in the object, so a later read of it finds the moved-from string, not a
    // missing field.
    return std::move(it->get_ref<std::string&>());
}

std::vector<std::string> texts(const Json& object, std::string_view key) {
    std::vector<std::string> out;
    const Json* value = field(object, key);
    if (value == nullptr || !value->is_array()) {
        return out;
    }
    for (const Json& element : *value) {
        // Elements of other types are skipped, so ["a", 1, "b"] gives "a" and "b".
        if (element.is_string()) {
            out.push_back(element.get<std::string>());
        }
    }
    return out;
}

} // namespace qp::gmailjson
