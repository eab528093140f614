#pragma once

#include "util/URL.hpp"

#include <cstddef>
#include <functional>
#include <string>

namespace qp {

// One link of a sanitized document: where it leads and the text it shows.
struct LinkRecord {
    URL url;
    std::string text;

    bool operator==(const LinkRecord&) const = default;
};

} // namespace qp

template <> struct std::hash<qp::LinkRecord> {
    std::size_t operator()(const qp::LinkRecord& link) const noexcept {
        const std::size_t a = std::hash<qp::URL>()(link.url);
        const std::size_t b = std::hash<std::string>()(link.text);
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};
