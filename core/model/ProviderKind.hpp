#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qp {

// The kind of service behind an account; stored as its name.
enum class ProviderKind { google, imap, microsoft };

namespace providerKind {
inline constexpr std::array<ProviderKind, 3> allCases{ProviderKind::google, ProviderKind::imap,
                                                      ProviderKind::microsoft};
// Exact, case-sensitive match of the stored string.
std::optional<ProviderKind> fromRaw(std::string_view raw);
std::string rawValue(ProviderKind kind);
std::string displayName(ProviderKind kind);
} // namespace providerKind

} // namespace qp
