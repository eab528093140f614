#pragma once

#include <QString>

namespace qp {

// One address of the address book with the name it is shown under.
struct ContactSuggestion {
    QString name;  // may be empty
    QString email; // as the address book writes it, trimmed of spaces and tabs

    // Identifies a suggestion in a list: the address in lower case.
    QString id() const { return email.toLower(); }

    // The entry as it goes into an address line: "Name <address>", the bare
    // address without a name. A name holding any character that an address
    // line would read as syntax is quoted (inner double quotes dropped,
    // backslashes escaped), so a name can never read as another recipient.
    QString addressLine() const;

    friend bool operator==(const ContactSuggestion&, const ContactSuggestion&) = default;
};

} // namespace qp
