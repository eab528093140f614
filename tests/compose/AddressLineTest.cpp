/*
 * Checks the static helpers of AddressLine on plain strings with table-driven cases: the token
 * after the last comma that is being typed, the lower-cased addresses already written before it,
 * and the line that results from accepting a suggestion.
 */
#include "app/compose/AddressLine.hpp"

#include "app/compose/ContactSuggestion.hpp"

#include <gtest/gtest.h>

namespace qp::test {
namespace {

// The token is what follows the last comma, trimmed of spaces, tabs and Unicode spaces.
TEST(AddressLine, CurrentToken) {
    const struct {
        const char* line;
        const char* token;
    } cases[] = {
        {"", ""},
        {"  ann ", "ann"},
        {"a@x.test, bo", "bo"},
        {"a@x.test,   ", ""},
        {"a@x.test,\u3000\tbo\u00a0", "bo"}, // Unicode spaces and tabs trimmed
        {"\"Lee, Ann\" <a@x.test>, c", "c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddressLine::currentToken(QString::fromUtf8(c.line)).toStdString(), c.token)
            << c.line;
    }
}

// Pieces before the last comma count, lower-cased, using the bracketed address when a piece has a
// well-formed one; the last piece, still being typed, and empty pieces are left out, and "odd > x
// < y" has no such pair so it is kept whole.
TEST(AddressLine, ExcludedAddresses) {
    const struct {
        const char* line;
        QSet<QString> excluded;
    } cases[] = {
        {"ann", {}},
        {"Ann@X.test, b", {"ann@x.test"}},
        {"Ann Lee <Ann@X.test>, b", {"ann@x.test"}},
        // A comma in the display name splits it; the bracketed address still counts.
        {"\"Lee, Ann\" <ann@x.test>, b", {"\"lee", "ann@x.test"}},
        {"a@x.test,,b@x.test, ", {"a@x.test", "b@x.test"}},
        {"odd > x < y, b", {"odd > x < y"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddressLine::excludedAddresses(QString::fromUtf8(c.line)), c.excluded) << c.line;
    }
}

// The line is rebuilt from its trimmed, non-empty pieces with the contact in place of the token
// and ", " at the end; a contact without a name is written as its bare address.
TEST(AddressLine, AcceptReplacesTheTokenAndDropsEmptyPieces) {
    const ContactSuggestion named{QStringLiteral("Ann Lee"), QStringLiteral("ann@x.test")};
    const ContactSuggestion bare{QString(), QStringLiteral("bo@x.test")};
    const struct {
        const char* line;
        const ContactSuggestion& suggestion;
        const char* result;
    } cases[] = {
        {"an", named, "Ann Lee <ann@x.test>, "},
        {"c@x.test,, an", named, "c@x.test, Ann Lee <ann@x.test>, "},
        {"  c@x.test  ,bo", bare, "c@x.test, bo@x.test, "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddressLine::accept(QString::fromUtf8(c.line), c.suggestion).toStdString(),
                  c.result)
            << c.line;
    }
}

} // namespace
} // namespace qp::test
