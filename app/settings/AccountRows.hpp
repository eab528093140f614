#pragma once

#include "app/model/KeyringProblem.hpp"
#include "model/Account.hpp"

#include <QString>
#include <cstdint>

namespace qp {

// The texts the Accounts settings show for an account.
namespace accountRows {

// The row's second line: the provider's title alone when the label is the
// address, else the address, " · " and the provider's title.
QString secondLine(const Account& account);

// "imap.example.com:993 (SSL/TLS)": the port in plain digits.
QString serverText(const std::string& host, std::int64_t port, ConnectionSecurity security);

// "Sign-in required" or "Signed in"; for an account whose secrets the keyring
// can't give now, what the keyring keeps from it (its note in the sidebar).
QString status(bool needsReauth, const KeyringProblem* keyring = nullptr);

inline const QString credentials = QStringLiteral("Stored in the system keyring");

// The detail form's button.
QString renewTitle(ProviderKind provider);

// "Remove user@example.com?", or "Remove account?" without one.
QString removeTitle(const std::optional<Account>& account);
// The question's text under it; it names the sent messages whose Sent copy
// still waits, which go with the account.
QString removeDetail(int unfiledSentCopies);

} // namespace accountRows

} // namespace qp
