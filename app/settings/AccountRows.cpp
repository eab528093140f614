/*
 * Builds the plain strings the Accounts settings show for an account: the list row's second line,
 * the server lines, the sign-in status, the renew button's title and the remove question with its
 * detail.
 */
#include "app/settings/AccountRows.hpp"

#include "model/ConnectionSecurity.hpp"

#include <QLocale>

namespace qp::accountRows {

QString secondLine(const Account& account) {
    const QString provider = QString::fromStdString(providerKind::displayName(account.provider));
    // When the label already is the address, the address is not repeated.
    if (account.label() == account.email) {
        return provider;
    }
    return QString::fromStdString(account.email) + QStringLiteral(" \u00B7 ") + provider;
}

QString serverText(const std::string& host, std::int64_t port, ConnectionSecurity security) {
    // QString::number writes no group separators, so port 993 stays "993", unlike the
    // locale-formatted count in removeDetail.
    return QString::fromStdString(host) + QLatin1Char(':') + QString::number(port) +
           QStringLiteral(" (") + QString::fromStdString(connectionSecurity::title(security)) +
           QLatin1Char(')');
}

QString status(bool needsReauth, const KeyringProblem* keyring) {
    // A keyring problem wins over the reauth flag; when both are set, the keyring's text shows.
    if (keyring != nullptr) {
        return QString::fromStdString(keyring->text);
    }
    return needsReauth ? QStringLiteral("Sign-in required") : QStringLiteral("Signed in");
}

QString renewTitle(ProviderKind provider) {
    return provider == ProviderKind::imap ? QStringLiteral("Edit Settings / Password…")
                                          : QStringLiteral("Sign In Again…");
}

QString removeTitle(const std::optional<Account>& account) {
    return QStringLiteral("Remove %1?")
        .arg(account ? QString::fromStdString(account->email) : QStringLiteral("account"));
}

QString removeDetail(int unfiledSentCopies) {
    QString detail = QStringLiteral(
        "Its sign-in credentials will be deleted from this computer. Mail on the server is not "
        "affected.");
    // A count of zero or below adds nothing. One takes the singular sentence, and more take the
    // plural with a localized number, such as 1,234 in an English locale.
    if (unfiledSentCopies == 1) {
        detail += QStringLiteral("\n\n1 sent message has no copy in the Sent folder yet. Its copy, "
                                 "kept on this computer until the server takes it, will be "
                                 "deleted.");
    } else if (unfiledSentCopies > 1) {
        detail += QStringLiteral("\n\n%1 sent messages have no copy in the Sent folder yet. Their "
                                 "copies, kept on this computer until the server takes them, "
                                 "will be deleted.")
                      .arg(QLocale().toString(unfiledSentCopies));
    }
    return detail;
}

} // namespace qp::accountRows
