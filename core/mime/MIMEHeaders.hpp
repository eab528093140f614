#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// The header block of a message or of one part: its fields in the order they
// stand, duplicates kept. Names are as written; values are unfolded and
// trimmed but not decoded.
struct MIMEHeaders {
    struct Field {
        std::string name;
        std::string value;

        friend bool operator==(const Field&, const Field&) = default;
    };

    std::vector<Field> fields;

    MIMEHeaders() = default;
    explicit MIMEHeaders(std::vector<Field> fields) : fields(std::move(fields)) {}

    // The value of the first field with this name (compared without regard to
    // case); later fields of the same name are never read.
    std::optional<std::string> operator[](std::string_view name) const;
    // The same value with its RFC 2047 encoded words decoded.
    std::optional<std::string> decoded(std::string_view name) const;
    // The first matching value without a copy; null when there is none.
    const std::string* find(std::string_view name) const;

    friend bool operator==(const MIMEHeaders&, const MIMEHeaders&) = default;
};

} // namespace qp
