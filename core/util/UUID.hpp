#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qp {

// A 128-bit identifier. Its text is the 36-character hyphenated form with
// upper-case hexadecimal digits.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The nil UUID (all zero).
    UUID() = default;
    explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    // A random (version 4) UUID from the system's secure random source.
    static UUID random();

    // Parses the hyphenated text form; hexadecimal digits in either case.
    static std::optional<UUID> fromString(std::string_view text);

    std::string text() const;
    // Lower-case text, for places that write ids in lower case.
    std::string lowercaseText() const;

    const Bytes& bytes() const { return bytes_; }

    friend auto operator<=>(const UUID&, const UUID&) = default;
    friend bool operator==(const UUID&, const UUID&) = default;

private:
    Bytes bytes_{};
};

} // namespace qp

template <> struct std::hash<qp::UUID> {
    std::size_t operator()(const qp::UUID& uuid) const noexcept {
        std::size_t h = 1469598103934665603ULL;
        for (auto b : uuid.bytes()) {
            h = (h ^ b) * 1099511628211ULL;
        }
        return h;
    }
};
