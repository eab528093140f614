/*
 * String rules for a comma-separated recipient line, used by the recipient field: the last piece
 * is the token being typed, and the earlier pieces are recipients already entered.
 */
#include "app/compose/AddressLine.hpp"

#include "app/compose/ContactSuggestion.hpp"
#include "app/shell/ShellText.hpp"

#include <QStringList>

namespace qp::AddressLine {

QString currentToken(const QString& line) {
    // split always returns at least one piece, so an empty line gives an empty token. "a, b" gives
    // "b", and "a, " gives "".
    return trimmedSpacesAndTabs(line.split(QLatin1Char(',')).constLast());
}

QSet<QString> excludedAddresses(const QString& line) {
    const QStringList pieces = line.split(QLatin1Char(','), Qt::SkipEmptyParts);
    QSet<QString> excluded;
    // The last non-empty piece is skipped as the one still being typed.
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QString& piece = pieces[i];
        const qsizetype open = piece.lastIndexOf(QLatin1Char('<'));
        const qsizetype close = piece.lastIndexOf(QLatin1Char('>'));
        if (open >= 0 && close > open) {
            // The text between the last '<' and the last '>' of the piece is taken as written,
            // then lower-cased.
            excluded.insert(piece.mid(open + 1, close - open - 1).toLower());
        } else {
            excluded.insert(trimmedSpacesAndTabs(piece).toLower());
        }
    }
    return excluded;
}

QString accept(const QString& line, const ContactSuggestion& suggestion) {
    QStringList pieces = line.split(QLatin1Char(','));
    // Drops the token being typed; split returned at least one piece, so there is always one to
    // drop.
    pieces.removeLast();
    QStringList kept;
    for (const QString& piece : pieces) {
        const QString trimmed = trimmedSpacesAndTabs(piece);
        if (!trimmed.isEmpty()) {
            kept << trimmed;
        }
    }
    kept << suggestion.addressLine();
    // The trailing ", " leaves currentToken empty, ready for the next recipient.
    return kept.join(QStringLiteral(", ")) + QStringLiteral(", ");
}

} // namespace qp::AddressLine
