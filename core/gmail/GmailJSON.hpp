#pragma once

#include "util/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How every Gmail answer is read: one JSON object whose fields are taken only
// when they have the expected type.
namespace qp::gmailjson {

struct Limits {
    // Values one answer may keep. With only the members a reader uses kept,
    // an answer costs its kept strings plus at most this many small values,
    // however many the server sent; an answer keeping more is refused. The
    // longest list Gmail gives is 10,000 labels of four members each.
    static constexpr std::size_t maxValues = 100000;
    // What reading an answer allocates, at most, per byte of the answer,
    // besides the maxValues small values: the parser holds a long string
    // twice (as read and as decoded) in buffers that double as they grow,
    // and the reader takes the decoded one without copying it. Live memory at
    // any moment stays lower than this count of every allocation.
    static constexpr std::size_t costFactor = 8;
};

// The members of the answer at the dotted paths (as json::Selection reads
// them); no paths: none. An empty body reads as {}; a body that is not JSON,
// is nested too deeply or keeps more than maxValues values throws
// JsonDecodeError; JSON that is not an object reads as {}.
Json readObject(std::string_view body, std::initializer_list<std::string_view> paths,
                std::size_t maxValues = Limits::maxValues);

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
// The same, to move members out of.
std::vector<Json*> objects(Json& object, std::string_view key, bool allOrNothing = false);
// The field when it is a text, moved out of the object (which keeps an empty
// text): a reader takes the answer's strings without copying them.
std::optional<std::string> take(Json& object, std::string_view key);
// The elements of an array field that are texts, in order.
std::vector<std::string> texts(const Json& object, std::string_view key);

} // namespace qp::gmailjson
