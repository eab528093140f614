#pragma once

#include <optional>
#include <string_view>

namespace qp {

// The accent-colour setting: the application's own purple or the desktop's.
enum class AccentChoice { quillpost, system };

namespace accentChoice {

inline constexpr AccentChoice allCases[] = {AccentChoice::quillpost, AccentChoice::system};

inline std::string_view rawValue(AccentChoice choice) {
    return choice == AccentChoice::system ? "system" : "quillpost";
}

// Only the two raw values make a choice.
inline std::optional<AccentChoice> fromRaw(std::string_view raw) {
    if (raw == "quillpost") {
        return AccentChoice::quillpost;
    }
    if (raw == "system") {
        return AccentChoice::system;
    }
    return std::nullopt;
}

// As the General settings show them.
inline std::string_view title(AccentChoice choice) {
    return choice == AccentChoice::system ? "System Accent Color" : "Quillpost Purple";
}

// "Quillpost Purple".
inline constexpr std::string_view quillpostPurple = "#7E57C2";

} // namespace accentChoice

} // namespace qp
