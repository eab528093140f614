#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

// Building blocks for std::hash of records whose equality compares every field:
// fields are mixed in field order, an optional as whether it is present and then
// its value, a list as its count and then its elements.
namespace qp::hashing {

// The boost::hash_combine step with the 64-bit golden-ratio constant.
inline void mix(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T> void combine(std::size_t& seed, const T& value) {
    mix(seed, std::hash<T>()(value));
}

template <typename T> void combine(std::size_t& seed, const std::optional<T>& value) {
    combine(seed, value.has_value());
    if (value) {
        combine(seed, *value);
    }
}

template <typename T> void combine(std::size_t& seed, const std::vector<T>& values) {
    combine(seed, values.size());
    for (const T& value : values) {
        combine(seed, value);
    }
}

// The hash of the given fields, in the order given.
template <typename... Fields> std::size_t of(const Fields&... fields) {
    std::size_t seed = 0;
    (combine(seed, fields), ...);
    return seed;
}

} // namespace qp::hashing
