#pragma once

#include "util/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How every Gmail answer is read: one JSON object whose fields are taken only
// when they have the expected type.
namespace qp::gmailjson {

// An empty body reads as {}; a body that is not JSON throws JsonDecodeError;
// JSON that is not an object reads as {}.
Json readObject(std::string_view body);

// The field when it is a text; absent when missing or of another type.
std::optional<std::string> text(const Json& object, std::string_view key);
// The field when it is an integer (a number with a fraction is not).
std::optional<std::int64_t> integer(const Json& object, std::string_view key);
// The field when it is an object; nullptr otherwise.
const Json* object(const Json& object, std::string_view key);
// The elements of an array field that are objects, in order. With
// allOrNothing, one element that is not an object empties the list.
std::vector<const Json*> objects(const Json& object, std::string_view key,
                                 bool allOrNothing = false);
// The elements of an array field that are texts, in order.
std::vector<std::string> texts(const Json& object, std::string_view key);

} // namespace qp::gmailjson
