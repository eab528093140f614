#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qp::HTMLSanitizer {

// One attribute of a start tag as written: the lower-cased name and the raw
// value (character references not yet decoded).
struct Attribute {
    std::string name;
    std::string value;

    bool operator==(const Attribute&) const = default;
};

using Attributes = std::vector<Attribute>;

// Looks attributes up by name; a name written twice counts with its first
// value, as browsers read it.
class AttributeMap {
public:
    explicit AttributeMap(std::span<const Attribute> pairs) : pairs_(pairs) {}

    // The first raw value of `name` (lower-case), or null.
    const std::string* find(std::string_view name) const {
        for (const Attribute& pair : pairs_) {
            if (pair.name == name) {
                return &pair.value;
            }
        }
        return nullptr;
    }

private:
    std::span<const Attribute> pairs_;
};

} // namespace qp::HTMLSanitizer
