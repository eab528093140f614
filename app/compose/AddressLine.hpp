#pragma once

#include <QSet>
#include <QString>

namespace qp {

struct ContactSuggestion;

// The rules a recipient field applies to its comma-separated address line.
namespace AddressLine {

// The address being typed: the last piece after a comma (the whole line
// without one), trimmed of spaces and tabs.
QString currentToken(const QString& line);

// The addresses already in the line, lower case, that suggestions leave out:
// every non-empty piece but the last, each the text of its last "<...>" when
// it has one, else the piece trimmed.
QSet<QString> excludedAddresses(const QString& line);

// The line with the token being typed replaced by the suggestion: the
// earlier pieces trimmed (empty ones dropped), the suggestion's address
// line, all joined by ", " and followed by ", ".
QString accept(const QString& line, const ContactSuggestion& suggestion);

} // namespace AddressLine

} // namespace qp
