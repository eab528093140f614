/*
 * Formats a contact as one entry of an address line, quoting the name when it holds any character
 * in `specials`.
 */
#include "app/compose/ContactSuggestion.hpp"

namespace qp {

QString ContactSuggestion::addressLine() const {
    if (name.isEmpty()) {
        return email;
    }
    static const QString specials = QStringLiteral("()<>[]:;@\\,.\"");
    const bool needsQuotes =
        std::any_of(name.cbegin(), name.cend(), [](QChar c) { return specials.contains(c); });
    if (!needsQuotes) {
        return name + QStringLiteral(" <") + email + QLatin1Char('>');
    }
    QString quoted;
    quoted.reserve(name.size() + 2);
    for (const QChar c : name) {
        if (c == QLatin1Char('"')) {
            continue;
        }
        if (c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QStringLiteral("\" <") + email + QLatin1Char('>');
}

} // namespace qp
