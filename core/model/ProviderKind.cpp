/*
 * Converts ProviderKind to its stored name and to its display name. fromRaw finds the case whose
 * rawValue equals the input exactly, so the two stay inverse.
 */
#include "model/ProviderKind.hpp"

namespace qp::providerKind {

std::optional<ProviderKind> fromRaw(std::string_view raw) {
    for (ProviderKind kind : allCases) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string rawValue(ProviderKind kind) {
    switch (kind) {
    case ProviderKind::google:
        return "google";
    case ProviderKind::imap:
        return "imap";
    case ProviderKind::microsoft:
        return "microsoft";
    }
    // Reached only for a value outside the enumerators. The empty string it gives is matched by no
    // kind in fromRaw.
    return {};
}

std::string displayName(ProviderKind kind) {
    switch (kind) {
    case ProviderKind::google:
        return "Google";
    case ProviderKind::imap:
        return "IMAP";
    case ProviderKind::microsoft:
        return "Microsoft";
    }
    return {};
}

} // namespace qp::providerKind
