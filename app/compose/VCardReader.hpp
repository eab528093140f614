#pragma once

#include <QString>
#include <QStringList>
#include <string_view>
#include <vector>

namespace qp {

// The fields of one vCard that the address book's suggestions use.
struct VCardContact {
    bool hasN = false; // the card has an N property (even an empty one)
    QString given;
    QString middle;
    QString family;
    QString formatted; // FN
    QString nickname;  // the first of NICKNAME's values
    QString organization;
    QStringList emails; // in the card's order, as written

    // Given, middle and family names that are not empty, one space apart
    // (FN standing in for them on a card without N); else the nickname; else
    // the organization (possibly empty).
    QString displayName() const;
};

// Reads the vCards (2.1, 3.0 and 4.0) of one file: folded lines, 2.1
// quoted-printable values with their CHARSET, and backslash escapes. Anything
// it does not understand is skipped; it never throws.
std::vector<VCardContact> readVCards(std::string_view bytes);

} // namespace qp
