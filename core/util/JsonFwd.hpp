#pragma once

// What a header needs to name JSON values without the full library: the record
// headers are included far and wide, and the full header is large.
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>

namespace qp {

// Records are written with their keys in the order the data model fixes.
using Json = nlohmann::ordered_json;

// A record that does not decode. The text names the key and the problem, never
// the value (values may be secrets).
class JsonDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace qp
